// The demo as a person sees it: ostrel-sim runs interactively inside tmux,
// keys are typed into its terminal, and the screen is read back: the core
// selector, the restart onto a chosen core and that core's page, with the
// selected line in reverse video.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "support/sim_command.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::write_file;

class TerminalViewTest : public ::testing::Test {
 protected:
  std::string dir, tmux;
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    dir = testsupport::make_temp_dir();
    // A server of its own, so no session of the person running the tests is touched.
    tmux = "tmux -S '" + dir + "/tmux.sock' ";
    write_file(dir + "/root/menu.rbf", "OSTREL-SIM-CORE\nname Menu\ntype a4\ncfgstr MENU;;\n");
    write_file(dir + "/root/_Computers/Pixie.rbf",
               "OSTREL-SIM-CORE\nname Pixie\ntype a4\niover 1\n"
               "cfgstr PIXIE;BINROM;S0,DSK,Mount disk;O1,Scanlines,Off,On\n");
    write_file(dir + "/root/PIXIE/Hello.bin", std::string(700, 'h'));
    write_file(dir + "/root/PIXIE/Disk1.dsk", std::string(4096, '\0'));
  }
  void TearDown() override {
    if (dir.empty()) return;
    (void)std::system((tmux + "kill-server >/dev/null 2>&1").c_str());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void start() {
    std::string cmd = tmux + "new-session -d -s demo -x 100 -y 40 \"" + testsupport::sim_command() + " --root '" + dir +
                      "/root' --board '" + dir + "/board'\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void keys(const std::string& k) { (void)std::system((tmux + "send-keys -t demo " + k).c_str()); }
  std::string screen(bool escapes = false) {
    std::string out;
    FILE* p = popen((tmux + "capture-pane -p " + (escapes ? "-e " : "") + "-t demo").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
  }
  // Waits up to ten seconds for the text to show.
  bool shows(const std::string& text, bool escapes = false) {
    for (int i = 0; i < 200; i++) {
      if (screen(escapes).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool shows(const std::regex& line) {
    for (int i = 0; i < 200; i++) {
      if (std::regex_search(screen(), line)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

// Types a key and waits until the line starting with `selected` is the
// inverted one.
#define PRESS(key, selected)                                                              \
  do {                                                                                    \
    keys(key);                                                                            \
    ASSERT_TRUE(shows(std::string("\033[7m ") + (selected), true)) << key << "\n" << screen(true); \
  } while (0)

TEST_F(TerminalViewTest, PersonChoosesACoreAndOpensItsPage) {
  start();
  ASSERT_TRUE(shows("| Computers             <DIR>    |")) << screen();
  EXPECT_TRUE(shows("\033[7m Computers", true)) << "the selected line is drawn in reverse video";
  // The menu core's date line is 32 characters: the seconds at its end show.
  EXPECT_TRUE(shows(std::regex(R"(\|  Ostrel .+ \d+ \S+ \d\d:\d\d:\d\d  \|)"))) << screen();
  PRESS("Enter", "..");
  ASSERT_TRUE(shows("| Pixie ")) << screen();
  PRESS("Down", "Pixie");
  keys("Enter");
  ASSERT_TRUE(shows("OSD hidden   core Pixie runs: F12 opens its menu"))
      << "the program restarts onto the core\n" << screen();
  PRESS("F12", "Load *.BIN,ROM");
  EXPECT_TRUE(shows("| Scanlines:              Off    |")) << screen();
  EXPECT_TRUE(shows("title: PIXIE")) << screen();

  // Under the OSD a person sees what the core received and the end of the
  // program's log, so a load and a mount can be seen to work.
  PRESS("Enter", "..");
  PRESS("Down", "Hello.bin");
  keys("Enter");
  EXPECT_TRUE(shows("upload to index 1: 700 bytes")) << screen();
  EXPECT_TRUE(shows("  Selected file PIXIE/Hello.bin with 700 bytes")) << "the log's last lines\n" << screen();
  EXPECT_NE(testsupport::read_file(dir + "/board/log.txt").find("Selected file PIXIE/Hello.bin"), std::string::npos);
  for (bool eject : {false, true}) {
    PRESS("F12", "Load *.BIN,ROM");
    PRESS("Down", "Mount disk *.DSK");
    PRESS("Enter", eject ? "Disk1" : "..");  // the selector opens on the mounted image
    if (!eject) {
      PRESS("Down", "Disk1");
      keys("Enter");
      EXPECT_TRUE(shows("mount on slot 0: 4096 bytes, read-write")) << screen();
    } else {
      keys("BSpace");
      EXPECT_TRUE(shows("Unmounting the image")) << screen();
      EXPECT_TRUE(shows("eject on slot 0")) << screen();
    }
  }
}

}  // namespace
