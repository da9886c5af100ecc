// The board drawn in the terminal while ostrel-sim runs interactively.
#pragma once

#include <string>

namespace sim {

// Redraws the view on the terminal when the OSD frame, the log or what the
// core received changed since the last call: at most every 40 ms of real
// time, or at once with `force` (before the program sleeps, so that what it
// drew just before the pause is seen during it).
void osd_terminal_refresh(bool force = false);
// Before the program pauses (a message shown for a while): the terminal and
// osd.txt show what it drew.
void osd_terminal_before_sleep();
// Where the view goes (standard error by default: standard output is the
// program's log).
void osd_terminal_set_fd(int fd);
// The view for a terminal of that many rows and columns.
std::string osd_terminal_view(int rows, int columns);

}  // namespace sim
