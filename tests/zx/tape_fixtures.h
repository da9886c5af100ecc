// A simulated core that collects the CSW stream of an upload, for the tape
// tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "board/fpga.h"
#include "board/spi.h"
#include "sim/sim.h"
#include "support/sim_fixture.h"
#include "zx/tzx.h"
#include "tape_builder.h"

namespace tapefix {

struct Played {
  Bytes stream;
  std::vector<uint32_t> pulses;
  std::string log;
  int result = 0;
  bool lone_zero = false;  // a 0x00 without its four length bytes
};

class TapeTest : public testsupport::SimBoardTest {
 protected:
  Bytes stream;

  void SetUp() override {
    SimBoardTest::SetUp();
    sim::board().keep_transcript = false;
    sim::board_load_core(0xA4);
    fpga_gpo_set(kGpoBit31);
    sim::board().handlers[(sim::kFpga << 16) | 0x54] = sim::Handler{
        nullptr,
        [this](sim::Command&, uint64_t, uint16_t w) {
          stream.push_back(static_cast<uint8_t>(w));
          return uint16_t{0};
        },
        nullptr};
  }

  // Plays the tape inside an upload's data command, as the upload does.
  Played play(const Bytes& tape, const TzxLimits& limits = TzxLimits()) {
    stream.clear();
    Played p;
    testing::internal::CaptureStdout();
    spi_select_fpga();
    spi_xfer(0x54);
    p.result = tzx_convert(tape.data(), tape.size(), limits);
    spi_release_fpga();
    p.log = testing::internal::GetCapturedStdout();
    p.stream = stream;
    if (stream.size() >= 32) p.pulses = parse_pulses(stream, &p.lone_zero);
    return p;
  }
  Played play(const Tape& t) { return play(t.b); }
};

}  // namespace tapefix
