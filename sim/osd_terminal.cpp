// The OSD drawn in the terminal while ostrel-sim runs interactively: the
// characters of every line in a frame, inverted lines in reverse video, the
// page title and the overlay's state above them. The program's log lines
// scroll below it until the next redraw.
#include "osd_terminal.h"

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "osd.h"

namespace sim {
namespace {

struct Seen {
  uint64_t changes = ~0ull;  // the frame's change count last drawn
  uint64_t last_ns = 0;
};
Seen g_seen;

uint64_t real_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// Pictures of the glyphs the menu draws outside ASCII.
const char* picture(uint8_t c) {
  switch (c) {
    case 0x10: return "\u25c0";
    case 0x11: return "\u25b6";
    case 0x12: return "\u2191";
    case 0x13: return "\u2193";
    case 0x16: return "\u25b8";
    case 0x1c: return "\u2301";
    case 0x1d: return "\u224b";
    case 0x83: return "\u2502";
    default: return "\u00b7";
  }
}

std::string view() {
  const OsdFrame& f = osd_frame();
  std::string s = "\033[H\033[2J";
  s += "OSD ";
  s += f.shown ? (f.menu_mode ? "shown (menu)" : "shown (message)") : "hidden";
  s += "   title: " + osd_read_title(16) + "\r\n";
  s += "+" + std::string(29, '-') + "+\r\n";
  const int last = f.written[17] ? kOsdFrameLines : 16;
  for (int n = 0; n < last; n++) {
    const OsdLine l = osd_read_line(n);
    const bool inv = f.shown && !l.text.empty() && l.all_inverted();
    std::string text;
    for (size_t i = 0; i < 29; i++) {
      uint8_t c = i < l.text.size() ? uint8_t(l.text[i]) : uint8_t(' ');
      if (!f.shown) c = ' ';
      if (c >= 0x20 && c < 0x7f) text.push_back(char(c));
      else text += picture(c);
    }
    s += "|";
    s += inv ? "\033[7m" + text + "\033[0m" : text;
    s += "|\r\n";
  }
  s += "+" + std::string(29, '-') + "+\r\n";
  s += "arrows, Enter, Esc, F12 (menu), Backspace; Ctrl-C ends\r\n";
  return s;
}

}  // namespace

void osd_terminal_refresh() {
  const OsdFrame& f = osd_frame();
  const uint64_t now = real_ns();
  if (now - g_seen.last_ns < 40000000ull) return;
  if (f.changes == g_seen.changes) return;
  g_seen.changes = f.changes;
  g_seen.last_ns = now;
  const std::string s = view();
  fwrite(s.data(), 1, s.size(), stdout);
  fflush(stdout);
}

}  // namespace sim
