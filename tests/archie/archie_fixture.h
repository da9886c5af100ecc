// A simulated board on virtual time with the Archimedes core loaded (its
// own simulated services installed) and core services holding its
// identity; helpers to run the support's service turn by turn and to read
// what the computer on the keyboard link received.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/identity.h"
#include "machines/archie/archie.h"
#include "machines/archie/archie_hooks.h"
#include "machines/archie/archie_kbd.h"
#include "sim/archie_core.h"
#include "sim/core_io.h"
#include "sim/sim.h"
#include "support/sim_fixture.h"

namespace archietest {

using Bytes = std::vector<uint8_t>;

class ArchieTest : public testsupport::SimBoardTest {
 protected:
  void SetUp() override {
    SimBoardTest::SetUp();
    reload();
  }

  // A fresh board and core on the same SD card, as after a restart.
  void reload() {
    sim::board_reset();
    sim::Board& b = sim::board();
    b.dir = dir;
    b.throw_on_end = true;
    b.virtual_time = true;
    b.read_step_ns = 0;
    b.vclock_ns = 5000ull * 1000000ull;
    sim::board_load_core(CORE_ARCHIE, false, 1, "ARCHIE;;");
    CoreIdentity& id = core_identity();
    id = CoreIdentity{};
    id.type = CORE_ARCHIE;
    id.iover = 1;
  }

  sim::ArchieCore& pc() { return sim::archie_core(); }

  // Service turns, `ms` virtual milliseconds apart.
  void turns(int n, unsigned ms = 1) {
    for (int i = 0; i < n; i++) {
      sim::board().vclock_ns += ms * 1000000ull;
      archie_service();
    }
  }

  // Bytes the keyboard sent the computer since the last call.
  Bytes sent() {
    const Bytes& all = pc().from_keyboard;
    Bytes out(all.begin() + static_cast<long>(seen_), all.end());
    seen_ = all.size();
    return out;
  }

  // The computer sends bytes; one service turn reads one of them.
  void computer(std::initializer_list<uint8_t> bytes) { sim::archie_kbd_send(bytes); }

  // Runs fn with standard output captured and returns it.
  template <class F>
  std::string out(F fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
  }

 private:
  size_t seen_ = 0;
};

}  // namespace archietest
