// The disk model: CRC, the gap-fitting track layout, the searches on
// circular tracks, the TR-DOS formatter and the image writer.
#include <gtest/gtest.h>

#include <csignal>

#include "zx/disk.h"
#include "zx_convert.h"

namespace {

using namespace zxfix;

// Makes a disk that the searches accept but that has no tracks yet; put_raw or mfm_track_layout
// adds them. max_cyl and max_side hold the highest index, not a count, so 4 cylinders give max_cyl
// = 3. The searches refuse a disk whose loaded is 0, so it is set here.
std::unique_ptr<DiskImage> loaded_disk(int cyls = 1, int sides = 1) {
  auto d = std::make_unique<DiskImage>();
  d->max_cyl = static_cast<uint8_t>(cyls - 1);
  d->max_side = static_cast<uint8_t>(sides - 1);
  d->loaded = 1;
  return d;
}

// Stores a track byte for byte, without the layout code, so a test can give it any length, broken
// fields or a start in the middle of a sector. Each data byte has a mark byte beside it: 0xFF
// makes it a sync byte, 0 an ordinary one, even when its value is A1.
void put_raw(DiskImage* d, int c, int s, const RawTrack& t) {
  uint8_t* marks;
  uint8_t* data = mfm_track_alloc(d, c, s, static_cast<uint32_t>(t.data.size()), &marks);
  for (size_t i = 0; i < t.data.size(); i++) {
    data[i] = t.data[i];
    marks[i] = t.sync[i] ? 0xFF : 0;
  }
}

TEST(ZxCrc, KnownAnswers) {
  const uint8_t digits[] = "123456789";
  // 0x29B1 is the published check value of the CRC with polynomial 0x1021 and start value 0xFFFF
  // over these nine digits.
  EXPECT_EQ(mfm_crc16(digits, 9), 0x29B1);
  // An ID field of the formatter: A1 A1 A1 FE 00 00 01 01.
  const uint8_t id[] = {0xA1, 0xA1, 0xA1, 0xFE, 0, 0, 1, 1};
  EXPECT_EQ(mfm_crc16(id, sizeof id), crc_ccitt(id, sizeof id));
  // No bytes leave the start value unchanged, which is what lets a CRC be carried on from an empty
  // first part.
  EXPECT_EQ(mfm_crc16(digits, 0), 0xFFFF);
}

// The CRC taken many bytes at a time against the bitwise one, for lengths
// around the steps it takes, at several alignments, and carried on from a
// CRC taken earlier.
TEST(ZxCrc, MatchesTheBitwiseCrcAtEveryLength) {
  // The longest case ends at 2 + 690 = 692, within the 700 bytes. The (i >> 3) term shifts the
  // pattern from one group of eight to the next, so bytes taken from the wrong group show up in
  // the CRC.
  Bytes data(700);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 151 + (i >> 3) * 7 + 0xA1);
  for (size_t start = 0; start < 3; start++)
    for (size_t n : {1, 7, 8, 15, 16, 17, 31, 32, 33, 260, 262, 517, 690}) {
      EXPECT_EQ(mfm_crc16(data.data() + start, n), crc_ccitt(data.data() + start, n)) << start << " " << n;
      // Splitting at a third puts the join at uneven places: 260 is taken as 86 and 174 bytes. For
      // n = 1 the first part is empty and the update does all the work.
      uint16_t part = mfm_crc16(data.data() + start, n / 3);
      EXPECT_EQ(mfm_crc16_update(part, data.data() + start + n / 3, n - n / 3), crc_ccitt(data.data() + start, n));
    }
}

// Byte counts of the parts of a sector that the layout may shrink: the 4E run before it, the
// zeros, the A1 sync run, the 4E run between ID and data, and the 4E run after the data. The
// period is the distance from one sector's start to the next.
struct Gaps {
  int b, z, s, g2, g3;
  uint32_t period;
  friend void PrintTo(const Gaps& g, std::ostream* os) {
    *os << "B" << g.b << " Z" << g.z << " S" << g.s << " G2 " << g.g2 << " G3 " << g.g3;
  }
};

// Reads the gap counts of a laid-out track from its first sector and the
// start of the second.
Gaps measure(const uint8_t* t, uint32_t size) {
  Gaps g{};
  uint32_t p = 0;
  // Counts and steps over bytes equal to v, stopping at the track end. It looks at values only,
  // not at sync marks.
  auto run = [&](uint8_t v) {
    int n = 0;
    while (p < kMfmTrackLen && t[p] == v) p++, n++;
    return n;
  };
  g.b = run(0x4E);
  g.z = run(0x00);
  g.s = run(0xA1);
  p += 7;  // FE, C, H, R, N and the CRC
  g.g2 = run(0x4E);
  run(0x00);
  run(0xA1);
  // Steps over the data mark, the data and its CRC by size, so the data may hold any values, 4E
  // included.
  p += 1 + size + 2;
  // The gap after the data and the next sector's leading gap are both 4E and read as one run, so
  // the leading count is taken off. This needs a second sector after the first.
  g.g3 = run(0x4E) - g.b;
  // p now stands after the second sector's leading gap; going back by that gap gives its start.
  // With 256-byte sectors and full gaps: 10+12+3+7+22+12+3+1+256+2+60 = 388.
  g.period = p - static_cast<uint32_t>(g.b);
  return g;
}

// One row of the table: a count of sectors, their size code n (128 << n bytes) and the gaps
// expected. The period and last_byte must agree: 16 sectors of 388 bytes end at 16 * 388 - 1 =
// 6207.
struct LayoutCase {
  int sectors;
  uint8_t n;
  Gaps want;           // a period of 0: where the layout ends is not checked
  uint32_t last_byte;  // position of the last sector's last gap byte
  friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.sectors << " x " << (128 << c.n); }
};

class ZxLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(ZxLayout, FitsTheGapsToTheTrack) {
  const LayoutCase& c = GetParam();
  auto d = loaded_disk();
  std::vector<SectorDesc> list(static_cast<size_t>(c.sectors));
  Bytes data(mfm_sector_size(c.n), 0xE5);
  for (int i = 0; i < c.sectors; i++) {
    SectorDesc& s = list[static_cast<size_t>(i)];
    s.r = static_cast<uint8_t>(i + 1);
    s.n = c.n;
    // The descriptors only point at the data, here one buffer for all of them, so it has to
    // outlive the layout call.
    s.data = data.data();
    s.avail = data.size();
    // The bytes a sector needs besides its gaps. The 12 equals one A1 and the 7 ID bytes, then one
    // A1, the data mark and 2 CRC bytes.
    s.reserve = 12 + data.size();
  }
  ASSERT_TRUE(mfm_track_layout(d.get(), 0, 0, list));
  ASSERT_EQ(d->track_len[0], kMfmTrackLen);
  Gaps g = measure(d->track_data[0].get(), static_cast<uint32_t>(data.size()));
  EXPECT_EQ(g.b, c.want.b);
  EXPECT_EQ(g.z, c.want.z);
  EXPECT_EQ(g.s, c.want.s);
  EXPECT_EQ(g.g2, c.want.g2);
  EXPECT_EQ(g.g3, c.want.g3);
  if (c.want.period) {
    EXPECT_EQ(g.period, c.want.period);
    EXPECT_EQ(g.period * static_cast<uint32_t>(c.sectors) - 1, c.last_byte);
  }
  // Every sector is found again with good CRCs.
  for (int r = 1; r <= c.sectors; r++) {
    SectorSpot spot;
    // Reading the track back through the search shows that shrinking the gaps and sync runs left
    // fields that can still be recognised.
    ASSERT_TRUE(mfm_find_sector(d.get(), 0, 0, r, &spot, 0)) << r;
    EXPECT_TRUE(spot.id_crc_good && spot.data_crc_good) << r;
  }
}

// The rows go from roomy to tight. Ten sectors of 512 bytes with the full gaps would take 10 * 644
// = 6440 bytes, so the sync run drops to 1 and the last gap to 44, giving 624 each. Six of 1024
// bytes fit only with each gap at 1: 6 * 1041 = 6246.
INSTANTIATE_TEST_SUITE_P(
    Table, ZxLayout,
    testing::Values(LayoutCase{16, 1, {10, 12, 3, 22, 60, 388}, 6207},
                    LayoutCase{10, 2, {10, 12, 1, 22, 44, 624}, 6239},
                    LayoutCase{11, 2, {9, 9, 1, 8, 8, 0}, 0},
                    LayoutCase{9, 2, {10, 12, 3, 22, 60, 0}, 0},
                    LayoutCase{18, 1, {10, 12, 1, 22, 23, 347}, 6245},
                    LayoutCase{6, 3, {1, 1, 1, 1, 1, 0}, 0}),
    [](const testing::TestParamInfo<LayoutCase>& i) {
      return std::to_string(i.param.sectors) + "x" + std::to_string(128 << i.param.n);
    });

TEST(ZxLayoutEnd, ShortBudgetsUseTheSmallestGaps) {
  // Both reserves plus five one-byte gaps per sector add up to exactly base: for 6250, 5972 + 268
  // + 10. The first reserve is far more than its 256 bytes of data need, so the gaps follow from
  // the reserves, not from the bytes written.
  for (uint64_t base : {6248ull, 6250ull}) {
    auto d = loaded_disk();
    std::vector<SectorDesc> list(2);
    list[0].r = 1;
    list[1].r = 2;
    list[0].reserve = base - 10 - 268;
    list[1].reserve = 268;
    for (auto& s : list) s.n = 1;
    ASSERT_TRUE(mfm_track_layout(d.get(), 0, 0, list)) << base;
    Gaps g = measure(d->track_data[0].get(), 256);
    EXPECT_EQ((std::array<int, 5>{g.b, g.z, g.s, g.g2, g.g3}), (std::array<int, 5>{1, 1, 1, 1, 1})) << base;
  }
  auto d = loaded_disk();
  // Gives the disk a track beforehand, so that the check of track_len below can tell that the
  // failed layout freed it.
  put_raw(d.get(), 0, 0, standard_track(0, 0));
  std::vector<SectorDesc> list(1);
  // With its five smallest gaps this sector needs 6251 bytes, one more than the largest budget
  // accepted above.
  list[0].reserve = 6251 - 5;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(mfm_track_layout(d.get(), 0, 0, list));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "DiskImage Error: Error: impossible format in opening source file!\n");
  EXPECT_EQ(d->track_len[0], 0u) << "every track is freed";
}

TEST(ZxLayoutEnd, BadCrcAndMissingDataField) {
  auto d = loaded_disk();
  std::vector<SectorDesc> list(2);
  Bytes data(256, 0x11);
  for (int i = 0; i < 2; i++) {
    list[static_cast<size_t>(i)].r = static_cast<uint8_t>(i + 1);
    list[static_cast<size_t>(i)].n = 1;
    list[static_cast<size_t>(i)].data = data.data();
    list[static_cast<size_t>(i)].avail = 100;  // the rest reads as 0
    list[static_cast<size_t>(i)].reserve = 268;
  }
  // Spoils the CRC of the data field only; the ID field keeps a good one, as the checks below
  // expect.
  list[0].bad_crc = true;
  list[0].mark = 0xF8;
  list[1].has_data = false;
  // Without a data field only the ID part is reserved: one A1 and 7 bytes.
  list[1].reserve = 8;
  ASSERT_TRUE(mfm_track_layout(d.get(), 0, 0, list));
  SectorSpot spot;
  ASSERT_TRUE(mfm_find_sector(d.get(), 0, 0, 1, &spot, 0));
  EXPECT_TRUE(spot.id_crc_good);
  EXPECT_FALSE(spot.data_crc_good);
  EXPECT_EQ(spot.data_mark, 0xF8);
  Bytes got(256);
  mfm_data_read(spot, got.data(), 256);
  EXPECT_EQ(got[99], 0x11);
  EXPECT_EQ(got[100], 0);
  EXPECT_FALSE(mfm_find_sector(d.get(), 0, 0, 2, &spot, 0)) << "no data field";
  // The search fails for want of data but still reports the ID it met, so callers can tell this
  // from a sector that is absent.
  EXPECT_TRUE(spot.id_found);
}

TEST(ZxSearch, FindsFieldsThatCrossTheTrackEnd) {
  RawTrack base = standard_track(3, 0);
  // Start the track inside sector 1's ID bytes, inside its data and inside
  // the CRC of its data.
  for (size_t by : {size_t{27}, size_t{10 + 12 + 3 + 7 + 22 + 12 + 3 + 1 + 100}, size_t{10 + 12 + 3 + 7 + 22 + 12 + 3 + 1 + 257}}) {
    auto d = loaded_disk(4);
    put_raw(d.get(), 3, 0, rotate(base, by));
    for (int r = 1; r <= 16; r++) {
      SectorSpot spot;
      ASSERT_TRUE(mfm_find_sector(d.get(), 3, 0, r, &spot, 0)) << by << " " << r;
      EXPECT_TRUE(spot.id_crc_good) << by << " " << r;
      EXPECT_TRUE(spot.data_crc_good) << by << " " << r;
      Bytes got(256);
      mfm_data_read(spot, got.data(), 256);
      EXPECT_EQ(got, pattern_sector(3, 0, r)) << by << " " << r;
    }
    // A rewritten sector gets its CRC fixed across the end as well.
    SectorSpot spot;
    ASSERT_TRUE(mfm_find_sector(d.get(), 3, 0, 1, &spot, 0));
    Bytes fresh(256, 0x77);
    mfm_data_write(spot, fresh.data(), 256);
    // Writing the data leaves the old CRC in place, so it has to be fixed afterwards; the new
    // search then checks it from the track itself.
    mfm_fix_data_crc(&spot);
    ASSERT_TRUE(mfm_find_sector(d.get(), 3, 0, 1, &spot, 0));
    EXPECT_TRUE(spot.data_crc_good) << by;
  }
}

// Builds a track from pieces: each piece a byte and a count, marked or not.
struct Piece {
  uint8_t v;
  int count;
  // Sets the mark that tells a real sync byte from an A1 that is plain data.
  bool sync;
};
RawTrack track_of(const std::vector<Piece>& pieces) {
  RawTrack t;
  for (const Piece& p : pieces)
    for (int i = 0; i < p.count; i++) {
      t.data.push_back(p.v);
      t.sync.push_back(p.sync);
    }
  // Short tracks are filled with unmarked gap bytes up to 600; longer ones stay as they are.
  while (t.data.size() < 600) {
    t.data.push_back(0x4E);
    t.sync.push_back(false);
  }
  return t;
}

// An ID field (with a correct CRC) followed by bytes given by the caller.
std::vector<Piece> id_field(uint8_t r, uint8_t n = 1) {
  uint8_t f[] = {0xA1, 0xA1, 0xA1, 0xFE, 0, 0, r, n};
  uint16_t crc = crc_ccitt(f, sizeof f);
  return {{0x4E, 10, false}, {0xA1, 3, true}, {0xFE, 1, false}, {0, 1, false}, {0, 1, false},
          {r, 1, false},     {n, 1, false},   {static_cast<uint8_t>(crc >> 8), 1, false},
          {static_cast<uint8_t>(crc), 1, false}, {0x4E, 22, false}};
}

TEST(ZxSearch, SyncRunsDecideWhatIsFound) {
  struct Case {
    const char* what;
    std::vector<Piece> after_id;
    bool found;
  };
  // What follows the sync run decides: FB or F8 opens the data field, while FE means another ID
  // came first and this sector has no data. One marked A1 is enough, but an unmarked A1 after it
  // is not a data mark.
  std::vector<Case> cases = {
      {"unmarked A1 in the data sync run", {{0xA1, 1, true}, {0xA1, 1, false}, {0xFB, 1, false}}, false},
      {"sync run leads to the next ID field", {{0xA1, 3, true}, {0xFE, 1, false}}, false},
      {"deleted data mark", {{0xA1, 1, true}, {0xF8, 1, false}}, true},
      {"no sync after the ID", {{0x4E, 50, false}}, false},
  };
  for (const Case& c : cases) {
    std::vector<Piece> pieces = id_field(1);
    pieces.insert(pieces.end(), c.after_id.begin(), c.after_id.end());
    auto d = loaded_disk();
    put_raw(d.get(), 0, 0, track_of(pieces));
    SectorSpot spot;
    EXPECT_EQ(mfm_find_sector(d.get(), 0, 0, 1, &spot, 0), c.found) << c.what;
    EXPECT_TRUE(spot.id_found && spot.id_crc_good) << c.what;
  }
}

// A sector whose data holds another sector's fields (sync marks and all):
// rewriting that data renumbers the inner sector, and the searches that
// follow see the new number, not what an earlier search of the track met.
TEST(ZxSearch, RewrittenDataThatHoldsFieldsIsSearchedAgain) {
  auto inner = [](uint8_t r) {
    std::vector<Piece> p = id_field(r, 0);
    p.push_back({0x00, 4, false});
    p.push_back({0xA1, 3, true});
    p.push_back({0xFB, 1, false});
    p.push_back({0x33, 128, false});
    p.push_back({0, 2, false});
    p.push_back({0x4E, 40, false});  // 220 bytes: all within the outer sector's data
    return p;
  };
  std::vector<Piece> pieces = id_field(1);
  pieces.push_back({0xA1, 3, true});
  pieces.push_back({0xFB, 1, false});
  std::vector<Piece> data = inner(2);
  pieces.insert(pieces.end(), data.begin(), data.end());
  auto d = loaded_disk();
  RawTrack t = track_of(pieces);
  put_raw(d.get(), 0, 0, t);
  SectorSpot spot;
  // These searches come before the rewrite on purpose: 2 is found and 7 is not, so the opposite
  // answers at the end can come only from the new bytes.
  ASSERT_TRUE(mfm_find_sector(d.get(), 0, 0, 2, &spot, 0));
  ASSERT_FALSE(mfm_find_sector(d.get(), 0, 0, 7, &spot, 0));
  ASSERT_TRUE(mfm_find_sector(d.get(), 0, 0, 1, &spot, 0));
  ASSERT_EQ(spot.data_size, 256u);
  Bytes now(256);
  mfm_data_read(spot, now.data(), 256);
  const size_t r_at = 10 + 3 + 1 + 2;  // the inner ID's R within sector 1's data
  ASSERT_EQ(now[r_at], 2);
  now[r_at] = 7;
  mfm_data_write(spot, now.data(), 256);
  mfm_fix_data_crc(&spot);
  // The inner ID still carries the CRC made for R = 2, so this also shows that a sector is matched
  // by its number even when its ID CRC is bad.
  EXPECT_TRUE(mfm_find_sector(d.get(), 0, 0, 7, &spot, 0));
  EXPECT_FALSE(mfm_find_sector(d.get(), 0, 0, 2, &spot, 0));
}

TEST(ZxSearch, FirstOfTwoEqualSectorNumbersWins) {
  std::vector<Piece> pieces = id_field(5);
  pieces.push_back({0xA1, 3, true});
  pieces.push_back({0xFB, 1, false});
  pieces.push_back({0x11, 256, false});
  pieces.push_back({0, 2, false});
  std::vector<Piece> second = id_field(5);
  pieces.insert(pieces.end(), second.begin(), second.end());
  pieces.push_back({0xA1, 3, true});
  pieces.push_back({0xFB, 1, false});
  pieces.push_back({0x22, 256, false});
  auto d = loaded_disk();
  put_raw(d.get(), 0, 0, track_of(pieces));
  SectorSpot spot;
  // The first copy wins although its CRC bytes, 00 00, are wrong; the search does not go on to
  // look for a better one.
  ASSERT_TRUE(mfm_find_sector(d.get(), 0, 0, 5, &spot, 0));
  EXPECT_EQ(spot.data[0], 0x11);
  EXPECT_FALSE(spot.data_crc_good);
  EXPECT_FALSE(mfm_find_sector(d.get(), 0, 0, 6, &spot, 0));
}

TEST(ZxSearch, TracksWithoutFieldsAndDisksOutOfRange) {
  auto d = loaded_disk();
  // A sync run that goes all the way round has no byte after it to be a mark, so the search has to
  // give up instead of circling.
  put_raw(d.get(), 0, 0, track_of({{0xA1, 600, true}}));
  SectorSpot spot;
  EXPECT_FALSE(mfm_find_id(d.get(), 0, 0, 0, &spot)) << "only sync marks";
  // Here the run does end, but at an unmarked A1, which does not open an ID field either.
  put_raw(d.get(), 0, 0, track_of({{0xA1, 300, true}, {0xA1, 1, false}, {0xA1, 299, true}}));
  EXPECT_FALSE(mfm_find_id(d.get(), 0, 0, 17, &spot));
  put_raw(d.get(), 0, 0, standard_track(0, 0));
  EXPECT_TRUE(mfm_find_sector(d.get(), 0, 0, 16, &spot, 0));
  EXPECT_FALSE(mfm_find_sector(d.get(), 1, 0, 1, &spot, 0)) << "beyond max cylinder";
  EXPECT_FALSE(mfm_find_sector(d.get(), 0, 1, 1, &spot, 0)) << "beyond max side";
  d->loaded = 0;
  EXPECT_FALSE(mfm_find_sector(d.get(), 0, 0, 1, &spot, 0)) << "not loaded";
  // The spot was filled by the successful search for sector 16, so a failed search has to clear
  // it.
  EXPECT_FALSE(spot.id_found);
}

TEST(ZxFormat, EmptyDiskLayoutAndInformationSector) {
  auto d = std::make_unique<DiskImage>();
  trdos_format(d.get(), 80, 2);
  d->loaded = 1;
  EXPECT_EQ(d->max_cyl, 79);
  EXPECT_EQ(d->max_side, 1);
  // Tracks are indexed by cylinder * 256 + side.
  const uint8_t* t = d->track_data[5 * 256 + 1].get();
  Gaps g = measure(t, 256);
  EXPECT_EQ((std::array<int, 5>{g.b, g.z, g.s, g.g2, g.g3}), (std::array<int, 5>{10, 12, 3, 22, 60}));
  // The 16 sectors of 388 bytes end at 6208; the rest of the track is gap.
  for (uint32_t p = 6208; p < kMfmTrackLen; p++) ASSERT_EQ(t[p], 0x4E) << p;
  // ID of sector 1 on cylinder 5, side 1: C = 5, H = 0, R = 1, N = 1.
  EXPECT_EQ(Bytes(t + 24, t + 30), (Bytes{0xA1, 0xFE, 5, 0, 1, 1}));
  Bytes img = write_image(d.get());
  ASSERT_EQ(img.size(), 655360u);
  // The disk information is in sector 9 of the first track, thus after eight sectors of 256 bytes.
  const uint8_t* info = img.data() + 8 * 256;
  EXPECT_EQ(info[0xE1], 0);
  EXPECT_EQ(info[0xE2], 1);
  EXPECT_EQ(info[0xE3], 0x16);
  EXPECT_EQ(info[0xE4], 0);
  // Of the 80 * 2 * 16 = 2560 sectors, the 16 of the first track are not counted as free, leaving
  // 2544, stored low byte first.
  EXPECT_EQ(info[0xE5] | info[0xE6] << 8, 2544);
  EXPECT_EQ(info[0xE7], 0x10);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info + 0xF5), 8), "Ostrel  ");
  size_t nonzero = 0;
  for (size_t i = 0; i < img.size(); i++) nonzero += img[i] != 0;
  // Five come from the fields at E2, E3, E5, E6 and E7, and eight from the label, whose padding
  // blanks count too.
  EXPECT_EQ(nonzero, 13u) << "only the information fields";
}

TEST(ZxWriter, FillerWarningsAndShortSectors) {
  auto d = loaded_disk();
  // Sector 1 of 128 bytes (size code 0), sector 2 with a bad CRC, the rest missing.
  std::vector<SectorDesc> list(2);
  Bytes a = pattern_sector(0, 0, 1, 128), b = pattern_sector(0, 0, 2);
  list[0] = SectorDesc{0, 0, 1, 0, true, 0xFB, a.data(), a.size(), false, 12 + 128};
  list[1] = SectorDesc{0, 0, 2, 1, true, 0xFB, b.data(), b.size(), true, 12 + 256};
  ASSERT_TRUE(mfm_track_layout(d.get(), 0, 0, list));
  testing::internal::CaptureStdout();
  Bytes img = write_image(d.get());
  std::string log = testing::internal::GetCapturedStdout();
  ASSERT_EQ(img.size(), 4096u);
  EXPECT_EQ(Bytes(img.begin(), img.begin() + 128), a);
  // A 128-byte sector is written with its CRC and the gap after it.
  Bytes field{0xA1, 0xA1, 0xA1, 0xFB};
  append(field, a);
  uint16_t crc = crc_ccitt(field.data(), field.size());
  EXPECT_EQ(img[128], crc >> 8);
  EXPECT_EQ(img[129], crc & 0xFF);
  for (int i = 130; i < 190; i++) ASSERT_EQ(img[static_cast<size_t>(i)], 0x4E) << i;
  // The short sector still fills a whole 256-byte place, so sector 2 keeps its offset. Its bad CRC
  // brings a warning, but its data is written.
  EXPECT_EQ(Bytes(img.begin() + 256, img.begin() + 512), b);
  EXPECT_NE(log.find("Warning: sector 1 on track 0, side 0 is non 256 bytes!\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Warning: sector 2 on track 0, side 0 with BAD CRC!\n"), std::string::npos) << log;
  EXPECT_NE(log.find("DANGER! Sector 16 on track 0, side 0 not found!\n"), std::string::npos) << log;
  // Sectors 3 to 16 are missing, one message each.
  EXPECT_EQ(count(log, "DANGER!"), 14u);
  EXPECT_TRUE(is_filler(img.data() + 15 * 256));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(MissingSectorFiller)),
            "ERROR: THIS SECTOR NOT FOUND OR IN NON TR-DOS FORMAT!");
  // The text takes 53 bytes and a zero ends it at index 53, so the stars begin at 54.
  EXPECT_EQ(MissingSectorFiller[54], '*');
  EXPECT_EQ(MissingSectorFiller[255], '*');
}

TEST(ZxWriter, FailedWritesAreReported) {
  auto d = std::make_unique<DiskImage>();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  // Writing to a pipe with no reader raises SIGPIPE, which would end the test program; ignored,
  // the write fails with an error that the writer can report.
  signal(SIGPIPE, SIG_IGN);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(trd_write_all(d.get(), fds[1]));
  testing::internal::GetCapturedStdout();
  close(fds[1]);
}

}  // namespace
