// The simulated core's OSD: keeps the frame that the line and control
// commands draw, in the loaded core's dialect, and reads lines and the
// title bar back through the program's font.
#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <vector>

#include "board/osd.h"
#include "osd.h"
#include "sim.h"

namespace sim {
namespace {

OsdFrame g_frame;
std::vector<uint32_t> g_installed;  // handler keys this frame put on the board

constexpr int kFrameBytes = kOsdFrameLines * kOsdFrameColumns;

uint32_t key(int target, uint32_t code) { return static_cast<uint32_t>(target) << 16 | code; }

// Replies a core description asked for still come back on these commands.
uint16_t described_reply(const Command& c, uint64_t index) {
  const auto& replies = board().core.replies;
  auto r = replies.find(key(c.target, c.code));
  return r != replies.end() && index < r->second.size() ? r->second[index] : 0;
}

void start_line(int line) {
  g_frame.line_commands++;
  g_frame.cursor = line < kOsdFrameLines ? line * kOsdFrameColumns : kFrameBytes;
}

void column(uint16_t w) {
  g_frame.columns++;
  g_frame.changes++;
  if (g_frame.cursor < 0 || g_frame.cursor >= kFrameBytes) {
    g_frame.columns_dropped++;
    return;
  }
  int line = g_frame.cursor / kOsdFrameColumns;
  g_frame.px[line][g_frame.cursor % kOsdFrameColumns] = static_cast<uint8_t>(w);
  g_frame.written[line] = true;
  g_frame.cursor++;
}

void control(uint32_t flags) {
  g_frame.control_commands++;
  g_frame.changes++;
  g_frame.shown = flags & kOsdShow;
  g_frame.menu_mode = flags & kOsdMenuMode;
  g_frame.popup = flags & kOsdPopup;
}

void popup_geometry(uint64_t index, uint16_t w) {
  g_frame.changes++;
  switch (index) {
    case 0: g_frame.popup_x = w; break;
    case 1: g_frame.popup_y = w; break;
    case 2: g_frame.popup_w = w; break;
    case 3: g_frame.popup_h = w; break;
    default: break;
  }
}

void install_common(std::map<uint32_t, Handler>& h) {
  for (uint32_t n = 0; n < 32; n++) {
    Handler line;
    line.begin = [n](Command&) { start_line(static_cast<int>(n)); };
    line.word = [](Command& c, uint64_t index, uint16_t w) {
      column(w);
      return described_reply(c, index);
    };
    h[key(kOsd, CMD_OSD_LINE | n)] = line;
  }
  for (uint32_t f = 0; f < 8; f++) {
    Handler ctl;
    ctl.begin = [f](Command&) { control(f); };
    ctl.word = [f](Command& c, uint64_t index, uint16_t w) {
      if (f & kOsdPopup) popup_geometry(index, w);
      return described_reply(c, index);
    };
    h[key(kOsd, CMD_OSD_CONTROL | f)] = ctl;
  }
}

void install_amiga(std::map<uint32_t, Handler>& h) {
  Handler line;
  line.begin = [](Command&) {
    g_frame.cursor = -1;
    g_frame.amiga_line = 0;
  };
  line.word = [](Command& c, uint64_t index, uint16_t w) {
    if (index < 4) {
      // The line number comes first, 32 bits high byte first.
      g_frame.amiga_line = g_frame.amiga_line << 8 | (w & 0xFF);
      if (index == 3) start_line(g_frame.amiga_line < 32 ? static_cast<int>(g_frame.amiga_line) : kOsdFrameLines);
    } else {
      column(w);
    }
    return described_reply(c, index);
  };
  h[key(kOsd, CMD_AMIGA_OSD_LINE)] = line;
  Handler ctl;
  ctl.word = [](Command& c, uint64_t index, uint16_t w) {
    if (index == 0)
      control(w & 7);
    else if (g_frame.popup)
      popup_geometry(index - 1, w);
    return described_reply(c, index);
  };
  h[key(kOsd, CMD_AMIGA_OSD_CONTROL)] = ctl;
}

// ---- reading the frame back ------------------------------------------------

constexpr int kPlain = 0, kInverted = 1, kStippled = 2;
constexpr int kVariants[] = {kPlain, kInverted, kStippled, kStippled | kInverted};

uint8_t expected(uint32_t code, int col_in_glyph, int column, int shift, int variant) {
  uint8_t v = static_cast<uint8_t>(OsdFont[code * 8 + static_cast<size_t>(col_in_glyph)] << shift);
  if (variant & kStippled) v &= (column & 1) ? 0xAA : 0x55;
  if (variant & kInverted) v = static_cast<uint8_t>(~v);
  return v;
}

bool cell_is(const uint8_t* px, int column, uint32_t code, int shift, int variant) {
  for (int i = 0; i < 8; i++)
    if (px[column + i] != expected(code, i, column + i, shift, variant)) return false;
  return true;
}

// Glyph codes in the order a reader prefers them: the blank, printable
// text, then the pictures.
const std::vector<uint32_t>& reading_order() {
  static const std::vector<uint32_t> order = [] {
    std::vector<uint32_t> o{0x20};
    for (uint32_t c = 0x21; c < 0x7F; c++) o.push_back(c);
    for (uint32_t c = 0; c < kOsdGlyphs; c++)
      if (c < 0x20 || c >= 0x7F) o.push_back(c);
    return o;
  }();
  return order;
}

uint64_t cell_key(const uint8_t* px) {
  uint64_t k = 0;
  for (int i = 0; i < 8; i++) k |= static_cast<uint64_t>(px[i]) << (8 * i);
  return k;
}

// Character cells always start on an even column, so each (shift, drawing)
// pair has one picture per glyph: a table from the cell's 8 bytes to the
// code a reader prefers.
int decode_cell(const uint8_t* px, int column, int shift, int variant) {
  static std::unordered_map<uint64_t, int> tables[8][4];
  static bool built[8][4] = {};
  auto& table = tables[shift][variant];
  if (!built[shift][variant]) {
    for (uint32_t code : reading_order()) {
      uint8_t cell[8];
      for (int i = 0; i < 8; i++) cell[i] = expected(code, i, i, shift, variant);
      table.emplace(cell_key(cell), static_cast<int>(code));  // the first code keeps the picture
    }
    built[shift][variant] = true;
  }
  auto it = table.find(cell_key(px + column));
  return it == table.end() ? -1 : it->second;
}

bool arrow_at(const uint8_t* px, int column, uint32_t first, uint32_t second, int shift) {
  for (int i = 0; i < 3; i++)
    if (px[column + i] || px[column + 19 + i]) return false;
  return cell_is(px, column + 3, first, shift, kPlain) && cell_is(px, column + 11, second, shift, kPlain) &&
         (px[column + 3] | px[column + 11]) != 0;
}

}  // namespace

void osd_frame_install() {
  g_frame = OsdFrame();
  Board& b = board();
  g_frame.amiga = b.core.type == 0xA5;
  // The previous core's OSD handlers go with it.
  for (uint32_t k : g_installed) b.handlers.erase(k);
  g_installed.clear();
  std::map<uint32_t, Handler> mine;
  if (g_frame.amiga)
    install_amiga(mine);
  else
    install_common(mine);
  for (auto& [k, h] : mine) {
    b.handlers[k] = std::move(h);
    g_installed.push_back(k);
  }
}

const OsdFrame& osd_frame() { return g_frame; }

std::string OsdLine::trimmed() const {
  size_t n = text.size();
  while (n && text[n - 1] == ' ') n--;
  return text.substr(0, n);
}

bool OsdLine::all_inverted(size_t from, size_t count) const {
  if (from >= inverted.size()) return false;
  size_t to = count > inverted.size() - from ? inverted.size() : from + count;
  for (size_t i = from; i < to; i++)
    if (!inverted[i]) return false;
  return true;
}

bool OsdLine::all_stippled_or_blank() const {
  bool any = false;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == ' ') continue;
    if (!stippled[i]) return false;
    any = true;
  }
  return any;
}

OsdLine osd_read_line(int line) {
  OsdLine l;
  if (line < 0 || line >= kOsdFrameLines) return l;
  const uint8_t* px = g_frame.px[line];
  l.written = g_frame.written[line];
  l.title_bar = px[0] == 0xFF && px[1] == 0xFF && px[18] == 0xFF && px[19] == 0xFF && px[20] == 0 && px[21] == 0;
  // Find the pixel offset and the drawing (plain, inverted, stippled) under
  // which every character cell is a glyph of the font.
  for (int shift = 0; shift < 8; shift++) {
    int start = l.title_bar ? 22 : 0, end = kOsdFrameColumns;
    bool left = l.title_bar && arrow_at(px, start, kGlyphArrowLeft, kGlyphShaftLeft, shift);
    if (left) start += 24;
    bool right = arrow_at(px, 234, kGlyphShaftRight, kGlyphArrowRight, shift);
    if (right) end = 234;
    for (int variant : kVariants) {
      std::string text;
      bool ok = true;
      for (int c = start; c + 8 <= end && ok; c += 8) {
        int code = decode_cell(px, c, shift, variant);
        if (code < 0) ok = false;
        else text.push_back(static_cast<char>(code));
      }
      if (!ok) continue;
      l.text = text;
      l.first_column = start;
      l.offset = shift;
      l.left_arrow = left;
      l.right_arrow = right;
      l.inverted.assign(text.size(), variant & kInverted);
      l.stippled.assign(text.size(), false);
      if (variant & kStippled)
        for (size_t i = 0; i < text.size(); i++) l.stippled[i] = text[i] != ' ';
      return l;
    }
  }
  // No single drawing fits: read each cell on its own, '?' where nothing fits.
  l.first_column = l.title_bar ? 22 : 0;
  for (int c = l.first_column; c + 8 <= kOsdFrameColumns; c += 8) {
    int found = -1, how = kPlain;
    for (int variant : kVariants) {
      found = decode_cell(px, c, 0, variant);
      if (found >= 0) {
        how = variant;
        break;
      }
    }
    l.text.push_back(found >= 0 ? static_cast<char>(found) : '?');
    l.inverted.push_back(found >= 0 && (how & kInverted));
    l.stippled.push_back(found >= 0 && (how & kStippled) && found != ' ');
  }
  return l;
}

std::vector<uint8_t> osd_title_columns(int lines) {
  if (lines < 1) return {};
  if (lines > 16) lines = 16;
  // Undo the title bar: line n holds column group lines - 1 - n, each slice
  // byte a row of that group, inverted and sent twice.
  std::vector<uint8_t> strip(static_cast<size_t>(lines) * 8, 0);
  for (int n = 0; n < lines; n++) {
    int group = lines - 1 - n;
    for (int i = 0; i < 8; i++) {
      uint8_t slice = static_cast<uint8_t>(~g_frame.px[n][2 + 2 * i]);
      for (int j = 0; j < 8; j++)
        if (slice >> (7 - j) & 1) strip[static_cast<size_t>(group * 8 + j)] |= static_cast<uint8_t>(1u << i);
    }
  }
  return strip;
}

std::string osd_read_title(int lines) {
  const std::vector<uint8_t> strip = osd_title_columns(lines);
  size_t b = 0, e = strip.size();
  while (b < e && !strip[b]) b++;
  while (e > b && !strip[e - 1]) e--;
  // Each glyph as the title draws it: blank runs shrunk to one column and no
  // blanks at either end.
  struct Form {
    char code;
    std::vector<uint8_t> cols;
  };
  static const std::vector<Form> forms = [] {
    std::vector<Form> f;
    for (uint32_t c = 0x21; c < 0x7F; c++) {
      Form form{static_cast<char>(c), {}};
      bool last_lit = false;
      for (int j = 0; j < 8; j++) {
        uint8_t v = OsdFont[c * 8 + static_cast<size_t>(j)];
        if (v) form.cols.push_back(v);
        else if (last_lit) form.cols.push_back(0);
        last_lit = v != 0;
      }
      while (!form.cols.empty() && !form.cols.back()) form.cols.pop_back();
      f.push_back(form);
    }
    // Longer pictures first, so that '"' is not read as two quotes.
    std::stable_sort(f.begin(), f.end(), [](const Form& x, const Form& y) { return x.cols.size() > y.cols.size(); });
    return f;
  }();
  std::vector<bool> dead(strip.size() + 2, false);
  std::string out;
  std::function<bool(size_t)> parse = [&](size_t pos) -> bool {
    if (pos >= e) return true;
    if (dead[pos]) return false;
    for (const Form& f : forms) {
      size_t n = f.cols.size();
      if (pos + n > e || !std::equal(f.cols.begin(), f.cols.end(), strip.begin() + static_cast<long>(pos))) continue;
      if (pos + n < e && strip[pos + n]) continue;  // characters are one blank column apart
      out.push_back(f.code);
      if (parse(pos + n + 1)) return true;
      out.pop_back();
    }
    dead[pos] = true;
    return false;
  };
  if (b < e && parse(b)) return out;
  return b < e ? "?" : "";
}

}  // namespace sim
