// The demo as a person sees it: ostrel-sim runs interactively inside tmux,
// keys are typed into its terminal, and the screen is read back: the core
// selector, the restart onto a chosen core and that core's page, with the
// selected line in reverse video.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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
               "OSTREL-SIM-CORE\nname Pixie\ntype a4\niover 1\ncfgstr PIXIE;BINROM;O1,Scanlines,Off,On\n");
  }
  void TearDown() override {
    if (dir.empty()) return;
    (void)std::system((tmux + "kill-server >/dev/null 2>&1").c_str());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void start() {
    std::string cmd = tmux + "new-session -d -s demo -x 100 -y 40 \"'" + OSTREL_SIM_EXE + "' --root '" + dir +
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
};

TEST_F(TerminalViewTest, PersonChoosesACoreAndOpensItsPage_HostOnly) {
  start();
  ASSERT_TRUE(shows("| Computers             <DIR> |")) << screen();
  EXPECT_TRUE(shows("\033[7m Computers", true)) << "the selected line is drawn in reverse video";
  keys("Enter");
  ASSERT_TRUE(shows("| Pixie ")) << screen();
  keys("Down");
  ASSERT_TRUE(shows("\033[7m Pixie", true)) << screen(true);
  keys("Enter");
  ASSERT_TRUE(shows("OSD hidden")) << "the program restarts onto the core\n" << screen();
  keys("F12");
  ASSERT_TRUE(shows("| Load *.BIN,ROM")) << screen();
  EXPECT_TRUE(shows("| Scanlines:              Off |")) << screen();
  EXPECT_TRUE(shows("title: PIXIE")) << screen();
}

}  // namespace
