// Views of the simulated OSD frame for people: text for a terminal (the
// characters of each line and the pixels in braille cells) and a PNG picture.
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "board/osd.h"
#include "osd.h"
#include "sim.h"

#ifdef OSTREL_HAVE_PNG
#include <png.h>
#endif

namespace sim {

// The strings are literals, so the caller frees nothing. A code without a picture gives one blank,
// which keeps the cells of a line aligned. Printable ASCII ends up there too, so callers must
// handle 0x20 to 0x7E themselves before asking.
const char* osd_glyph_picture(uint8_t code) {
  switch (code) {
    case 0x01: return "─";
    case 0x02: return "═";
    case 0x03: return "≡";
    case 0x0E: return "◗";
    case 0x0F: return "◖";
    case 0x10: return "◄";
    case 0x11: return "►";
    case 0x12: return "↑";
    case 0x13: return "↓";
    case 0x14:
    case 0x15: return "━";
    case 0x16: return "▸";
    case 0x17: return "▣";
    case 0x18: return "▢";
    case 0x19: return "□";
    case 0x1A: return "■";
    case 0x1B: return "·";
    case 0x1C: return "⊥";
    case 0x1D: return "≈";
    case 0x1E: return "ϟ";
    case 0x1F: return "▭";
    case 0x7F: return "█";
    case 0x80: return "┌";
    case 0x81: return "┄";
    case 0x82: return "┐";
    case 0x83: return "┆";
    case 0x84: return "┘";
    case 0x85: return "└";
    case 0x86: return "┏";
    case 0x87: return "━";
    case 0x88: return "┓";
    case 0x89: return "┃";
    case 0x8A: return "┛";
    case 0x8B: return "┗";
    case 0x8C: return "□";
    case 0x8D: return "♪";
    default: return " ";
  }
}

namespace {

// Writes the three-byte form only, which is right for code points 0x800 to 0xFFFF; the braille
// block lies within that. For example 0x2801 becomes E2 A0 81.
void append_utf8(std::string& s, uint32_t cp) {
  s.push_back(static_cast<char>(0xE0 | cp >> 12));
  s.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
  s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

// Which frame lines a view shows: the 16 OSD lines, and the date lines once
// something wrote them.
std::vector<int> shown_lines() {
  std::vector<int> v;
  for (int n = 0; n < 16; n++) v.push_back(n);
  const OsdFrame& f = osd_frame();
  // One written date line brings in all three, so a view has either 16 or 19 lines.
  if (f.written[16] || f.written[17] || f.written[18])
    for (int n = 16; n < kOsdFrameLines; n++) v.push_back(n);
  return v;
}

// Bit 0 of a column byte is the top row of its line, bit 7 the bottom one.
bool pixel(int line, int column, int row) { return osd_frame().px[line][column] >> row & 1; }

}  // namespace

std::string osd_view_text() {
  const OsdFrame& f = osd_frame();
  std::string s;
  char buf[160];
  snprintf(buf, sizeof buf, "OSD %s%s%s", f.shown ? "shown" : "hidden", f.shown && f.menu_mode ? ", menu mode" : "",
           f.amiga ? " (Amiga commands)" : "");
  s += buf;
  if (f.shown && f.popup) {
    snprintf(buf, sizeof buf, ", pop-up at %u,%u size %ux%u", f.popup_x, f.popup_y, f.popup_w, f.popup_h);
    s += buf;
  }
  s += "\n";
  // flags: I inverted, S stippled, < > page arrows, a digit the pixel offset
  for (int n : shown_lines()) {
    OsdLine l = osd_read_line(n);
    std::string text;
    for (char c : l.text) {
      uint8_t u = static_cast<uint8_t>(c);
      if (u >= 0x20 && u < 0x7F) text.push_back(c);
      else text += osd_glyph_picture(u);
    }
    bool inv = !l.text.empty() && l.all_inverted();
    snprintf(buf, sizeof buf, "%2d %c%c%c%c%c |", n, inv ? 'I' : ' ', l.all_stippled_or_blank() ? 'S' : ' ',
             l.left_arrow ? '<' : ' ', l.right_arrow ? '>' : ' ', l.offset ? static_cast<char>('0' + l.offset) : ' ');
    s += buf;
    s += text;
    s += "|\n";
  }
  // The title bar runs down 16 lines when the lower eight carry one too.
  bool sixteen = true;
  // One line of 8 to 15 without a bar is enough to settle for eight; reading 16 then would take
  // menu pixels for part of the title.
  for (int n = 8; n < 16; n++) sixteen &= osd_read_line(n).title_bar;
  s += "title: " + osd_read_title(sixteen ? 16 : 8) + (sixteen ? " (16 lines)\n\n" : " (8 lines)\n\n");
  // The pixels, two columns and four rows to a braille cell.
  for (int n : shown_lines()) {
    // A line is 8 pixels high and a braille cell 4, so each line gives two text rows of 128 cells.
    for (int half = 0; half < 2; half++) {
      for (int c = 0; c < kOsdFrameColumns; c += 2) {
        // Indexed by row, then column. Unicode numbers the braille dots down the left column, then
        // the right, with the bottom pair added last, hence 0x40 and 0x80 there. Two lit pixels in
        // the top row give 0x01 | 0x08, the character U+2809.
        static constexpr uint32_t kDots[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
        uint32_t v = 0;
        for (int r = 0; r < 4; r++)
          for (int dx = 0; dx < 2; dx++)
            if (pixel(n, c + dx, half * 4 + r)) v |= kDots[r][dx];
        append_utf8(s, 0x2800 + v);
      }
      s += "\n";
    }
  }
  return s;
}

// The caller passes at least w * h * 3 bytes in rgb, since rows are handed over by address without
// a size check, and a non-null err.
bool png_write_rgb(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb, std::string* err) {
#ifdef OSTREL_HAVE_PNG
  FILE* fp = fopen(path.c_str(), "wb");
  if (!fp) {
    *err = "cannot write " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports an error by jumping back to this setjmp, so a failure in any png_ call below
  // ends in this branch. The null tests come first because png_jmpbuf needs a valid png.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(fp);
    *err = "PNG writer failed on " + path;
    return false;
  }
  png_init_io(png, fp);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; y++) png_write_row(png, &rgb[static_cast<size_t>(y) * static_cast<size_t>(w) * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only at fclose, so a full disk can first show up here.
  bool ok = fclose(fp) == 0;
  if (!ok) *err = "cannot write " + path;
  return ok;
#else
  (void)path, (void)w, (void)h, (void)rgb;
  *err = "this build has no PNG writer";
  return false;
#endif
}

bool osd_write_png(const std::string& path, int scale, std::string* err) {
#ifdef OSTREL_HAVE_PNG
  if (scale < 1) scale = 1;
  const std::vector<int> lines = shown_lines();
  const int gap = 4;  // between the OSD and the date lines
  const int w = kOsdFrameColumns * scale;
  const int rows = static_cast<int>(lines.size()) * 8 + (lines.size() > 16 ? gap : 0);
  const int h = rows * scale;
  const OsdFrame& f = osd_frame();
  const uint8_t on[3] = {236, 236, 220}, off[3] = {24, 28, 56}, gapc[3] = {90, 90, 90};
  const uint8_t dim_on[3] = {130, 130, 120};  // the overlay is hidden: shown dimmer
  std::vector<uint8_t> image(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  for (int y = 0; y < rows; y++) {
    int index = y / 8, row = y % 8;
    bool in_gap = false;
    // Below the 16 OSD lines the rows shift by the gap: y 128 to 131 are the gap itself, and y 132
    // is row 0 of index 16.
    if (lines.size() > 16 && y >= 16 * 8) {
      if (y < 16 * 8 + gap) in_gap = true;
      else {
        index = 16 + (y - 16 * 8 - gap) / 8;
        row = (y - 16 * 8 - gap) % 8;
      }
    }
    for (int x = 0; x < kOsdFrameColumns; x++) {
      const uint8_t* c = in_gap ? gapc : pixel(lines[static_cast<size_t>(index)], x, row) ? (f.shown ? on : dim_on) : off;
      // Each OSD pixel fills a square of scale x scale: at scale 3, x = 1 covers picture columns 3
      // to 5.
      for (int sy = 0; sy < scale; sy++)
        for (int sx = 0; sx < scale; sx++) {
          size_t o = (static_cast<size_t>(y * scale + sy) * static_cast<size_t>(w) + static_cast<size_t>(x * scale + sx)) * 3;
          image[o] = c[0];
          image[o + 1] = c[1];
          image[o + 2] = c[2];
        }
    }
  }
  return png_write_rgb(path, w, h, image, err);
#else
  (void)path;
  (void)scale;
  *err = "this build has no PNG writer";
  return false;
#endif
}

bool osd_png_available() {
#ifdef OSTREL_HAVE_PNG
  return true;
#else
  return false;
#endif
}

namespace {
bool write_text(const std::string& path, const std::string& text) {
  FILE* t = fopen(path.c_str(), "w");
  if (!t) return false;
  bool ok = fwrite(text.data(), 1, text.size(), t) == text.size();
  // fclose comes first in the condition so that the file is closed even after a short write.
  return fclose(t) == 0 && ok;
}
}  // namespace

void osd_live_update() {
  // UINT64_MAX stands for nothing written yet, which lets the first view skip the wait.
  static uint64_t shown_changes = UINT64_MAX;
  static struct timespec last = {0, 0};
  const OsdFrame& f = osd_frame();
  if (board().dir.empty() || f.changes == shown_changes) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond part may be negative and the sum still holds: from 1.95 s to 2.05 s is 1000 -
  // 900 = 100 ms.
  const int64_t ms = (now.tv_sec - last.tv_sec) * 1000 + (now.tv_nsec - last.tv_nsec) / 1000000;
  // Returning before shown_changes is updated keeps the change pending, so a later call still
  // writes it.
  if (shown_changes != UINT64_MAX && ms < 100) return;
  last = now;
  shown_changes = f.changes;
  // Written beside and renamed, so a reader never sees half a view.
  const std::string path = board_path("osd.txt");
  // The new file replaces the old one only after a complete write; on failure the previous view
  // stays.
  if (write_text(path + ".new", osd_view_text())) rename((path + ".new").c_str(), path.c_str());
}

bool osd_snapshot_name_ok(const std::string& name) {
  // Refusing a leading dot rules out "." and ".." as well as hidden files.
  return !name.empty() && name.find('/') == std::string::npos && name[0] != '.';
}

bool osd_snapshot(const std::string& name, std::string* err) {
  if (!osd_snapshot_name_ok(name)) {
    *err = "a snapshot name is a plain file name: '" + name + "'";
    return false;
  }
  // The text goes first, so it remains in the folder when the picture then fails.
  if (!write_text(board_path(name + ".txt"), osd_view_text())) {
    *err = "cannot write " + board_path(name + ".txt");
    return false;
  }
#ifdef OSTREL_HAVE_PNG
  return osd_write_png(board_path(name + ".png"), 3, err);
#else
  return true;  // the text alone where the build has no PNG writer
#endif
}

}  // namespace sim
