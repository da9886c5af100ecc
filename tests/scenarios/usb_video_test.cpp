// ostrel-sim with USB drives and the core's video information from scenario
// steps: a drive plugged during the wait becomes the root, a cancel reloads
// the menu core and the restarted program stays in the run's one mount
// namespace, and the vertical-sync adjustment closes its loop through the
// simulated core's picture.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "sim/drives.h"
#include "support/scenario_run.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::read_file;
using testsupport::write_file;

class UsbVideoScenarioTest : public ::testing::Test {
 protected:
  std::string dir, root;
  void SetUp() override {
    dir = testsupport::make_temp_dir();
    root = dir + "/root";
    write_file(root + "/menu.rbf", "OSTREL-SIM-CORE\nname Menu\ntype a4\ncfgstr MENU;;\n");
    write_file(root + "/game.rbf", "OSTREL-SIM-CORE\nname Game\ntype a4\ncfgstr GAME;;\n");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  int run(const std::string& scenario, const std::string& core = "menu.rbf") {
    return testsupport::run_scenario(dir, root, scenario, "--core '" + root + "/" + core + "'");
  }
  std::string board_file(const std::string& name) { return read_file(dir + "/board/" + name); }
  std::string stderr_text() { return read_file(dir + "/stderr.txt"); }
  // Skips the test where the run cannot make its mount namespace.
  bool no_namespace(int status) {
    std::string err = stderr_text();
    return status == 1 && err.find("cannot make a private mount namespace") != std::string::npos;
  }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
};

TEST_F(UsbVideoScenarioTest, DrivePluggedDuringTheWaitBecomesTheRoot) {
  write_file(root + "/config/device.bin", std::string("\1\0\0\0", 4));
  write_file(dir + "/stick/marker.txt", "on the stick");
  int st = run("ms 4500\nusb plug 0 fat " + dir + "/stick\nms 1500\n");
  if (no_namespace(st)) GTEST_SKIP() << stderr_text();
  ASSERT_EQ(st, 0) << stderr_text();
  std::string log = board_file("log.txt");
  std::string usb0 = dir + "/board/media/usb0";
  EXPECT_EQ(count(log, "failed to stat " + usb0 + "\n"), 6u) << log;
  EXPECT_NE(log.find("Waiting for USB...\n"), std::string::npos);
  EXPECT_NE(log.find(usb0 + " is not EXT2/3/4.\nUsing USB as a root device\n"), std::string::npos) << log;
  // The core's start-up reads its settings from the drive.
  EXPECT_NE(log.find("File:" + usb0 + "/Ostrel.ini"), std::string::npos) << log;
  EXPECT_EQ(board_file("media/fat/config/device.bin"), std::string("\1\0\0\0", 4));
  EXPECT_EQ(count(stderr_text(), "private mount namespace"), 1u);
}

// A cancel by the menu button reloads the menu core; the restarted program
// reads the choice 0 and uses the SD card. The drive steps after the restart
// act in the namespace made before it, where the folder of usb1 still is
// (a namespace made again would have an empty media folder).
TEST_F(UsbVideoScenarioTest, CancelRestartsInTheSameNamespace) {
  write_file(root + "/config/device.bin", std::string("\1\0\0\0", 4));
  int st = run("usb folder 1\nms 2500\nbutton menu press\nms 300\nbutton menu release\nms 500\n"
               "usb pull 1\nturns 2\n");
  if (no_namespace(st)) GTEST_SKIP() << stderr_text();
  EXPECT_EQ(st, 0) << stderr_text();
  EXPECT_EQ(count(stderr_text(), "private mount namespace"), 1u) << stderr_text();
  std::string log = board_file("log.txt");
  EXPECT_NE(log.find(dir + "/board/media/usb1 is NOT a VFAT mountpoint.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Button has been pressed 1\n"), std::string::npos) << log;
  size_t restart = log.find("Loading RBF: menu.rbf");
  ASSERT_NE(restart, std::string::npos) << log;
  EXPECT_NE(log.find("Looking for root device...\nUsing SD card as a root device\n", restart), std::string::npos)
      << log;
  EXPECT_EQ(board_file("media/fat/config/device.bin"), std::string(4, '\0'));
  EXPECT_NE(board_file("transcript.txt").find("# restart"), std::string::npos);
}

// The fallback cannot save the choice on a read-only card: no reload, and
// the program goes on with the SD card.
TEST_F(UsbVideoScenarioTest, ReadOnlyCardAtTheFallback) {
  write_file(root + "/config/device.bin", std::string("\1\0\0\0", 4));
  int st = run("card ro\nms 36000\n");
  if (no_namespace(st)) GTEST_SKIP() << stderr_text();
  ASSERT_EQ(st, 0) << stderr_text();
  std::string log = board_file("log.txt");
  EXPECT_NE(log.find("FileSave(open) File:" + dir + "/board/media/fat/config/device.bin"), std::string::npos) << log;
  EXPECT_NE(log.find("The storage choice could not be saved: the menu core is not reloaded.\n"
                     "Using SD card as a root device\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Loading RBF"), std::string::npos);
  EXPECT_EQ(board_file("media/fat/config/device.bin"), std::string("\1\0\0\0", 4));
}

// VSYNC_ADJUST on a core whose own picture runs at 50 Hz: the first poll of
// the video information retunes the pixel clock, and the simulated core's
// HDMI frame then takes as long as its own.
TEST_F(UsbVideoScenarioTest, VsyncAdjustmentThroughThePictureModel) {
  write_file(root + "/Ostrel.ini", "[Ostrel]\nVSYNC_ADJUST=1\nVIDEO_MODE=0\n");
  // Twice on one board folder: each run's file holds its own lines only.
  for (int i = 0; i < 2; i++)
    ASSERT_EQ(run("video model 720 576 6400 2000000 5333\nms 2000\n", "game.rbf"), 0) << stderr_text();
  std::string hdmi = board_file("hdmi.txt");
  EXPECT_EQ(count(hdmi, "\n"), 2u) << hdmi;
  EXPECT_NE(hdmi.find("timings 1280 110 40 220 720 5 5 20 pll 4=0x404 3=0x10000 5=0x303 9=0x2 8=0x7 7=0xe8f5c28f "
                      "fout=74.250000\n"),
            std::string::npos)
      << hdmi;
  EXPECT_NE(hdmi.find("fout=61.875000\n"), std::string::npos) << hdmi;
  std::string log = board_file("log.txt");
  EXPECT_NE(log.find("Adjust VSync.\nCalculate PLL for 61.8750 MHz:\n"), std::string::npos) << log;
  EXPECT_NE(log.find("INFO: Frame time (100MHz counter): VGA = 2000000, HDMI = 2000000"), std::string::npos) << log;
  EXPECT_EQ(count(log, "Adjust VSync."), 1u);
}

TEST_F(UsbVideoScenarioTest, BadStepsAreRefused) {
  for (const char* step : {"usb plug 4 fat", "usb plug 0 ntfs", "usb bogus 1", "usb pull", "usb pull 2", "card x", "video raw 1 2",
                           "video model a b c d e", "video"}) {
    EXPECT_EQ(run(std::string("turns 1\n") + step + "\n"), 1) << step;
    EXPECT_NE(stderr_text().find("scenario line 2"), std::string::npos) << step << ": " << stderr_text();
  }
}

}  // namespace
