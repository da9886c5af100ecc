// The board drawn in the terminal while ostrel-sim runs interactively: the
// overlay's state (or, while it is hidden, which core runs), the characters
// of every OSD line in a frame with inverted lines in reverse video, the
// last things the core received (uploads, mounts, ejects) and the last
// lines of the program's log, so that a person sees a load work.
#include "osd_terminal.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core_io.h"
#include "osd.h"
#include "sim.h"

namespace sim {
namespace {

// Every line of the frame holds 32 character cells: the menu's lines use 29
// of them after the title bar, the date lines all 32.
constexpr size_t kCells = 32;
constexpr uint64_t kMinGapNs = 40000000ull;

struct Seen {
  uint64_t changes = ~0ull;  // the frame's change count last drawn
  uint64_t received = ~0ull;
  int64_t log_size = -1;
  uint64_t last_ns = 0;
  int fd = 2;
};
Seen g_seen;

uint64_t real_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

int64_t log_size() {
  struct stat st;
  if (board().dir.empty() || stat(board_path("log.txt").c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

// The last `n` lines of the log, control bytes shown escaped and each line
// cut to the terminal's width.
std::vector<std::string> log_tail(size_t n, size_t width) {
  std::vector<std::string> lines;
  FILE* f = board().dir.empty() ? nullptr : fopen(board_path("log.txt").c_str(), "rb");
  if (!f) return lines;
  std::string text(8192, '\0');
  if (fseeko(f, 0, SEEK_END) == 0) {
    const off_t end = ftello(f);
    const off_t from = end > static_cast<off_t>(text.size()) ? end - static_cast<off_t>(text.size()) : 0;
    if (fseeko(f, from, SEEK_SET) == 0) text.resize(fread(&text[0], 1, text.size(), f));
  }
  fclose(f);
  size_t at = text.size();
  if (at && text[at - 1] == '\n') at--;
  while (lines.size() < n && at > 0) {
    const size_t nl = text.rfind('\n', at - 1);
    const size_t start = nl == std::string::npos ? 0 : nl + 1;
    if (nl == std::string::npos && text.size() == 8192) break;  // a line cut by the window
    std::string shown;
    for (size_t i = start; i < at && shown.size() < width; i++) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c < 0x20 || c == 0x7F) {
        char esc[8];
        snprintf(esc, sizeof esc, "\\x%02x", c);
        shown += esc;
      } else {
        shown.push_back(static_cast<char>(c));
      }
    }
    lines.insert(lines.begin(), shown);
    if (nl == std::string::npos) break;
    at = nl;
  }
  return lines;
}

std::string header() {
  const OsdFrame& f = osd_frame();
  const Board& b = board();
  if (f.shown) return std::string("OSD shown (") + (f.menu_mode ? "menu" : "message") + ")   title: " + osd_read_title(16);
  if (!b.core.present) return "OSD hidden   the FPGA holds no core";
  if (!b.core.has_interface) return "OSD hidden   the core has no menu";
  char type[16];
  snprintf(type, sizeof type, "type %02x", b.core.type);
  return "OSD hidden   core " + (b.core.name.empty() ? std::string(type) : b.core.name) +
         " runs: F12 opens its menu";
}

}  // namespace

void osd_terminal_set_fd(int fd) { g_seen.fd = fd; }

void osd_terminal_before_sleep() {
  osd_live_update();
  osd_terminal_refresh(true);
}

std::string osd_terminal_view(int rows, int columns) {
  const OsdFrame& f = osd_frame();
  std::string s = "\033[H\033[2J" + header() + "\r\n";
  s += "+" + std::string(kCells, '-') + "+\r\n";
  const int last = f.written[17] ? kOsdFrameLines : 16;
  for (int n = 0; n < last; n++) {
    const OsdLine l = osd_read_line(n);
    const bool inv = f.shown && !l.text.empty() && l.all_inverted();
    std::string text;
    for (size_t i = 0; i < kCells; i++) {
      uint8_t c = i < l.text.size() ? uint8_t(l.text[i]) : uint8_t(' ');
      if (!f.shown) c = ' ';
      if (c >= 0x20 && c < 0x7f) text.push_back(char(c));
      else text += osd_glyph_picture(c);
    }
    s += "|";
    s += inv ? "\033[7m" + text + "\033[0m" : text;
    s += "|\r\n";
  }
  s += "+" + std::string(kCells, '-') + "+\r\n";
  int used = last + 3;
  const std::deque<std::string>& got = core_io().received;
  const size_t shown = got.size() < 3 ? got.size() : 3;
  for (size_t i = 0; i < shown; i++) {
    s += (i == 0 ? "The core received: " : "                   ") + got[got.size() - shown + i] + "\r\n";
    used++;
  }
  const int room = rows - used - 2;
  const size_t n = room < 2 ? 2 : room > 12 ? 12 : static_cast<size_t>(room);
  s += "Log (" + (board().dir.empty() ? std::string("log.txt") : board_path("log.txt")) + "):\r\n";
  const size_t width = columns > 4 ? static_cast<size_t>(columns) - 2 : 78;
  for (const std::string& line : log_tail(n, width)) s += "  " + line + "\r\n";
  s += "arrows, Enter, Esc, F12 (menu), Backspace; Ctrl-C ends\r\n";
  return s;
}

void osd_terminal_refresh(bool force) {
  const OsdFrame& f = osd_frame();
  // The log is the program's standard output: what it printed so far shows.
  fflush(stdout);
  const int64_t size = log_size();
  const uint64_t received = core_io().received_count;
  if (f.changes == g_seen.changes && size == g_seen.log_size && received == g_seen.received) return;
  const uint64_t now = real_ns();
  if (!force && now - g_seen.last_ns < kMinGapNs) return;
  g_seen.changes = f.changes;
  g_seen.log_size = size;
  g_seen.received = received;
  g_seen.last_ns = now;
  struct winsize ws = {};
  int rows = 40, columns = 80;
  if (ioctl(g_seen.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row && ws.ws_col) {
    rows = ws.ws_row;
    columns = ws.ws_col;
  }
  const std::string s = osd_terminal_view(rows, columns);
  for (size_t done = 0; done < s.size();) {
    const ssize_t w = write(g_seen.fd, s.data() + done, s.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
}

}  // namespace sim
