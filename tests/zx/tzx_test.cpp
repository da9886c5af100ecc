// The tape deck: the CSW stream the simulated core receives for each kind
// of block, the pulse and pause rules, flow control and the tape checks.
#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

#include "tape_fixtures.h"

namespace {

using namespace tapefix;
using Pulses = std::vector<uint32_t>;

constexpr uint32_t kEnd = 8820;  // the 200 ms pause that closes every tape

Pulses with_end(Pulses p) {
  p.push_back(kEnd);
  return p;
}

// The pulses of one data byte, most significant bit first.
void add_byte(Pulses* p, uint8_t v, uint32_t zero, uint32_t one, int bits = 8) {
  // A bit is one full wave, two pulses of equal length. With bits below 8 the lowest bits of v are
  // left out: 3 bits of 0xA0 give 1, 0, 1.
  for (int b = 0; b < bits; b++) {
    uint32_t len = (v >> (7 - b)) & 1 ? one : zero;
    p->push_back(len);
    p->push_back(len);
  }
}

TEST_F(TapeTest, EmptyTapeSendsTheHeaderAndTheClosingPause) {
  Played p = play(Tape());
  EXPECT_EQ(p.result, 1);
  Bytes want;
  zxfix::append(want, "Compressed Square Wave");
  // The 32-byte header ends with version 1.1, the rate 44 AC (0xAC44 = 44100, low byte first),
  // compression 1 and four zero bytes. Then comes the closing pause in its five-byte form: 00,
  // then 0x2274 = 8820. Together that is the 37 bytes the log reports.
  want.insert(want.end(), {0x1A, 1, 1, 0x44, 0xAC, 1, 0, 0, 0, 0, 0x00, 0x74, 0x22, 0x00, 0x00});
  EXPECT_EQ(p.stream, want);
  EXPECT_NE(p.log.find("\nZXTape file revision 1.20\n"), std::string::npos);
  EXPECT_NE(p.log.find("Number of Blocks: 0\n"), std::string::npos);
  EXPECT_NE(p.log.find("\nCreating CSW v1 file using 44100 Hz frequency ...\n\n"), std::string::npos);
  EXPECT_NE(p.log.find("\n37 bytes sent to the core.\n"), std::string::npos);
}

TEST_F(TapeTest, PulseLengthsAndTheirEncoding) {
  struct Case {
    uint16_t t;
    Bytes bytes;
  };
  // 23810 T = 300 samples, 20238 T = 255, 2168 T = 27, 80 T = 1.
  for (const Case& c : std::vector<Case>{{23810, {0x00, 0x2C, 0x01, 0x00, 0x00}},
                                         {20238, {0xFF}},
                                         {20318, {0x00, 0x00, 0x01, 0x00, 0x00}},
                                         {2168, {27}},
                                         {80, {1}}}) {
    // A length up to 255 takes one byte. From 256 on, the entry is a zero byte and the length in
    // four bytes, so 20238 T and 20318 T, 255 and 256 samples, stand on either side of the switch.
    Played p = play(Tape().pulses({c.t}));
    ASSERT_EQ(p.stream.size(), 32 + c.bytes.size() + 5) << c.t;
    EXPECT_EQ(Bytes(p.stream.begin() + 32, p.stream.end() - 5), c.bytes) << c.t;
  }
}

TEST_F(TapeTest, ZeroLengthPulsesMergeTheirNeighbours) {
  struct Case {
    std::vector<uint16_t> ts;
    Pulses want;
  };
  const uint16_t k100 = 7937, k0 = 10;  // 100 samples, 0 samples
  // Each pulse flips the level. With one empty pulse between two others, both have the same level
  // and join into one of 200; with two empty pulses they differ again and stay 100 and 100. A last
  // empty pulse joins its neighbour to the closing pause: 100 + 8820.
  for (const Case& c : std::vector<Case>{{{k100, k0, k100}, {200}},
                                         {{k100, k0, k0, k100}, {100, 100}},
                                         {{k0, k100}, {100}},
                                         {{k100, k0}, {100 + kEnd}}}) {
    Played p = play(Tape().pulses(c.ts));
    EXPECT_FALSE(p.lone_zero);
    Pulses want = c.want;
    // After a last empty pulse the closing pause is already inside the wanted sum.
    if (c.ts.back() != k0) want.push_back(kEnd);
    EXPECT_EQ(p.pulses, want);
  }
}

TEST_F(TapeTest, StandardSpeedBlocks) {
  Bytes header = zx_header(0, "HELLO");
  Played p = play(Tape().standard(999, header).standard(0, {0xFF, 0x81}));
  Pulses want;
  // The first data byte picks the pilot: 8063 pulses for the header's 0, 3223 for 0xFF. 2168 T
  // give 27 samples, the sync pulses of 667 and 735 T give 8 and 9, the bits of 855 and 1710 T
  // give 11 and 22.
  want.insert(want.end(), 8063, 27);
  want.insert(want.end(), {8, 9});
  for (uint8_t v : header) add_byte(&want, v, 11, 22);
  // The pause goes out as 1 ms and then the rest, each cut to whole samples: 998 * 44.1 = 44011.8.
  // A pause of 0, as in the second block, adds no entry.
  want.insert(want.end(), {44, 44011});  // 1 ms, then 998 ms
  want.insert(want.end(), 3223, 27);
  want.insert(want.end(), {8, 9});
  add_byte(&want, 0xFF, 11, 22);
  add_byte(&want, 0x81, 11, 22);
  EXPECT_EQ(p.pulses, with_end(want));
  EXPECT_NE(p.log.find("Block 001:    Program : HELLO       Length:    19 Normal Speed Pause:   999 ms\n"),
            std::string::npos)
      << p.log;
  EXPECT_NE(p.log.find("Block 002:    --------------------  Length:     2 Normal Speed Pause:     0 ms\n"),
            std::string::npos)
      << p.log;
}

TEST_F(TapeTest, TurboAndPureDataBlocks) {
  Played p = play(Tape()
                      .turbo(1000, 500, 600, 570, 1140, 3, 3, 1, {0x12, 0xA0})
                      .pure(855, 1710, 0, 0, {0xFF})
                      .pure(855, 0, 8, 2, {0x0F}));
  Pulses want{13, 13, 13, 6, 8};
  add_byte(&want, 0x12, 7, 14);
  add_byte(&want, 0xA0, 7, 14, 3);  // only the top three bits
  want.push_back(44);
  // used bits 0: nothing of the only byte, and no pause
  add_byte(&want, 0x0F, 11, 0);  // one-bit pulses of 0 samples merge away
  want.insert(want.end(), {44, 44});
  Pulses got = p.pulses;
  Pulses expect = with_end(want);
  // The 0-sample pulses of the last block: two equal zero pulses per bit
  // cancel out, so the eight bits give the four zero bits only.
  Pulses merged(expect.begin(), expect.begin() + 5 + 16 + 6 + 1);
  // The 28 entries kept are 3 pilot, 2 sync, 16 for 0x12, 6 for three bits of 0xA0 and the 1 ms
  // pause. The four zero bits of 0x0F then give 8 pulses of 11. Its four one bits give 8 empty
  // pulses, an even number, so the level is unchanged and the 44 after them stays a separate
  // entry.
  merged.insert(merged.end(), 8, 11);
  merged.insert(merged.end(), {44, 44, kEnd});
  EXPECT_EQ(got, merged);
  // The speed compares the one-bit pulse with the standard 1710 T: 1710 / 1140 = 150%. A one-bit
  // pulse of 0 T is listed as 0%.
  EXPECT_NE(p.log.find("Length:     2  Speed: 150% Pause:     1 ms\n"), std::string::npos) << p.log;
  EXPECT_NE(p.log.find("Block 002:    Pure Data             Length:     1  Speed: 100% Pause:     0 ms\n"),
            std::string::npos)
      << p.log;
  EXPECT_NE(p.log.find("Block 003:    Pure Data             Length:     1  Speed:   0% Pause:     2 ms\n"),
            std::string::npos)
      << p.log;
}

TEST_F(TapeTest, PausesAndTones) {
  struct Case {
    const char* what;
    Tape tape;
    Pulses want;
    const char* line;
  };
  // At 44.1 samples a millisecond, 2000 ms are 88200 and the 48K stop of 3 s is 132300. 3050 ms
  // would be exactly 134505; in single precision it falls just below and is cut to 134504. A data
  // pause of 1 ms is one entry of 44, with no second part.
  std::vector<Case> cases = {
      {"stop the tape", Tape().pause(0), {88200}, "    Stop the tape command!\n"},
      {"two seconds", Tape().pause(2000), {88200}, "    Pause                 Length: 2.000s\n"},
      {"single precision", Tape().pause(3050), {134504}, "    Pause                 Length: 3.050s\n"},
      {"stop in 48K mode", Tape().stop48k(), {132300}, "    Stop the tape in 48k mode!\n"},
      {"data pause of 1 ms", Tape().pure(855, 1710, 8, 1, {}), {44}, nullptr},
      {"data pause of 0 ms", Tape().pure(855, 1710, 8, 0, {}), {}, nullptr},
      {"pure tone", Tape().tone(2168, 4), {27, 27, 27, 27}, "    Pure Tone             Length:     4\n"},
      {"pulses", Tape().pulses({855, 1710}), {11, 22}, "    Sequence of Pulses    Length:     2\n"},
  };
  for (const Case& c : cases) {
    Played p = play(c.tape);
    EXPECT_EQ(p.pulses, with_end(c.want)) << c.what;
    if (c.line) {
      EXPECT_NE(p.log.find(std::string("Block 001:") + c.line), std::string::npos) << c.what << p.log;
    }
  }
}

TEST_F(TapeTest, DirectRecordingRuns) {
  // 79 T per sample rounds to one sample; 237 T to three.
  Played p = play(Tape().direct(79, 0, 2, {0xF0, 0xC0}).direct(237, 1, 8, {0x0F}));
  // 0xF0 and the top two bits of 0xC0 read 11110000 11, runs of 4, 4 and 2. 0x0F at three samples
  // a bit gives 12 and 12, then 44 for the 1 ms pause. The listed 44304 Hz is 3500000 / 79,
  // rounded.
  EXPECT_EQ(p.pulses, with_end({4, 4, 2, 12, 12, 44}));
  EXPECT_NE(p.log.find("    Direct Recording      Length:     2  Original Freq.: 44304 Hz\n"), std::string::npos)
      << p.log;
}

struct Flow {
  const char* what;
  Tape tape;
  Pulses want;  // tones of 1000 T (13 samples) count as markers
};

TEST_F(TapeTest, FlowControl) {
  // Markers: tone lengths of 1 to 6 samples (80 T each).
  auto mark = [](int k) { return static_cast<uint16_t>(80 * k); };
  // Offsets count from the block that holds them. In the calls case block 1 plays block 4,
  // returns, plays block 6, returns, and goes on with block 2; the jump in block 3 then leaves the
  // tape, hence 2, 3, 1. A loop count of 0 plays the body once. A jump to before block 1 ends the
  // tape. A select block sends a 200 ms pause of its own, the 8820 ahead of the marker.
  std::vector<Flow> cases = {
      {"loop of 3", Tape().loop(3).pulses({mark(1)}).loop_end().pulses({mark(2)}), {1, 1, 1, 2}},
      {"loop of 1", Tape().loop(1).pulses({mark(1)}).loop_end(), {1}},
      {"loop of 0", Tape().loop(0).pulses({mark(1)}).loop_end(), {1}},
      {"jump over a block", Tape().jump(2).pulses({mark(1)}).pulses({mark(2)}), {2}},
      {"jump past the end", Tape().jump(5).pulses({mark(1)}), {}},
      {"jump before the first block", Tape().pulses({mark(1)}).jump(-2).pulses({mark(2)}), {1}},
      {"calls",
       Tape().call({3, 5}).pulses({mark(1)}).jump(10).pulses({mark(2)}).ret().pulses({mark(3)}).ret(),
       {2, 3, 1}},
      {"return without a call", Tape().ret().pulses({mark(1)}), {1}},
      {"call without calls", Tape().call({}).pulses({mark(1)}), {1}},
      {"select takes the first choice",
       Tape().select({{2, "first"}, {1, "second"}}).pulses({mark(1)}).pulses({mark(2)}), {8820, 2}},
      {"select without choices", Tape().select({}).pulses({mark(1)}), {8820, 1}},
  };
  for (Flow& c : cases) {
    Played p = play(c.tape);
    EXPECT_EQ(p.pulses, with_end(c.want)) << c.what << "\n" << p.log;
  }
}

TEST_F(TapeTest, FlowControlLines) {
  // The blocks play in the order 1, 2, 3, 2, 3, 4, 6, 5. Block 4 calls 4 + 2 = 6, block 6 returns,
  // and block 5 jumps to 8, past the last block, so the select in block 7 is not reached.
  Played p = play(Tape().loop(2).pulses({80}).loop_end().call({2}).jump(3).ret().select({{1, "Side A"}}));
  for (const char* line :
       {"Block 001:    Loop Start, Counter: 2\n", "Block 003:    Loop End, Still To Go 1 Time(s)!\n",
        "Block 003:    Loop End, Finished\n", "Block 004:    Call Sequence, Number of Calls : 1, First: 2 (To Block 6)\n",
        "Block 006:    Return from Call, Last Call Finished\n", "Block 005:    Jump Relative: 3 (To Block 8)\n"})
    EXPECT_NE(p.log.find(line), std::string::npos) << line << p.log;
}

TEST_F(TapeTest, GroupsHideLinesButNotChoices) {
  Played p = play(Tape().group("Level 1").tone(2168, 1).select({{1, "Easy"}, {1, "Hard"}}).group_end().tone(2168, 2));
  EXPECT_NE(p.log.find("Block 001:    Group: Level 1\n"), std::string::npos) << p.log;
  EXPECT_EQ(p.log.find("Block 002"), std::string::npos) << p.log;
  EXPECT_EQ(p.log.find("Block 004"), std::string::npos) << p.log;
  EXPECT_NE(p.log.find("    1 : Easy\n    2 : Hard\n"), std::string::npos) << p.log;
  EXPECT_NE(p.log.find("Block 005:    Pure Tone             Length:     2\n"), std::string::npos) << p.log;
}

TEST_F(TapeTest, RevisionsAndRejectedFiles) {
  struct Case {
    const char* what;
    Bytes file;
    int result;
    const char* line;
  };
  Bytes short_file = Tape().b;
  short_file.resize(9);
  Bytes wrong = Tape().b;
  wrong[6] = '?';
  std::vector<Case> cases = {
      {"1.13", Tape(1, 13).b, 1, nullptr},
      {"1.20", Tape(1, 20).b, 1, "\n-- Warning: Some of the data might not be properly recognised!\n"},
      {"2.0", Tape(2, 0).b, 1, "\n-- Warning: Some blocks may not be recognised and used!\n"},
      {"any end-of-text byte", Tape(1, 10, 0x00).b, 1, nullptr},
      {"0.5", Tape(0, 5).b, 0, "\n-- Development versions of ZXTape format are not supported!\n"},
      {"9 bytes", short_file, 0, "\n-- File is not in ZXTape format!\n"},
      {"signature", wrong, 0, "\n-- File is not in ZXTape format!\n"},
  };
  for (const Case& c : cases) {
    Played p = play(c.file);
    EXPECT_EQ(p.result, c.result) << c.what;
    // A rejected file must leave the stream empty: not even the CSW header may go out.
    EXPECT_EQ(p.stream.empty(), c.result == 0) << c.what;
    if (c.line) {
      EXPECT_NE(p.log.find(c.line), std::string::npos) << c.what << p.log;
    } else {
      EXPECT_EQ(p.log.find("-- "), std::string::npos) << c.what << p.log;
    }
  }
}

TEST_F(TapeTest, DamagedAndUnknownBlocks) {
  Tape t;
  t.raw(0x7F, {2, 0, 0, 0, 0xAA, 0xBB}).pulses({80}).standard(0, Bytes(10, 1));
  // Three of its ten data bytes go. The block is neither counted nor played, so the count is 2,
  // while the message names it as block 3.
  t.b.resize(t.b.size() - 3);  // the last block runs past the end
  Played p = play(t);
  EXPECT_EQ(p.pulses, with_end({1}));
  EXPECT_NE(p.log.find("Number of Blocks: 2\n"), std::string::npos) << p.log;
  EXPECT_NE(p.log.find("\n-- Warning: Some blocks were *NOT* recognised!\n"), std::string::npos);
  EXPECT_NE(p.log.find("Block 001:    Unknown block 7F !\n"), std::string::npos);
  EXPECT_NE(p.log.find("block 3 runs past the end"), std::string::npos) << p.log;
}

// ---- C64 blocks ----------------------------------------------------------------

Bytes c64rom_body(const std::vector<uint16_t>& t, uint8_t checksum_start, uint8_t used, uint8_t gp, uint16_t pause,
                  const Bytes& data) {
  // t: pilot, pilot waves, sync1, sync2, zero1, zero2, one1, one2, finish1, finish2, end1, end2, trail, trail waves
  Bytes b;
  put32(b, static_cast<uint32_t>(36 + data.size()));
  for (size_t i = 0; i < 8; i++) put16(b, t[i]);
  b.push_back(checksum_start);
  for (size_t i = 8; i < 14; i++) put16(b, t[i]);
  b.push_back(used);
  b.push_back(gp);
  put16(b, pause);
  put24(b, static_cast<uint32_t>(data.size()));
  zxfix::append(b, data);
  return b;
}

TEST_F(TapeTest, C64RomData) {
  // 80 T per sample: pilot 1, sync 2 and 3, zero 4+5, one 6+7, finish 8+9,
  // end 10+11 (0 samples: left out), trailing 12.
  auto s = [](int k) { return static_cast<uint16_t>(80 * k); };
  Bytes body = c64rom_body({s(1), 2, s(2), s(3), s(4), s(5), s(6), s(7), s(8), s(9), s(10), 0, s(12), 1}, 0, 8, 0, 3,
                           {0x01, 0x02});
  Played p = play(Tape().raw(0x16, body));
  auto w = [](Pulses* p, uint32_t v) { p->insert(p->end(), {v, v}); };
  Pulses want;
  w(&want, 1), w(&want, 1), w(&want, 2), w(&want, 3);
  auto bit = [&](int v) { w(&want, v ? 6 : 4), w(&want, v ? 7 : 5); };
  for (int k = 0; k < 8; k++) bit((0x01 >> k) & 1);  // least significant first
  bit(1);  // checksum: start 0, one bit set
  w(&want, 8), w(&want, 9);
  for (int k = 0; k < 8; k++) bit((0x02 >> k) & 1);
  bit(1);
  // The finish waves 8 and 9 stand between the bytes; after the last byte the end waves take their
  // place. The second end wave is 0, so one wave of 10 is left, and one trailing wave of 12
  // follows.
  w(&want, 10);
  w(&want, 12);
  want.insert(want.end(), {44, 88});  // 1 ms and 2 ms of the 3 ms pause
  EXPECT_EQ(p.pulses, with_end(want));
  EXPECT_NE(p.log.find("Block 001: ------------------------ Length:     2 C64 Data      Pause:     3 ms\n"),
            std::string::npos)
      << p.log;
}

TEST_F(TapeTest, C64TurboDataWithExtraBits) {
  Bytes b;
  put32(b, 18 + 1);
  put16(b, 80);   // zero: 1 sample
  put16(b, 160);  // one: 2 samples
  b.push_back(0x02 | 0x08);  // two extra bits of value 1, before the byte
  put16(b, 1);    // one lead-in byte
  b.push_back(0x00);
  b.push_back(8);
  b.push_back(1);  // most significant bit first
  // No trailing bytes, so the 0xFF that follows as their value must not appear in the stream.
  put16(b, 0);
  b.push_back(0xFF);
  put16(b, 0);
  put24(b, 1);
  b.push_back(0x80);
  Played p = play(Tape().raw(0x17, b));
  Pulses want;
  auto bit = [&](int v) { want.insert(want.end(), 2, v ? 2u : 1u); };
  // The lead-in byte 0x00 is sent just like the data byte 0x80: two extra bits of 1, then eight
  // bits from the top.
  for (uint8_t v : {uint8_t{0x00}, uint8_t{0x80}}) {
    bit(1), bit(1);
    for (int k = 7; k >= 0; k--) bit((v >> k) & 1);
  }
  // Equal neighbouring pulses stay separate pulses.
  EXPECT_EQ(p.pulses, with_end(want));
}

TEST_F(TapeTest, LongStreamsAndLongTablesAreCut) {
  TzxLimits limits;
  limits.stream = 10000;
  // Each tone pulse is 300 samples and takes five bytes, so played out in full the loop would send
  // over 20 GB.
  Played p = play(Tape().loop(65535).tone(23810, 65535).loop_end().b, limits);
  EXPECT_GE(p.stream.size(), 10000u);
  // The limit may be passed by the entry that reaches it and by the closing pause; 15 bytes are
  // room for three long entries. The cut must fall between entries, or lone_zero would be set.
  EXPECT_LE(p.stream.size(), 10000u + 15);
  EXPECT_FALSE(p.lone_zero);
  EXPECT_EQ(p.pulses.back(), kEnd);
  EXPECT_NE(p.log.find("\n-- Warning: the stream passed 10000 bytes, the tape is stopped!\n"), std::string::npos);

  Tape many;
  // The <= makes one block more than the table holds, so the pulse added after them lies beyond it
  // and is not played.
  for (uint32_t i = 0; i <= kTzxMaxBlocks; i++) many.raw(0x22, {});
  many.pulses({80});
  p = play(many);
  EXPECT_NE(p.log.find("Number of Blocks: 65536\n"), std::string::npos);
  EXPECT_NE(p.log.find("more than 65536 blocks, the rest of the tape is left out!"), std::string::npos);
  EXPECT_EQ(p.pulses, with_end({}));
}

// Debian's tape2pulses lists the pulses of a tape in T-states; converted to
// samples they must be the stream's pulses, less the closing pause.
TEST_F(TapeTest, AgreesWithAnIndependentPulseListHostOnly) {
  const char* tool = "/usr/bin/tape2pulses";
  if (access(tool, X_OK) != 0) GTEST_SKIP() << "tape2pulses (Debian's fuse-emulator-utils) is not installed";
  Tape t;
  // The pauses in this tape are all 0, so the closing pause is the one entry the two lists may
  // differ by.
  t.standard(0, zx_header(3, "SCREEN")).standard(0, {0xFF, 1, 2, 3, 0x80});
  t.turbo(1000, 500, 600, 570, 1140, 3, 3, 0, {2, 0, 0, 0x12, 0xA0});
  t.pure(855, 1710, 5, 0, {1, 0, 0, 0xF8}).tone(2000, 3).pulses({300, 23810, 20238});
  std::string in = dir + "/t.tzx", out = dir + "/t.txt";
  testsupport::write_file(in, std::string(t.b.begin(), t.b.end()));
  ASSERT_EQ(system((std::string(tool) + " " + in + " " + out + " >/dev/null 2>&1").c_str()), 0);
  Pulses want;
  std::istringstream lines(testsupport::read_file(out));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) want.push_back(samples(static_cast<uint32_t>(std::stoul(line))));
  ASSERT_GT(want.size(), 3000u);
  Played p = play(t);
  EXPECT_EQ(p.pulses, with_end(want));
}

// Last: the group it leaves open keeps the line switch off for the process.
TEST_F(TapeTest, EndlessFlowIsStopped) {
  // Block 2 jumps to itself, so the limit on played blocks has to end the tape. That does not
  // count as a failure: the result is 1 and the closing pause is still sent.
  Played p = play(Tape().group("forever").jump(0));
  EXPECT_EQ(p.result, 1);
  EXPECT_NE(p.log.find("blocks played, the tape is stopped!"), std::string::npos) << p.log.substr(0, 500);
  EXPECT_EQ(p.pulses, with_end({}));
}


}  // namespace
