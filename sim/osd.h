// The simulated core's OSD: the frame that the OSD commands draw, a reader
// that turns a line back into the characters a person would see, and the
// views of the whole frame as text and as a PNG picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// 16 OSD lines and the three date lines below them that the menu core uses.
constexpr int kOsdFrameLines = 19, kOsdFrameColumns = 256;

struct OsdFrame {
  uint8_t px[kOsdFrameLines][kOsdFrameColumns] = {};
  bool written[kOsdFrameLines] = {};
  bool amiga = false;  // the core takes the Amiga core's OSD commands
  bool shown = false, menu_mode = false, popup = false;
  uint16_t popup_x = 0, popup_y = 0, popup_w = 0, popup_h = 0;
  uint64_t line_commands = 0, control_commands = 0;
  uint64_t columns = 0;          // column bytes received
  uint64_t columns_dropped = 0;  // column bytes past the frame's end
  uint64_t changes = 0;          // grows with every column and control received
  // the line command being received
  int cursor = -1;               // frame position of the next column, -1 before it is known
  uint32_t amiga_line = 0;
};

// A fresh frame and the OSD command handlers for the loaded core's dialect;
// the board calls it whenever a core is loaded.
void osd_frame_install();
const OsdFrame& osd_frame();

// One OSD line read back through the font.
struct OsdLine {
  std::string text;             // one glyph code per character cell, '?' where none matches
  std::vector<bool> inverted;   // per cell
  std::vector<bool> stippled;   // per cell (blank cells never are)
  int first_column = 0;         // column of the first cell
  int offset = 0;               // pixels the characters are moved down
  bool title_bar = false, left_arrow = false, right_arrow = false;
  bool written = false;

  // The text without the blank cells at its end.
  std::string trimmed() const;
  // Whether every cell (or every cell from `from` for `count`) is inverted.
  bool all_inverted(size_t from = 0, size_t count = SIZE_MAX) const;
  bool all_stippled_or_blank() const;
};
OsdLine osd_read_line(int line);

// The title bar of the first `lines` lines as the column strip it shows,
// bottom line first (column 0 is where the title starts).
std::vector<uint8_t> osd_title_columns(int lines);
// The title bar of the first `lines` lines read back as text (the title is
// drawn proportionally, so the blanks between words do not survive).
std::string osd_read_title(int lines);

// How a glyph outside printable ASCII looks in a terminal (UTF-8).
const char* osd_glyph_picture(uint8_t code);
// A snapshot's name is a plain file name in the board folder.
bool osd_snapshot_name_ok(const std::string& name);

// The frame as text for a terminal: a header with the overlay's state, each
// line's characters, and the pixels in braille cells.
std::string osd_view_text();
// The frame as a PNG picture, `scale` screen pixels per OSD pixel. False
// with a message when the build has no PNG writer or the file fails.
bool osd_write_png(const std::string& path, int scale, std::string* err);
// Writes w x h pixels of 3 bytes each (red, green, blue), row after row.
bool png_write_rgb(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb, std::string* err);
// Whether this build can write PNG pictures (the armhf build cannot).
bool osd_png_available();
// NAME.txt and NAME.png in the board folder.
bool osd_snapshot(const std::string& name, std::string* err);
// During an interactive run: keeps the board folder's osd.txt the text view
// of the frame, rewritten at most ten times a second when it has changed.
void osd_live_update();

}  // namespace sim
