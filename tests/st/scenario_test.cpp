// The ST core through the whole program on the simulated board: start-up
// with TOS, a keyboard and a mouse, the ST's own commands on its serial
// link. What the board folder holds afterwards (ikbd.txt, st.txt, st-mem/,
// the screen picture, the transcript) is read as a person or a tool would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "st_fixture.h"
#include "support/scenario_run.h"

namespace {

using sttest::Bytes;
using sttest::frame;
using sttest::Records;
using testsupport::read_file;
using testsupport::write_file;

constexpr const char kStCore[] = "OSTREL-SIM-CORE\nname Quor\ntype a3\niover 1\n";

std::string tos_image() {
  std::string s(196608, 0);
  for (size_t i = 0; i < s.size(); i++) s[i] = static_cast<char>(i * 13 + i / 4096);
  return s;
}

uint64_t fnv1a(const std::string& s) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

class StScenarioTest : public testing::TestWithParam<const char*> {
 protected:
  std::string dir, root;
  void SetUp() override {
    dir = testsupport::make_temp_dir();
    root = dir + "/root";
    write_file(dir + "/st.rbf", kStCore);
    write_file(root + "/TOS.IMG", tos_image());
    std::filesystem::create_directories(root + "/config");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  int run(const std::string& scenario) {
    return testsupport::run_scenario(dir, root, scenario, "--core '" + dir + "/st.rbf'");
  }
  std::string board(const std::string& name) { return read_file(dir + "/board/" + name); }
};

TEST_P(StScenarioTest, KeyboardProcessorAndStartUp) {
  std::string scenario = std::string(GetParam()) +
                         "plug kbd kbd 1234 0001\n"
                         "plug mouse mouse 1234 0002\n"
                         "ikbd pace 1280\n"
                         "turns 20\n"
                         "ikbd 0x80 0x01\n"
                         "ms 400\n"
                         "key kbd KEY_A press\n"
                         "turns 5\n"
                         "key kbd KEY_A release\n"
                         "turns 5\n"
                         "rel mouse REL_X 200\n"
                         "ms 100\n"
                         "ikbd 0x1C\n"
                         "ms 200\n"
                         "stmem save 0xFC0000 196608 tos.bin\n"
                         "snapshot shot\n";
  ASSERT_EQ(run(scenario), 0) << read_file(dir + "/stderr.txt");

  // ikbd.txt: "MS > XX" to the ST, "MS < XX" taken from it.
  std::istringstream in(board("ikbd.txt"));
  Bytes to_st, from_st;
  uint64_t ms, reset_read = 0, answer = 0;
  std::string dirn, hex;
  while (in >> ms >> dirn >> hex) {
    uint8_t b = static_cast<uint8_t>(std::stoul(hex, nullptr, 16));
    (dirn == ">" ? to_st : from_st).push_back(b);
    if (dirn == "<" && b == 0x01) reset_read = ms;
    if (dirn == ">" && b == 0xF0) answer = ms;
  }
  EXPECT_EQ(from_st, (Bytes{0x80, 0x01, 0x1C}));
  EXPECT_EQ(frame(to_st), (Records{{0xF0},
                                   {0x1E},
                                   {0x9E},
                                   {0xF8, 0x7F, 0x00},
                                   {0xF8, 0x49, 0x00},
                                   {0xFC, 0xB3, 0x07, 0x20, 0x20, 0x58, 0x00}}));
  EXPECT_GE(answer - reset_read, 300u);
  EXPECT_LE(answer - reset_read, 312u);

  // st.txt: the ST held, the TOS as one range with the file's hash, let go.
  std::string st = board("st.txt");
  char range[80];
  snprintf(range, sizeof range, "dma write 0xfc0000 +196608 fnv1a=%016llx\n",
           static_cast<unsigned long long>(fnv1a(tos_image())));
  EXPECT_NE(st.find(range), std::string::npos) << st.substr(0, 2000);
  size_t held = st.find("control 0x00080007\n"), run_at = st.find("control 0x00080006\n");
  EXPECT_LT(held, st.find(range));
  EXPECT_LT(st.find(range), run_at);
  EXPECT_EQ(st.find("protocol error"), std::string::npos);
  EXPECT_EQ(std::system(("cmp -s '" + root + "/TOS.IMG' '" + dir + "/board/st-mem/tos.bin'").c_str()), 0);

  // The screen picture: 640 x 400, one bit a pixel.
  std::string pbm = board("shot-st.pbm");
  ASSERT_EQ(pbm.size(), 11u + 32000u);
  EXPECT_EQ(pbm.substr(0, 11), "P4\n640 400\n");
  EXPECT_NE(pbm.find_first_not_of('\0', 11), std::string::npos);  // the start-up text

  // The transcript summarises long data commands and counts idle polls.
  std::string t = board("transcript.txt");
  EXPECT_NE(t.find("FPGA 02: DMA write [0x010000 +32000] fnv1a="), std::string::npos);
  EXPECT_NE(t.find("IO 03: 0000 (and "), std::string::npos);
  EXPECT_NE(t.find("IO 05: 0000 (and "), std::string::npos);
  EXPECT_LT(t.size(), 200000u);
}

TEST_P(StScenarioTest, HardDiskRequestsAndACoreThatVanishesInAWrite) {
  std::string disk;
  for (int b = 0; b < 64; b++) disk += std::string(512, static_cast<char>(b));
  write_file(root + "/HARDDISK.HD", disk);
  std::string scenario = std::string(GetParam()) +
                         "turns 20\n"
                         "acsi 0 0x12 0 0 0 44 0 dma 0x200000 1\n"
                         "acsi 3 0x00 0 0 0 0 0\n"
                         "turns 4\n"
                         "stmem save 0x200000 44 inq.bin\n"
                         "stmem fill 0x200000 2048 0x5A\n"
                         "acsi 0 0x0A 0 0 2 4 0 dma 0x200000 4\n"
                         // Inside the first block's fetch from the ST.
                         "vanish rise 120\n"
                         "turns 3\n";
  int rc = run(scenario);
  ASSERT_TRUE(rc == 0 || rc == 3) << rc << read_file(dir + "/stderr.txt");
  std::string st = board("st.txt");
  EXPECT_NE(st.find("request 1 raised: acsi 0: 12 00 00 00 2c 00 dma 0x200000 x1\n"), std::string::npos) << st;
  EXPECT_NE(st.find("request 1: status 00; to st 44 "), std::string::npos) << st;
  EXPECT_NE(st.find("request 2: no target; to st 0 "), std::string::npos) << st;
  // The write never got its data whole: it is unanswered and the image
  // is as it was.
  EXPECT_NE(st.find("request 3: unanswered; to st 0 "), std::string::npos) << st;
  EXPECT_EQ(st.find("protocol error"), std::string::npos) << st;
  EXPECT_EQ(read_file(dir + "/board/media/fat/HARDDISK.HD"), disk);
  std::string inq = dir + "/board/st-mem/inq.bin";
  FILE* p = popen(("sg_inq --page=-1 --raw --inhex='" + inq + "' 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  EXPECT_NE(out.find("Product identification: HARDDISK.HD     \n"), std::string::npos) << out;
}

// A key pressed and let go, with turns for the menu to act and draw.
std::string tap(const char* key) {
  return std::string("key kbd ") + key + " press\nturns 3\nkey kbd " + key + " release\nturns 3\n";
}

TEST_P(StScenarioTest, MenuPagesAsSnapshotsWithTheControlWord) {
  std::string scenario = std::string(GetParam()) + "plug kbd kbd 1234 0001\nturns 20\n" + tap("KEY_F12") +
                         "snapshot main\n" + tap("KEY_DOWN") + tap("KEY_ENTER") + "snapshot screen\n" +
                         tap("KEY_DOWN") + tap("KEY_ENTER") + "snapshot storage\n" +
                         // The user button held past a second: one reset with a TOS reload.
                         "button user press\nms 1500\nbutton user release\nturns 5\n";
  ASSERT_EQ(run(scenario), 0) << read_file(dir + "/stderr.txt");
  std::string log = board("log.txt");
  size_t uploads = 0;
  for (size_t p = log.find("TOS: Uploading TOS ..."); p != std::string::npos; p = log.find("TOS: Uploading TOS ...", p + 1))
    uploads++;
  EXPECT_EQ(uploads, 2u) << log;
  std::string main = board("main.txt"), screen = board("screen.txt"), storage = board("storage.txt");
  EXPECT_NE(main.find(" 0 I     | A: * no disk *              |\n 1       | Screen: Mono  "), std::string::npos)
      << main;
  EXPECT_NE(screen.find(" 1 I     | Screen: Color "), std::string::npos) << screen;
  EXPECT_NE(storage.find(" 0 I     | A: * no disk *"), std::string::npos) << storage;
  EXPECT_NE(storage.find(" 1       | B: * no disk *"), std::string::npos) << storage;
  EXPECT_NE(storage.find(" 6       | ACSI1: * no disk *"), std::string::npos) << storage;
  // The ST let go with the default word, then only the colour bit changes.
  std::string st = board("st.txt");
  size_t run_at = st.find("control 0x00080006\n"), colour = st.find("control 0x00080106\n");
  ASSERT_NE(run_at, std::string::npos) << st;
  EXPECT_NE(colour, std::string::npos) << st;
  EXPECT_GT(colour, run_at);
  EXPECT_EQ(st.find("control", run_at + 1), colour);
  // The reset held the ST and let it go again, the colour kept.
  EXPECT_NE(st.find("control 0x00080107\n", colour), std::string::npos) << st;
  EXPECT_EQ(st.rfind("control 0x00080106\n"), st.rfind("control "));
}

// The second run starts with the millisecond count past 2^31.
INSTANTIATE_TEST_SUITE_P(Clocks, StScenarioTest, testing::Values("", "clock 3000000000\n"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           return std::string(i.index ? "PastTwoToThe31" : "FromZero");
                         });

}  // namespace
