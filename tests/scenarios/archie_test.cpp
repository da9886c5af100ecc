// The Archimedes core run as a whole program on the simulated board: its
// start-up uploads the OS ROM and inserts the floppy, the keyboard link
// comes up with the simulated computer, keys and the mouse reach it as
// pairs, the floppy controller is served, all from a scenario on virtual
// time that starts near the 32-bit wrap of the millisecond count.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <string>

#include "support/scenario_run.h"
#include "support/snapshot.h"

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
    std::filesystem::create_directories(root + "/config");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  int run(const std::string& scenario) {
    return testsupport::run_scenario(dir, root, scenario, "--core '" + root + "/Archie.rbf'");
  }
  std::string board_file(const std::string& name) { return read_file(dir + "/board/" + name); }
  std::map<int, testsupport::SnapshotLine> snapshot(const std::string& name) {
    return testsupport::snapshot_lines(board_file(name + ".txt"));
  }
  int sh(const std::string& cmd) {
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

TEST_F(ArchieScenarioTest, KeyboardMouseFloppyAndRom) {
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
  EXPECT_NE(transcript.find("more alike)\n"), std::string::npos);
  EXPECT_LT(transcript.size(), 200000u);
}

TEST_F(ArchieScenarioTest, SilentAndLateComputer) {
  // Silent: the keyboard offers its reset every 20 ms and never gets further.
  ASSERT_EQ(run("kbd silent\nturns 100\n"), 0) << read_file(dir + "/stderr.txt");
  std::string kbd = board_file("kbd.txt");
  size_t resets = 0;
  for (size_t at = kbd.find("kbd> ff"); at != std::string::npos; at = kbd.find("kbd> ff", at + 1)) resets++;
  EXPECT_GE(resets, 5u);
  EXPECT_LE(resets, 6u);
  EXPECT_EQ(kbd.find("cpu>"), std::string::npos);
  EXPECT_EQ(kbd.find("ERROR"), std::string::npos) << kbd;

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

TEST_F(ArchieScenarioTest, TheUserButtonReloadsTheCore) {
  ASSERT_EQ(run("turns 50\nbutton user press\nturns 5\nbutton user release\nturns 100\n"), 0)
      << board_file("end.txt") << read_file(dir + "/stderr.txt");
  EXPECT_NE(board_file("transcript.txt").find("# restart\n"), std::string::npos);
  // The program and the core start again: the ROM goes up again and the link
  // comes up a second time.
  EXPECT_TRUE(std::filesystem::exists(dir + "/board/uploads/002-index-01.bin"));
  const std::string kbd = board_file("kbd.txt");
  EXPECT_EQ(kbd.find("ERROR"), std::string::npos) << kbd;
  size_t ids = 0;
  for (size_t at = kbd.find("identity"); at != std::string::npos; at = kbd.find("identity", at + 1)) ids++;
  EXPECT_EQ(ids, 2u) << kbd;
}

// One key stroke of the keyboard, with a few turns for each edge.
std::string key(const char* code) {
  return std::string("key kbd ") + code + " press\nturns 3\nkey kbd " + code + " release\nturns 3\n";
}

TEST_F(ArchieScenarioTest, ThePageChangesWhatTheCoreReceives) {
  write_file(root + "/Archie/Other.rom", std::string(4096, 'o'));
  std::string s = "plug kbd kbd 1 1\nturns 300\n";
  s += key("KEY_F12") + "snapshot s0\n";  // F12 stays with the core
  s += key("KEY_MENU") + "turns 3\nsnapshot s1\n";
  s += key("KEY_ENTER") + "snapshot s2\n";                                      // eject floppy 0
  s += key("KEY_DOWN") + key("KEY_DOWN") + key("KEY_DOWN") + key("KEY_ENTER") + "snapshot s3\n";  // 16:9
  s += key("KEY_DOWN") + key("KEY_ENTER") + key("KEY_ENTER") + "snapshot s4\n";  // mix 50%
  s += key("KEY_UP") + key("KEY_UP") + key("KEY_ENTER") + "turns 3\n";            // the ROM selector
  s += key("KEY_ENTER") + "turns 5\nsnapshot s5\n";                             // Other.rom
  s += key("KEY_UP") + key("KEY_UP") + key("KEY_ENTER") + "turns 3\n";            // floppy 0: selector
  s += key("KEY_DOWN") + key("KEY_ENTER") + "turns 5\nsnapshot s6\n";         // past "..": FLOPPY0.ADF
  s += key("KEY_RIGHT") + "turns 5\nsnapshot s7\n";                             // the System page
  s += key("KEY_DOWN") + key("KEY_DOWN") + key("KEY_DOWN") + key("KEY_ENTER") + "turns 5\nsnapshot s8\n";  // save
  ASSERT_EQ(run(s), 0) << board_file("end.txt") << read_file(dir + "/stderr.txt");

  EXPECT_EQ(board_file("s0.txt").substr(0, 10), "OSD hidden");
  EXPECT_NE(board_file("kbd.txt").find("key down r0 c12"), std::string::npos);

  auto s1 = snapshot("s1");
  EXPECT_EQ(s1[1].text, " Floppy 0: FLOPPY0.ADF");
  EXPECT_TRUE(s1[1].inverted);
  EXPECT_EQ(s1[2].text, " Floppy 1: * no disk *");
  EXPECT_EQ(s1[4].text, " OS ROM: RISCOS.ROM");
  EXPECT_EQ(s1[6].text, " Aspect ratio:      4:3");
  EXPECT_EQ(s1[8].text, " Stereo mix:        0%");
  EXPECT_EQ(s1[15].text, "            exit");
  EXPECT_EQ(snapshot("s2")[1].text, " Floppy 0: * no disk *");
  auto s3 = snapshot("s3");
  EXPECT_EQ(s3[6].text, " Aspect ratio:      16:9");
  EXPECT_TRUE(s3[6].inverted);
  EXPECT_EQ(snapshot("s4")[8].text, " Stereo mix:        50%");
  EXPECT_EQ(snapshot("s5")[4].text, " OS ROM: Other.rom");
  EXPECT_EQ(snapshot("s6")[1].text, " Floppy 0: FLOPPY0.ADF");
  auto s7 = snapshot("s7");
  EXPECT_EQ(s7[4].text, " Reset settings");
  EXPECT_EQ(s7[5].text, " Save settings");
  // Saving there writes the Archimedes settings and comes back to this page.
  auto s8 = snapshot("s8");
  EXPECT_EQ(s8[1].text, " Floppy 0: FLOPPY0.ADF");
  EXPECT_TRUE(s8[1].inverted);
  const std::string cfg = read_file(dir + "/board/media/fat/config/ARCHIE.CFG");
  ASSERT_EQ(cfg.size(), 1028u);
  EXPECT_EQ(cfg.substr(0, 4), std::string("\x05\0\0\0", 4)) << "16:9 and a mix of 50%";
  EXPECT_STREQ(cfg.c_str() + 4, "Archie/Other.rom");

  // What the core received for each change, in order.
  const std::string t = board_file("transcript.txt");
  std::vector<std::string> wanted = {"FPGA 57: 0000 0000 0000 0000\n",  // eject
                                     "IO 1e: 0002 0000\n",              // 16:9
                                     "IO 1e: 0006 0000\n",              // mix 25%
                                     "IO 1e: 000a 0000\n",              // mix 50%
                                     "FPGA 53: 0001\n",                 // the ROM's upload
                                     "FPGA 57: 0001 0000 0000 0000\n"};
  size_t at = t.find("IO 28:");
  for (const std::string& w : wanted) {
    size_t next = t.find(w, at);
    EXPECT_NE(next, std::string::npos) << w;
    if (next != std::string::npos) at = next;
  }
  EXPECT_EQ(sh("cmp -s '" + dir + "/board/uploads/002-index-01.bin' '" + root + "/Archie/Other.rom'"), 0);
  EXPECT_EQ(board_file("kbd.txt").find("ERROR"), std::string::npos);
}

}  // namespace
