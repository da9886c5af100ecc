// The Amiga core's start-up as a whole program on the simulated board: a
// keyed Kickstart and HRTmon land in the Amiga's memory (dumped with the
// `amiga dump` step and compared with cmp), the boot screen reads back as
// text, the board folder's Amiga files, and F1 held before the start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sim/osd.h"
#include "support/scenario_fixture.h"

namespace {

using testsupport::read_file;
using testsupport::write_file;

constexpr const char kAmigaCore[] = "OSTREL-SIM-CORE\nname Dorvale\ntype a5\niover 1\n";

std::string pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 16);
  }
  return s;
}

class AmigaStartTest : public testsupport::ScenarioTest {
 protected:
  void SetUp() override {
    ScenarioTest::SetUp();
    write_file(root + "/menu.rbf", kAmigaCore);
  }
  // cmp(1) of a board file against a file of the test.
  int cmp(const std::string& board_name, const std::string& mine) {
    std::string cmd = "cmp -s '" + dir + "/board/" + board_name + "' '" + mine + "'";
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

TEST_F(AmigaStartTest, KeyedKickstartAndHrtmonLandInMemory) {
  const std::string rom = pattern(524299, 1), key = pattern(16, 2), hrtmon = pattern(700, 3);
  write_file(root + "/Amiga/KICK.ROM", rom);
  write_file(root + "/ROM.KEY", key);
  write_file(root + "/HRTMON.ROM", hrtmon);
  // The image the Amiga must see: the 11-byte header skipped, each byte
  // XORed with the key byte of its place.
  std::string image = rom.substr(11);
  for (size_t j = 0; j < image.size(); j++) image[j] = char(image[j] ^ key[j % 16]);
  write_file(dir + "/image.bin", image);
  std::string hrt = hrtmon + std::string(1024 - 700, '\0');
  hrt.replace(0x14, 22, std::string("\x00\x80\x00\x00\x00\x5A\x0F\xFF\x01\x00\x01\x00\x01\x00\x01\x0F\x01\x00\x00\x01\x00\x01", 22));
  hrt.replace(0x44, 4, std::string("\x00\x10\x00\x00", 4));
  write_file(dir + "/hrtmon.bin", hrt);

  ASSERT_EQ(run("turns 5\n"
                "amiga dump 0xF80000 524288 f80000.bin\n"
                "amiga dump 0xE00000 524288 e00000.bin\n"
                "amiga dump 0xA10000 1024 a10000.bin\n"
                "snapshot start\n"),
            0)
      << read_file(dir + "/stderr.txt");
  EXPECT_EQ(cmp("f80000.bin", dir + "/image.bin"), 0);
  EXPECT_EQ(cmp("e00000.bin", dir + "/image.bin"), 0);
  EXPECT_EQ(cmp("a10000.bin", dir + "/hrtmon.bin"), 0);

  std::string screen = board_file("start-boot.txt");
  EXPECT_NE(screen.find("DORVALE-AGA v0.0.0"), std::string::npos) << screen;
  EXPECT_NE(screen.find(">>> No config found. Using defaults. <<<"), std::string::npos);
  EXPECT_EQ(std::filesystem::exists(dir + "/board/start-boot.png"), sim::osd_png_available());

  std::string settings = board_file("amiga/settings.txt");
  EXPECT_NE(settings.find("reset-history 7 6 6 7 0\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("memory 0x11\n"), std::string::npos);
  EXPECT_NE(settings.find("floppy-status 0x1000\n"), std::string::npos);
  EXPECT_NE(settings.find("drives 2\n"), std::string::npos) << "the two drives of the defaults, after the release";
  std::string memory = board_file("amiga/memory.txt");
  EXPECT_NE(memory.find("\n080000 81920 "), std::string::npos) << memory;
  // The transcript carries the uploads as summaries.
  std::string transcript = board_file("transcript.txt");
  EXPECT_NE(transcript.find("OSD 1c: mem f80000 +512 fnv "), std::string::npos);
  EXPECT_NE(transcript.find("FPGA 00 [1000]:"), std::string::npos) << "the request word reports two drives";
  EXPECT_LT(transcript.size(), 2000000u);
}

TEST_F(AmigaStartTest, HeldF1ForcesNtscAtTheStart) {
  ASSERT_EQ(run("plug kbd kbd 046d c31c\nkey kbd KEY_F1 press\nturns 3\n"), 0) << read_file(dir + "/stderr.txt");
  EXPECT_NE(board_file("log.txt").find("Forcing NTSC video ..."), std::string::npos);
  EXPECT_NE(board_file("amiga/settings.txt").find("chipset 0x2\n"), std::string::npos) << board_file("amiga/settings.txt");
}

// One key stroke of the keyboard, with a few turns for each edge.
std::string key(const char* code) {
  return std::string("key kbd ") + code + " press\nturns 3\nkey kbd " + code + " release\nturns 3\n";
}

TEST_F(AmigaStartTest, MenuPagesAsThePersonSeesThem) {
  // With a Kickstart the Amiga is released, and the core has the drives it was sent.
  write_file(root + "/Amiga/KICK.ROM", pattern(262144, 5));
  std::string s = "plug kbd kbd 046d c31c\nturns 10\n" + key("KEY_F12") + "snapshot main\n";
  for (int i = 0; i < 4; i++) s += key("KEY_DOWN");  // df0, df1, turbo, hard disk, chipset
  s += key("KEY_ENTER") + "snapshot chipset\n" + key("KEY_ENTER") + "snapshot cpu\n";
  s += key("KEY_RIGHT") + "snapshot memory\n";
  ASSERT_EQ(run(s), 0) << board_file("end.txt") << read_file(dir + "/stderr.txt");
  const std::string main = board_file("main.txt");
  EXPECT_NE(main.find("| df0: * no disk *"), std::string::npos) << main;
  EXPECT_NE(main.find("| df1: * no disk *"), std::string::npos) << "the core has the two drives it was sent";
  EXPECT_NE(main.find("| KP +/- to add/remove drives"), std::string::npos);
  EXPECT_NE(main.find("| Floppy disk turbo : on"), std::string::npos);
  EXPECT_NE(board_file("chipset.txt").find("CPU : 68000"), std::string::npos) << board_file("chipset.txt");
  EXPECT_NE(board_file("cpu.txt").find("CPU : 68010"), std::string::npos);
  EXPECT_NE(board_file("memory.txt").find("CHIP  : 1mb"), std::string::npos) << board_file("memory.txt");
  EXPECT_NE(board_file("transcript.txt").find("OSD 14: 0001\n"), std::string::npos) << "the CPU command";
  EXPECT_NE(board_file("amiga/settings.txt").find("cpu 0x1\n"), std::string::npos);
}

TEST_F(AmigaStartTest, WaitThatNeverEndsGivesWayWhenTheCoreGoes_HostOnly) {
  // The Amiga never says a written sector is ready; the core then goes and
  // a new one comes up: the main loop sees it and reboots.
  ASSERT_EQ(run("turns 5\n"
                "amiga ide 0 write count 1 data fill:1 ready never\n"
                "vanish rise 3000\n"
                "turns 5\n"
                "configure\n"
                "turns 5\n"),
            3)
      << read_file(dir + "/stderr.txt") << board_file("end.txt");
  EXPECT_EQ(board_file("end.txt").rfind("reboot", 0), 0u) << board_file("end.txt");
  std::string ide = board_file("amiga/ide.txt");
  EXPECT_NE(ide.find("command 30 unit 0"), std::string::npos) << ide;
  EXPECT_EQ(ide.find("in block"), std::string::npos) << "no sector was taken: " << ide;
}

}  // namespace
