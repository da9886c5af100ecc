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

// The second run starts with the millisecond count past 2^31.
INSTANTIATE_TEST_SUITE_P(Clocks, StScenarioTest, testing::Values("", "clock 3000000000\n"),
                         [](const testing::TestParamInfo<const char*>& i) {
                           return std::string(i.index ? "PastTwoToThe31" : "FromZero");
                         });

}  // namespace
