// Start-up order and the main loop against the simulated board: no core at
// start, a register window that cannot be mapped, and a core that goes away
// while the loop runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "board/startup.h"
#include "support/sim_fixture.h"

namespace {

using sim::board;
using testsupport::read_file;

// Runs board_main() in three situations and checks how each one ends: a process exit when there is
// no core, a return of 1 when the registers cannot be mapped, and a thrown Ended when a lost core
// leads to a reboot. The board's on_turn and on_sleep hooks script the last case from inside the
// loop.
class StartupTest : public testsupport::SimBoardTest {};

std::string banner() { return std::string("\nOstrel: control program of the FPGA board\nVersion ") + version_text() + "\n\n"; }

TEST_F(StartupTest, VersionTextDropsItsPrefix) {
  std::string tag = version_tag();
  ASSERT_EQ(tag.size(), 14u);
  EXPECT_EQ(tag.substr(0, 8), "$VER:HPS");
  // Five characters, "$VER:", are dropped from the 14 of the tag.
  EXPECT_EQ(std::string(version_text()), tag.substr(5));
}

TEST_F(StartupTest, NoCoreAtStartQuitsWithStatusZero) {
  std::string log = dir + "/log.txt";
  // The FPGA holds no configuration: GPI bit 31 reads 1.
  EXPECT_EXIT(
      {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        board_main();
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(log),
            banner() + "\nGPI[31]==1. FPGA is uninitialized or incompatible core loaded.\nQuitting. Bye bye...\n");
}

TEST_F(StartupTest, UnmappableWindowIsNeverTouched) {
  for (int fail : {-1, -2}) {
    board().map_fail = fail;
    testing::internal::CaptureStdout();
    EXPECT_EQ(board_main(), 1);
    std::string out = testing::internal::GetCapturedStdout();
    // Both failures name /dev/mem, but the mmap message belongs to -2 alone.
    EXPECT_EQ(out.find("Unable to mmap(/dev/mem)") != std::string::npos, fail == -2);
    EXPECT_NE(out.find("/dev/mem"), std::string::npos);
    EXPECT_TRUE(board().reg_writes.empty());
    EXPECT_EQ(board().gpo, 0u);
    EXPECT_EQ(board().transfers, 0u);
  }
}

TEST_F(StartupTest, LostCoreWaitsOnceASecondThenReboots) {
  sim::board_load_core(0xA4);
  board().virtual_time = true;
  int sleeps = 0;
  bool top_bits_ok = true;
  board().on_turn = [] {
    if (board().turns == 3) sim::core_vanish();
  };
  board().on_sleep = [&] {
    sleeps++;
    // The result is accumulated because the hook runs on each sleep: bits 31:30 must read 01
    // throughout the wait, not just at its end.
    top_bits_ok &= (board().gpo >> 30) == 1;
    if (sleeps == 5) sim::fpga_configured();
  };
  testing::internal::CaptureStdout();
  uint64_t start_ns = board().vclock_ns;
  try {
    board_main();
    ADD_FAILURE() << "returned";
  } catch (const sim::Ended& e) {
    EXPECT_EQ(e.kind, sim::End::kReboot);
    EXPECT_EQ(e.detail, 1);
  }
  std::string out = testing::internal::GetCapturedStdout();
  // The core's start-up logs in between.
  const std::string tail =
      "sending keymap: 0\nOpen up to 10 input devices.\nFPGA is not ready. JTAG uploading?\nWaiting for FPGA to be ready...\n";
  EXPECT_EQ(out.substr(0, banner().size()), banner());
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  // The loop makes no further turn once the core is lost.
  EXPECT_EQ(board().turns, 3u);
  EXPECT_EQ(sleeps, 5);
  EXPECT_TRUE(top_bits_ok);
  uint64_t waited = board().vclock_ns - start_ns;
  // Five sleeps of one second make 5000000000 ns; the remaining 0.1 s allows for the clock reads
  // in between.
  EXPECT_GE(waited, 5000000000ull);
  EXPECT_LT(waited, 5100000000ull);
}

}  // namespace
