// ostrel-sim running the PC core from a scenario: the sector requests of
// the scenario steps served from the configured images, the user button's
// restart, and a wall clock that stays set across the program's restart.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "pc_fixture.h"
#include "support/scenario_run.h"

namespace {

using testsupport::read_file;
using testsupport::write_file;

class PcScenarioTest : public ::testing::Test {
 protected:
  std::string dir, root, floppy;
  void SetUp() override {
    dir = testsupport::make_temp_dir();
    root = dir + "/root";
    std::filesystem::create_directories(root + "/config");
    write_file(root + "/pc.rbf", "OSTREL-SIM-CORE\nname PC\ntype a4\nwide 1\niover 1\ncfgstr QX486;;S0,IMG,Floppy\n");
    write_file(root + "/qx486/boot0.rom", std::string(2048, '\x90'));
    floppy = std::string(1474560, 0);
    for (size_t i = 0; i < floppy.size(); i++) floppy[i] = static_cast<char>(i / 512);
    write_file(root + "/PC/floppy.img", floppy);
    write_file(root + "/PC/disk.vhd", std::string(1032192, 0));
    std::string cfg(3076, 0);
    cfg[0] = 2;
    cfg.replace(4, 13, "PC/floppy.img");
    cfg.replace(1028, 11, "PC/disk.vhd");
    write_file(root + "/config/qx486sys.cfg", cfg);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  int run(const std::string& scenario) {
    // The simulated board runs in UTC, so its CMOS bytes do not depend on the machine's zone.
    setenv("TZ", "UTC", 1);
    return testsupport::run_scenario(dir, root, scenario, "--core '" + root + "/pc.rbf'");
  }
  std::string board_file(const std::string& name) { return read_file(dir + "/board/" + name); }
};

TEST_F(PcScenarioTest, RequestsRestartAndTheWallClock) {
  ASSERT_EQ(run("wall 1546300798\nturns 3\npc read 0x800 5 2\npc write 0x0 3 1 0x6b\npc raw 3 0x800 0 1\n"
                "turns 4\nbutton user press\nturns 2\nbutton user release\nturns 2\nload pc.rbf\nturns 3\n"),
            0)
      << read_file(dir + "/stderr.txt");
  std::string pc = board_file("pc.txt");
  EXPECT_NE(pc.find("read sel 0x800 block 5 count 2 (reply 1)\n  ack 1, data pc-reads/001.bin\n"), std::string::npos)
      << pc;
  EXPECT_NE(pc.find("write sel 0 block 3 count 1 (reply 2)\n  ack 1\n"), std::string::npos) << pc;
  EXPECT_NE(pc.find("raw sel 0x800 block 0 count 1 (reply 3)\n"), std::string::npos) << pc;
  EXPECT_EQ(board_file("pc-reads/001.bin"), floppy.substr(5 * 512, 1024));
  std::string disk = board_file("media/fat/PC/disk.vhd");
  EXPECT_EQ(disk.size(), 1032192u);
  EXPECT_EQ(disk.substr(3 * 512, 512), std::string(512, 'k'));
  // The user button restarted the core (a second start-up in the log), the
  // load restarted the program; the clock of the scenario stayed.
  std::string log = board_file("log.txt");
  size_t starts = 0;
  for (size_t at = log.find("BIOS qx486/boot0.rom, 2048 bytes."); at != std::string::npos;
       at = log.find("BIOS qx486/boot0.rom", at + 1))
    starts++;
  EXPECT_EQ(starts, 3u) << log;
  std::string cmos = board_file("pc-space/cmos.bin");
  ASSERT_EQ(cmos.size(), 128u);
  EXPECT_EQ(static_cast<uint8_t>(cmos[0x09]), 0x18);  // 2018, not today
  EXPECT_EQ(static_cast<uint8_t>(cmos[0x08]), 0x12);
  EXPECT_EQ(static_cast<uint8_t>(cmos[0x10]), 0x40);
  EXPECT_EQ(board_file("pc-space/bios0.bin"), std::string(2048, '\x90'));
  std::string id = pctest::sh("hdparm --Istdin < '" + dir + "/board/pc-space/identify0.txt'");
  EXPECT_NE(id.find("Model Number:       disk.vhd"), std::string::npos) << id;
  EXPECT_NE(board_file("pc-space/registers.txt").find("00008800 00000001\n"), std::string::npos);
  // The asks of the turns with nothing to do are counted, not listed.
  std::string t = board_file("transcript.txt");
  EXPECT_NE(t.find("FPGA 63: 0000 (and "), std::string::npos);
  EXPECT_EQ(t.find("FPGA 63: 0000\nFPGA 63: 0000\nFPGA 63: 0000\n"), std::string::npos);
}

TEST_F(PcScenarioTest, BadPcStepsAreRefused) {
  for (const char* step : {"pc read 0x800 1", "pc write 0 1 1 256", "pc raw 0x10000 0 0 1", "pc bogus", "wall x"}) {
    EXPECT_EQ(run(std::string("turns 1\n") + step + "\n"), 1) << step;
    EXPECT_NE(read_file(dir + "/stderr.txt").find("scenario line 2"), std::string::npos) << step;
  }
}

}  // namespace
