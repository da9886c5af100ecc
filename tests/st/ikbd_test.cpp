// The keyboard processor against the simulated ST core's serial link: what
// the ST receives is framed by the published record lengths, so a byte lost
// or added anywhere shows as wrong records.
#include <gtest/gtest.h>

#include <array>
#include <cctype>

#include "core/iocmd.h"
#include "core/keys.h"
#include "board/timer.h"

#include "machines/st/ikbd.h"
#include "st_fixture.h"

namespace {

using sttest::Bytes;
using sttest::frame;
using sttest::Records;
using sttest::StTest;

using IkbdTest = StTest;

uint8_t bcd(int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

TEST_F(IkbdTest, ResetAnswerComesAfterItsPauseAndHoldsWhatFollows) {
  quiet([] { ikbd_init(); });
  st().pace_us = 1280;
  from_st({0x80, 0x01});
  run_quiet(15);
  quiet([] { ikbd_send_keycode(0x1E); });  // queued behind the answer
  run_quiet(400);
  EXPECT_EQ(frame(to_st()), (Records{{0xF0}, {0x1E}}));
  uint64_t read_at = 0, answer_at = 0;
  for (const sim::StLinkEvent& e : st().link) {
    if (!e.to_st && e.byte == 0x01) read_at = e.ms;
    if (e.to_st && e.byte == 0xF0) answer_at = e.ms;
  }
  EXPECT_GE(answer_at - read_at, 300u);
  EXPECT_LE(answer_at - read_at, 312u);
}

// While the reset answer's pause holds the ring, messages meet a full ring:
// each goes in whole or not at all.
TEST_F(IkbdTest, RecordsStayWholeUnderPressure) {
  quiet([] { ikbd_init(); });
  from_st({0x80, 0x01});
  run_quiet(20);
  quiet([] {
    // With the answer, 13 entries: the clock reply (8 with its pause) does
    // not fit and is dropped whole; a joystick event (2) fits; the mouse
    // packets wait in the accumulators until the ring drains.
    for (uint8_t k = 0x10; k < 0x1C; k++) ikbd_send_keycode(k);
    ikbd_joystick(0, 0x08);
    ikbd_mouse(0, 200, -3);
  });
  from_st({0x1C});
  run_quiet(500);
  Records want = {{0xF0}};
  for (uint8_t k = 0x10; k < 0x1C; k++) want.push_back({k});
  want.push_back({0xFE, 0x01});
  // The movement of 200 comes as full steps (+127, +73), never as a
  // wrapped byte (-56).
  want.push_back({0xF8, 0x7F, 0xFD});
  want.push_back({0xF8, 0x49, 0x00});
  EXPECT_EQ(frame(to_st()), want);
}

TEST_F(IkbdTest, RingHoldsFifteenEntries) {
  quiet([] {
    ikbd_init();
    for (int i = 0; i < 16; i++) ikbd_send_keycode(static_cast<uint8_t>(0x20 + i));
  });
  run_quiet(40);
  Bytes want;
  for (int i = 0; i < 15; i++) want.push_back(static_cast<uint8_t>(0x20 + i));
  EXPECT_EQ(to_st(), want);
}

struct MouseCase {
  const char* name;
  std::vector<std::array<int, 3>> reports;  // buttons, dx, dy
  Bytes commands;                           // sent before the reports
  Records want;
};

class IkbdMouseTest : public StTest, public testing::WithParamInterface<MouseCase> {};

TEST_P(IkbdMouseTest, RelativePackets) {
  const MouseCase& c = GetParam();
  start_reset();
  size_t base = sent_count();
  from_st(c.commands);
  run_quiet(30);
  quiet([&] {
    for (const auto& r : c.reports)
      ikbd_mouse(static_cast<uint8_t>(r[0]), static_cast<int16_t>(r[1]), static_cast<int16_t>(r[2]));
  });
  run_quiet(100);
  EXPECT_EQ(frame(to_st(base)), c.want) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IkbdMouseTest,
    testing::Values(MouseCase{"three of 100", {{0, 100, 0}, {0, 100, 0}, {0, 100, 0}}, {},
                              {{0xF8, 0x7F, 0x00}, {0xF8, 0x7F, 0x00}, {0xF8, 0x2E, 0x00}}},
                    MouseCase{"minus five", {{0, -5, 0}}, {}, {{0xF8, 0xFB, 0x00}}},
                    // The left button is also joystick 0's fire, the right
                    // one joystick 1's.
                    MouseCase{"a button alone", {{1, 0, 0}}, {}, {{0xFE, 0x80}, {0xFA, 0x00, 0x00}}},
                    MouseCase{"right button", {{2, 0, 1}}, {}, {{0xFF, 0x80}, {0xF9, 0x00, 0x01}}},
                    MouseCase{"Y at the bottom", {{0, 0, 10}}, {0x0F}, {{0xF8, 0x00, 0xF6}}},
                    MouseCase{"disabled", {{0, 9, 9}}, {0x12}, {}}),
    [](const testing::TestParamInfo<MouseCase>& i) {
      std::string n = i.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// The key path hands the keyboard processor the whole 16-bit movement.
TEST_F(IkbdTest, MouseMotionFromTheKeyPathKeepsSixteenBits) {
  start_reset();
  size_t base = sent_count();
  quiet([] { core_mouse_accumulate(0, 200, -300); });
  run_quiet(100);
  EXPECT_EQ(frame(to_st(base)),
            (Records{{0xF8, 0x7F, 0x80}, {0xF8, 0x49, 0x80}, {0xF8, 0x00, 0xD4}}));
}

TEST_F(IkbdTest, ButtonsAsKeysFollowTheirPacket) {
  start_reset();
  size_t base = sent_count();
  from_st({0x07, 0x04});
  run_quiet(30);
  quiet([] { ikbd_mouse(1, 0, 0); });
  run_quiet(30);
  quiet([] { ikbd_mouse(0, 0, 0); });
  run_quiet(30);
  EXPECT_EQ(frame(to_st(base)),
            (Records{{0xFE, 0x80}, {0xFA, 0x00, 0x00}, {0x74}, {0xFE, 0x00}, {0xF8, 0x00, 0x00}, {0xF4}}));
}

TEST_F(IkbdTest, SaturatedMotionArrivesWholeOverManyReports) {
  start_reset();
  size_t base = sent_count();
  // Far more than 16 bits: the accumulator holds at 32767.
  quiet([] {
    for (int i = 0; i < 4; i++) ikbd_mouse(0, 30000, 0);
  });
  run_quiet(2000);
  int64_t sum = 0;
  for (const Bytes& r : frame(to_st(base))) {
    ASSERT_EQ(r.size(), 3u);
    ASSERT_EQ(r[0], 0xF8);
    sum += static_cast<int8_t>(r[1]);
    EXPECT_EQ(r[2], 0);
  }
  EXPECT_EQ(sum, 32767);
}

TEST_F(IkbdTest, AbsolutePositionsStayInsideTheirLimits) {
  start_reset();
  size_t base = sent_count();
  from_st({0x09, 0x02, 0x7F, 0x00, 0xC7,          // maximum 639 x 199
           0x0E, 0x00, 0x00, 0x02, 0x00, 0x05});  // position 2, 5
  run_quiet(30);
  quiet([] { ikbd_mouse(1, -5, 300); });  // left button down
  from_st({0x0D});
  run_quiet(30);
  from_st({0x0E, 0x00, 0x02, 0x7D, 0x00, 0x00, 0x0C, 0x03, 0x01});  // 637, 0; scale 3 x 1
  run_quiet(30);
  quiet([] { ikbd_mouse(0, 2, -1); });
  from_st({0x0D});
  run_quiet(30);
  // Button events: the 0x0A the mode starts with, right up (bit 1) and
  // left down (bit 2); then right up and left up (bit 3).
  // Joystick events go on beside absolute mode (the left button is joystick
  // 0's fire).
  EXPECT_EQ(frame(to_st(base)), (Records{{0xFE, 0x80},
                                         {0xF7, 0x0E, 0x00, 0x00, 0x00, 0xC7},
                                         {0xFE, 0x00},
                                         {0xF7, 0x0A, 0x02, 0x7F, 0x00, 0x00}}));
}

TEST_F(IkbdTest, PauseHoldsReportsButNotKeys) {
  start_reset();
  size_t base = sent_count();
  from_st({0x13});
  run_quiet(30);
  quiet([] {
    ikbd_mouse(0, 4, 0);
    ikbd_joystick(1, 0x01);
    ikbd_send_keycode(0x39);
  });
  run_quiet(60);
  EXPECT_EQ(frame(to_st(base)), (Records{{0x39}}));
  from_st({0x11});
  run_quiet(60);
  EXPECT_EQ(frame(to_st(base)), (Records{{0x39}, {0xFF, 0x08}, {0xF8, 0x04, 0x00}}));
}

TEST_F(IkbdTest, JoystickChangeThatDidNotFitIsSentLater) {
  quiet([] { ikbd_init(); });
  from_st({0x80, 0x01});
  run_quiet(20);
  quiet([] {
    // The answer and 14 keys fill the ring while its pause holds it.
    for (int i = 0; i < 14; i++) ikbd_send_keycode(0x02);
    ikbd_joystick(0, 0x10);  // fire
  });
  run_quiet(500);
  Records want = {{0xF0}};
  for (int i = 0; i < 14; i++) want.push_back({0x02});
  want.push_back({0xFE, 0x80});
  // Fire of joystick 0 is also the left button of the relative report.
  want.push_back({0xFA, 0x00, 0x00});
  EXPECT_EQ(frame(to_st()), want);
}

TEST_F(IkbdTest, JoystickInterrogationPairsTheButtons) {
  start_reset();
  size_t base = sent_count();
  from_st({0x15});
  run_quiet(30);
  quiet([] {
    ikbd_joystick(0, 0x01);  // right
    ikbd_joystick(1, 0x06);  // left and down
    ikbd_mouse(2, 0, 0);     // right button
  });
  run_quiet(30);
  from_st({0x16});
  run_quiet(60);
  // Interrogation mode: no joystick events; the mouse packet still goes.
  EXPECT_EQ(frame(to_st(base)), (Records{{0xF9, 0x00, 0x00}, {0xFD, 0x88, 0x06}}));
}

struct ParamCase {
  const char* name;
  Bytes stream;
};

class IkbdParamTest : public StTest, public testing::WithParamInterface<ParamCase> {};

// Parameters of commands this processor does not carry out are read and
// ignored; what follows is a command again (0x16 answers, 0x13 would pause).
TEST_P(IkbdParamTest, IgnoredParametersAreNotCommands) {
  start_reset();
  size_t base = sent_count();
  Bytes s = GetParam().stream;
  s.push_back(0x16);
  from_st(s);
  run_quiet(60);
  quiet([] { ikbd_mouse(0, 1, 0); });
  run_quiet(60);
  EXPECT_EQ(frame(to_st(base)), (Records{{0xFD, 0x00, 0x00}, {0xF8, 0x01, 0x00}})) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Cases, IkbdParamTest,
                         testing::Values(ParamCase{"memory load", {0x20, 0x13, 0x80, 0x03, 0x13, 0x80, 0x01}},
                                         ParamCase{"memory load empty", {0x20, 0x00, 0x00, 0x00}},
                                         ParamCase{"joystick monitoring", {0x17, 0x13}},
                                         ParamCase{"joystick keycodes", {0x19, 0x13, 0x13, 0x80, 0x01, 0x13, 0x13}},
                                         ParamCase{"memory read", {0x21, 0x13, 0x13}},
                                         ParamCase{"execute", {0x22, 0x80, 0x01}},
                                         ParamCase{"no such command", {0x00}},
                                         ParamCase{"status inquiry", {0x87}}),
                         [](const testing::TestParamInfo<ParamCase>& i) {
                           std::string n = i.param.name;
                           for (char& ch : n)
                             if (ch == ' ') ch = '_';
                           return n;
                         });

TEST_F(IkbdTest, LateCommandIsDroppedSoTheResetIsRead) {
  quiet([] { ikbd_init(); });
  from_st({0x1B, 0x13, 0x07});  // the ST was reset inside a clock set
  run_quiet(100);
  from_st({0x80, 0x01});
  run_quiet(400);
  EXPECT_EQ(to_st(), (Bytes{0xF0}));
}

TEST_F(IkbdTest, ReceiveStepIsBounded) {
  quiet([] { ikbd_init(); });
  from_st(Bytes(1000, 0x00));
  clear_transcript();
  run_quiet(1);
  const sim::Command* rx = sim::last_command(sim::kIo, CMD_IKBD_RX);
  ASSERT_NE(rx, nullptr);
  EXPECT_LE(rx->words, 65u);
  EXPECT_GT(st().to_ikbd.size(), 900u);
}

// ---- the clock ----------------------------------------------------------------

Bytes clock_reply(int y, int mo, int d, int h, int mi, int s) {
  return {0xFC, bcd(y), bcd(mo), bcd(d), bcd(h), bcd(mi), bcd(s)};
}

TEST_F(IkbdTest, ClockAfterStartUp) {
  quiet([] { ikbd_init(); });
  from_st({0x1C});
  run_quiet(100);
  EXPECT_EQ(frame(to_st()), (Records{{0xFC, 0xB3, 0x07, 0x20, 0x20, 0x58, 0x00}}));
}

struct ClockCase {
  const char* name;
  Bytes set;   // BCD: year, month, day, hour, minute, second
  Bytes want;  // the reply after one tick
};

class IkbdClockTest : public StTest, public testing::WithParamInterface<ClockCase> {};

TEST_P(IkbdClockTest, SetReadAndTick) {
  const ClockCase& c = GetParam();
  quiet([] { ikbd_init(); });
  Bytes cmd = {0x1B};
  cmd.insert(cmd.end(), c.set.begin(), c.set.end());
  cmd.push_back(0x1C);
  from_st(cmd);
  run_quiet(100);
  Bytes set_back = {0xFC};
  set_back.insert(set_back.end(), c.set.begin(), c.set.end());
  ASSERT_EQ(frame(to_st()), (Records{set_back})) << c.name;
  // Read every 300 ms until the clock has moved: the first change is one tick.
  Records got;
  for (int i = 0; i < 6; i++) {
    size_t base = sent_count();
    from_st({0x1C});
    run_quiet(300);
    got = frame(to_st(base));
    if (got != Records{set_back}) break;
  }
  EXPECT_EQ(got, (Records{c.want})) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IkbdClockTest,
    testing::Values(
        ClockCase{"second", {0x13, 0x07, 0x20, 0x20, 0x58, 0x00}, clock_reply(13, 7, 20, 20, 58, 1)},
        ClockCase{"minute", {0x13, 0x07, 0x20, 0x20, 0x58, 0x59}, clock_reply(13, 7, 20, 20, 59, 0)},
        ClockCase{"hour", {0x13, 0x07, 0x20, 0x20, 0x59, 0x59}, clock_reply(13, 7, 20, 21, 0, 0)},
        ClockCase{"day", {0x13, 0x07, 0x20, 0x23, 0x59, 0x59}, clock_reply(13, 7, 21, 0, 0, 0)},
        ClockCase{"month", {0x13, 0x04, 0x30, 0x23, 0x59, 0x59}, clock_reply(13, 5, 1, 0, 0, 0)},
        ClockCase{"year", {0x99, 0x12, 0x31, 0x23, 0x59, 0x59}, {0xFC, 0xA0, 0x01, 0x01, 0x00, 0x00, 0x00}},
        ClockCase{"1900 is not a leap year", {0x00, 0x02, 0x28, 0x23, 0x59, 0x59}, clock_reply(0, 3, 1, 0, 0, 0)},
        ClockCase{"2000 is", {0xA0, 0x02, 0x28, 0x23, 0x59, 0x59}, {0xFC, 0xA0, 0x02, 0x29, 0x00, 0x00, 0x00}},
        ClockCase{"1996 is", {0x96, 0x02, 0x28, 0x23, 0x59, 0x59}, clock_reply(96, 2, 29, 0, 0, 0)},
        ClockCase{"end of a leap February", {0x96, 0x02, 0x29, 0x23, 0x59, 0x59}, clock_reply(96, 3, 1, 0, 0, 0)},
        ClockCase{"1997 is not", {0x97, 0x02, 0x28, 0x23, 0x59, 0x59}, clock_reply(97, 3, 1, 0, 0, 0)},
        ClockCase{"month 13", {0x20, 0x13, 0x31, 0x23, 0x59, 0x59}, clock_reply(21, 1, 1, 0, 0, 0)},
        ClockCase{"month 0", {0x20, 0x00, 0x31, 0x23, 0x59, 0x59}, clock_reply(21, 1, 1, 0, 0, 0)},
        ClockCase{"month 13 counts on", {0x20, 0x13, 0x15, 0x23, 0x59, 0x59}, clock_reply(20, 13, 16, 0, 0, 0)}),
    [](const testing::TestParamInfo<ClockCase>& i) {
      std::string n = i.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

// ---- uptime past 2^31 -----------------------------------------------------------

TEST_F(IkbdTest, DeadlinesHoldPastTwoToTheThirtyOne) {
  sim::board().vclock_ns = 3000000000ull * 1000000ull;
  start_reset();
  size_t base = sent_count();
  quiet([] { ikbd_mouse(0, 3, 0); });
  run_quiet(60);
  EXPECT_EQ(frame(to_st(base)), (Records{{0xF8, 0x03, 0x00}}));
}

TEST_F(IkbdTest, PauseEndingAtCountZeroIsKept) {
  quiet([] {
    ikbd_init();
    ikbd_receive(0x80);
    ikbd_receive(0x01);
  });
  // The pause entry is taken at 2^32 - 300 ms (the first turn moves the
  // clock on by one): it ends exactly at count 0.
  sim::board().vclock_ns = (0x100000000ull - 301) * 1000000ull;
  run_quiet(1);
  EXPECT_EQ(timer_now(), 0xFFFFFFFFu - 299);
  run_quiet(290);
  EXPECT_EQ(to_st(), Bytes{});
  run_quiet(20);
  EXPECT_EQ(to_st(), (Bytes{0xF0}));
}

}  // namespace
