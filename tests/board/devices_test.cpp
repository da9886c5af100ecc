// The battery gauge and the backlight against the simulated smart battery
// and backlight device: register meanings, ranges and order, retries, the
// one-time probe, and the backlight's read, step, write and confirmation.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include "board/backlight.h"
#include "board/battery.h"
#include "core/keys.h"
#include "sim/peripherals.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::read_file;

// Smart Battery Data registers.
constexpr int kVoltage = 0x09, kCurrent = 0x0A, kRelCharge = 0x0D, kRemaining = 0x0F, kToEmpty = 0x12,
              kToFull = 0x13;

class DevicesTest : public testsupport::SimBoardTest {
 protected:
  void SetUp() override {
    SimBoardTest::SetUp();
    sim::board().virtual_time = true;
  }
  sim::SimBattery& bat() { return sim::battery(); }
  sim::SimBacklight& bl() { return sim::backlight(); }
  void plug_battery(std::map<int, int> words) {
    bat().present = true;
    bat().words = std::move(words);
    sim::periph_save();
  }
  void plug_backlight(int level, bool off = false) {
    bl().present = true;
    bl().level = level;
    bl().off = off;
    sim::periph_save();
  }
  // Every "read 0xRR" line of i2c.txt, as register numbers.
  std::vector<int> registers_read() {
    std::vector<int> regs;
    std::string log = read_file(dir + "/i2c.txt");
    for (size_t p = 0; (p = log.find("read 0x", p)) != std::string::npos; p += 7)
      regs.push_back(std::stoi(log.substr(p + 7, 2), nullptr, 16));
    return regs;
  }
};

struct Reading {
  const char* what;
  std::map<int, int> words;
  BatteryInfo want;  // current, charge, capacity, time, voltage
};

// The battery is looked for once per process: each case runs in a process
// of its own.
const Reading kReadings[] = {
    {"charging_takes_the_time_to_full",
     {{kRelCharge, 80}, {kCurrent, 1200}, {kToFull, 45}, {kToEmpty, 300}, {kRemaining, 3000}, {kVoltage, 12000}},
     {1200, 80, 3000, 45, 12000}},
    {"discharging_takes_the_time_to_empty_from_a_signed_current",
     {{kRelCharge, 35}, {kCurrent, 0xFCE0}, {kToFull, 45}, {kToEmpty, 120}, {kRemaining, 1500}, {kVoltage, 7400}},
     {-800, 35, 1500, 120, 7400}},
    {"minus_1_mA_is_no_value_and_gives_no_time",
     {{kRelCharge, 50}, {kCurrent, -1}, {kToFull, 45}, {kToEmpty, 120}, {kRemaining, 10}, {kVoltage, 5000}},
     {-1, 50, 10, 0, 5000}},
    {"idle_gives_no_time",
     {{kRelCharge, 100}, {kCurrent, 0}, {kToFull, 45}, {kToEmpty, 120}, {kRemaining, 5000}, {kVoltage, 20000}},
     {0, 100, 5000, 0, 20000}},
    {"values_one_past_each_upper_bound_are_refused",
     {{kRelCharge, 101}, {kCurrent, 5001}, {kToFull, 1000}, {kRemaining, 5001}, {kVoltage, 20001}},
     {-1, -1, -1, 0, -1}},
    {"values_one_below_each_lower_bound_are_refused",
     {{kRelCharge, -2}, {kCurrent, -5001}, {kToEmpty, 120}, {kRemaining, -2}, {kVoltage, 4999}},
     {-1, -1, -1, 0, -1}},
    {"lower_bounds_and_the_time_to_empty_limit",
     {{kRelCharge, 0}, {kCurrent, -5000}, {kToEmpty, 961}, {kRemaining, 0}, {kVoltage, 5000}},
     {-5000, 0, 0, -1, 5000}},
    {"upper_bounds",
     {{kRelCharge, 1}, {kCurrent, 2}, {kToFull, 999}, {kRemaining, 1}, {kVoltage, 19999}},
     {2, 1, 1, 999, 19999}},
    {"discharging_time_at_its_bound",
     {{kRelCharge, 9}, {kCurrent, -2}, {kToEmpty, 960}, {kRemaining, 40}, {kVoltage, 6000}},
     {-2, 9, 40, 960, 6000}},
};

class BatteryReading : public DevicesTest, public testing::WithParamInterface<Reading> {};

TEST_P(BatteryReading, FieldsFromTheirRegistersInOrder) {
  const Reading& c = GetParam();
  plug_battery(c.words);
  BatteryInfo info{};
  testing::internal::CaptureStdout();
  // A reading in which no register gave a usable value is a failed one.
  const BatteryInfo& w = c.want;
  bool any = w.current != -1 || w.charge != -1 || w.capacity != -1 || w.voltage != -1;
  EXPECT_EQ(battery_status(&info), any ? 1 : 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(info.current, c.want.current);
  EXPECT_EQ(info.charge, c.want.charge);
  EXPECT_EQ(info.capacity, c.want.capacity);
  EXPECT_EQ(info.time, c.want.time);
  EXPECT_EQ(info.voltage, c.want.voltage);
  // Charge, current, the time that goes with the current, capacity, voltage
  // (each register as often as it took).
  std::vector<int> order;
  for (int r : registers_read())
    if (order.empty() || order.back() != r) order.push_back(r);
  std::vector<int> want = {kRelCharge, kCurrent, kRemaining, kVoltage};
  if (info.current > 0) want.insert(want.begin() + 2, kToFull);
  if (info.current < -1) want.insert(want.begin() + 2, kToEmpty);
  EXPECT_EQ(order, want);
  EXPECT_EQ(read_file(dir + "/i2c.txt").rfind("open\nslave 0x0B\nquick write\n", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, BatteryReading, testing::ValuesIn(kReadings),
                         [](const testing::TestParamInfo<Reading>& p) { return std::string(p.param.what); });

TEST_F(DevicesTest, BatteryReadRetriesTwentyTimesWithPauses) {
  plug_battery({{kRelCharge, 42}});
  BatteryInfo info{};
  ASSERT_EQ(battery_status(&info), 1);  // found and probed
  // A register that fails 19 times still answers; one that fails 20 does not.
  bat().fails[kRelCharge] = 19;
  uint64_t t0 = sim::board().vclock_ns;
  uint64_t n0 = bat().transfers;
  EXPECT_EQ(battery_read(kRelCharge, 0, 100), 42);
  EXPECT_EQ(bat().transfers - n0, 20u);
  EXPECT_GE(sim::board().vclock_ns - t0, 20 * 500000ull);  // 500 us after every try
  bat().fails[kRelCharge] = 20;
  n0 = bat().transfers;
  EXPECT_EQ(battery_read(kRelCharge, 0, 100), -1);
  EXPECT_EQ(bat().transfers - n0, 20u);
  // Out-of-range values are retried like failures: the first good one wins.
  bat().fails.clear();
  bat().script = {150, sim::kXferFails, -1, 77};
  EXPECT_EQ(battery_read(kRelCharge, 0, 100), 77);
}

TEST_F(DevicesTest, BatteryWithNoRegisterAnsweringIsAFailure) {
  plug_battery({});
  BatteryInfo info{};
  EXPECT_EQ(battery_status(&info), 0);
  EXPECT_EQ(info.charge, -1);
  EXPECT_EQ(info.voltage, -1);
  // It comes back later: the device was kept open.
  bat().words = {{kRelCharge, 10}, {kVoltage, 6000}};
  EXPECT_EQ(battery_status(&info), 1);
  EXPECT_EQ(info.charge, 10);
}

struct Absent {
  const char* what;
  bool present, answers;
  const char* message;
};

class NoBattery : public DevicesTest, public testing::WithParamInterface<Absent> {};

TEST_P(NoBattery, IsLookedForOnce) {
  const Absent& c = GetParam();
  bat().present = c.present;
  bat().answers = c.answers;
  sim::periph_save();
  BatteryInfo info{};
  testing::internal::CaptureStdout();
  EXPECT_EQ(battery_status(&info), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
  if (c.present) {
    std::string log = read_file(dir + "/i2c.txt");
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(log.substr(log.size() - 6), "close\n");
  }
  // Later calls do not look again, even once a battery answers.
  bat().present = true;
  bat().answers = true;
  bat().words = {{kRelCharge, 50}};
  sim::periph_save();
  uint64_t before = bat().transfers;
  testing::internal::CaptureStdout();
  EXPECT_EQ(battery_status(&info), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(bat().transfers, before);
}

const Absent kAbsent[] = {
    {"no_i2c_device", false, true, "Unable to open I2C device: No such file or directory\nNo battery found.\n"},
    {"nothing_at_0x0B", true, false, "Unable to detect SMBUS device: No such device or address\nNo battery found.\n"},
};
INSTANTIATE_TEST_SUITE_P(Cases, NoBattery, testing::ValuesIn(kAbsent),
                         [](const testing::TestParamInfo<Absent>& p) { return std::string(p.param.what); });

struct Step {
  int level;
  bool off;
  int command;
  uint8_t sent;   // the level byte written
  int result;     // the device's level afterwards
};

TEST_F(DevicesTest, BacklightStepsOneLevelWithParity) {
  const Step cases[] = {
      {5, false, 1, 0x30, 6},   // two bits set: parity 0
      {7, false, 1, 0xC0, 8},   // one bit set: parity 1
      {10, false, 1, 0x50, 10}, // the top stays
      {1, false, 2, 0x88, 1},   // the bottom stays
      {0, false, 1, 0x88, 1},   // a level 0 reported steps to 1
      {0, false, 2, 0x88, 1},
      {15, false, 2, 0x50, 10}, // a level 15 reported steps to 10
      {4, true, 1, 0x28, 5},    // a dark backlight is switched on
      {6, false, 2, 0x28, 5},
  };
  for (const Step& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " command " << c.command);
    sim::board_reset();
    sim::board().dir = dir;
    plug_backlight(c.level, c.off);
    testing::internal::CaptureStdout();
    backlight_set(c.command);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(bl().level, c.result);
    EXPECT_FALSE(bl().off);
    ASSERT_GE(bl().written.size(), 2u);
    EXPECT_EQ(bl().written[0], 0xFF);
    EXPECT_EQ(bl().written[1], c.sent);
    EXPECT_EQ(bl().mode, 0);
    EXPECT_EQ(bl().bits, 8);
    EXPECT_EQ(bl().speed, 9600u);
    for (uint32_t s : bl().xfer_speeds) EXPECT_EQ(s, 9600u);
  }
}

TEST_F(DevicesTest, BacklightMessagesAndConfirmation) {
  plug_backlight(5);
  testing::internal::CaptureStdout();
  backlight_set(1);
  // The device answers each byte with the state it had: the write of level 6
  // is confirmed by the second try, whose reply carries 0110 in bits 6:3.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Brighntess sending: 0xFF\n"
            "Brighntess receiving: 0x28 - Current brightness = 5, Requested brightness = 6, Requested off = 0\n"
            "Brighntess sending: 0x30\n"
            "Brighntess receiving: 0x30 - New brightness = 6\n");
  EXPECT_EQ(bl().written, (std::vector<uint8_t>{0xFF, 0x30, 0x30}));
  std::string log = read_file(dir + "/spi.txt");
  EXPECT_EQ(log, "open\nmode 0\nbits 8\nspeed 9600\n> FF < 28\n> 30 < 28\n> 30 < 30\nclose\n");
}

TEST_F(DevicesTest, BacklightRetriesBadRepliesElevenTimes) {
  struct Case {
    const char* what;
    int parity, fails;
    bool frozen;
    int level_after;
    size_t queries;       // 0xFF bytes sent
    bool reads_level;
  };
  const Case cases[] = {
      {"parity errors are retried", 3, 0, false, 6, 4, true},
      {"failed transfers are retried", 0, 10, false, 6, 11, true},
      {"eleven bad replies give up", 0, 11, false, 5, 11, false},
      {"eleven bad parities give up", 11, 0, false, 5, 11, false},
      {"a device that takes no level", 0, 0, true, 5, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::board_reset();
    sim::board().dir = dir;
    plug_backlight(5);
    bl().parity_errors = c.parity;
    bl().fail_transfers = c.fails;
    bl().frozen = c.frozen;
    testing::internal::CaptureStdout();
    backlight_set(1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(bl().level, c.level_after);
    size_t queries = 0, writes = 0;
    for (uint8_t b : bl().written) (b == 0xFF ? queries : writes)++;
    EXPECT_EQ(queries, c.queries);
    if (!c.reads_level) {
      EXPECT_EQ(writes, 0u);
      EXPECT_NE(out.find("Reading current brightness not successful\n"), std::string::npos);
    } else if (c.frozen) {
      EXPECT_EQ(writes, 11u);
      EXPECT_EQ(out.find("New brightness"), std::string::npos);
    } else {
      EXPECT_NE(out.find("New brightness = 6\n"), std::string::npos);
    }
    std::string log = read_file(dir + "/spi.txt");
    EXPECT_EQ(log.substr(log.size() - 6), "close\n");
  }
}

TEST_F(DevicesTest, NoBacklightDeviceOnlyPrints) {
  testing::internal::CaptureStdout();
  backlight_set(1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Unable to open SPI device: No such file or directory\nCannot initialize spi driver\n");
  EXPECT_TRUE(bl().written.empty());
}

TEST_F(DevicesTest, BacklightKeysStepTheLevel) {
  sim::board_load_core(0xA4);
  plug_backlight(5);
  testing::internal::CaptureStdout();
  core_key_dispatch(KEY_F21, 1);
  EXPECT_EQ(bl().level, 6);
  core_key_dispatch(KEY_F21, 0);  // a release does nothing
  EXPECT_EQ(bl().level, 6);
  core_key_dispatch(KEY_F20, 1);
  core_key_dispatch(KEY_F20, 2);  // a repeat steps again
  EXPECT_EQ(bl().level, 4);
  testing::internal::GetCapturedStdout();
}

TEST_F(DevicesTest, DeviceSettingsLastAcrossRestarts) {
  plug_battery({{kVoltage, 7000}});
  bat().fails[kCurrent] = 3;
  plug_backlight(9, true);
  sim::periph_save();
  // A new process on the same board folder reads them back.
  sim::periph_reset();
  EXPECT_TRUE(bat().present);
  EXPECT_EQ(bat().words[kVoltage], 7000);
  EXPECT_EQ(bat().fails[kCurrent], 3);
  EXPECT_EQ(bl().level, 9);
  EXPECT_TRUE(bl().off);
  EXPECT_TRUE(std::filesystem::exists(dir + "/dev/i2c-1"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/dev/spidev32766.0"));
}

}  // namespace
