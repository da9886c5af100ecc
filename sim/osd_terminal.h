// The OSD drawn in the terminal while ostrel-sim runs interactively.
#pragma once

namespace sim {

// Redraws the OSD view at the top of the terminal when the frame changed
// since the last call (at most every 40 ms of real time).
void osd_terminal_refresh();

}  // namespace sim
