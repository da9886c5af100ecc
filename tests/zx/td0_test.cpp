// Teledisk images: header and comment checks, the three sector encodings,
// the track records, and the LZHUF decoder against the test-side encoder.
#include <gtest/gtest.h>

#include "zx/lzhuf.h"
#include "zx/readers.h"
#include "zx_convert.h"

namespace {

using namespace zxfix;

Converted read(const Bytes& file) {
  return convert([&](DiskImage* d) { td0_read(d, file); });
}

// Keeps the line end in the result. In a log without one, npos + 1 wraps to 0 and the result is
// empty.
std::string first_line(const std::string& log) { return log.substr(0, log.find('\n') + 1); }

// The sector is number 1 with size code n, and block is its stored data: an encoding byte followed
// by what that encoding needs.
Td0Track one_sector_track(uint8_t n, const Bytes& block, uint8_t cyl = 0, uint8_t head = 0) {
  return Td0Track{cyl, head, {{cyl, head, 1, n, block}}};
}

TEST(ZxTd0, HeaderChecksInOrder) {
  std::vector<Td0Track> tracks{td0_trdos_track(0, 0)};
  struct Case {
    const char* what;
    Bytes file;
    const char* message;  // nullptr: read
  };
  // Both the version and the CRC are wrong here, and the CRC message is the one expected, which
  // fixes the order of the two checks.
  Bytes bad_crc = make_td0(tracks, false, 30);
  bad_crc[11] ^= 0x55;
  Bytes dos = make_td0(tracks, false);
  dos[8] = 1;
  // The CRC in bytes 10 and 11 covers the ten bytes before it. It is computed again after byte 8
  // changes, or the file would fail on the CRC and not reach the allocation check.
  set16(dos, 10, td0_crc(dos.data(), 10));
  Bytes bad_comment = make_td0(tracks, false, 21, "a comment");
  // Byte 12 is the first after the header, where the comment's block starts. The header's CRC
  // stops at byte 9, so it still holds and the comment's own check has to catch the change.
  bad_comment[12] ^= 1;
  Bytes head2 = make_td0({one_sector_track(1, td0_raw_sector(0, 0, 1), 0, 2)}, false);
  std::vector<Case> cases = {
      {"11 bytes", [&] { Bytes b = make_td0(tracks, false); b.resize(11); return b; }(),
       "Error: source file is corrupted!"},
      {"signature", [&] { Bytes b = make_td0(tracks, false); b[0] = 'X'; return b; }(), "Error: incorrect format TD0!"},
      {"CRC before version", bad_crc, "Error: bad file CRC TD0!"},
      {"version 9", make_td0(tracks, false, 9), "Error: unknown version of TD0!"},
      {"version 22", make_td0(tracks, false, 22), "Error: unknown version of TD0!"},
      {"version 10", make_td0(tracks, false, 10), nullptr},
      {"packed version 19", make_td0(tracks, true, 19), "Error: incorrect format TD0!"},
      {"packed version 20", make_td0(tracks, true, 20), nullptr},
      {"DOS allocation", dos, "Error: files TD0 in 'DOS Allocated sectors were copied' format not supported!"},
      {"comment CRC", bad_comment, "Error: incorrect format TD0!"},
      {"comment", make_td0(tracks, false, 21, "a comment"), nullptr},
      {"third head", head2, "Error: incorrect format TD0!"},
  };
  for (const Case& c : cases) {
    Converted r = read(c.file);
    if (c.message) {
      EXPECT_FALSE(r.loaded) << c.what;
      EXPECT_EQ(first_line(r.log), std::string("DiskImage Error: ") + c.message + "\n") << c.what;
    } else {
      EXPECT_TRUE(r.loaded) << c.what << ": " << first_line(r.log);
      EXPECT_EQ(Bytes(image_sector(r, 0, 0, 9), image_sector(r, 0, 0, 9) + 256), pattern_sector(0, 0, 9)) << c.what;
    }
  }
}

TEST(ZxTd0, SectorEncodings) {
  struct Case {
    const char* what;
    uint8_t n;
    Bytes block;
    Bytes want;  // the first 256 bytes written; empty: filler
    bool valid;
  };
  // Encoding 2 is a row of blocks. Here a literal block (type 0) of 3 bytes fills the start of the
  // sector and the rest is expected as zeros.
  Bytes lit3{2, 0, 3, 7, 8, 9};
  Bytes lit3_want(256, 0);
  lit3_want[0] = 7, lit3_want[1] = 8, lit3_want[2] = 9;
  // A repeat block (type 1) writes AB CD twice, then a literal block adds 1 and 2, so six bytes
  // are written before the zeros.
  Bytes mixed{2, 1, 2, 0xAB, 0xCD, 0, 2, 1, 2};
  Bytes mixed_want(256, 0);
  Bytes head{0xAB, 0xCD, 0xAB, 0xCD, 1, 2};
  std::copy(head.begin(), head.end(), mixed_want.begin());
  Bytes raw_long{0};
  append(raw_long, Bytes(300, 0x42));  // more than the sector holds: cut
  // Encoding 1 takes a 16-bit count, low byte first, and a two-byte pattern: 00 01 is 256 times E5
  // E5, which is 512 bytes. Size code 25 is not an error: the image loads and the slot keeps its
  // filler. The cut blocks promise more bytes than follow.
  std::vector<Case> cases = {
      {"pattern fills 512 bytes", 2, {1, 0, 1, 0xE5, 0xE5}, Bytes(256, 0xE5), true},
      {"one literal block then zeros", 2, lit3, lit3_want, true},
      {"repeat block then literal block", 1, mixed, mixed_want, true},
      {"raw data longer than the sector", 1, raw_long, Bytes(256, 0x42), true},
      {"no data at all", 1, {}, Bytes(256, 0), true},
      {"size code 25", 25, {0}, {}, true},
      {"encoding 3", 1, {3, 1, 2}, {}, false},
      {"block type 2", 1, {2, 2, 1, 0}, {}, false},
      {"cut literal block", 1, {2, 0, 9, 1}, {}, false},
      {"cut pattern", 1, {1, 0, 1}, {}, false},
  };
  for (const Case& c : cases) {
    Converted r = read(make_td0({one_sector_track(c.n, c.block)}, false));
    if (!c.valid) {
      EXPECT_EQ(first_line(r.log), "DiskImage Error: Error: incorrect format TD0!\n") << c.what;
      continue;
    }
    ASSERT_TRUE(r.loaded) << c.what;
    const uint8_t* s = image_sector(r, 0, 0, 1);
    if (c.want.empty())
      EXPECT_TRUE(is_filler(s)) << c.what;
    else
      EXPECT_EQ(Bytes(s, s + 256), c.want) << c.what;
  }
}

TEST(ZxTd0, TracksSetTheGeometryAndLaterSlotsWin) {
  Converted r = read(make_td0({td0_trdos_track(5, 0)}, false));
  ASSERT_TRUE(r.loaded);
  EXPECT_EQ(r.cyls, 6);
  EXPECT_EQ(r.sides, 1);
  for (int c = 0; c < 5; c++)
    for (int s = 1; s <= 16; s++) ASSERT_TRUE(is_filler(image_sector(r, c, 0, s)));
  // Only cylinder 5 is in the file, so the image grows to 6 cylinders and the 5 * 16 sectors
  // before it are each warned about: 80 lines.
  EXPECT_EQ(count(r.log, "DANGER!"), 80u);

  Td0Track again = td0_trdos_track(0, 1);
  // 128 times the pair 11 22 fills 256 bytes, so 0x22 at byte 1 shows that the second copy of the
  // track replaced the first.
  again.sectors[0].block = Bytes{1, 128, 0, 0x11, 0x22};
  r = read(make_td0({td0_trdos_track(0, 1), again}, false));
  EXPECT_EQ(r.sides, 2);
  EXPECT_EQ(image_sector(r, 0, 1, 1)[1], 0x22);

  // The sector header's flags (deleted data, CRC error) change nothing.
  Td0Track flagged = td0_trdos_track(0, 0);
  for (auto& sec : flagged.sectors) sec.flags = 0xFF;
  r = read(make_td0({flagged}, false));
  EXPECT_EQ(r.log.find("Warning"), std::string::npos) << r.log.substr(0, 200);
  EXPECT_EQ(Bytes(image_sector(r, 0, 0, 3), image_sector(r, 0, 0, 3) + 256), pattern_sector(0, 0, 3));

  // An image whose last track is cut ends before it.
  Bytes cut = make_td0({td0_trdos_track(0, 0), td0_trdos_track(1, 0)}, false);
  cut.resize(cut.size() - 100);
  r = read(cut);
  EXPECT_TRUE(r.loaded);
  EXPECT_EQ(r.cyls, 1);
}

TEST(ZxTd0, TooManyBytesForOneTrackIsImpossible) {
  Td0Track big{0, 0, {}};
  // Size code 3 means 1024 bytes, and the pattern count 00 02 is 512 pairs, so each sector is
  // filled. Seven of them ask for 7168 bytes in one track, where sixteen 256-byte sectors take
  // 4096.
  for (int r = 1; r <= 7; r++) big.sectors.push_back({0, 0, static_cast<uint8_t>(r), 3, {1, 0, 2, 0, 0}});
  Converted r = read(make_td0({td0_trdos_track(0, 0), big}, false));
  EXPECT_FALSE(r.loaded);
  EXPECT_EQ(first_line(r.log), "DiskImage Error: Error: impossible format in opening source file!\n");
}

// Noise and repeats, so literals and matches both occur; noise_every 1 is
// all noise (every byte a literal symbol).
Bytes sample(size_t n, uint32_t seed, size_t noise_every = 3) {
  Bytes b(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245 + 12345;
    // Runs of 700 bytes: with noise_every 3, bytes 0 to 699 are noise, 700 to 2099 a 37-byte ramp
    // raised by one per run, then noise again. x advances on ramp bytes too.
    b[i] = (i / 700) % noise_every == 0 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>((i % 37) + (i / 700));
  }
  return b;
}

TEST(ZxLzhuf, DecodesWhatTheEncoderMade) {
  // 40000 literals pass the frequency limit, so the tree is rebuilt.
  for (size_t n : {size_t{1}, size_t{100}, size_t{5000}, size_t{40000}}) {
    Bytes in = sample(n, static_cast<uint32_t>(n), n == 40000 ? 1 : 3);
    Bytes packed = LzhufEncoder().encode(in);
    Bytes out(n + 4096);
    int64_t got = lzh_unpack(packed.data(), packed.size(), out.data(), out.size());
    // At least n, not exactly n: the decoder is told no length, so bits left over in the last
    // packed byte may decode as more symbols. The 4096 spare bytes leave room for them.
    ASSERT_GE(got, static_cast<int64_t>(n)) << n;
    EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin())) << n;
  }
  // Spaces match the window's initial contents at once.
  Bytes spaces(200, ' ');
  Bytes packed = LzhufEncoder().encode(spaces);
  EXPECT_LT(packed.size(), 20u);
  Bytes out(400);
  ASSERT_GE(lzh_unpack(packed.data(), packed.size(), out.data(), out.size()), 200);
  EXPECT_TRUE(std::equal(spaces.begin(), spaces.end(), out.begin()));
}

// Arbitrary bytes are a stream too: the decoder's whole copies and its
// search of the tree must give what the plain decoder gives, matches whose
// source lies just after or just before their destination included (the
// first stream is one such).
TEST(ZxLzhuf, ArbitraryStreamsDecodeAsThePlainDecoderDoes) {
  std::vector<Bytes> streams = {{0xE4, 0xD0, 0xFF, 0xD1}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x00}};
  uint32_t seed = 7;
  for (int n = 0; n < 300; n++) {
    Bytes b(static_cast<size_t>(1 + n % 97));
    for (uint8_t& x : b) x = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    streams.push_back(b);
  }
  for (size_t k = 0; k < streams.size(); k++) {
    const Bytes& in = streams[k];
    Bytes want = LzhufDecoder().decode(in);
    // The 64 spare bytes let a decoder that writes too much return a wrong length, not the -1 of a
    // full buffer.
    Bytes out(want.size() + 64);
    int64_t got = lzh_unpack(in.data(), in.size(), out.data(), out.size());
    ASSERT_EQ(got, static_cast<int64_t>(want.size())) << k;
    out.resize(static_cast<size_t>(got));
    ASSERT_EQ(out, want) << k;
  }
}

TEST(ZxLzhuf, StopsAtTheOutputCapacity) {
  Bytes in = sample(3000, 7);
  Bytes packed = LzhufEncoder().encode(in);
  Bytes out(3000);
  // One byte short of the 3000 needed gives -1, not a count of what fitted.
  EXPECT_EQ(lzh_unpack(packed.data(), packed.size(), out.data(), 2999), -1);
  EXPECT_EQ(lzh_unpack(packed.data(), 0, out.data(), out.size()), 0) << "no input, no symbols";
}

}  // namespace
