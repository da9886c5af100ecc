// The command channel against the simulated core's decoder: every framing
// of values, blocks and commands, both widths, and a core that goes away
// in the middle of a handshake.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board/fpga.h"
#include "board/spi.h"
#include "support/sim_fixture.h"

namespace {

using sim::board;
using Words = std::vector<uint16_t>;

// Sends values, blocks and commands through the board's command channel and compares them with the
// transcript the simulated core decodes from the pins. Set-up loads a core and puts the output
// register in its idle state, with bit 31 set and no target selected. Most tests queue replies if
// they need them, run their transfers between opening and releasing a command, then read the
// newest transcript entry. That entry is a reference into the transcript, so it is read before the
// next command runs. The last test takes the core away in the middle of a block and counts the
// failures.
class SpiTest : public testsupport::SimBoardTest {
 protected:
  void SetUp() override {
    SimBoardTest::SetUp();
    sim::board_load_core(0xA4);
    fpga_gpo_set(0x80000000u);
  }
  // Runs `body` inside an IO command with code 0x42 and returns what the core saw.
  const sim::Command& io(const std::function<void()>& body) {
    // Opening the command sends 0x42 as its code, which the decoder stores apart from the data, so
    // `sent` holds just the words that `body` transfers.
    io_cmd_open(0x42);
    body();
    spi_release_io();
    return board().transcript.back();
  }
  // Replies are filed under the target in the upper half and the command code in the lower 16
  // bits. The first one answers the first word after the code, not the code itself.
  void replies(Words w) { board().core.replies[sim::kIo << 16 | 0x42] = std::move(w); }
};

TEST_F(SpiTest, MultiByteValues) {
  // Each byte of the value names its position, B0 being the lowest, so the expected words show the
  // order directly. The send calls put one byte in each transfer, while spi_xfer32_words() sends
  // two 16-bit halves, low half first.
  const uint32_t v = 0xB3B2B1B0u;
  struct Case {
    const char* name;
    std::function<void()> send;
    Words words;
  } cases[] = {
      {"send16", [] { spi_send16(0x1234); }, {0x12, 0x34}},
      {"send24", [&] { spi_send24(v); }, {0xB2, 0xB1, 0xB0}},
      {"send32be", [&] { spi_send32be(v); }, {0xB3, 0xB2, 0xB1, 0xB0}},
      {"send32le", [&] { spi_send32le(v); }, {0xB0, 0xB1, 0xB2, 0xB3}},
      {"xfer32_words", [&] { spi_xfer32_words(v); }, {0xB1B0, 0xB3B2}},
      {"fill", [] { spi_fill(0x1FFFF, 3); }, {0xFFFF, 0xFFFF, 0xFFFF}},
      {"fill none", [] { spi_fill(7, 0); }, {}},
      {"masked to 16 bits", [] { spi_send(0x5A5A5u); }, {0xA5A5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sim::Command& cmd = io(c.send);
    EXPECT_EQ(cmd.target, sim::kIo);
    EXPECT_EQ(cmd.code, 0x42);
    EXPECT_EQ(cmd.sent, c.words);
    EXPECT_TRUE(cmd.complete);
  }
  // Nothing of a masked value leaked into the strobe or target bits.
  EXPECT_EQ(board().gpo, 0x80000000u | 0xA5A5u);
}

TEST_F(SpiTest, RepliesComeBackInOrder) {
  replies({0x1122, 0x3344, 0x5566});
  uint32_t both = 0;
  uint16_t last = 0;
  io([&] {
    both = spi_xfer32_words(0);
    last = spi_xfer(0);
  });
  // The first reply becomes the low half: 0x1122 and then 0x3344 give 0x33441122.
  EXPECT_EQ(both, 0x33441122u);
  EXPECT_EQ(last, 0x5566);
  // send16 returns the reply to its last transfer; xfer8 only the low byte.
  replies({0x0001, 0x0202});
  uint16_t r16 = 0;
  io([&] { r16 = spi_send16(0xABCD); });
  EXPECT_EQ(r16, 0x0202);
  replies({0xBEEF});
  uint8_t r8 = 0;
  io([&] { r8 = spi_xfer8(0); });
  EXPECT_EQ(r8, 0xEF);
}

TEST_F(SpiTest, AcknowledgeLatencyChangesNothing) {
  // With a late acknowledge, a transfer that did not wait for it would return a stale reply or
  // lose a word.
  board().ack_latency = 7;
  replies({0x0A0B, 0x0C0D});
  uint16_t a = 0, b = 0;
  const sim::Command& c = io([&] {
    a = spi_xfer(1);
    b = spi_xfer(2);
  });
  EXPECT_EQ(a, 0x0A0B);
  EXPECT_EQ(b, 0x0C0D);
  EXPECT_EQ(c.sent, (Words{1, 2}));
}

TEST_F(SpiTest, BlocksInBothWidths) {
  const uint8_t three[] = {0x11, 0x22, 0x33};
  // In wide mode two bytes share a word, the earlier one in the low half, and an odd last byte is
  // padded with zero: 11 22 33 becomes 0x2211, 0x0033.
  EXPECT_EQ(io([&] { spi_write_block(three, 3, 1); }).sent, (Words{0x2211, 0x0033}));
  EXPECT_EQ(io([&] { spi_write_block(three, 3, 0); }).sent, (Words{0x11, 0x22, 0x33}));

  // The buffer has exactly three bytes, so an odd wide read must drop the upper half of its last
  // word instead of storing it.
  uint8_t got[3] = {};
  replies({0x2211, 0x0033});
  int ok = 0;
  io([&] { ok = spi_read_block(got, 3, 1); });
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 3), (std::vector<uint8_t>{0x11, 0x22, 0x33}));
  // The upper byte 0x01 is there to be discarded: narrow reads keep the low byte of each reply.
  replies({0x0111, 0x0122, 0x0133});
  io([&] { spi_read_block(got, 3, 0); });
  EXPECT_EQ(std::vector<uint8_t>(got, got + 3), (std::vector<uint8_t>{0x11, 0x22, 0x33}));
}

TEST_F(SpiTest, SectorsPlainAndSwapped) {
  uint8_t sector[512];
  for (int i = 0; i < 512; i++) sector[i] = static_cast<uint8_t>(i);
  const sim::Command& wide = io([&] { spi_write_sector(sector, 1); });
  ASSERT_EQ(wide.sent.size(), 256u);
  // Bytes 0 and 1 are 00 and 01, giving 0x0100 with the first byte low; bytes 510 and 511 are FE
  // and FF, giving 0xFFFE.
  EXPECT_EQ(wide.sent[0], 0x0100);
  EXPECT_EQ(wide.sent[255], 0xFFFE);
  EXPECT_EQ(io([&] { spi_write_sector(sector, 0); }).sent.size(), 512u);

  // Two distinct bytes make the swapped order visible: 11 22 goes out as 0x1122, with the first
  // byte high, where the plain call would send 0x2211.
  sector[0] = 0x11;
  sector[1] = 0x22;
  const sim::Command& sw = io([&] { spi_write_sector_swapped(sector); });
  ASSERT_EQ(sw.sent.size(), 256u);
  EXPECT_EQ(sw.sent[0], 0x1122);

  replies(Words(256, 0x1122));
  uint8_t in[512] = {};
  const sim::Command& rd = io([&] { EXPECT_EQ(spi_read_sector_swapped(in), 1); });
  // A read still has to send a word for each one it receives, and this call sends 0xFFFF for all
  // 256.
  EXPECT_EQ(rd.sent, Words(256, 0xFFFF));
  EXPECT_EQ(in[0], 0x11);
  EXPECT_EQ(in[1], 0x22);
  EXPECT_EQ(in[511], 0x22);
}

TEST_F(SpiTest, CommandOperationsSelectAndRelease) {
  struct Case {
    const char* name;
    std::function<void()> run;
    int target;
    uint16_t code;
    Words words;
  } cases[] = {
      {"osd_cmd", [] { osd_cmd(0x41); }, sim::kOsd, 0x41, {}},
      {"osd_cmd_arg", [] { osd_cmd_arg(0x42, 0x99); }, sim::kOsd, 0x42, {0x99}},
      {"osd_cmd_open_arg", [] { osd_cmd_open_arg(0x43, 5); spi_send(6); spi_release_osd(); }, sim::kOsd, 0x43, {5, 6}},
      {"osd_cmd_open_be32", [] { osd_cmd_open_be32(0x44, 0x01020304); spi_release_osd(); }, sim::kOsd, 0x44, {1, 2, 3, 4}},
      {"osd_cmd_open_le32", [] { osd_cmd_open_le32(0x45, 0x01020304); spi_release_osd(); }, sim::kOsd, 0x45, {4, 3, 2, 1}},
      {"io_cmd_arg", [] { io_cmd_arg(0x16, 0xAB); }, sim::kIo, 0x16, {0xAB}},
      {"io_cmd_arg32 wide", [] { io_cmd_arg32(0x17, 0x11223344, 1); }, sim::kIo, 0x17, {0x3344, 0x1122}},
      {"io_cmd_arg32 narrow", [] { io_cmd_arg32(0x17, 0x11223344, 0); }, sim::kIo, 0x17, {0x44, 0x33, 0x22, 0x11}},
      {"fpga target", [] { spi_select_fpga(); spi_send(0x53); spi_send(7); spi_release_fpga(); }, sim::kFpga, 0x53, {7}},
  };
  // Operations with "open" in their name leave the target selected for more words, so their cases
  // release it themselves; the others do it on their own. In the FPGA case the first word sent
  // after selecting is taken as the code.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = board().transcript.size();
    c.run();
    // Exactly one new entry means the select and release pair was neither split into two commands
    // nor left out.
    ASSERT_EQ(board().transcript.size(), before + 1);
    const sim::Command& cmd = board().transcript.back();
    EXPECT_EQ(cmd.target, c.target);
    EXPECT_EQ(cmd.code, c.code);
    EXPECT_EQ(cmd.sent, c.words);
    // Between commands no target is selected and bit 31 is set.
    EXPECT_EQ(board().gpo & (0xFu << 18), 0u);
    EXPECT_NE(board().gpo & (1u << 31), 0u);
    EXPECT_EQ(board().gpo & (1u << 17), 0u);
  }
}

TEST_F(SpiTest, CoreVanishingDuringEitherWait) {
  for (int in_fall : {0, 1}) {
    SCOPED_TRACE(in_fall);
    // The previous pass left the core gone, so each pass loads it again.
    sim::board_load_core(0xA4);
    replies(Words(8, 0x7777));
    board().vanish_in_fall = in_fall;
    // The transfer counter keeps running over both passes, so the point is set relative to it. The
    // third transfer is the first byte of the block read, which makes all four of its transfers
    // fail.
    board().vanish_at = static_cast<int64_t>(board().transfers + 3);  // code, one word, then the third
    uint32_t mark = spi_fail_count();
    // The values are non-zero so that the zeros checked below prove that failed transfers
    // overwrite the buffer. `ok` starts at 1 for the same reason.
    uint8_t buf[4] = {1, 2, 3, 4};
    int ok = 1;
    testing::internal::CaptureStdout();
    io_cmd_open(0x42);
    // This word completes before the core goes, so its reply must still be intact.
    uint16_t first = spi_xfer(0);
    ok = spi_read_block(buf, 4, 0);
    spi_release_io();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, 0x7777);
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(spi_failed_since(mark));
    EXPECT_EQ(spi_fail_count() - mark, 4u);  // every remaining transfer failed
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[3], 0);
    // One line per failed transfer, nothing else.
    std::string line = "GPI[31]==1. FPGA is uninitialized?\n";
    std::string four;
    for (int i = 0; i < 4; i++) four += line;
    EXPECT_EQ(out, four);
  }
  // Afterwards the next transfer lowers a strobe left high.
  sim::board_load_core(0xA4);
  io_cmd_arg(0x10, 1);
  EXPECT_EQ(board().transcript.back().sent, (Words{1}));
}

}  // namespace
