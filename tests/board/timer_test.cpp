// Millisecond deadlines on the virtual clock, across the 32-bit wrap, and
// the hex dump's layout.
#include <gtest/gtest.h>

#include <string>

#include "board/timer.h"
#include "sim/sim.h"

namespace {

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::board_reset();
    sim::board().virtual_time = true;
    sim::board().read_step_ns = 0;  // the clock moves only when the test says
  }
  void set_ms(uint64_t ms) { sim::board().vclock_ns = ms * 1000000ull; }
  void advance_ms(uint64_t ms) { sim::board().vclock_ns += ms * 1000000ull; }
};

TEST_F(TimerTest, DeadlinesPassAndStayPassed) {
  set_ms(5000);
  EXPECT_EQ(timer_passed(timer_at(0)), 1);
  uint32_t d = timer_at(1000);
  advance_ms(999);
  EXPECT_EQ(timer_passed(d), 0);
  advance_ms(1);
  EXPECT_EQ(timer_passed(d), 1);
  advance_ms(100000);
  EXPECT_EQ(timer_passed(d), 1);
}

TEST_F(TimerTest, DeadlineAcrossTheWrap) {
  // 10 ms before the 32-bit millisecond count wraps to 0.
  set_ms((1ull << 32) - 10);
  EXPECT_EQ(timer_now(), 0xFFFFFFF6u);
  uint32_t d = timer_at(50);
  EXPECT_EQ(d, 40u);
  EXPECT_EQ(timer_passed(d), 0);
  advance_ms(20);  // the count has wrapped, the deadline is still ahead
  EXPECT_EQ(timer_passed(d), 0);
  advance_ms(30);
  EXPECT_EQ(timer_passed(d), 1);
  // A deadline that passed just before the wrap stays passed after it.
  set_ms((1ull << 32) - 5);
  uint32_t old = timer_at(1);
  advance_ms(10);
  EXPECT_EQ(timer_passed(old), 1);
}

TEST_F(TimerTest, SleepWaitsExactlyAcrossTheWrap) {
  sim::board().read_step_ns = 1000;  // busy waits need a moving clock
  set_ms((1ull << 32) - 3);
  uint64_t before = sim::board().vclock_ns;
  timer_sleep(0);
  EXPECT_LT(sim::board().vclock_ns - before, 1000000u);
  before = sim::board().vclock_ns;
  timer_sleep(20);
  uint64_t waited = sim::board().vclock_ns - before;
  EXPECT_GE(waited, 19000000u);  // the first millisecond may be partly gone
  EXPECT_LE(waited, 21000000u);
}

std::string dump(const std::string& bytes, uint32_t base) {
  testing::internal::CaptureStdout();
  hex_dump(bytes.data(), bytes.size(), base);
  return testing::internal::GetCapturedStdout();
}

TEST(HexDump, ShortLastLineKeepsTheTextColumn) {
  std::string bytes = "ABCDEFGHIJKLMNOP\x01xy\xe9";
  std::string expect =
      "0100: 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50   ABCDEFGHIJKLMNOP\n"
      "0110: 01 78 79 e9                                       .xy.\n";
  EXPECT_EQ(dump(bytes, 0x100), expect);
  EXPECT_EQ(dump("", 0), "");
}

TEST(HexDump, PositionsPastSixteenBits) {
  std::string bytes(0x10010, 'a');
  std::string out = dump(bytes, 0);
  // The line for byte 0x10000 is numbered in full, not wrapped to 0000.
  EXPECT_NE(out.find("\n10000: 61 61"), std::string::npos);
  EXPECT_EQ(out.find("\n0000: "), std::string::npos);
}

}  // namespace
