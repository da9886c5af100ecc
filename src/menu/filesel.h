// The shared file selector of the menu's pages, and the core selection that
// follows the choice of a bitstream.
#pragma once

#include <cstdint>

// Option bits of filesel_open.
constexpr uint8_t kFileselDirs = 0x01;       // list directories (and "..")
constexpr uint8_t kFileselUnmount = 0x02;    // Backspace leaves with an empty path
constexpr uint8_t kFileselUnderscore = 0x04; // list the '_' directories, shown without '_'
constexpr uint8_t kFileselRescanRoot = 0x08; // rescan from the root
constexpr uint8_t kFileselRescanHere = 0x10; // rescan the current directory

// Opens the selector for the extension list; `select_state` runs when a file
// is chosen (its path is then in the menu's path field), `cancel_state` on
// the menu key. A non-zero `start_dir` starts in the core's own directory.
void filesel_open(const char* list, uint8_t options, uint8_t select_state, uint8_t cancel_state,
                  int start_dir);
// Enters `name` below the current directory, or goes up for ".." or no name.
// 1 when the directory changed, 0 when refused.
int filesel_change_dir(const char* name);
void filesel_draw();
void filesel_scroll_name();
// The extension list as comma-separated text (in the menu's own buffer).
const char* ext_list_text(const char* list);
