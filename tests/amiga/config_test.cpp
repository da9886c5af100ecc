// The Amiga settings record: its stored form byte for byte, the checks of a
// loaded file, the command order of an apply with and without a Kickstart
// reload, the start-up override keys and the IDE configuration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "amiga_fixture.h"
#include "core/poll.h"
#include "input/input.h"
#include "machines/amiga/amiga_hooks.h"
#include "machines/amiga/config.h"
#include "sim/input_devices.h"

namespace {

using amigatest::AmigaTest;
using amigatest::Setting;

// A stored record written byte by byte at the offsets the file format fixes.
std::string record_fixture() {
  // The size adds up as 12 bytes of id and reserved, 1024 of Kickstart path, 10 single-byte
  // settings, two hardfile entries of 1026 and 2 closing bytes: 12 + 1024 + 10 + 2052 + 2 = 3100.
  // The zero fill also ends each path and clears the rest of its field.
  std::string b(3100, '\0');
  // Replaces exactly as many bytes as it is given, so the record keeps its size and later offsets
  // do not shift.
  auto put = [&b](size_t at, const std::string& v) { b.replace(at, v.size(), v); };
  put(0, "DRVLCFG0");
  put(8, std::string("\x78\x56\x34\x12", 4));  // reserved, little-endian 0x12345678
  put(12, "roms/kick31.rom");
  b[1036] = 0x01;  // video option 1
  b[1037] = 0x02;  // video option 2
  b[1038] = 0x5B;  // memory
  b[1039] = 0x1B;  // chipset
  b[1040] = 0x00;  // floppy speed
  b[1041] = 0x03;  // floppy drives
  b[1042] = 0x07;  // reserved
  b[1043] = 0x01;  // IDE
  b[1044] = 0x51;  // video
  b[1045] = 0x02;  // stereo mix
  b[1046] = char(0x81);
  b[1047] = 0x01;
  put(1048, "hdf/work.hdf");
  b[2072] = 0x01;
  b[2073] = 0x00;
  put(2074, "hdf/games.hdf");
  b[3098] = 0x0D;  // cpu
  b[3099] = 0x0C;  // ports
  return b;
}

// The same settings as record_fixture(), set through the fields. A value changed in one has to
// change in the other.
void fill_like_fixture(AmigaConfig& c) {
  // Clearing first matters because the comparisons cover every byte, including path tails and
  // hardfile[1].present, which is not set below.
  c = AmigaConfig{};
  // The id fills its eight bytes without a terminator; the next field starts at offset 8.
  memcpy(c.id, "DRVLCFG0", 8);
  c.reserved = 0x12345678;
  strcpy(c.kickstart, "roms/kick31.rom");
  c.video_opt1 = 1;
  c.video_opt2 = 2;
  c.memory = 0x5B;
  c.chipset = 0x1B;
  c.floppy_speed = 0;
  c.floppy_drives = 3;
  c.reserved2 = 7;
  c.ide_enable = 1;
  c.video = 0x51;
  c.stereo_mix = 2;
  c.hardfile[0].enabled = 0x81;
  c.hardfile[0].present = 1;
  strcpy(c.hardfile[0].path, "hdf/work.hdf");
  c.hardfile[1].enabled = 1;
  strcpy(c.hardfile[1].path, "hdf/games.hdf");
  c.cpu = 0x0D;
  c.ports = 0x0C;
}

TEST_F(AmigaTest, StoredRecordIsTheFileFormatByteForByte) {
  fill_like_fixture(amiga_config());
  ASSERT_TRUE(amiga_config_save(4));
  EXPECT_EQ(testsupport::read_file(sd("config/DORVALE4.CFG")), record_fixture());

  AmigaConfig back;
  amiga_config_from_bytes(reinterpret_cast<const uint8_t*>(record_fixture().data()), &back);
  AmigaConfig want;
  fill_like_fixture(want);
  // Compares the whole struct, so the conversion has to fill the path fields beyond their
  // terminators too.
  EXPECT_EQ(memcmp(&back, &want, sizeof back), 0);
}

TEST_F(AmigaTest, SlotFileNames) {
  EXPECT_STREQ(amiga_config_name(0), "DORVALE.CFG");
  EXPECT_STREQ(amiga_config_name(1), "DORVALE1.CFG");
  EXPECT_STREQ(amiga_config_name(8), "DORVALE8.CFG");
  file("config/DORVALE3.CFG", record_fixture());
  // With only slot 3 on the card, a lookup that ignored the slot number would fail for the other
  // eight.
  for (int slot = 0; slot < 9; slot++) EXPECT_EQ(amiga_config_exists(slot), slot == 3) << slot;
}

TEST_F(AmigaTest, LoadedPathsEndInsideTheirFields) {
  std::string b = record_fixture();
  // All 1024 bytes of each path become 'p', leaving no terminator in the file. The load has to put
  // one in the last byte, which gives the length of 1023 expected below.
  for (size_t at : {size_t(12), size_t(1048), size_t(2074)}) b.replace(at, 1024, std::string(1024, 'p'));
  file("config/DORVALE.CFG", b);
  std::string log = quiet([] { EXPECT_EQ(amiga_config_load(0), 1); });
  const AmigaConfig& c = amiga_config();
  // The over-long Kickstart path fails to open and falls back to the default names.
  EXPECT_EQ(strnlen(c.hardfile[0].path, sizeof c.hardfile[0].path), 1023u);
  EXPECT_EQ(strnlen(c.hardfile[1].path, sizeof c.hardfile[1].path), 1023u);
  EXPECT_STREQ(c.kickstart, "KICK.ROM");
  EXPECT_NE(log.find("HDD 0: not present"), std::string::npos);
}

// One way to spoil a good record: its length, one byte of it, or neither field left as the fixture
// has it.
struct RefusedCase {
  const char* what;
  size_t size;
  size_t at;  // byte changed (SIZE_MAX: none)
  char value;
  const char* message;
};

class RefusedFileTest : public AmigaTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedFileTest, SetsTheDefaults) {
  const RefusedCase& k = GetParam();
  std::string b = record_fixture();
  // Cuts the record or pads it with 'x'. The byte change comes afterwards, so its offset must lie
  // inside the new size.
  b.resize(k.size, 'x');
  if (k.at != SIZE_MAX) b[k.at] = k.value;
  file("config/DORVALE2.CFG", b);
  // Starts at a value other than 0, so the 0 checked below has to come from the load.
  int result = -1;
  std::string log = quiet([&] { result = amiga_config_load(2); });
  EXPECT_EQ(result, 0);
  EXPECT_NE(log.find(k.message), std::string::npos) << log;
  EXPECT_NE(log.find("Can not open configuration file!\nSetting config defaults\n"), std::string::npos);
  EXPECT_NE(log.find(">>> No config found. Using defaults. <<<"), std::string::npos);
  const AmigaConfig& c = amiga_config();
  // Memory, drives, speed and IDE differ here from the fixture (0x5B, 3, 0 and 1), so settings
  // kept from the refused file would show.
  EXPECT_EQ(c.memory, 0x11);
  EXPECT_EQ(c.floppy_drives, 1);
  EXPECT_EQ(c.floppy_speed, 1);
  EXPECT_EQ(c.hardfile[0].enabled, 1);
  EXPECT_EQ(c.hardfile[1].enabled, 1);
  EXPECT_EQ(c.ide_enable, 0);
  // Defaults reload the Kickstart: HRTmon is looked for first.
  EXPECT_NE(log.find("hrtmon.rom not found!"), std::string::npos);
}

// The sizes lie one byte either side of 3100, the id differs only in its last character, and 5 is
// the first drive value refused, since 4 passes in the next test.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFileTest,
    testing::Values(RefusedCase{"short", 3099, SIZE_MAX, 0, "Wrong configuration file size: 3099 (expected: 3100)"},
                    RefusedCase{"long", 3101, SIZE_MAX, 0, "Wrong configuration file size: 3101 (expected: 3100)"},
                    RefusedCase{"id", 3100, 7, '1', "Wrong configuration file format!"},
                    RefusedCase{"drives", 3100, 1041, 5, "Config file sanity check failed!"}),
    [](const testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.what); });

TEST_F(AmigaTest, FiveDrivesPassTheCheckAndWrapInTheCommand) {
  std::string b = record_fixture();
  // The stored value is one less than the number of drives, so 4 is logged as 5.
  b[1041] = 4;
  file("config/DORVALE.CFG", b);
  std::string log = quiet([] { EXPECT_EQ(amiga_config_load(0), 1); });
  EXPECT_NE(log.find("Floppy drives : 5\n"), std::string::npos);
  const sim::Command* floppy = sim::last_command(sim::kOsd, CMD_AMIGA_FLOPPY);
  ASSERT_NE(floppy, nullptr);
  // The drive value sits in two bits above the speed: 3 gives 0x0C, while 4 has no bit left there
  // and gives 0.
  EXPECT_EQ(floppy->sent.at(0), 0x00);  // drive bits 0, speed 0
}

// The same Kickstart path as in use: no reload, the reset pulse without uploads.
TEST_F(AmigaTest, ApplyWithoutReloadSendsTheWholeSetInItsOrder) {
  strcpy(amiga_config().kickstart, "roms/kick31.rom");
  file("config/DORVALE.CFG", record_fixture());
  std::string log = quiet([] { amiga_config_load(0); });
  // Each pair is a command code and its value. CPU, chipset and floppy go out both before and
  // after the IDE and memory settings; then reset 3 is followed by 0, and video, stereo mix and
  // ports come last. IDE is 0x01 because the hardfiles named in the record are not created here,
  // whatever its stored present byte says.
  const std::vector<Setting> want = {
      {0x14, 0x0D}, {0x04, 0x1B}, {0x44, 0x0C}, {0x54, 0x01}, {0x24, 0x5B}, {0x14, 0x0D}, {0x04, 0x1B},
      {0x44, 0x0C}, {0x08, 0x03}, {0x08, 0x00}, {0x34, 0x0525}, {0x74, 0x02}, {0x64, 0x0C0C}};
  EXPECT_EQ(settings(), want);
  EXPECT_NE(log.find("Resetting ..."), std::string::npos);
  EXPECT_EQ(log.find("Reloading kickstart"), std::string::npos);
  EXPECT_EQ(amiga_reset_value(), 0);
}

TEST_F(AmigaTest, ApplyWithReloadUploadsBetweenTheResets) {
  // No settings file is created, so the load takes the defaults and finds its Kickstart under this
  // name.
  file("Amiga/KICK.ROM", amigatest::pattern(262144, 1));
  amiga_config_defaults(&amiga_config());
  amiga_config().kickstart[0] = 0;
  std::string log = quiet([] { amiga_config_load(0); });
  std::vector<std::string> order;
  for (const sim::Command& c : sim::board().transcript)
    if (c.target == sim::kOsd && (c.code == CMD_AMIGA_RESET || c.code == 0x1C || c.code == CMD_AMIGA_VIDEO)) {
      std::string s = c.code == 0x1C ? "mem" : c.code == CMD_AMIGA_VIDEO ? "video" : "reset" + std::to_string(c.sent.at(0));
      // An upload takes many commands, so equal neighbours collapse into one entry. Both uploads
      // therefore show as a single "mem", and the memory checks below tell them apart.
      if (order.empty() || order.back() != s) order.push_back(s);
    }
  // Boot text (the defaults line) before the reset; the two uploads between 6 and 7.
  EXPECT_EQ(order, (std::vector<std::string>{"mem", "reset6", "mem", "reset7", "reset0", "video"}));
  EXPECT_NE(log.find("Reloading kickstart ..."), std::string::npos);
  EXPECT_EQ(memory(0xF80000, 262144), amigatest::pattern(262144, 1));
  // A 256 KB image is expected twice, 0x40000 bytes apart, so that it fills the 512 KB from
  // 0xF80000.
  EXPECT_EQ(memory(0xFC0000, 262144), amigatest::pattern(262144, 1));
}

TEST_F(AmigaTest, NoKickstartHaltsWithTheCoreHeld) {
  strcpy(amiga_config().kickstart, "none.rom");
  std::string log = quiet([] { amiga_config_apply(1); });
  // The list ends with reset 6: neither 7 nor 0 follows, and video, stereo mix and ports are not
  // sent. The floppy value 0x05 is drive value 1 shifted by two, plus speed 1.
  const std::vector<Setting> want = {{0x14, 0x00}, {0x54, 0x00}, {0x24, 0x11}, {0x14, 0x00},
                                     {0x04, 0x00}, {0x44, 0x05}, {0x08, 0x06}};
  EXPECT_EQ(settings(), want);
  // The last name tried stays in the record, even though it was not found either.
  EXPECT_STREQ(amiga_config().kickstart, "KICK.ROM");
  EXPECT_NE(log.find("No \"none.rom\" file!"), std::string::npos);
  EXPECT_NE(log.find("No \"Amiga/KICK.ROM\" file!"), std::string::npos);
  EXPECT_NE(log.find("No Kickstart loaded. Press F12 for settings.\n** Halted! **\n"), std::string::npos);

  // The reset combination's IDE reconfiguration keeps the Amiga halted.
  clear_transcript();
  quiet([] { amiga_ide_reconfig(); });
  // With a Kickstart loaded the same call ends in reset 0, as the IDE test below shows; here it
  // ends in 6.
  EXPECT_EQ(resets(), (std::vector<uint16_t>{1, 6}));
}

TEST_F(AmigaTest, FallbackNameStaysInTheRecord) {
  file("Amiga/KICK.ROM", amigatest::pattern(524288, 2));
  strcpy(amiga_config().kickstart, "gone.rom");
  quiet([] { amiga_config_apply(1); });
  // The name is kept with its folder, just as it was opened.
  EXPECT_STREQ(amiga_config().kickstart, "Amiga/KICK.ROM");
  EXPECT_EQ(resets(), (std::vector<uint16_t>{6, 7, 0}));
}

struct HeldCase {
  std::vector<uint16_t> keys;
  // The chipset byte before and after the override. The two standards differ in bit 0x02: 0x18 is
  // PAL and 0x1A is NTSC.
  uint8_t chipset_in, chipset_out;
  const char* text;
};

class HeldKeyTest : public AmigaTest, public testing::WithParamInterface<HeldCase> {};

TEST_P(HeldKeyTest, OverridesTheVideoStandard) {
  sim::input_reset();
  ASSERT_GE(sim::input_plug("kbd", sim::DevKind::kKeyboard, 0x1234, 0x5678), 0);
  // The held keys are a bitmap with eight keys to a byte: KEY_F1, code 59, is bit 3 of byte 7.
  for (uint16_t k : GetParam().keys) sim::input_find("kbd")->keys[k / 8] |= uint8_t(1u << (k % 8));
  std::string b = record_fixture();
  b[1039] = static_cast<char>(GetParam().chipset_in);
  file("config/DORVALE.CFG", b);
  std::string log = quiet([] { amiga_config_load(0); });
  EXPECT_EQ(amiga_config().chipset, GetParam().chipset_out);
  EXPECT_NE(log.find(GetParam().text), std::string::npos);
  // Only memory changed: the file keeps what it had.
  EXPECT_EQ(uint8_t(testsupport::read_file(sd("config/DORVALE.CFG"))[1039]), GetParam().chipset_in);
}

// Each case starts from the opposite standard, so the override has to change the byte. With both
// keys held, F1 wins.
INSTANTIATE_TEST_SUITE_P(Keys, HeldKeyTest,
                         testing::Values(HeldCase{{KEY_F1}, 0x18, 0x1A, "Forcing NTSC video ..."},
                                         HeldCase{{KEY_F2}, 0x1A, 0x18, "Forcing PAL video ..."},
                                         HeldCase{{KEY_F1, KEY_F2}, 0x18, 0x1A, "Forcing NTSC video ..."}));

TEST_F(AmigaTest, IdeCommandCountsOnlyPresentEnabledUnits) {
  file("hdf/master.hdf", std::string(204800, '\0'));
  AmigaConfig& c = amiga_config();
  c.ide_enable = 1;
  c.hardfile[0].enabled = 1;
  strcpy(c.hardfile[0].path, "hdf/master.hdf");
  c.hardfile[1].enabled = 1;
  strcpy(c.hardfile[1].path, "hdf/missing.hdf");
  quiet([] { amiga_ide_reconfig(); });
  // The IDE setting is sent between reset 1 and reset 0. Its value 0x03 is 0x01 for IDE on plus
  // 0x02 for the first unit; the second is enabled, but its file is missing and it adds nothing.
  EXPECT_EQ(settings(), (std::vector<Setting>{{0x08, 1}, {0x54, 0x03}, {0x08, 0}}));
  EXPECT_EQ(c.hardfile[0].present, 1);
  EXPECT_EQ(c.hardfile[1].present, 0);
}

// Calls the senders directly, with values that show where each field lands and where it is cut
// off.
TEST_F(AmigaTest, SettingWordsPackTheFieldsAsTheCoreReadsThem) {
  amiga_set_video(0, 0, 0x40);
  amiga_set_video(0, 0, 0x51);
  // The high digit of 0x12 moves up to bit 8 and the low one stays at the bottom, giving 0x102;
  // the options 2 and 1 add 0x24, which makes 0x126.
  amiga_set_video(2, 1, 0x12);
  amiga_set_ports(0x0C, 12);
  amiga_set_ports(0x04, 4);
  amiga_set_floppy(4, 1);
  // Passing 0xFF shows the widths: five bits survive for the chipset (0x1F) and four for the CPU
  // (0x0F).
  amiga_set_chipset(0xFF);
  amiga_set_cpu(0xFF);
  EXPECT_EQ(settings(), (std::vector<Setting>{{0x34, 0x400}, {0x34, 0x501}, {0x34, 0x126}, {0x64, 0x0C0C},
                                              {0x64, 0x0404}, {0x44, 0x01}, {0x04, 0x1F}, {0x14, 0x0F}}));
}

}  // namespace
