// The PC core's start-up: the timer table, the CMOS image against the
// system's own date tool, the BIOS upload, the configuration file, the image
// choice and the boot flag, and the restart on the user button.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/poll.h"
#include "pc_fixture.h"

namespace {

using pctest::Bytes;
using pctest::PcTest;

constexpr char kZone[] = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(PcTimerTable, DoublePrecisionValuesWithTheirOneBelowEntries) {
  const std::vector<int> below = {23, 32, 90, 93, 101, 102, 144, 173, 179, 200, 228, 242, 249};
  std::vector<int> got;
  for (int i = 0; i < 256; i++) {
    uint32_t whole = 90u * static_cast<uint32_t>(256 - i);
    uint32_t v = qx486_timer_value(i);
    if (v != whole) {
      EXPECT_EQ(v, whole - 1) << i;
      got.push_back(i);
    }
  }
  EXPECT_EQ(got, below);
  EXPECT_EQ(qx486_timer_value(0), 23040u);
  EXPECT_EQ(qx486_timer_value(23), 20969u);
  EXPECT_EQ(qx486_timer_value(128), 11520u);
  EXPECT_EQ(qx486_timer_value(255), 90u);
}

// The date and time bytes against `date` for the same instant and zone.
TEST(PcCmos, ClockBytesAgreeWithTheDateTool) {
  struct Case {
    const char* zone;
    int64_t t;
  } cases[] = {
      {"UTC", 0},                      // 1970: the year byte is 0x17
      {"UTC", 1546300798},             // 2018-12-31 23:59:58
      {kZone, 1784116800},             // a summer afternoon, daylight saving in force
      {kZone, 1798761599},             // the last second of 2026, winter time
      {"UTC", 4102444800},             // 2100-01-01: the year byte starts again at 00
  };
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    uint32_t cmos[128];
    qx486_cmos_build(static_cast<time_t>(c.t), 0x40, 1, cmos);
    std::string cmd = std::string("TZ='") + c.zone + "' date -d @" + std::to_string(c.t) + " '+%S %M %H %d %m %Y %w'";
    unsigned sec, min, hour, day, mon, year, wday;
    ASSERT_EQ(sscanf(pctest::sh(cmd).c_str(), "%x %x %x %x %x %u %u", &sec, &min, &hour, &day, &mon, &year, &wday), 7)
        << cmd;
    EXPECT_EQ(cmos[0x00], sec) << c.t;
    EXPECT_EQ(cmos[0x02], min) << c.t;
    EXPECT_EQ(cmos[0x04], hour) << c.t;
    EXPECT_EQ(cmos[0x06], wday + 1) << c.t;
    EXPECT_EQ(cmos[0x07], day) << c.t;
    EXPECT_EQ(cmos[0x08], mon) << c.t;
    // BCD of the year's last two digits, read as hex from decimal digits.
    uint32_t yy = year >= 2017 ? (year % 100 / 10) << 4 | year % 10 : 0x17;
    EXPECT_EQ(cmos[0x09], yy) << c.t;
  }
}

TEST(PcCmos, FixedBytesFloppyTypeAndChecksum) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    uint8_t type;
    int boot;
    uint32_t sum;
  } cases[] = {
      {0x40, 1, 0x01EB},  // a 1.44 MB floppy, boot flag set
      {0x40, 0, 0x01CB},
      {0x50, 1, 0x01FB},
      {0x10, 0, 0x019B},
  };
  for (const Case& c : cases) {
    uint32_t cmos[128];
    qx486_cmos_build(1546300798, c.type, c.boot, cmos);
    EXPECT_EQ(cmos[0x10], c.type);
    EXPECT_EQ(cmos[0x2D], c.boot ? 0x20u : 0x00u);
    EXPECT_EQ(cmos[0x2E] << 8 | cmos[0x2F], c.sum);
    const std::pair<int, uint32_t> fixed[] = {{0x05, 0x12}, {0x0A, 0x26}, {0x0B, 0x02}, {0x0D, 0x80}, {0x14, 0x0D},
                                              {0x15, 0x80}, {0x16, 0x02}, {0x18, 0xFC}, {0x31, 0xFC}, {0x32, 0x20},
                                              {0x35, 0x07}, {0x37, 0x20}, {0x39, 0x55}};
    uint32_t nonzero = 0;
    for (auto [i, v] : fixed) EXPECT_EQ(cmos[i], v) << i;
    for (int i = 0; i < 128; i++) nonzero += cmos[i] != 0;
    // The fixed bytes, the clock (all non-zero at that instant), type, flag, checksum.
    EXPECT_EQ(nonzero, 13u + 7u + 1u + (c.boot ? 1u : 0u) + 2u);
  }
}

TEST_F(PcTest, StartSendsTheTablesAndTheCmosOfTheFixedClock) {
  setenv("TZ", "UTC", 1);
  tzset();
  sim::board().wall_time = 1546300798;
  image("PC/f.img", 1474560);
  snprintf(qx486_config().floppy, kQx486PathMax, "PC/f.img");
  quiet([] { qx486_start(); });
  for (uint32_t i = 0; i < 256; i++) EXPECT_EQ(reg(0x9000 + 4 * i), qx486_timer_value(static_cast<int>(i)));
  const std::pair<uint32_t, uint32_t> fixed[] = {{0x88A0, 0xFFF0EA}, {0x88A4, 0xF0}, {0x9400, 7200}, {0x9404, 937},
                                                 {0x8880, 75},       {0x8E00, 90000000}, {0x8E04, 10986}};
  for (auto [a, v] : fixed) EXPECT_EQ(reg(a), v) << std::hex << a;
  const std::pair<uint32_t, uint32_t> cmos[] = {{0x00, 0x58}, {0x02, 0x59}, {0x04, 0x23}, {0x07, 0x31},
                                                {0x08, 0x12}, {0x09, 0x18}, {0x10, 0x40}, {0x2E, 0x01},
                                                {0x2F, 0xEB}};
  for (auto [i, v] : cmos) EXPECT_EQ(reg(0x8C00 + 4 * i), v) << i;
  for (uint32_t i = 0; i < 128; i++) EXPECT_EQ(reg(0x8C00 + 4 * i), qx486_cmos()[i]);
  // Held in reset from the first command to the last.
  ASSERT_GE(io_words(CMD_STATUS_WORD).size(), 2u);
  EXPECT_EQ(io_words(CMD_STATUS_WORD).front()[0] & 1, 1);
  EXPECT_EQ(io().status & 1, 0u);
  EXPECT_EQ(sim::board().transcript.back().code, CMD_STATUS_WORD);
}

TEST_F(PcTest, BiosBlocksAreWordsOfTheFileWithZerosAfterItsEnd) {
  struct Case {
    size_t size;
    int second;
    size_t dots;
    bool overlap_line;
  } cases[] = {
      {1023, 0, 2, false},     // 256 words: the last one has a zero byte, not the first block's
      {515, 1, 2, false},
      {0x30000, 1, 384, false},
      {0x30001, 1, 385, true},  // reaches the first BIOS's area
  };
  for (const Case& c : cases) {
    pc().space.clear();
    std::string data(c.size, 0);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(0x80 | (i * 31 % 127));
    testsupport::write_file(sd("bios.rom"), data);
    clear_transcript();
    std::string log = quiet([&] { EXPECT_EQ(qx486_upload_bios("bios.rom", c.second), 1); });
    uint32_t at = c.second ? 0x80C0000 : 0x80F0000;
    const sim::Command* cmd = sim::last_command(sim::kFpga, CMD_PC_WRITE);
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(cmd->words, 2 + 2 * ((c.size + 3) / 4)) << c.size;
    Bytes want(data.begin(), data.end());
    want.resize((c.size + 3) / 4 * 4, 0);
    EXPECT_EQ(sim::pc_space_bytes(at, want.size()), want) << c.size;
    EXPECT_EQ(log.rfind("BIOS bios.rom, " + std::to_string(c.size) + " bytes.\n", 0), 0u) << log.substr(0, 80);
    EXPECT_NE(log.find("\n" + std::string(c.dots, '.') + "\n"), std::string::npos) << c.size;
    EXPECT_EQ(log.find("reaches into the area of the first BIOS") != std::string::npos, c.overlap_line) << c.size;
  }
  clear_transcript();
  EXPECT_EQ(quiet([] { EXPECT_EQ(qx486_upload_bios("none.rom", 0), 0); }).find("BIOS"), std::string::npos);
  EXPECT_TRUE(sim::commands(sim::kFpga, CMD_PC_WRITE).empty());
}

Bytes record(int32_t version, const std::string& floppy, const std::string& hdd0, const std::string& hdd1) {
  Bytes b(3076, 0);
  for (int i = 0; i < 4; i++) b[i] = static_cast<uint8_t>(static_cast<uint32_t>(version) >> (8 * i));
  std::copy(floppy.begin(), floppy.end(), b.begin() + 4);
  std::copy(hdd0.begin(), hdd0.end(), b.begin() + 1028);
  std::copy(hdd1.begin(), hdd1.end(), b.begin() + 2052);
  return b;
}

TEST_F(PcTest, ConfigurationIsTakenOnlyAsAWholeVersionTwoRecord) {
  Bytes good = record(2, "A/f.img", "B/d0.vhd", "d1.vhd");
  Bytes unterminated = record(2, std::string(1024, 'x'), "", std::string(1024, 'y'));
  Bytes longer = good;
  longer.push_back(0);
  struct Case {
    const char* what;
    Bytes file;
    bool present;
    std::string floppy, hdd0, hdd1;
  } cases[] = {
      {"version 2", good, true, "A/f.img", "B/d0.vhd", "d1.vhd"},
      {"version 1", record(1, "A/f.img", "", ""), true, "", "", ""},
      {"one byte short", Bytes(good.begin(), good.end() - 1), true, "", "", ""},
      {"one byte long", longer, true, "", "", ""},
      {"empty", Bytes(), true, "", "", ""},
      {"missing", Bytes(), false, "", "", ""},
      {"paths without their NUL", unterminated, true, std::string(1023, 'x'), "", std::string(1023, 'y')},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(sd("config/qx486sys.cfg"));
    if (c.present) testsupport::write_file(sd("config/qx486sys.cfg"), std::string(c.file.begin(), c.file.end()));
    // What an earlier load held must not stay.
    snprintf(qx486_config().floppy, kQx486PathMax, "old.img");
    quiet([] { qx486_config_load(); });
    EXPECT_EQ(qx486_config().floppy, c.floppy) << c.what;
    EXPECT_EQ(qx486_config().hdd0, c.hdd0) << c.what;
    EXPECT_EQ(qx486_config().hdd1, c.hdd1) << c.what;
  }
}

TEST_F(PcTest, SaveWritesTheWholeRecordWithVersionTwo) {
  qx486_config().version = 7;
  quiet([] {
    qx486_select_image(0, "PC/f.img");
    qx486_select_image(2, "PC/d0.vhd");
    qx486_select_image(3, "PC/d1.vhd");
    EXPECT_EQ(qx486_config_save(), 1);
  });
  Bytes want = record(2, "PC/f.img", "PC/d0.vhd", "PC/d1.vhd");
  EXPECT_EQ(testsupport::read_file(sd("config/qx486sys.cfg")), std::string(want.begin(), want.end()));
  memset(&qx486_config(), 0, sizeof(Qx486Config));
  quiet([] { qx486_config_load(); });
  EXPECT_STREQ(qx486_config().hdd1, "PC/d1.vhd");
}

TEST_F(PcTest, ImageChoiceFloppyAtOnceHardDisksAtTheNextStart) {
  image("PC/f.img", 737280);
  image("PC/disk.vhd", 10485760);
  struct Case {
    int kind;
    std::string path;
    size_t floppy_setups, identify_writes;
    std::string floppy, hdd0, hdd1;
  } cases[] = {
      {0, "PC/f.img", 1, 0, "PC/f.img", "", ""},
      {2, "PC/disk.vhd", 0, 0, "PC/f.img", "PC/disk.vhd", ""},
      {3, "PC/disk.vhd", 0, 0, "PC/f.img", "PC/disk.vhd", "PC/disk.vhd"},
      {1, "PC/other.img", 0, 0, "PC/f.img", "PC/disk.vhd", "PC/disk.vhd"},
      {4, "PC/other.img", 0, 0, "PC/f.img", "PC/disk.vhd", "PC/disk.vhd"},
      {2, std::string(1024, 'a'), 0, 0, "PC/f.img", "PC/disk.vhd", "PC/disk.vhd"},  // refused
      {3, std::string(1023, 'b'), 0, 0, "PC/f.img", "PC/disk.vhd", std::string(1023, 'b')},
      {0, "", 1, 0, "", "PC/disk.vhd", std::string(1023, 'b')},  // the selector's unmount
  };
  for (const Case& c : cases) {
    clear_transcript();
    std::string log = quiet([&] { qx486_select_image(c.kind, c.path.c_str()); });
    size_t floppy = 0, identify = 0;
    for (const sim::Command* cmd : sim::commands(sim::kFpga, CMD_PC_WRITE)) {
      floppy += cmd->sent.at(0) == 0x8800;
      identify += cmd->sent.at(0) == 0x8840 || cmd->sent.at(0) == 0x9840;
    }
    EXPECT_EQ(floppy, c.floppy_setups) << c.kind << " " << c.path.size();
    EXPECT_EQ(identify, c.identify_writes);
    EXPECT_EQ(qx486_config().floppy, c.floppy);
    EXPECT_EQ(qx486_config().hdd0, c.hdd0);
    EXPECT_EQ(qx486_config().hdd1, c.hdd1);
    EXPECT_EQ(log.find("too long") != std::string::npos, c.path.size() >= 1024) << log;
  }
  // The field handed back to itself stays as it is.
  quiet([] { qx486_select_image(2, qx486_config().hdd0); });
  EXPECT_STREQ(qx486_config().hdd0, "PC/disk.vhd");
  quiet([] { qx486_start(); });
  EXPECT_EQ(qx486_disk(0).present, 1u);
  EXPECT_EQ(qx486_disk(0).hd_cylinders, 20u);
  EXPECT_EQ(sim::pc_identify_words(0).at(1), 20u);
}

TEST_F(PcTest, BootFlagReachesTheCmosAtTheNextStart) {
  for (int flag : {0, 5, 0, 1}) {
    qx486_set_boot_flag(flag);
    quiet([] { qx486_start(); });
    EXPECT_EQ(reg(0x8C00 + 4 * 0x2D), flag ? 0x20u : 0u) << flag;
  }
}

TEST_F(PcTest, ConfigurationStringOx2SetsTheBootFlag) {
  struct Case {
    uint32_t status;
    int flag;
  } cases[] = {{0x0, 1}, {0x4, 0}, {0x8, 1}, {0xC, 0}};
  for (const Case& c : cases) {
    load(CORE_8BIT, false, 1, "QX486;;OX2,Boot,Floppy,HDD");
    snprintf(core_identity().name, sizeof core_identity().name, "QX486");
    quiet([&] {
      core_status_update(c.status, ~0u);
      cfgstr_parse();
    });
    EXPECT_EQ(qx486_boot_flag(), c.flag) << c.status;
  }
}

TEST_F(PcTest, UserButtonRestartsTheCore) {
  quiet([] { core_send_buttons(1); });
  clear_transcript();
  sim::board().buttons = 2;
  quiet([] { core_send_buttons(0); });
  EXPECT_EQ(sim::commands(sim::kFpga, CMD_PC_WRITE).size(), 2u + 256 + 3 + 13 + 2 * (128 + 6) + 2 + 128);
  EXPECT_EQ(io().status & 1, 0u);
}

}  // namespace
