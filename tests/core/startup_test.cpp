// The whole start-up of each core type against golden transcripts (what the
// core received, the log and the platform commands), and the start-up's
// choices: boot ROM chain, boot disk, saved options, UART mode and the core
// name as a file name.
//
// Golden files: tests/core/golden/startup-CASE-wW-vV.txt. After a change
// that is meant, regenerate them with
//   OSTREL_REGEN_GOLDEN=1 ctest --preset host -R Golden
// (through ctest: each case needs a fresh process, as after a core load)
// and review the difference by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/cfgstr.h"
#include "core/core.h"
#include "core/iocmd.h"
#include "core/links.h"
#include "core_fixture.h"

namespace {

using coretest::CoreTest;
namespace fs = std::filesystem;

// A fixed clock keeps the time the core is sent the same on every run. The date falls in kZone's
// summer time, so local time is 14:00, two hours ahead of UTC.
constexpr int64_t kWallTime = 1784116800;  // 2026-07-15 12:00:00 UTC
// A full POSIX rule: UTC+1, and UTC+2 from the last Sunday of March to the last Sunday of October.
// It needs no zone files on the host.
constexpr char kZone[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// Takes integers so that zero bytes survive; a string built from a plain literal would end at the
// first one.
std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

class StartupTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The 1 replaces a TZ inherited from the caller; without tzset() the C library could go on
    // using the old zone.
    setenv("TZ", kZone, 1);
    tzset();
    sim::board().wall_time = kWallTime;
    fs::create_directories(sd("config"));
  }
  // Loads a simulated core but does not start it. Card files a test needs must exist before
  // start(), and the transcript is cleared here so that it holds only what start() causes. With
  // uart 0 no reply to CMD_UART_CAPS is set up.
  void core(uint8_t type, bool wide, uint8_t iover, const std::string& cfgstr, uint16_t uart = 0) {
    sim::CoreDesc d;
    d.type = type;
    d.wide = wide;
    d.iover = iover;
    d.cfgstr = cfgstr;
    // The reply's key has the target in the upper 16 bits and the command in the lower 16.
    if (uart) d.replies[static_cast<uint32_t>(sim::kIo) << 16 | CMD_UART_CAPS] = {uart};
    sim::board_load_core(d);
    clear_transcript();
  }
  std::string start() { return quiet([] { core_identify(); }); }
  // The files the log shows as uploaded, in order.
  std::vector<std::string> uploaded(const std::string& log) {
    std::vector<std::string> out;
    const std::string key = "Selected file ";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
      size_t end = log.find(" with ", at);
      out.push_back(log.substr(at + key.size(), end - at - key.size()));
    }
    return out;
  }
};

// ---- golden transcripts -----------------------------------------------------

struct GoldenCase {
  const char* name;
  uint8_t type;
  const char* cfgstr;
  uint16_t uart;
  bool wide;
  uint8_t iover;
};

// GoogleTest does not take a dash in a parameter name, so "8bit-named" becomes "8bit_named_w1_v0"
// here, while the golden file keeps its dash. The names must stay unique within the suite.
std::string case_name(const testing::TestParamInfo<GoldenCase>& i) {
  std::string n = std::string(i.param.name) + "_w" + std::to_string(i.param.wide) + "_v" + std::to_string(i.param.iover);
  for (char& c : n)
    if (c == '-') c = '_';
  return n;
}

class GoldenStartupTest : public StartupTest, public testing::WithParamInterface<GoldenCase> {
 protected:
  // Every case gets the same full card, whatever its core type, so a transcript also shows which
  // files a core leaves alone.
  void files() {
    using testsupport::write_file;
    write_file(sd("Ostrel.ini"), "[Ostrel]\nVGA_SCALER=1\nDVI_MODE=1\n");
    write_file(sd("config/Volume.dat"), bytes({0x03}));
    // The named 8-bit core's files.
    write_file(sd("DEMO/boot0.rom"), std::string(700, 'a'));
    write_file(sd("DEMO/boot1.rom"), "bcd");
    write_file(sd("DEMO/boot.vhd"), std::string(2048, 'v'));
    // Least significant byte first, this is 0x0000000D; bit 0 is dropped, which leaves the status
    // 0x0000000C.
    write_file(sd("config/DEMO.CFG"), bytes({0x0D, 0x00, 0x00, 0x00}));
    write_file(sd("config/uartmode.DEMO"), bytes({0x02, 0x00, 0x00, 0x00}));
    // The PC core's UART mode is out of range and counts as 0.
    write_file(sd("config/uartmode.QX486"), bytes({0x07, 0x00, 0x00, 0x00}));
    // The archie case runs with UART capability 0, so its transcript shows whether this saved mode
    // has any effect.
    write_file(sd("config/uartmode.ARCHIE"), bytes({0x01, 0x00, 0x00, 0x00}));
    // The ST core's TOS: an odd size, two blocks and a partial one.
    std::string tos;
    // i * 7 alone repeats every 256 bytes and would make the 512-byte blocks equal. Adding i / 512
    // tells them apart: bytes 0, 512 and 1024 are 0, 1 and 2, so a block sent twice or out of
    // order shows.
    for (int i = 0; i < 1300; i++) tos += static_cast<char>(i * 7 + i / 512);
    write_file(sd("TOS.IMG"), tos);
    // The PC core's BIOS (one long block of words, one short), its
    // configuration and a floppy and a hard-disk image.
    std::string bios(1023, 0);
    // 1023 bytes make 511 whole words and one odd byte, so the end of an odd-sized file is covered
    // too.
    for (size_t i = 0; i < bios.size(); i++) bios[i] = static_cast<char>(i * 7);
    write_file(sd("qx486/boot0.rom"), bios);
    write_file(sd("qx486/boot1.rom"), "vga!!");
    // The size is 4 + 3 x 1024. One path starts at 4 and the next at 4 + 1024 = 1028; the zeros
    // left between them end each string. The counts passed to replace() must equal the path
    // lengths (13 and 11), or the later bytes shift.
    std::string cfg(3076, 0);
    cfg[0] = 2;
    cfg.replace(4, 13, "PC/floppy.img");
    cfg.replace(1028, 11, "PC/disk.img");
    write_file(sd("config/qx486sys.cfg"), cfg);
    // Both images are whole numbers of 512-byte sectors: 1440 here and 2016 for the hard disk.
    write_file(sd("PC/floppy.img"), std::string(737280, 0));
    write_file(sd("PC/disk.img"), std::string(1032192, 0));
    // The Archimedes core's settings (16:9, mix 25%, its own ROM), a ROM of
    // two blocks and a few bytes, and a floppy in the second slot.
    std::string archie_cfg(1028, '\0');
    archie_cfg[0] = 0x03;
    const std::string archie_rom = "Archie/MY.ROM";
    // Replacing as many bytes as the path is long keeps the file at 1028 bytes.
    archie_cfg.replace(4, archie_rom.size(), archie_rom);
    write_file(sd("config/ARCHIE.CFG"), archie_cfg);
    std::string rom;
    // Two blocks of 512 leave six bytes over, and these hold 0 to 5.
    for (int i = 0; i < 1030; i++) rom += char(i & 0xFF);
    write_file(sd("Archie/MY.ROM"), rom);
    write_file(sd("Archie/FLOPPY1.ADF"), std::string(4096, 'd'));
  }
  // Joins the three records of a start into one text, so a golden file pins the commands, the log
  // and the platform actions together. Call it after start().
  std::string render(const std::string& log) {
    std::string out = "# transcript\n";
    for (const sim::Command& c : sim::board().transcript) out += sim::format_command(c) + "\n";
    out += "# log\n";
    std::string l = log;
    // The test directory can differ between runs, so it is replaced by a fixed word. The search
    // resumes at the replacement and ends only if dir is not empty and does not occur in "$BOARD".
    for (size_t at = l.find(dir); at != std::string::npos; at = l.find(dir, at)) l.replace(at, dir.size(), "$BOARD");
    out += l;
    out += "# platform\n";
    for (const std::string& c : sim::board().commands_run) out += c + "\n";
    // Only the existence of the marker files is recorded, not their content.
    for (const char* m : {"tmp/uartmode1", "tmp/uartmode2"})
      if (fs::exists(dir + "/" + m)) out += std::string(m) + "\n";
    return out;
  }
};

TEST_P(GoldenStartupTest, MatchesTheReviewedTranscript) {
  const GoldenCase& c = GetParam();
  // Virtual time: the upload times in the log are the same on every run.
  sim::board().virtual_time = true;
  // The card has to be complete before start() reads it.
  files();
  core(c.type, c.wide, c.iover, c.cfgstr, c.uart);
  std::string got = render(start());
  std::string file = std::string(OSTREL_SOURCE_DIR) + "/tests/core/golden/startup-" + c.name + "-w" +
                     std::to_string(c.wide) + "-v" + std::to_string(c.iover) + ".txt";
  // Regenerating skips the test instead of passing it, so a run that only wrote files is not
  // mistaken for a comparison. Binary mode keeps the bytes exactly as the later comparison reads
  // them.
  if (getenv("OSTREL_REGEN_GOLDEN")) {
    std::ofstream(file, std::ios::binary) << got;
    GTEST_SKIP() << "wrote " << file;
  }
  ASSERT_TRUE(fs::exists(file)) << file << " is missing: regenerate it (see the top of this file)";
  EXPECT_EQ(got, testsupport::read_file(file)) << file;
}

// Crosses the 8 kinds with both bus widths and both iover values, 32 cases in all. The last two
// fields in the table are placeholders that the loops overwrite. A new kind therefore needs four
// new golden files.
std::vector<GoldenCase> golden_cases() {
  const GoldenCase kinds[] = {
      {"unidentified", 0x12, "", 0, false, 0},
      {"no-ui", CORE_NO_UI, "", 0, false, 0},
      {"8bit-unnamed", CORE_8BIT, ";BIN;O1,Turbo,Off,On", 0, false, 0},
      {"8bit-named", CORE_8BIT,
       "DEMO;ROM;F,BIN,Load program;S0,VHD,Mount disk;O12,Scanlines,Off,25%,50%,75%;OX3,Turbo,Off,On;J,Fire,Jump;V,v1.2",
       1, false, 0},
      {"pc", CORE_8BIT, "QX486;;OX2,Boot,Floppy,HDD;V,v0.9", 1, false, 0},
      {"archie", CORE_ARCHIE, "ARCHIE;;J,Fire", 0, false, 0},
      {"amiga", CORE_AMIGA, "", 0, false, 0},
      {"st", CORE_ST, "", 0, false, 0},
  };
  std::vector<GoldenCase> out;
  for (const GoldenCase& k : kinds)
    for (bool wide : {false, true})
      for (uint8_t iover : {0, 1}) {
        GoldenCase g = k;
        g.wide = wide;
        g.iover = iover;
        out.push_back(g);
      }
  return out;
}

// The prefix is part of each test's name and is what the -R Golden filter in the regeneration
// command matches.
INSTANTIATE_TEST_SUITE_P(Golden, GoldenStartupTest, testing::ValuesIn(golden_cases()), case_name);

// ---- the start-up's choices -------------------------------------------------

struct RomCase {
  // Files put on the card; their order here does not matter.
  std::vector<std::string> present;
  // Uploads expected, in the order they are sent.
  std::vector<std::string> want;
};

class BootRomTest : public StartupTest, public testing::WithParamInterface<RomCase> {};

// The numbered ROMs go out until the first gap: with boot0, boot2 and boot.rom present, only boot0
// is sent. Without boot0 a single file is taken, tried in the order DEMO/boot.rom, DEMO.ROM,
// bootrom/DEMO.ROM. An empty card uploads nothing and is no error.
TEST_P(BootRomTest, ChainUploadsTheFirstThatOpen) {
  for (const std::string& f : GetParam().present) testsupport::write_file(sd(f), "rom");
  core(CORE_8BIT, false, 1, "DEMO;;");
  EXPECT_EQ(uploaded(start()), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Chains, BootRomTest,
    testing::Values(
        RomCase{{"DEMO/boot0.rom", "DEMO/boot1.rom", "DEMO/boot2.rom", "DEMO/boot3.rom", "DEMO/boot.rom"},
                {"DEMO/boot0.rom", "DEMO/boot1.rom", "DEMO/boot2.rom", "DEMO/boot3.rom"}},
        RomCase{{"DEMO/boot0.rom", "DEMO/boot2.rom", "DEMO/boot.rom"}, {"DEMO/boot0.rom"}},
        RomCase{{"DEMO/boot.rom", "DEMO.ROM"}, {"DEMO/boot.rom"}},
        RomCase{{"DEMO.ROM", "bootrom/DEMO.ROM"}, {"DEMO.ROM"}},
        RomCase{{"bootrom/DEMO.ROM"}, {"bootrom/DEMO.ROM"}}, RomCase{{}, {}}));

// The ROM's number sits in the top two bits of the index byte, so boot3 is 3 << 6 = 0xC0. After
// the last ROM the index goes back to 0.
TEST_F(StartupTest, BootRomIndicesAndTheClosingIndex) {
  for (const char* f : {"DEMO/boot0.rom", "DEMO/boot1.rom", "DEMO/boot2.rom", "DEMO/boot3.rom"})
    testsupport::write_file(sd(f), "rom");
  core(CORE_8BIT, false, 1, "DEMO;;");
  start();
  std::vector<uint16_t> indices;
  for (const sim::Command* c : sim::commands(sim::kFpga, CMD_UPLOAD_INDEX)) indices.push_back(c->sent.at(0));
  EXPECT_EQ(indices, (std::vector<uint16_t>{0x00, 0x40, 0x80, 0xC0, 0x00}));
}

TEST_F(StartupTest, BootDiskFallsBackToTheNamedImage) {
  testsupport::write_file(sd("DEMO.VHD"), std::string(1024, 'd'));
  core(CORE_8BIT, false, 1, "DEMO;;");
  std::string log = start();
  // One search string for both lines also checks that the eject directly follows the failed open.
  EXPECT_NE(log.find("Failed to open file DEMO/boot.vhd\nEject image from 0 slot\n"), std::string::npos);
  EXPECT_NE(log.find("Mount DEMO.VHD as read-write on 0 slot\n"), std::string::npos);
  EXPECT_EQ(io().image_size[0], 1024u);
}

TEST_F(StartupTest, SavedOptionsKeepTheCoreInResetUntilTheEnd) {
  // The file is read least significant byte first: 0D 00 00 80 is 0x8000000D, and without bit 0 it
  // is 0x8000000C.
  struct Case {
    std::string cfg;
    uint32_t want;
  } cases[] = {
      {bytes({0x0D, 0x00, 0x00, 0x80}), 0x8000000C},  // bit 0 of the file is ignored
      {bytes({0x06, 0x01}), 0x00000106},              // two bytes: the upper half is 0
  };
  for (const Case& c : cases) {
    testsupport::write_file(sd("config/DEMO.CFG"), c.cfg);
    core(CORE_8BIT, false, 1, "DEMO;;");
    std::string log = start();
    EXPECT_NE(log.find("Loading config DEMO.CFG\nFound config\n"), std::string::npos);
    // Every status word but the last holds bit 0 (the reset).
    auto words = io_words(CMD_STATUS_WORD);
    // With three words or more, the loop below checks at least two that hold the reset.
    ASSERT_GE(words.size(), 3u);
    for (size_t i = 0; i + 1 < words.size(); i++) EXPECT_EQ(words[i][0] & 1, 1);
    EXPECT_EQ(io().status, c.want);
    // The program's own copy of the status must agree with what the core received.
    EXPECT_EQ(core_status_update(0, 0), c.want);
  }
}

TEST_F(StartupTest, UnnamedCoreStillGetsTheClockAndItsRelease) {
  core(CORE_8BIT, false, 1, ";;O1,Turbo");
  std::string log = start();
  EXPECT_EQ(log.find("Loading config"), std::string::npos);
  EXPECT_TRUE(uploaded(log).empty());
  EXPECT_TRUE(sim::commands(sim::kIo, CMD_MOUNT).empty());
  EXPECT_EQ(sim::commands(sim::kIo, CMD_RTC).size(), 1u);
  EXPECT_EQ(sim::commands(sim::kIo, CMD_UNIX_TIME).size(), 1u);
  // Bit 0 is clear as well, so the core has left reset although no configuration was loaded.
  EXPECT_EQ(io().status, 0u);
}

// The saved mode is a four-byte number, least significant byte first, so 00 00 00 01 is 16777216
// and counts as 0. Modes 1 and 2 each leave a marker file; modes 0 and 3 leave none.
TEST_F(StartupTest, UartModeFromTheSavedFile) {
  struct Case {
    std::string saved;  // "" for no file
    uint16_t caps;
    const char* command;
    bool marker1, marker2;
  } cases[] = {
      {bytes({2, 0, 0, 0}), 1, "uartmode 2", false, true},
      {bytes({1, 0, 0, 0}), 1, "uartmode 1", true, false},
      {bytes({7, 0, 0, 0}), 1, "uartmode 0", false, false},
      {bytes({3, 0, 0, 0}), 1, "uartmode 3", false, false},
      {bytes({0, 0, 0, 1}), 1, "uartmode 0", false, false},  // above 3
      {bytes({2, 0, 0, 0}), 0, "uartmode 0", false, false},  // no UART: the file is not read
      {"", 1, "uartmode 0", false, false},
  };
  for (const Case& c : cases) {
    // The last case needs the file to be absent, not left over from the case before.
    fs::remove(sd("config/uartmode.DEMO"));
    if (!c.saved.empty()) testsupport::write_file(sd("config/uartmode.DEMO"), c.saved);
    sim::board().commands_run.clear();
    core(CORE_8BIT, false, 1, "DEMO;;", c.caps);
    start();
    EXPECT_EQ(sim::board().commands_run, std::vector<std::string>{c.command});
    EXPECT_EQ(core_get_uart_caps(), c.caps);
    // The order of the cases matters: the first leaves the marker for mode 2, and the second
    // expects it gone, so stale markers must be deleted at each start.
    EXPECT_EQ(fs::exists(dir + "/tmp/uartmode1"), c.marker1) << c.command;
    EXPECT_EQ(fs::exists(dir + "/tmp/uartmode2"), c.marker2) << c.command;
  }
}

TEST_F(StartupTest, CoreNamesThatAreNotPlainFileNames) {
  // Decoys with the paths an empty name would give. If a refused name were emptied but still used,
  // the start would upload bootrom/.ROM or run "uartmode 1".
  for (const char* f : {"config/uartmode.", "bootrom/.ROM"}) testsupport::write_file(sd(f), bytes({1, 0, 0, 0}));
  struct Case {
    std::string cfgstr;
    std::string name;
    // Whether the name may be used to build file paths. The core's name itself is reported
    // unchanged even when this is false.
    bool files;
  } cases[] = {
      {"..;;", "..", false},
      {"A/B;;", "A/B", false},
      {"A\\B;;", "A\\B", false},
      {"A\tB;;", "A\tB", false},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ;;", "ABCDEFGHIJKLMNOPQRS", true},  // cut to the record
  };
  for (const Case& c : cases) {
    sim::board().commands_run.clear();
    // Capability 1 matters here: with 0 the saved UART mode would not be looked up and the decoy
    // would prove nothing.
    core(CORE_8BIT, false, 1, c.cfgstr, 1);
    std::string log = start();
    EXPECT_EQ(std::string(core_get_name()), c.name);
    // The message marks the attempt, not a success: this test writes no configuration for the long
    // name either.
    EXPECT_EQ(log.find("Loading config") != std::string::npos, c.files) << c.name;
    EXPECT_EQ(log.find("not a plain file name") == std::string::npos, c.files) << c.name;
    if (!c.files) {
      EXPECT_TRUE(uploaded(log).empty()) << c.name;
      EXPECT_TRUE(sim::commands(sim::kIo, CMD_MOUNT).empty()) << c.name;
      EXPECT_EQ(sim::board().commands_run, std::vector<std::string>{"uartmode 0"});
    } else {
      EXPECT_NE(log.find("is cut to 19 characters"), std::string::npos);
    }
  }
}

TEST_F(StartupTest, NameCachesAreAskedAgainAfterTheNameIsRead) {
  core(CORE_8BIT, false, 1, "menu;;");
  start();
  // This call also fills the cached answer; without it the checks below could pass with a cache
  // that is never reset.
  EXPECT_EQ(core_is_menu(), 1);
  core(CORE_8BIT, false, 1, "QX486;;");
  // Only the name is read again, without a full start, so core_read_name() itself has to drop the
  // cached answers.
  quiet([] { core_read_name(); });
  EXPECT_EQ(core_is_menu(), 0);
  EXPECT_EQ(core_is_qx486(), 1);
}

}  // namespace
