// A simulated board on virtual time with a core loaded and the menu's record
// fresh, and helpers to press keys, run menu turns and read the OSD back.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "core/identity.h"
#include "menu/menu.h"
#include "support/sim_fixture.h"

namespace menutest {

// One OSD line as the core holds it: its text (trailing blanks dropped,
// glyphs outside ASCII as '?') and whether it was drawn inverted.
struct OsdLine {
  std::string text;
  bool inverted = false;
  bool written = false;
  int offset = 0;  // pixels the characters are moved down
};
// Decodes line `line` from the last OSD command that wrote it.
OsdLine osd_line(int line);

class MenuTest : public testsupport::SimBoardTest {
 protected:
  void SetUp() override {
    SimBoardTest::SetUp();
    sim::board().virtual_time = true;
    sim::board().read_step_ns = 0;
    sim::board().vclock_ns = 1000ull * 1000000ull;  // one second after boot
    menu_context() = MenuContext{};
  }

  // Loads a core and records it as the start-up would.
  void core(uint8_t type, const char* name, const char* cfgstr = "") {
    sim::board_load_core(type, false, 1, cfgstr);
    CoreIdentity& id = core_identity();
    id = CoreIdentity{};
    id.type = type;
    id.iover = 1;
    snprintf(id.name, sizeof id.name, "%s", name);
    core_make_cfg_name();
  }

  // Runs one menu turn `ms` milliseconds after the last one.
  void turn(unsigned ms = 10) {
    sim::board().vclock_ns += ms * 1000000ull;
    menu_step();
  }
  void turns(int n, unsigned ms = 10) {
    for (int i = 0; i < n; i++) turn(ms);
  }
  // A key pressed for one turn; its release is seen on the next turn.
  void press(uint32_t key) {
    menu_set_key(key);
    turn();
    menu_set_key(key | kMenuKeyRelease);
  }
  MenuContext& menu() { return menu_context(); }
  // `text` padded with blanks to `width` characters.
  static std::string pad(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
  }
  std::string text(int line) { return osd_line(line).text; }
  bool inverted(int line) { return osd_line(line).inverted; }
};

}  // namespace menutest
