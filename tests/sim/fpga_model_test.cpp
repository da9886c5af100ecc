// The simulated FPGA manager takes a configuration only in the order the
// hardware needs: a programmer that leaves out or changes one step gets no
// new core, and the model names the step.
#include <gtest/gtest.h>

#include <string>

#include "support/sim_fixture.h"

namespace {

using sim::board;

constexpr uint32_t kStatus = 0xFF706000u, kControl = 0xFF706004u, kDclkCount = 0xFF706008u,
                   kDclkStatus = 0xFF70600Cu, kMonEoi = 0xFF70684Cu, kMonExt = 0xFF706850u,
                   kDataPort = 0xFFB90000u;
constexpr uint32_t kEnable = 1, kNce = 2, kNconfig = 4, kAxi = 1u << 8;

// What a programmer does, step by step; each case changes one of them.
struct Programmer {
  const char* what;
  bool nce_low = true;
  bool eoi = true;
  uint32_t eoi_value = 0xFFF;
  bool axi_off = true;
  uint32_t dclk_init = 4, dclk_user = 0x5000;
  bool release = true;
  const char* fault = "";  // a word of the model's reason, "" for none
};

void control(uint32_t clear, uint32_t set) {
  sim::reg_write(kControl, (sim::reg_read(kControl) & ~clear) | set);
}
uint32_t mode() { return sim::reg_read(kStatus) & 7; }
void pulses(uint32_t n) {
  sim::reg_write(kDclkCount, n);
  if (sim::reg_read(kDclkStatus)) sim::reg_write(kDclkStatus, 1);
}

// Runs the programmer over a core description; the modes it saw on the way.
std::string program(const Programmer& p) {
  std::string seen;
  control(p.nce_low ? kNce : 0, kEnable);
  control(0, kNconfig);
  seen += std::to_string(mode());
  control(kNconfig, 0);
  seen += std::to_string(mode());
  if (p.eoi) sim::reg_write(kMonEoi, p.eoi_value);
  control(0, kAxi);
  const std::string core = std::string(sim::kCoreMagic) + "\ntype a4\n";
  for (size_t i = 0; i < core.size(); i += 4) {
    uint32_t w = 0;
    for (size_t k = 0; k < 4 && i + k < core.size(); k++) w |= static_cast<uint32_t>(static_cast<uint8_t>(core[i + k])) << (8 * k);
    sim::reg_write(kDataPort, w);
  }
  seen += (sim::reg_read(kMonExt) & 3) ? "d" : "-";
  if (p.axi_off) control(kAxi, 0);
  pulses(p.dclk_init);
  seen += std::to_string(mode());
  pulses(p.dclk_user);
  seen += std::to_string(mode());
  if (p.release) control(kEnable, 0);
  return seen;
}

class FpgaModel : public testsupport::SimBoardTest {};

TEST_F(FpgaModel, TakesOnlyTheSequenceTheHardwareNeeds) {
  const Programmer cases[] = {
      {.what = "the whole sequence"},
      {.what = "nCE left high", .nce_low = false, .fault = "nCE"},
      {.what = "no end-of-interrupt write", .eoi = false, .fault = "0xFFF"},
      {.what = "some monitor flags left", .eoi_value = 0x0FF, .fault = "0xFFF"},
      {.what = "the data path left open", .axi_off = false, .fault = "AXI"},
      {.what = "3 pulses into initialisation", .dclk_init = 3, .fault = "4 DCLK"},
      {.what = "20480 pulses into initialisation", .dclk_init = 20480, .fault = "4 DCLK"},
      {.what = "4 pulses into user mode", .dclk_user = 4, .fault = "0x5000"},
      {.what = "20481 pulses into user mode", .dclk_user = 20481, .fault = "0x5000"},
      {.what = "the manager never lets go", .release = false},
  };
  for (const Programmer& p : cases) {
    SCOPED_TRACE(p.what);
    sim::board_load_core(0xA0);  // the core before
    board().fm = sim::FpgaManager();
    testing::internal::CaptureStderr();
    const std::string seen = program(p);
    const std::string err = testing::internal::GetCapturedStderr();
    const bool whole = std::string(p.what) == "the whole sequence";
    const bool new_core = board().core.present && board().core.type == 0xA4;
    EXPECT_EQ(new_core, whole);
    if (whole) {
      EXPECT_EQ(seen, "12d34");
    }
    EXPECT_NE(board().fm.fault.find(p.fault), std::string::npos) << board().fm.fault;
    EXPECT_EQ(board().fm.fault.empty(), *p.fault == 0) << board().fm.fault;
    if (*p.fault) {
      EXPECT_NE(err.find(board().fm.fault), std::string::npos) << err;
    }
  }
}

}  // namespace
