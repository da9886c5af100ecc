// The Archimedes core run as a whole program on the simulated board: its
// start-up uploads the OS ROM and inserts the floppy, the keyboard link
// comes up with the simulated computer, keys and the mouse reach it as
// pairs, the floppy controller is served, all from a scenario on virtual
// time that starts near the 32-bit wrap of the millisecond count.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/sim_fixture.h"

namespace {

using testsupport::read_file;
using testsupport::write_file;

constexpr const char kArchieCore[] = "OSTREL-SIM-CORE\nname Archimedes\ntype a6\niover 1\ncfgstr ARCHIE;;\n";

class ArchieScenarioTest : public ::testing::Test {
 protected:
  std::string dir, root;
  std::string rom, floppy;
  void SetUp() override {
    dir = testsupport::make_temp_dir();
    root = dir + "/root";
    write_file(root + "/Archie.rbf", kArchieCore);
    for (size_t i = 0; i < 64 * 1024; i++) rom += char((i * 13 + i / 256) & 0xFF);
    write_file(root + "/Archie/RISCOS.ROM", rom);
    for (int k = 0; k < 800; k++) floppy += std::string(1024, char('A' + k % 26));
    write_file(root + "/Archie/FLOPPY0.ADF", floppy);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  int run(const std::string& scenario) {
    write_file(dir + "/scenario.txt", scenario);
    std::string cmd = std::string("'") + OSTREL_SIM_EXE + "' --root '" + root + "' --core '" + root +
                      "/Archie.rbf' --board '" + dir + "/board' --scenario '" + dir + "/scenario.txt' >'" + dir +
                      "/stderr.txt' 2>&1";
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::string board_file(const std::string& name) { return read_file(dir + "/board/" + name); }
  int sh(const std::string& cmd) {
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

TEST_F(ArchieScenarioTest, KeyboardMouseFloppyAndRom_HostOnly) {
  const std::string s =
      "clock 4294967000\n"  // the count wraps during the run
      "plug kbd kbd 1 1\nplug mouse mouse 2 2\n"
      "turns 400\n"
      "key kbd KEY_D press\nturns 5\nkey kbd KEY_D release\nturns 5\n"
      "key mouse BTN_LEFT press\nturns 5\nkey mouse BTN_LEFT release\nturns 5\n"
      "rel mouse REL_X 5\nturns 40\n"
      "fdc read 0 0 0 0\nturns 3\nfdc read 0 79 1 4\nturns 3\n"
      "fdc read 1 0 0 0\nturns 3\n"  // an empty slot: not answered
      "fdc idle\nturns 3\n";
  ASSERT_EQ(run(s), 0) << board_file("end.txt") << read_file(dir + "/stderr.txt");

  const std::string kbd = board_file("kbd.txt");
  EXPECT_EQ(kbd.find("ERROR"), std::string::npos) << kbd;
  EXPECT_NE(kbd.find("identity"), std::string::npos) << kbd;
  EXPECT_NE(kbd.find("key down r3 c14"), std::string::npos) << kbd;
  EXPECT_NE(kbd.find("key up r3 c14"), std::string::npos) << kbd;
  EXPECT_NE(kbd.find("key down r7 c0"), std::string::npos) << kbd;
  EXPECT_NE(kbd.find("key up r7 c0"), std::string::npos) << kbd;
  EXPECT_NE(kbd.find("mouse dx "), std::string::npos) << kbd;

  // The ROM as the core received it.
  EXPECT_EQ(sh("cmp -s '" + dir + "/board/uploads/001-index-01.bin' '" + root + "/Archie/RISCOS.ROM'"), 0);
  // The sectors as the core received them, against dd of the image.
  const std::string img = root + "/Archie/FLOPPY0.ADF";
  ASSERT_EQ(sh("dd if='" + img + "' of='" + dir + "/last.bin' bs=1024 skip=799 count=1 status=none"), 0);
  EXPECT_EQ(board_file("fdc/001-fd0-t0-h0-s0.bin"), floppy.substr(0, 1024));
  EXPECT_EQ(board_file("fdc/002-fd0-t79-h1-s4.bin"), read_file(dir + "/last.bin"));
  const std::string fdc = board_file("fdc.txt");
  EXPECT_NE(fdc.find("slots 1 0 0 0"), std::string::npos) << fdc;
  EXPECT_EQ(fdc.find("003-"), std::string::npos) << fdc;
  EXPECT_NE(board_file("log.txt").find("floppy not inserted"), std::string::npos);

  // Idle polls are counted, not listed.
  const std::string transcript = board_file("transcript.txt");
  EXPECT_NE(transcript.find("# idle polls: "), std::string::npos);
  EXPECT_LT(transcript.size(), 200000u);
}

TEST_F(ArchieScenarioTest, SilentAndLateComputer_HostOnly) {
  // Silent: the keyboard offers its reset every 20 ms and never gets further.
  ASSERT_EQ(run("kbd silent\nturns 100\n"), 0) << read_file(dir + "/stderr.txt");
  std::string kbd = board_file("kbd.txt");
  size_t resets = 0;
  for (size_t at = kbd.find("kbd> ff"); at != std::string::npos; at = kbd.find("kbd> ff", at + 1)) resets++;
  EXPECT_GE(resets, 5u);
  EXPECT_LE(resets, 6u);
  EXPECT_EQ(kbd.find("cpu>"), std::string::npos);

  // Late by less than the keyboard waits: keys arrive without errors.
  ASSERT_EQ(run("kbd delay 5\nplug kbd kbd 1 1\nturns 300\nkey kbd KEY_Q press\nturns 30\n"
                "key kbd KEY_Q release\nturns 30\n"),
            0);
  kbd = board_file("kbd.txt");
  EXPECT_EQ(kbd.find("ERROR"), std::string::npos) << kbd;
  EXPECT_NE(kbd.find("key down r2 c7"), std::string::npos) << kbd;
  EXPECT_NE(kbd.find("key up r2 c7"), std::string::npos) << kbd;

  // A computer that asks the keyboard to reset with "kbd send".
  ASSERT_EQ(run("turns 200\nkbd send 0xff\nturns 200\n"), 0);
  kbd = board_file("kbd.txt");
  EXPECT_EQ(kbd.find("ERROR"), std::string::npos) << kbd;
  size_t ids = 0;
  for (size_t at = kbd.find("identity"); at != std::string::npos; at = kbd.find("identity", at + 1)) ids++;
  EXPECT_EQ(ids, 2u) << kbd;
}

}  // namespace
