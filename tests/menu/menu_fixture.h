// A simulated board on virtual time with a core loaded and the menu's record
// fresh, and helpers to press keys and run menu turns.
#pragma once

#include <cstring>

#include "core/identity.h"
#include "menu/menu.h"
#include "support/sim_fixture.h"

namespace menutest {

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
  void core(uint8_t type, const char* name) {
    sim::board_load_core(type);
    CoreIdentity& id = core_identity();
    id = CoreIdentity{};
    id.type = type;
    snprintf(id.name, sizeof id.name, "%s", name);
  }

  // Runs one menu turn `ms` milliseconds after the last one.
  void turn(unsigned ms = 10) {
    sim::board().vclock_ns += ms * 1000000ull;
    menu_step();
  }
  void turns(int n, unsigned ms = 10) {
    for (int i = 0; i < n; i++) turn(ms);
  }
  MenuContext& menu() { return menu_context(); }
};

}  // namespace menutest
