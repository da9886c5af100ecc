// ostrel-sim running an 8-bit core from a scenario: the start-up's upload
// lands in uploads/, the core's SD requests are served from the boot disk,
// a scenario step that cannot be read is refused, and the UART mode leaves
// its marker file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/scenario_run.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::read_file;
using testsupport::write_file;

class CoreScenarioTest : public ::testing::Test {
 protected:
  std::string dir, root;
  void SetUp() override {
    dir = testsupport::make_temp_dir();
    root = dir + "/root";
    std::filesystem::create_directories(root + "/config");
    write_file(root + "/core.rbf",
               "OSTREL-SIM-CORE\nname Tiny\ntype a4\nwide 1\niover 1\ncfgstr TINY;ROM;S0,VHD,Disk\nreply io 28 0001\n");
    rom = std::string(1001, 'r');
    write_file(root + "/TINY/boot0.rom", rom);
    disk = std::string(4096, 0);
    for (size_t i = 0; i < disk.size(); i++) disk[i] = static_cast<char>(i / 512 + 1);
    write_file(root + "/TINY/boot.vhd", disk);
    write_file(root + "/config/uartmode.TINY", std::string("\x01\x00\x00\x00", 4));
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  int run(const std::string& scenario) {
    return testsupport::run_scenario(dir, root, scenario, "--core '" + root + "/core.rbf'");
  }
  std::string board_file(const std::string& name) { return read_file(dir + "/board/" + name); }
  std::string rom, disk;
};

TEST_F(CoreScenarioTest, StartUpUploadAndSdRequests) {
  ASSERT_EQ(run("turns 3\nsd read 0 2\nturns 1\nsd write 0 1 0x5a\nturns 1\nsd read 0 1\nturns 2\n"), 0)
      << read_file(dir + "/stderr.txt");
  // Odd length on a wide core: the last word carries the core's padding byte.
  EXPECT_EQ(board_file("uploads/001-index-00.bin"), rom + std::string(1, '\0'));
  std::string sd = board_file("sd.txt");
  EXPECT_NE(sd.find("read slot 0 block 2: 03 03 03 03"), std::string::npos) << sd;
  EXPECT_NE(sd.find("read slot 0 block 1: 5a 5a 5a 5a"), std::string::npos) << sd;
  std::string image = board_file("media/fat/TINY/boot.vhd");
  EXPECT_EQ(image.substr(512, 512), std::string(512, 'Z'));
  EXPECT_EQ(image.substr(1024), disk.substr(1024));
  EXPECT_TRUE(std::filesystem::exists(dir + "/board/tmp/uartmode1"));
  std::string transcript = board_file("transcript.txt");
  EXPECT_EQ(transcript.rfind("IO 19:", 0), 0u) << transcript.substr(0, 200);  // the card identity comes first
  EXPECT_NE(board_file("log.txt").find("Mount TINY/boot.vhd as read-write on 0 slot"), std::string::npos);
}

TEST_F(CoreScenarioTest, BadSdStepsAreRefused) {
  for (const char* step : {"sd read 4 0", "sd write 0 1", "sd raw 0x10000 0", "sd bogus", "ps2 pad 1", "ps2 kbd 256"}) {
    EXPECT_EQ(run(std::string("turns 1\n") + step + "\n"), 1) << step;
    EXPECT_NE(read_file(dir + "/stderr.txt").find("scenario line 2"), std::string::npos) << step;
  }
}

}  // namespace
