// A simulated board with a core of a chosen type, width and I/O version,
// whose identity the core services already hold (as after the start-up),
// and helpers to read what the core received.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/identity.h"
#include "core/sdcard.h"
#include "sim/core_io.h"
#include "sim/sim.h"
#include "support/sim_fixture.h"

namespace coretest {

class CoreTest : public testsupport::SimBoardTest {
 protected:
  // A mounted image (a converted one is a shared-memory object) is ejected,
  // so that nothing of the test outlives it.
  void TearDown() override {
    testing::internal::CaptureStdout();
    for (int slot = 0; slot < kSdSlots; slot++) core_mount_image(slot, "");
    testing::internal::GetCapturedStdout();
    SimBoardTest::TearDown();
  }

  // Loads the core and gives core services its identity.
  void load(uint8_t type, bool wide, uint8_t iover, const std::string& cfgstr = "") {
    sim::board_load_core(type, wide, iover, cfgstr);
    CoreIdentity& id = core_identity();
    id.type = type;
    id.wide = wide;
    id.iover = iover;
  }

  void clear_transcript() { sim::board().transcript.clear(); }

  // (target, code) of every command since the transcript was cleared.
  std::vector<std::pair<int, uint16_t>> codes() const {
    std::vector<std::pair<int, uint16_t>> out;
    for (const sim::Command& c : sim::board().transcript) out.emplace_back(c.target, c.code);
    return out;
  }

  // The words of every IO command with that code, in order.
  std::vector<std::vector<uint16_t>> io_words(uint16_t code) const {
    std::vector<std::vector<uint16_t>> out;
    for (const sim::Command* c : sim::commands(sim::kIo, code)) out.push_back(c->sent);
    return out;
  }

  // Runs fn with standard output captured; returns what it printed.
  template <class F>
  std::string quiet(F fn) {
    testing::internal::CaptureStdout();
    try {
      fn();
    } catch (...) {
      last_output = testing::internal::GetCapturedStdout();
      throw;
    }
    return testing::internal::GetCapturedStdout();
  }

  sim::CoreIo& io() { return sim::core_io(); }
  // What quiet() had captured when its function ended the run.
  std::string last_output;
};

inline std::pair<int, uint16_t> on_io(uint32_t code) { return {sim::kIo, static_cast<uint16_t>(code)}; }
inline std::pair<int, uint16_t> on_fpga(uint32_t code) { return {sim::kFpga, static_cast<uint16_t>(code)}; }

}  // namespace coretest
