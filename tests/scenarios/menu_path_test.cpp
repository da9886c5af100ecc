// The menu path a person takes, run as a whole program on the simulated
// board: the menu core shows its core selector, an 8-bit core is chosen (the
// program restarts itself onto it), its page opens, an option changes, a
// program is loaded and a disk image mounted. Each step's OSD snapshot and
// the core's transcript are checked.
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

constexpr const char kMenuCore[] = "OSTREL-SIM-CORE\nname Menu\ntype a4\niover 1\ncfgstr MENU;;\n";
constexpr const char kPixieCore[] =
    "OSTREL-SIM-CORE\nname Pixie\ntype a4\niover 1\n"
    "cfgstr PIXIE;BINROM;S0,DSK,Mount disk;O1,Scanlines,Off,On;-;T0,Reset;V,v1.2\n";

class MenuPathTest : public ::testing::Test {
 protected:
  std::string dir, root;
  void SetUp() override {
    dir = testsupport::make_temp_dir();
    root = dir + "/root";
    write_file(root + "/menu.rbf", kMenuCore);
    write_file(root + "/_Computers/Pixie.rbf", kPixieCore);
    write_file(root + "/PIXIE/Hello.bin", std::string(700, 'h'));
    write_file(root + "/PIXIE/Disk1.dsk", std::string(4096, '\0'));
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  int run(const std::string& scenario) { return testsupport::run_scenario(dir, root, scenario); }
  std::string board_file(const std::string& name) { return read_file(dir + "/board/" + name); }

  std::map<int, testsupport::SnapshotLine> snapshot(const std::string& name) {
    return testsupport::snapshot_lines(board_file(name + ".txt"));
  }
};

std::string pad(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// One key stroke of the keyboard, with a few turns for each edge.
std::string key(const char* code) {
  return std::string("key kbd ") + code + " press\nturns 3\nkey kbd " + code + " release\nturns 3\n";
}

TEST_F(MenuPathTest, ChooseACoreChangeAnOptionLoadAndMount) {
  std::string s = "plug kbd kbd 1 1\nturns 30\nsnapshot s1\n";
  s += key("KEY_ENTER") + "snapshot s2\n";               // into _Computers
  s += key("KEY_DOWN") + key("KEY_ENTER") + "turns 30\n";  // Pixie: the program restarts
  s += key("KEY_F12") + "turns 5\nsnapshot s3\n";          // the core's page
  s += key("KEY_DOWN") + key("KEY_DOWN") + key("KEY_ENTER") + "turns 3\nsnapshot s4\n";  // Scanlines
  s += key("KEY_UP") + key("KEY_UP") + key("KEY_ENTER") + "turns 3\nsnapshot s5\n";      // load
  s += key("KEY_DOWN") + key("KEY_ENTER") + "turns 5\nsnapshot s6\n";                    // Hello.bin
  s += key("KEY_F12") + "turns 3\n" + key("KEY_DOWN") + key("KEY_ENTER") + "turns 3\n";  // mount
  s += key("KEY_DOWN") + key("KEY_DOWN") + key("KEY_ENTER") + "turns 5\nsnapshot s7\n";  // Disk1.dsk
  ASSERT_EQ(run(s), 0) << board_file("end.txt") << read_file(dir + "/stderr.txt");

  auto s1 = snapshot("s1");
  EXPECT_EQ(s1[0].text, pad(" Computers", 22) + " <DIR>");
  EXPECT_TRUE(s1[0].inverted);
  auto s2 = snapshot("s2");
  EXPECT_EQ(s2[0].text, pad(" ..", 19) + " <UP-DIR>");
  EXPECT_EQ(s2[1].text, " Pixie");

  auto s3 = snapshot("s3");
  EXPECT_EQ(s3[0].text, " Load *.BIN,ROM");
  EXPECT_TRUE(s3[0].inverted);
  EXPECT_EQ(s3[1].text, " Mount disk *.DSK");
  EXPECT_EQ(s3[2].text, pad(" Scanlines:", 25) + "Off");
  EXPECT_EQ(s3[4].text, " Reset");
  EXPECT_EQ(s3[15].text, "            exit");

  auto s4 = snapshot("s4");
  EXPECT_EQ(s4[2].text, pad(" Scanlines:", 26) + "On");
  EXPECT_TRUE(s4[2].inverted);

  auto s5 = snapshot("s5");
  EXPECT_EQ(s5[0].text, pad(" ..", 19) + " <UP-DIR>") << "the selector starts in the core's folder";
  EXPECT_EQ(s5[1].text, " Hello.bin") << "two extensions: none is hidden, other files not listed";
  EXPECT_EQ(s5[2].text, "");

  const std::string log = board_file("log.txt");
  const std::string transcript = board_file("transcript.txt");
  EXPECT_NE(transcript.find("IO 1e: 0002 0000\n"), std::string::npos) << "Scanlines on: status bit 1";
  EXPECT_NE(log.find("File selected: PIXIE/Hello.bin"), std::string::npos);
  EXPECT_NE(transcript.find("FPGA 55: 0001\nFPGA 53: 00ff\nFPGA 54:"), std::string::npos)
      << "the load line's upload index, then the upload";
  EXPECT_EQ(board_file("s6.txt").substr(0, 10), "OSD hidden") << "the upload closes the menu";

  EXPECT_NE(log.find("Image selected: PIXIE/Disk1.dsk"), std::string::npos);
  EXPECT_NE(transcript.find("FPGA 55: 0002\nIO 1d: 1000 0000 0000 0000\nIO 1c: 0001\n"), std::string::npos)
      << "the mount line's index, the image size and slot 0 read-write";
  EXPECT_EQ(board_file("s7.txt").substr(0, 10), "OSD hidden");
}

}  // namespace
