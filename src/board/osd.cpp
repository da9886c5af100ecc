// The OSD drawing layer: turns text into OSD lines and sends them, column
// by column, over the command channel. Every operation selects the OSD
// target, writes and releases before it returns. The Amiga core takes other
// command codes for the same operations.
#include "board/osd.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "board/spi.h"
#include "board/timer.h"
#include "core/identity.h"

namespace {

constexpr int kStars = 64;
constexpr int kFieldX = 228 * 16, kFieldY = 56 * 16;  // star field in sixteenths of a pixel
constexpr int kPopupRows = 16, kPopupColumns = 32;
constexpr int kTitleBar = 22;
constexpr int kScrollWindow = 32;

struct Star {
  int32_t x, y, dx, dy;
};

struct OsdState {
  int lines = 8;
  uint8_t title[128] = {};  // the title bar's slices, 8 bytes a line, last line first
  int arrows = 0;
  Star stars[kStars] = {};
  uint8_t starfb[16][256] = {};
  char popup[kPopupRows][kPopupColumns] = {};
  uint32_t scroll_deadline = 0;
  int scroll_counter = 0;
  char core_name[kOsdCoreNameSize] = "CORE";
};
OsdState g_osd;

// A glyph's columns; codes past the font draw blank.
const uint8_t* glyph(uint32_t code) {
  static constexpr uint8_t kBlank[8] = {};
  return code < kOsdGlyphs ? &OsdFont[code * 8] : kBlank;
}

uint8_t byte(uint32_t v) { return static_cast<uint8_t>(v & 0xFF); }

// 8x8 bit matrix transposition: byte i of the result has, as bit 7 - j,
// bit i of input byte j. Turns glyph columns into title-bar rows.
void transpose(const uint8_t* in, uint8_t* out) {
  for (int i = 0; i < 8; i++) {
    uint8_t v = 0;
    for (int j = 0; j < 8; j++)
      if (in[j] >> i & 1) v = static_cast<uint8_t>(v | 1u << (7 - j));
    out[i] = v;
  }
}

// The title-bar slice of a line; lines below the OSD have none (blank).
void title_slice(int line, uint8_t* out) {
  if (line >= 0 && line < g_osd.lines)
    memcpy(out, &g_osd.title[(g_osd.lines - 1 - line) * 8], 8);
  else
    memset(out, 0, 8);
}

bool line_ok(int line) { return line >= 0 && line <= kOsdMaxLine; }

void open_line(int line) {
  if (core_is_amiga())
    osd_cmd_open_be32(CMD_AMIGA_OSD_LINE, static_cast<uint32_t>(line));
  else
    osd_cmd_open(CMD_OSD_LINE | static_cast<uint32_t>(line));
}

void send_title_bar(const uint8_t* slice) {
  spi_send(0xFF);
  spi_send(0xFF);
  for (int i = 0; i < 8; i++) {
    spi_send(byte(~slice[i]));
    spi_send(byte(~slice[i]));
  }
  spi_send(0xFF);
  spi_send(0xFF);
  spi_send(0);
  spi_send(0);
}

void send_shifted_glyph(uint32_t code, int offset) {
  const uint8_t* g = glyph(code);
  for (int i = 0; i < 8; i++) spi_send(byte(static_cast<uint32_t>(g[i]) << offset));
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

void osd_set_lines(int n) {
  if (n == 8 || n == 16) g_osd.lines = n;
}

int osd_get_lines() { return g_osd.lines; }

void osd_set_title(const char* text, int arrows) {
  g_osd.arrows = arrows;
  const int strip = g_osd.lines * 8;
  uint8_t cols[128] = {};
  int q = 0;
  bool last_lit = true;  // so that one blank column may lead
  for (const char* p = text ? text : ""; *p && q < strip; p++) {
    const uint8_t* g = glyph(static_cast<uint8_t>(*p));
    // The whole strip takes text: a 16-line OSD shows titles of up to 128 columns.
    for (int j = 0; j < 8 && q < strip; j++) {
      if (g[j]) {
        cols[q++] = g[j];
        last_lit = true;
      } else if (last_lit) {
        cols[q++] = 0;
        last_lit = false;
      }
    }
  }
  // Centre: shift right by half the unused width.
  const int shift = (strip - 1 - q) / 2;
  if (shift > 0) {
    memmove(cols + shift, cols, static_cast<size_t>(strip - shift));
    memset(cols, 0, static_cast<size_t>(shift));
  }
  // Group g shows on line lines - 1 - g: the title reads upwards.
  memset(g_osd.title, 0, sizeof g_osd.title);
  for (int g = 0; g < g_osd.lines; g++) transpose(cols + g * 8, g_osd.title + g * 8);
}

void osd_print_ex(int n, const char* text, int invert, int stipple, int offset, int left_glyph) {
  if (!line_ok(n)) return;
  if (!text) text = "";
  offset = clamp(offset, 0, 8);
  const int last = g_osd.lines - 1;
  const int width = (n == last && (g_osd.arrows & kOsdArrowRight)) ? 234 : 256;
  const uint8_t inv = invert ? 0xFF : 0;
  uint8_t pattern = stipple ? 0x55 : 0xFF;
  const uint8_t toggle = stipple ? 0xFF : 0;
  // Where a line break may still go: the OSD's last line, or the last of
  // the date lines below it.
  const int break_limit = n < g_osd.lines ? last : 18;

  open_line(n);
  int counter = 0;
  if (n < g_osd.lines) {
    uint8_t slice[8];
    if (left_glyph)
      transpose(glyph(static_cast<uint32_t>(left_glyph)), slice);
    else
      title_slice(n, slice);
    send_title_bar(slice);
    counter = kTitleBar;
  }

  const char* p = text;
  if (n == last && (g_osd.arrows & kOsdArrowLeft)) {
    spi_fill(0, 3);
    send_shifted_glyph(kGlyphArrowLeft, offset);
    send_shifted_glyph(kGlyphShaftLeft, offset);
    spi_fill(0, 3);
    spi_send(inv);
    spi_send(inv);
    counter += 24;
    // The first three characters give the arrow its room.
    for (int i = 0; i < 3 && *p; i++) p++;
  }

  int current = n;
  for (; *p; p++) {
    const uint8_t c = static_cast<uint8_t>(*p);
    if (c == '\n' || c == '\r') {
      if (current + 1 > break_limit) break;
      spi_release_osd();
      open_line(++current);
      continue;
    }
    if (counter >= width - 8) continue;
    const uint8_t* g = glyph(c);
    for (int i = 0; i < 8; i++) {
      spi_send(byte(((static_cast<uint32_t>(g[i]) << offset) & pattern) ^ inv));
      pattern = byte(pattern ^ toggle);
    }
    counter += 8;
  }

  if (counter < width) spi_fill(inv, static_cast<uint16_t>(width - counter));

  if (current == last && (g_osd.arrows & kOsdArrowRight)) {
    spi_fill(0, 3);
    send_shifted_glyph(kGlyphShaftRight, offset);
    send_shifted_glyph(kGlyphArrowRight, offset);
    spi_fill(0, 3);
  }
  spi_release_osd();
}

void osd_print(int line, const char* text, int invert, int stipple) {
  osd_print_ex(line, text, invert, stipple, 0, 0);
}

void osd_print_scrolled(int n, const char* text, int tc, int w, int po, int invert) {
  if (!line_ok(n)) return;
  if (!text) text = "";
  tc = clamp(tc, 0, 256);
  po = clamp(po, 0, 7);
  // Stay on this line: columns past 255 would run into the next one.
  w = clamp(w, 0, 256 - tc);
  const uint8_t inv = invert ? 0xFF : 0;

  open_line(n);
  uint8_t slice[8];
  title_slice(n, slice);
  if (tc > 2) {
    spi_send(0xFF);
    spi_send(0xFF);
    tc -= 2;
  }
  const int m = tc < 16 ? tc : 16;
  for (int i = 0; i < m / 2; i++) {
    spi_send(byte(~slice[i]));
    spi_send(byte(~slice[i]));
  }
  if (m & 1) spi_send(byte(~slice[m / 2]));
  tc -= m;
  if (tc > 2) {
    spi_send(0xFF);
    spi_send(0xFF);
    spi_fill(0, static_cast<uint16_t>(tc - 2));
  } else {
    spi_fill(0, static_cast<uint16_t>(tc));
  }

  // Exactly w columns of text, starting po columns into its first character;
  // past the end of the text the columns are blank.
  const size_t len = strlen(text);
  size_t ch = 0;
  int col = po;
  for (int sent = 0; sent < w; sent++) {
    const uint8_t* g = glyph(ch < len ? static_cast<uint8_t>(text[ch]) : ' ');
    spi_send(g[col] ^ inv);
    if (++col == 8) {
      col = 0;
      ch++;
    }
  }
  spi_release_osd();
}

void osd_scroll_line(int n, const char* text, int extra, int length, int field, int invert) {
  if (field == 0) field = 30;
  field = clamp(field, 1, kScrollWindow);
  if (!text || !*text || !timer_passed(g_osd.scroll_deadline)) return;
  g_osd.scroll_deadline = timer_at(10);
  g_osd.scroll_counter++;
  const int real = static_cast<int>(strnlen(text, 4096));
  if (length <= 0) length = real;
  if (field >= extra + length) return;

  int choff = 0, po = 0;
  if (g_osd.scroll_counter < (length + 10) * 8) {
    choff = g_osd.scroll_counter / 8;
    po = g_osd.scroll_counter % 8;
  } else {
    g_osd.scroll_counter = 0;
  }

  // The rest of the text, ten blanks, and the text again. Copies never read
  // past the text itself, whatever length the caller gave.
  char window[kScrollWindow + 1];
  memset(window, ' ', kScrollWindow);
  window[kScrollWindow] = 0;
  const int r = length - choff;
  if (r > 0) {
    int count = r < field ? r : field;
    int avail = real - choff;
    if (count > avail) count = avail;
    if (count > 0) memcpy(window, text + choff, static_cast<size_t>(count));
  }
  if (r < field - 10) {
    int count = field - r - 10;
    if (count > real) count = real;
    if (count > 0) memcpy(window + (r + 10), text, static_cast<size_t>(count));
  }
  osd_print_scrolled(n, window, kTitleBar, (field - 1) * 8, po, invert);
}

void osd_scroll_reset() {
  g_osd.scroll_counter = 0;
  g_osd.scroll_deadline = timer_at(1000);
}

namespace {
void respawn(Star& s) {
  s.x = kFieldX;
  s.y = (rand() % 56) * 16;
  s.dx = -3 - (rand() & 7);
  s.dy = 0;
}
}  // namespace

void osd_stars_init() {
  srand(static_cast<unsigned>(time(nullptr)));
  for (Star& s : g_osd.stars) {
    s.x = (rand() % 228) * 16;
    s.y = (rand() % 56) * 16;
    s.dx = -3 - (rand() & 7);
    s.dy = 0;
  }
}

void osd_stars_step() {
  memset(g_osd.starfb, 0, sizeof g_osd.starfb);
  for (Star& s : g_osd.stars) {
    s.x += s.dx;
    s.y += s.dy;
    // Taken as unsigned, a star past either edge is out of the field.
    if (static_cast<uint32_t>(s.x) > kFieldX || static_cast<uint32_t>(s.y) > kFieldY) respawn(s);
    const int px = s.x / 16, r = s.y / 16 * g_osd.lines;
    g_osd.starfb[r / 64][px] = static_cast<uint8_t>(g_osd.starfb[r / 64][px] | 1u << (r / 8 & 7));
  }
}

void osd_print_background(int index, int logo_row) {
  const int k = g_osd.lines / 8;
  const int e = index * k;
  if (index < 0 || e + k > g_osd.lines) return;
  const bool logo = logo_row >= 0 && logo_row < kOsdLogoRows;
  open_line(e);
  for (int i = 0; i < k; i++) {
    uint8_t slice[8];
    title_slice(e + i, slice);
    send_title_bar(slice);
    for (int c = 0; c < 234; c++) {
      uint32_t v = g_osd.starfb[e + i][c];
      if (logo && c < kOsdLogoColumns) {
        uint32_t l = OsdLogo[static_cast<size_t>(logo_row * kOsdLogoColumns + c)];
        if (k == 2) {
          // Each of the band's pixels becomes two: top half here, bottom half below.
          uint32_t half = i == 0 ? (l & 0x0F) : (l >> 4);
          l = 0;
          for (int b = 0; b < 4; b++)
            if (half >> b & 1) l |= 3u << (2 * b);
        }
        v |= l;
      }
      spi_send(v);
    }
  }
  spi_release_osd();
}

void osd_popup_fill(const char* text, int* width, int* height) {
  memset(g_osd.popup, ' ', sizeof g_osd.popup);
  int row = 1, column = 1, widest = 0;
  for (const char* p = text ? text : ""; *p; p++) {
    if (*p == '\r') continue;
    if (*p == '\n') {
      row++;
      column = 1;
      continue;
    }
    if (column <= kPopupColumns - 1 && row <= kPopupRows - 1) g_osd.popup[row][column] = *p;
    column++;
    if (column > widest) widest = column;
  }
  const int w = widest + 1 < kPopupColumns ? widest + 1 : kPopupColumns;
  const int h = row + 2 < kPopupRows ? row + 2 : kPopupRows;
  for (int j = 0; j < h; j++) {
    open_line(j);
    for (int c = 0; c < w; c++) {
      const uint8_t* g = glyph(static_cast<uint8_t>(g_osd.popup[j][c]));
      for (int i = 0; i < 8; i++) spi_send(g[i]);
    }
    spi_release_osd();
  }
  if (width) *width = w;
  if (height) *height = h;
}

void osd_popup_show(int x, int y, int width, int height) {
  core_set_osd_visible(0);
  if (core_is_amiga()) {
    osd_cmd_open(CMD_AMIGA_OSD_CONTROL);
    spi_send(kOsdShow | kOsdPopup);
  } else {
    osd_cmd_open(CMD_OSD_CONTROL | kOsdShow | kOsdPopup);
  }
  spi_send(static_cast<uint32_t>(x) & 0xFFFF);
  spi_send(static_cast<uint32_t>(y) & 0xFFFF);
  spi_send(static_cast<uint32_t>(width) & 0xFFFF);
  spi_send(static_cast<uint32_t>(height) & 0xFFFF);
  spi_release_osd();
}

void osd_clear() {
  open_line(0);
  spi_fill(0, static_cast<uint16_t>(g_osd.lines * 256));
  spi_release_osd();
}

void osd_show(int flags) {
  const uint32_t menu = static_cast<uint32_t>(flags) & kOsdMenuMode;
  core_set_osd_visible(menu);
  if (core_is_amiga())
    osd_cmd_arg(CMD_AMIGA_OSD_CONTROL, menu | kOsdShow);
  else
    osd_cmd(CMD_OSD_CONTROL | kOsdShow | menu);
}

void osd_hide() {
  core_set_osd_visible(0);
  if (core_is_amiga())
    osd_cmd_arg(CMD_AMIGA_OSD_CONTROL, 0);
  else
    osd_cmd(CMD_OSD_CONTROL);
}

void osd_set_core_name(const char* text) {
  if (!text) text = "";
  // The caller may hand back a text built from the buffer itself.
  size_t n = strnlen(text, sizeof g_osd.core_name - 1);
  memmove(g_osd.core_name, text, n);
  g_osd.core_name[n] = 0;
}

const char* osd_get_core_name() { return g_osd.core_name; }

void osd_state_reset() { g_osd = OsdState{}; }
