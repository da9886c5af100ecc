// The FPGA manager side of the board link against the register model:
// bitstream programming, its error paths, the boot-command block, reboot,
// the identity word and the board buttons.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/fpga.h"
#include "support/sim_fixture.h"

namespace {

using sim::board;
using sim::End;
using sim::Ended;
using sim::FpgaFail;
using testsupport::write_file;

// Runs the loader, the reboot and the core identity calls against a simulated board and checks the
// registers it records. Each test starts with a core of type 0xA4 loaded. In the simulation a
// restart or reboot arrives as a thrown Ended, so the helpers catch it and check its kind, while a
// plain return from them counts as a failure. Tests that program several times assign a fresh
// FpgaManager before each pass; without that, the recorded words and the injected failure of the
// last pass would carry over.
class FpgaTest : public testsupport::SimBoardTest {
 protected:
  void SetUp() override {
    SimBoardTest::SetUp();
    sim::board_load_core(0xA4);
  }

  // Runs the loader; it must end in a restart.
  std::string load_expect_restart(const char* name) {
    // Ended is caught before the capture is closed, so the capture ends whether the loader throws
    // or returns. Google Test allows one stdout capture at a time, and one left open would stop
    // the next caller.
    testing::internal::CaptureStdout();
    try {
      fpga_program_rbf(name, nullptr);
      ADD_FAILURE() << "the loader returned";
    } catch (const Ended& e) {
      EXPECT_EQ(e.kind, End::kRestart);
    }
    return testing::internal::GetCapturedStdout();
  }
};

// The shift term keeps 256-byte blocks apart: i * 7 + 3 alone repeats its low byte every 256
// positions. Byte 0 is 3, byte 256 is 3 ^ 1 = 2, so a block that lands in the wrong place shows up
// in the comparison.
std::string pattern(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 7 + 3) ^ (i >> 8));
  return s;
}

TEST_F(FpgaTest, BitstreamArrivesWholeInBurstsAndTail) {
  // The sizes cover a tail of less than one word (3), a tail of whole words (20), exactly one
  // burst (32), a burst with one stray byte (33), a burst with two words (40), and 98304 bursts
  // followed by a two-word tail.
  for (size_t size : {size_t{3}, size_t{20}, size_t{32}, size_t{33}, size_t{40}, size_t{3 * 1024 * 1024 + 5}}) {
    SCOPED_TRACE(size);
    board().fm = sim::FpgaManager();
    std::string data = pattern(size);
    write_file(sd("core.rbf"), data);
    std::string out = load_expect_restart("core.rbf");
    EXPECT_NE(out.find("Loading RBF: core.rbf\n"), std::string::npos);
    EXPECT_NE(out.find("Bitstream size: " + std::to_string(size) + " bytes\n"), std::string::npos);
    EXPECT_EQ(out.find("Error"), std::string::npos);

    const sim::FpgaManager& fm = board().fm;
    // A burst is 32 bytes, or eight words, and the rest goes out word by word, rounded up. For 33
    // bytes that is one burst and (1 + 3) / 4 = 1 tail word, so nine writes in total.
    size_t bursts = size / 32, tail = (size % 32 + 3) / 4;
    ASSERT_EQ(fm.data_offsets.size(), bursts * 8 + tail);
    // Burst words step through offsets 0 to 7 and start again at 0 for the next burst; tail words
    // all go to offset 0.
    for (size_t i = 0; i < bursts * 8; i++) ASSERT_EQ(fm.data_offsets[i], i % 8) << i;
    for (size_t i = bursts * 8; i < fm.data_offsets.size(); i++) ASSERT_EQ(fm.data_offsets[i], 0) << i;
    // Whole words are sent, so up to three bytes may follow the file's data, and they have to be
    // zero. For 33 bytes the manager holds 36.
    ASSERT_GE(fm.data.size(), size);
    EXPECT_LT(fm.data.size() - size, 4u);
    EXPECT_EQ(0, memcmp(fm.data.data(), data.data(), size));
    for (size_t i = size; i < fm.data.size(); i++) EXPECT_EQ(fm.data[i], 0);
    EXPECT_EQ(fm.mode, 4u);
    // Released to the new core: SDRAM ports, bridges, remap.
    EXPECT_EQ(board().sdram_reset, 0x3FFFu);
    EXPECT_EQ(board().bridges, 0u);
    EXPECT_EQ(board().l3_remap, 0x19u);
    EXPECT_EQ(board().sys_fpga_if, 0u);
    // Not a core description: a core without user interface came up.
    EXPECT_EQ(board().core.type, 0xA0);
  }
}

TEST_F(FpgaTest, BridgesGoOffFirstInOrder) {
  write_file(sd("c.rbf"), "abcd");
  load_expect_restart("c.rbf");
  // The write log is needed here because the final state hides the step: the loader opens the
  // bridges again before it restarts. Comparing by index also fixes the order, and the size
  // assertion keeps the indexing in range.
  const auto& w = board().reg_writes;
  ASSERT_GE(w.size(), 4u);
  EXPECT_EQ(w[0], std::make_pair(0xFFD08028u, 0u));
  EXPECT_EQ(w[1], std::make_pair(0xFFC25080u, 0u));
  EXPECT_EQ(w[2], std::make_pair(0xFFD0501Cu, 7u));
  EXPECT_EQ(w[3], std::make_pair(0xFF800000u, 1u));
}

TEST_F(FpgaTest, CoreDescriptionComesUpAfterProgramming) {
  write_file(sd("arc.rbf"), "OSTREL-SIM-CORE\ntype a6\nwide 1\niover 2\n");
  load_expect_restart("arc.rbf");
  // The type is checked twice, once as the simulator parsed it from the file, where "a6" is
  // hexadecimal, and below as the program reads it back through fpga_core_type().
  EXPECT_EQ(board().core.type, 0xA6);
  EXPECT_TRUE(board().core.wide);
  EXPECT_EQ(board().core.iover, 2);
  EXPECT_EQ(fpga_core_type(), 0xA6);
}

TEST_F(FpgaTest, DataPathFollowsMsel) {
  struct Case {
    uint32_t msel;
    bool wide;
    uint32_t ratio;
  } cases[] = {
      {0x00, false, 0}, {0x01, false, 1}, {0x02, false, 2}, {0x03, false, 3},
      {0x08, true, 0},  {0x09, true, 2},  {0x0A, true, 3},  {0x0B, true, 3},
  };
  // Bit 3 of msel selects the wide path and changes what the low two bits mean: 0x01 gives ratio
  // 1, but 0x09 gives ratio 2 and 0x0A gives 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msel);
    board().fm = sim::FpgaManager();
    board().fm.msel = c.msel;
    board().fm.control = 3u << 6;  // MSEL 1:0 = 3 must leave the ratio as it was
    write_file(sd("c.rbf"), "0123456789");
    load_expect_restart("c.rbf");
    uint32_t ctrl = board().fm.control_at_data;
    // Bit 9 of the control word holds the width and bits 7:6 the ratio. For msel 0x09 these bits
    // together must read 0x280.
    EXPECT_EQ((ctrl >> 9) & 1, c.wide ? 1u : 0u);
    EXPECT_EQ((ctrl >> 6) & 3, c.ratio);
  }
}

TEST_F(FpgaTest, EveryFailedStageReportsItsCodeAndRestarts) {
  struct Case {
    FpgaFail fail;
    int code;
    const char* line;
  } cases[] = {
      {FpgaFail::kReset, -1, "FPGA: Could not reset\n"},
      {FpgaFail::kConfigure, -2, "FPGA: Could not configure\n"},
      {FpgaFail::kConfData, -3, "FPGA: Configuration error."},  // no line feed of its own
      {FpgaFail::kDclk, -5, nullptr},
      {FpgaFail::kInit, -6, nullptr},
      {FpgaFail::kDclkSecond, -7, nullptr},
      {FpgaFail::kUser, -8, nullptr},
  };
  write_file(sd("bad.rbf"), pattern(100));
  std::string path = sd("bad.rbf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    board().fm = sim::FpgaManager();
    // This has to follow the assignment of the fresh manager, which would otherwise wipe the
    // injected failure.
    board().fm.fail = c.fail;
    std::string out = load_expect_restart("bad.rbf");
    // The error line prints the full path, unlike the "Loading RBF" line, which prints the name as
    // given.
    std::string error = "Error " + std::to_string(c.code) + " while loading " + path + "\n";
    EXPECT_NE(out.find(error), std::string::npos) << out;
    // A stage with a message of its own must print it directly before the error line. For code -3
    // both run together on one line, since that message brings no line feed.
    if (c.line) {
      EXPECT_NE(out.find(std::string(c.line) + error), std::string::npos) << out;
    }
    EXPECT_NE(out.find("restarting the "), std::string::npos);
  }
}

TEST_F(FpgaTest, FilesThatCannotBeUsed) {
  // Not there: the only return.
  testing::internal::CaptureStdout();
  EXPECT_EQ(fpga_program_rbf("missing.rbf", nullptr), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Couldn't open file " + sd("missing.rbf") + "\n"), std::string::npos);

  // A name too long for the path buffer is not opened under a shorter name.
  std::string long_name(1100, 'x');
  testing::internal::CaptureStdout();
  EXPECT_EQ(fpga_program_rbf(long_name.c_str(), nullptr), -1);
  testing::internal::GetCapturedStdout();

  // Opens but cannot be read (a directory): restart without programming.
  std::filesystem::create_directories(sd("dir.rbf"));
  out = load_expect_restart("dir.rbf");
  EXPECT_NE(out.find("Couldn't read file \n"), std::string::npos);
  EXPECT_TRUE(board().fm.data_offsets.empty());

  // Far larger than any bitstream of this FPGA: not allocated.
  {
    // The inner scope closes the stream, so the last byte is on disk before the loader takes the
    // size. Seeking to 64 MiB minus one and writing a single byte gives a length of 67108864
    // without writing all the data.
    std::ofstream f(sd("huge.rbf"), std::ios::binary);
    f.seekp((64ll << 20) - 1);
    f.put(0);
  }
  out = load_expect_restart("huge.rbf");
  EXPECT_NE(out.find("Couldn't allocate 67108864 bytes.\n"), std::string::npos);
  EXPECT_TRUE(board().fm.data_offsets.empty());
}

class BootBlockTest : public FpgaTest {
 protected:
  // A non-null second argument makes the loader write the boot-command block and reboot instead of
  // programming the FPGA. The named bitstream is not created by these tests, so this path must not
  // depend on it.
  void boot(const char* name, const char* params) {
    try {
      fpga_program_rbf(name, params);
      ADD_FAILURE() << "returned";
    } catch (const Ended& e) {
      EXPECT_EQ(e.kind, End::kReboot);
      EXPECT_EQ(e.detail, 1);  // the program's own reboot
    }
  }
};

TEST_F(BootBlockTest, LayoutWithParameterFile) {
  write_file(sd("x.txt"), "a=1");
  boot("ab.rb", "x.txt");
  const uint8_t* p = board().bootpage;
  const uint8_t expect[] = {0x21, 0x43, 0x65, 0x87, 'c', 'o', 'r', 'e', '=', '"', 'a', 'b',
                            '.',  'r',  'b',  '"',  '\n', 'a', '=', '1'};
  // The block is four fixed bytes, then core="ab.rb" with a line feed, then the parameter file as
  // it is: 4 + 13 + 3 = 20 bytes. The rest of the page must be zero, which also ends the text.
  EXPECT_EQ(0, memcmp(p, expect, sizeof expect));
  for (size_t i = sizeof expect; i < 4096; i++) ASSERT_EQ(p[i], 0) << i;
  EXPECT_FALSE(board().bootpage_mapped);
  EXPECT_EQ(board().bridges, 7u);
  EXPECT_EQ(board().rst_ctrl, 2u);
}

TEST_F(BootBlockTest, MissingAndOversizedParameterFiles) {
  boot("core.rbf", "none.txt");
  const uint8_t* p = board().bootpage;
  // Four fixed bytes and core=" take up offsets 0 to 9, and the name "core.rbf" takes eight more,
  // which puts the closing quote at 18. A missing parameter file leaves just this header and does
  // not stop the reboot.
  EXPECT_EQ(p[10 + 8], '"');
  EXPECT_EQ(p[11 + 8], '\n');
  EXPECT_EQ(p[12 + 8], 0);

  // Filling the page first proves that each 'p' found below was written by this boot. The header
  // ends at 20, so 4076 of the 6000 bytes fit.
  memset(board().bootpage, 0xEE, sizeof board().bootpage);
  write_file(sd("big.txt"), std::string(6000, 'p'));
  boot("core.rbf", "big.txt");
  // Cut to what fits after the header; nothing beyond the page.
  for (size_t i = 20; i < 4096; i++) ASSERT_EQ(p[i], 'p') << i;
}

TEST_F(BootBlockTest, NamesThatWouldBreakTheCommandLineAreRefused) {
  write_file(sd("x.txt"), "a=1");
  // A quote would close core="..." early and a line break would end the line. The parameter file
  // exists, so the -1 comes from the name, and rst_ctrl at 0 shows that no reboot was started.
  for (const char* name : {"a\"b.rbf", "a\nb.rbf", "a\rb.rbf"}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(fpga_program_rbf(name, "x.txt"), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(board().rst_ctrl, 0u);
  }
}

TEST_F(FpgaTest, RebootFlagAndGpo) {
  // The warm pass runs first and leaves scratch at 1, so the cold pass has to clear it actively.
  // In both, bits 31:30 become 01 and the other 30 are kept: 0x12345678 turns into 0x52345678.
  for (int cold : {0, 1}) {
    fpga_gpo_set(0x12345678);
    try {
      system_reboot(cold);
    } catch (const Ended& e) {
      EXPECT_EQ(e.kind, End::kReboot);
    }
    EXPECT_EQ(board().scratch, cold ? 0u : 1u);
    EXPECT_EQ(board().gpo >> 30, 1u);
    EXPECT_EQ(board().gpo & 0x3FFFFFFF, 0x12345678u & 0x3FFFFFFF);
  }
}

TEST_F(FpgaTest, IdentityWordAndButtons) {
  fpga_gpo_set(0);
  EXPECT_EQ(fpga_core_type(), 0xA4);
  EXPECT_EQ(board().gpo >> 31, 1u);  // back to normal operation
  board().core.has_interface = false;
  EXPECT_EQ(fpga_core_type(), -1);
  board().core.has_interface = true;

  struct Case {
    uint8_t buttons;
    bool gone;
    int expect;
  } cases[] = {{0, false, 0}, {1, false, 1}, {2, false, 2}, {3, false, 3}, {3, true, 0}};
  // The last case holds both buttons down on a core that has gone; the result must be 0, not a
  // press of both.
  for (const Case& c : cases) {
    board().buttons = c.buttons;
    board().vanished = c.gone;
    EXPECT_EQ(fpga_buttons(), c.expect);
  }
}

TEST_F(FpgaTest, ReadinessKinds) {
  EXPECT_EQ(fpga_ready(1), 1);
  EXPECT_EQ(fpga_ready(0), 1);
  sim::core_vanish();
  EXPECT_EQ(fpga_ready(1), 0);
  EXPECT_EQ(fpga_ready(0), 0);
  board().fm.init_done = true;  // INIT_DONE alone is not enough
  EXPECT_EQ(fpga_ready(0), 0);
  // Kind 0 turns to 1 here without a second board_load_core().
  sim::fpga_configured();
  EXPECT_EQ(fpga_ready(0), 1);
}

TEST_F(FpgaTest, LedAndTopBitsGoThroughTheShadow) {
  fpga_gpo_set(0x00000F00);
  fpga_led(1);
  EXPECT_EQ(board().gpo, 0x20000F00u);
  fpga_led(0);
  EXPECT_EQ(board().gpo, 0x00000F00u);
  fpga_gpo_set(0x80000000u);
  // The top two bits are replaced, not added to: 0x80000000 becomes 0x40000000. The LED above is
  // bit 29 alone, and switching it leaves 0xF00 in place.
  fpga_gpo_top();
  EXPECT_EQ(board().gpo, 0x40000000u);
  EXPECT_EQ(fpga_gpo_get(), board().gpo);
}

}  // namespace
