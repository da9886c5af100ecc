// The board in the terminal of an interactive run: which core runs while
// the OSD is hidden, the end of the log with outside text made harmless,
// and what the program drew just before a pause shown during the pause.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "board/fpga.h"
#include "board/osd.h"
#include "core/identity.h"
#include "platform/platform.h"
#include "sim/osd_terminal.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::read_file;

class TerminalViewInProcess : public testsupport::SimBoardTest {
 protected:
  int tty = -1;
  void SetUp() override {
    SimBoardTest::SetUp();
    sim::CoreDesc d;
    d.name = "Pixie";
    d.iover = 1;
    d.text = std::string(sim::kCoreMagic) + "\n";
    sim::board_load_core(d);
    core_identity().type = CORE_8BIT;
    fpga_gpo_set(0x80000000u);
    sim::board().virtual_time = true;
    tty = open((dir + "/tty.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(tty, 0);
    sim::osd_terminal_set_fd(tty);
  }
  void TearDown() override {
    if (tty >= 0) close(tty);
    SimBoardTest::TearDown();
  }
};

TEST_F(TerminalViewInProcess, HiddenOsdNamesTheCoreAndTheLogIsShownHarmless) {
  testsupport::write_file(dir + "/log.txt", "first line\nfile \x1b[2J.bin\n");
  const std::string v = sim::osd_terminal_view(40, 80);
  EXPECT_NE(v.find("OSD hidden   core Pixie runs: F12 opens its menu\r\n"), std::string::npos) << v;
  EXPECT_NE(v.find("  first line\r\n  file \\x1b[2J.bin\r\n"), std::string::npos) << v;
}

TEST_F(TerminalViewInProcess, WhatIsDrawnBeforeAPauseShowsDuringIt) {
  osd_show(2);
  osd_print(3, "Before", 0, 0);
  sim::osd_terminal_refresh();  // drawn: a plain refresh now waits 40 ms
  osd_print(7, "   Unmounting the image", 0, 0);
  sim::board().before_sleep = sim::osd_terminal_before_sleep;
  std::string during;
  sim::board().on_sleep = [&] { during = read_file(dir + "/tty.txt"); };
  plat_usleep(1500000);
  EXPECT_NE(during.find("|   Unmounting the image"), std::string::npos) << during;
  EXPECT_NE(read_file(dir + "/osd.txt").find("Unmounting the image"), std::string::npos);
}

}  // namespace
