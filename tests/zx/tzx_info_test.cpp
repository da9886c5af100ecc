// The tape listing: names of ZX, CPC, SAM and C64 headers and the lines of
// the information blocks. The machine switches belong to the process, so
// each test that sets one runs in a process of its own (as CTest runs them).
#include <gtest/gtest.h>

#include "tape_fixtures.h"

namespace {

using namespace tapefix;

// The name column of the first block's listing line.
std::string zx_name(const Played& p) {
  // "Block 001:" is 10 characters long. The name ends at the two spaces before "Length:", so its
  // own padding stays in the result; a missing line gives "?".
  size_t at = p.log.find("Block 001:");
  size_t end = p.log.find("  Length:", at);
  if (at == std::string::npos || end == std::string::npos) return "?";
  return p.log.substr(at + 10, end - at - 10);
}

// The line after "Block 001:".
std::string first_line(const Played& p) {
  size_t at = p.log.find("Block 001:");
  if (at == std::string::npos) return "?";
  return p.log.substr(at + 10, p.log.find('\n', at) - at - 10 + 1);
}

TEST_F(TapeTest, ZxHeaderNames) {
  Bytes ctrl = zx_header(3, "A");
  // The name starts at byte 2, so these are its second and fourth characters. Both codes, below
  // and above the printable range, must show as blanks.
  ctrl[3] = 0x07;
  ctrl[5] = 0x7F;
  // A header is 19 bytes. One byte more is still named, one byte fewer is not.
  Bytes long_hdr = zx_header(0, "LONG");
  long_hdr.push_back(0);
  Bytes short_hdr = zx_header(0, "SHORT");
  short_hdr.pop_back();
  struct Case {
    const char* what;
    Bytes data;
    const char* name;
  };
  // The data block is 19 bytes long as well, so it is its first byte, 0xFF in place of 0, that
  // keeps it from being named.
  for (const Case& c : std::vector<Case>{
           {"program", zx_header(0, "HELLO"), "    Program : HELLO     "},
           {"number array", zx_header(1, "nums"), " Num. Array : nums      "},
           {"character array", zx_header(2, "chars"), "Char. Array : chars     "},
           {"bytes", zx_header(3, "SCREEN$"), "      Bytes : SCREEN$   "},
           {"control characters", ctrl, "      Bytes : A         "},
           {"header of 20 bytes", long_hdr, "    Program : LONG      "},
           {"header of 18 bytes", short_hdr, "    --------------------"},
           {"type 4", zx_header(4, "what"), "    --------------------"},
           {"data block", Bytes{0xFF, 0, 0, 0x00, 0x01, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
            "    --------------------"},
           {"no data", Bytes{}, "    --------------------"},
       }) {
    Played p = play(Tape().standard(0, c.data));
    EXPECT_EQ(zx_name(p), c.name) << c.what;
    // Checks the table itself: each expected name must fill the 24-character column.
    EXPECT_EQ(strlen(c.name), 24u) << c.what;
  }
  Played p = play(Tape().turbo(2168, 667, 735, 855, 1710, 1, 8, 0, zx_header(0, "TURBO")));
  EXPECT_EQ(zx_name(p), "    Program : TURBO     ");
}

// The leading 16-bit length covers the count byte and the entries, but not itself. An entry is an
// id, a length byte and the text: one title of 41 characters gives 1 + 2 + 41 = 44.
Bytes archive(const std::vector<std::pair<uint8_t, std::string>>& entries) {
  Bytes x{static_cast<uint8_t>(entries.size())};
  for (const auto& e : entries) {
    x.push_back(e.first);
    x.push_back(static_cast<uint8_t>(e.second.size()));
    zxfix::append(x, e.second.c_str());
  }
  Bytes body;
  put16(body, static_cast<uint32_t>(x.size()));
  zxfix::append(body, x);
  return body;
}

// Three bytes an entry and no length field. The third byte matters for the line: {0, 23, 1} gives
// a "made for" line, {0, 23, 0} only the general one.
Bytes hardware(const std::vector<std::array<uint8_t, 3>>& entries) {
  Bytes b{static_cast<uint8_t>(entries.size())};
  for (const auto& e : entries) b.insert(b.end(), e.begin(), e.end());
  return b;
}

Bytes custom(const std::string& id, const std::string& text) {
  Bytes b(id.begin(), id.end());
  // The id field is 16 bytes wide: a shorter id is padded with spaces, a longer one cut.
  b.resize(16, ' ');
  put32(b, static_cast<uint32_t>(text.size()));
  zxfix::append(b, text.c_str());
  return b;
}

TEST_F(TapeTest, InformationBlockLines) {
  std::string title41(41, 'T'), title50(50, 'L');
  struct Case {
    const char* what;
    Tape tape;
    std::string line;
  };
  std::vector<Case> cases = {
      {"description", Tape().text_block(0x30, "Side A"), "    Description: Side A\n"},
      {"message", Tape().raw(0x31, {5, 4, 'L', 'o', 'a', 'd'}), "    Message: Load\n"},
      {"title", Tape().raw(0x32, archive({{0, "Manic Miner"}, {1, "Bug-Byte"}})),
       "    Title: Manic Miner                               (-v for more)\n"},
      {"title of 41", Tape().raw(0x32, archive({{0, title41}})), "    Title: " + title41 + " (-v for more)\n"},
      {"title cut", Tape().raw(0x32, archive({{0, title50}})), "    Title: " + title50.substr(0, 41) + " (-v for more)\n"},
      {"not a title", Tape().raw(0x32, archive({{1, "Publisher"}})),
       "    Archive Info" + std::string(36, ' ') + " (-v for more)\n"},
      {"no entries", Tape().raw(0x32, archive({})), "    Archive Info" + std::string(36, ' ') + " (-v for more)\n"},
      {"Commodore 64", Tape().raw(0x33, hardware({{0, 28, 1}})), "    This tape is made for Commodore 64 !\n"},
      {"Jupiter ACE", Tape().raw(0x33, hardware({{0, 26, 1}})), "    This tape is made for Jupiter ACE !\n"},
      {"beyond the names", Tape().raw(0x33, hardware({{0, 40, 1}})),
       "    Hardware Type" + std::string(35, ' ') + " (-v for more)\n"},
      {"runs on others too", Tape().raw(0x33, hardware({{0, 23, 0}})),
       "    Hardware Type" + std::string(35, ' ') + " (-v for more)\n"},
      {"no hardware entries", Tape().raw(0x33, hardware({})),
       "    Hardware Type" + std::string(35, ' ') + " (-v for more)\n"},
      {"POKEs", Tape().raw(0x35, custom("POKEs", "x")),
       "    Custom Info: POKEs           " + std::string(19, ' ') + " (-v for more)\n"},
      {"other custom", Tape().raw(0x35, custom("Instructions", "y")), "    Custom Info: Instructions    \n"},
      {"emulator", Tape().raw(0x34, Bytes(8)), "    Information for emulators.\n"},
      {"snapshot", Tape().raw(0x40, {0, 1, 0, 0, 0xAA}), "    Snapshot               (Not Supported yet)\n"},
      {"glue", Tape().raw(0x5A, {'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 0}),
       "    Start of the new tape  (Merged Tapes)\n"},
  };
  for (const Case& c : cases) {
    Played p = play(c.tape);
    EXPECT_EQ(first_line(p), c.line) << c.what;
    // 8820 samples are the 200 ms closing pause at 44100 Hz, so the block itself added no pulse.
    EXPECT_EQ(p.pulses, (std::vector<uint32_t>{8820})) << c.what << ": nothing sent";
  }
}

Bytes c64rom(const std::vector<uint16_t>& t, uint8_t checksum_start, const Bytes& data) {
  Bytes b;
  // 36 is the size of the fields between this length and the data: 2 + 2 + 12 for the waves up to
  // the one bit, 1 for the checksum start, 12 for the six words after it, then 1 + 1 + 2 + 3.
  put32(b, static_cast<uint32_t>(36 + data.size()));
  put16(b, t[0]);
  put16(b, 1);  // pilot waves
  for (size_t i = 1; i < 7; i++) put16(b, t[i]);
  b.push_back(checksum_start);
  for (int i = 0; i < 6; i++) put16(b, 0);
  b.push_back(8);
  b.push_back(0);
  put16(b, 0);
  put24(b, static_cast<uint32_t>(data.size()));
  zxfix::append(b, data);
  return b;
}

Bytes c64turbo(uint16_t zero, uint16_t one, uint8_t lead, const Bytes& data) {
  Bytes b;
  put32(b, static_cast<uint32_t>(18 + data.size()));
  put16(b, zero);
  put16(b, one);
  b.push_back(0);
  put16(b, 1);
  b.push_back(lead);
  b.push_back(8);
  b.push_back(0);
  put16(b, 0);
  b.push_back(0);
  put16(b, 0);
  put24(b, static_cast<uint32_t>(data.size()));
  zxfix::append(b, data);
  return b;
}

TEST_F(TapeTest, C64Names) {
  // With these timings and a checksum start of 1 the listing says "C64 ROM Data"; the same timings
  // with a start of 0 give "C64 Data" and no name.
  const std::vector<uint16_t> rom{616, 1176, 896, 616, 896, 896, 616};
  // Nine count-down bytes, a type byte and four more put the name at byte 14.
  Bytes header{0x89, 0x88, 0x87, 0x86, 0x85, 0x84, 0x83, 0x82, 0x81, 1, 0, 8, 0, 9};
  // Sixteen characters. 0x01 and the tildes come out as blanks while } is printed, which places
  // the limit between the neighbouring codes 0x7D and 0x7E. The space after \x01 also ends the hex
  // escape.
  zxfix::append(header, "GAME\x01 NAME~~~}}}");
  header.resize(202, 0x20);
  Bytes block = header;
  // The count-down is kept but the length is 100, not 202, so the block is listed as data and not
  // as a header.
  block.resize(100);
  // Here the name starts at byte 15, after nine count-down bytes and six more. It is shown when
  // the pulses are 426 and 596 T and the lead-in byte is 2; with a lead-in byte of 3 the same data
  // gets dashes.
  Bytes turbo_hdr{9, 8, 7, 6, 5, 4, 3, 2, 1, 1, 0, 0, 0, 0, 0};
  zxfix::append(turbo_hdr, "TURBO TAPE GAME!");
  turbo_hdr.resize(32, 0);
  struct Case {
    const char* what;
    uint8_t id;
    Bytes body;
    const char* line;
  };
  for (const Case& c : std::vector<Case>{
           {"ROM header", 0x16, c64rom(rom, 1, header), " Header: GAME  NAME   }}} Length:   202 C64 ROM Data  Pause:     0 ms\n"},
           {"ROM data", 0x16, c64rom(rom, 1, block), " Data Block               Length:   100 C64 ROM Data  Pause:     0 ms\n"},
           {"ROM without count-down", 0x16, c64rom(rom, 1, Bytes(202, 1)),
            " ------------------------ Length:   202 C64 ROM Data  Pause:     0 ms\n"},
           {"other timings", 0x16, c64rom(rom, 0, header), " ------------------------ Length:   202 C64 Data      Pause:     0 ms\n"},
           {"turbo header", 0x17, c64turbo(426, 596, 2, turbo_hdr),
            " Header: TURBO TAPE GAME! Length:    32 C64 Turbo     Pause:     0 ms\n"},
           {"turbo data", 0x17, c64turbo(426, 596, 2, Bytes(40, 3)),
            " ------------------------ Length:    40 C64 Turbo     Pause:     0 ms\n"},
           {"other turbo", 0x17, c64turbo(426, 596, 3, turbo_hdr),
            " ------------------------ Length:    32 C64 Data      Pause:     0 ms\n"},
       }) {
    Played p = play(Tape().raw(c.id, c.body));
    EXPECT_EQ(first_line(p), c.line) << c.what;
  }
}

TEST_F(TapeTest, CpcTapesNameCpcHeaders) {
  Bytes cpc{0x2C};
  zxfix::append(cpc, "CPC GAME");
  // The name field is the 16 bytes after 0x2C, so the padding up to byte 17 belongs to it and the
  // 0x55 bytes do not.
  cpc.resize(17, 0);  // zero bytes show as blanks
  cpc.resize(64, 0x55);
  Played p = play(Tape()
                      .raw(0x33, hardware({{0, 23, 1}}))
                      .standard(0, cpc)
                      .standard(0, zx_header(0, "ZX")));
  EXPECT_NE(p.log.find("    This tape is made for Amstrad CPC 6128 !\n"), std::string::npos);
  EXPECT_NE(p.log.find("Block 002:    CPC GAME              Length:    64"), std::string::npos) << p.log;
  // Once the tape is taken for CPC, ZX headers are no longer named, so the third block gets
  // dashes.
  EXPECT_NE(p.log.find("Block 003:    ------------------    Length:    19"), std::string::npos) << p.log;
  // The switch stays for later tapes.
  p = play(Tape().standard(0, cpc));
  EXPECT_EQ(zx_name(p), "    CPC GAME            ");
}

TEST_F(TapeTest, SamTapesNameSamHeaders) {
  Bytes sam{1, 0x13};
  zxfix::append(sam, "SAMFILE");
  // The name is the ten bytes from byte 2, padded with spaces; the whole header is 81 bytes long.
  sam.resize(12, ' ');
  sam.resize(81, 0);
  Played p = play(Tape().raw(0x33, hardware({{0, 9, 1}})).standard(0, sam).standard(0, zx_header(0, "ZX")));
  EXPECT_NE(p.log.find("Block 002:      Bytes : SAMFILE     Length:    81"), std::string::npos) << p.log;
  EXPECT_NE(p.log.find("Block 003:    --------------------  Length:    19"), std::string::npos) << p.log;
}

TEST_F(TapeTest, HardwareSwitchesAreSetWhileLinesAreOff) {
  Bytes cpc{0x2C};
  zxfix::append(cpc, "INSIDE A GROUP  ");
  // The group hides the "made for" line, but the switch must still be set, or block 4 would get no
  // CPC name.
  Played p = play(Tape().group("g").raw(0x33, hardware({{0, 21, 1}})).group_end().standard(0, cpc));
  EXPECT_EQ(p.log.find("made for"), std::string::npos);
  EXPECT_NE(p.log.find("    INSIDE A GROUP      "), std::string::npos) << p.log;
}

}  // namespace
