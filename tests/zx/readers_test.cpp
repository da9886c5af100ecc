// The ZX disk image readers: round trips from TR-DOS images through each
// source format, the format rules of each reader, and truncated files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/sim_fixture.h"
#include "zx/readers.h"
#include "zx/x2trd.h"
#include "zx_convert.h"

namespace {

using namespace zxfix;

using Reader = void (*)(DiskImage*, const std::vector<uint8_t>&);

Converted run(Reader reader, const Bytes& file) {
  return convert([&](DiskImage* d) { reader(d, file); });
}
Converted run_td0(const Bytes& file) {
  return convert([&](DiskImage* d) { td0_read(d, file); });
}

// Both the builders in formats() and the expected image use this geometry, so the two change
// together. TruncatedFilesAreSafe runs one conversion per cut, so a larger disk also multiplies
// its running time.
constexpr int kCyls = 5, kSides = 2;

// One row of the round trip table: make builds a source file, read converts it, and type is the
// image type the reader must record. The name also becomes part of the gtest name.
struct Format {
  const char* name;
  std::function<Bytes()> make;
  std::function<Converted(const Bytes&)> read;
  int32_t type;
  // gtest finds this by argument lookup and prints the row's name; otherwise it would dump the
  // object's raw bytes.
  friend void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }
};

std::vector<Format> formats() {
  // The rows below capture this helper by value because they are called after formats() has
  // returned, when a reference to it would dangle.
  auto td0_tracks = [] {
    std::vector<Td0Track> t;
    for (int c = 0; c < kCyls; c++)
      for (int h = 0; h < kSides; h++) t.push_back(td0_trdos_track(c, h));
    return t;
  };
  return {
      {"FDI", [] { return make_fdi(kCyls, kSides, trdos_fdi_track); },
       [](const Bytes& b) { return run(fdi_read, b); }, kImgFdi},
      {"FDD",
       [] {
         // The second field stays 0 on both sides, so only the pattern data, made from s, tells
         // the sides apart. Size code 1 means 128 << 1 = 256 bytes.
         return make_fdd(kCyls, kSides, [](int c, int s) {
           std::vector<FddSector> t;
           for (int r = 1; r <= 16; r++)
             t.push_back({static_cast<uint8_t>(c), 0, static_cast<uint8_t>(r), 1, pattern_sector(c, s, r)});
           return t;
         });
       },
       [](const Bytes& b) { return run(fdd_read, b); }, kImgFdd},
      {"UDI", [] { return make_udi(kCyls, kSides, [](int c, int s) { return UdiTrack{standard_track(c, s)}; }); },
       [](const Bytes& b) { return run(udi_read, b); }, kImgUdi},
      {"UDIRotated",
       [] {
         return make_udi(kCyls, kSides, [](int c, int s) {
           // Each track gets its own shift, from 50 for track 0 side 0 up to 4 * 977 + 131 + 50 =
           // 4089 for the last one, all below the track length of 6400. The reader therefore can't
           // rely on a sector starting at the head of the raw data.
           return UdiTrack{rotate(standard_track(c, s, 6400), static_cast<size_t>(c * 977 + s * 131 + 50))};
         });
       },
       [](const Bytes& b) { return run(udi_read, b); }, kImgUdi},
      {"TD0", [=] { return make_td0(td0_tracks(), false); }, run_td0, kImgTd0},
      {"TD0Packed", [=] { return make_td0(td0_tracks(), true, 21, "made by the tests"); }, run_td0, kImgTd0},
  };
}

class ZxRoundTrip : public testing::TestWithParam<Format> {};

TEST_P(ZxRoundTrip, GivesBackTheTrdImage) {
  const Format& f = GetParam();
  Converted c = f.read(f.make());
  EXPECT_TRUE(c.loaded) << c.log;
  EXPECT_EQ(c.type, f.type);
  EXPECT_EQ(c.cyls, kCyls);
  EXPECT_EQ(c.sides, kSides);
  // Right bytes are not enough: any warning about an undamaged file fails the test too.
  EXPECT_EQ(c.log, "");
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print two images of 5 * 2 * 16 * 256 =
  // 40960 bytes.
  EXPECT_TRUE(c.image == make_trd(kCyls, kSides));
}

// Every cut of a file is refused with a message or read as far as it goes;
// a refused file leaves the disk's geometry as it was.
TEST_P(ZxRoundTrip, TruncatedFilesAreSafe) {
  const Format& f = GetParam();
  Bytes full = f.make();
  // Lengths 0 to 300 are tried one by one to cut inside every header field, then the step grows to
  // 397: 697, 1094 and so on. Since 397 is odd, the later cuts drift through the 256-byte sectors
  // instead of hitting the same offset. The uncut length is not tried.
  for (size_t n = 0; n < full.size(); n += n < 300 ? 1 : 397) {
    Bytes cut(full.begin(), full.begin() + static_cast<long>(n));
    Converted c = f.read(cut);
    // A cut that still loads needs no further check here; reaching this line without a crash is
    // the result.
    if (!c.loaded) {
      EXPECT_NE(c.log.find("DiskImage Error: "), std::string::npos) << n;
      // 82 by 2 is the geometry before any reader runs. A reader that stored the file's own 5 by 2
      // before refusing it would give 10 instead of 164.
      EXPECT_EQ(c.cyls * c.sides, 82 * 2) << n;
    }
  }
}

// gtest accepts only letters, digits and underscores in these suffixes, and they must be unique,
// which limits what Format::name may hold.
INSTANTIATE_TEST_SUITE_P(Formats, ZxRoundTrip, testing::ValuesIn(formats()),
                         [](const testing::TestParamInfo<Format>& i) { return std::string(i.param.name); });

// One damaged header: damage edits a copy of base, and message is the expected text without the
// "DiskImage Error: " prefix and the line end.
struct ErrorCase {
  const char* what;
  Reader reader;
  std::function<void(Bytes&)> damage;
  Bytes base;
  const char* message;
};

// The table-driven UDI checksum against the bit-at-a-time definition: short
// lengths around the eight-byte steps, long ones that are summed in two
// halves, at several alignments, and bytes that set the register's kept
// top bit.
TEST(ZxReaders, UdiChecksumMatchesTheBitwiseDefinition) {
  // Must hold the largest start plus the longest length, 2 + 20000 = 20002 bytes; raise it if
  // either list grows.
  Bytes data(20003);
  uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed, so every run sees the same data. The byte
  // comes from bits 23 to 30 because the low bits of such a generator repeat after short periods.
  for (uint8_t& b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
  const size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 64, 65, 1000, 4095, 4096, 4097, 4103, 9999, 20000};
  for (size_t start = 0; start < 3; start++) {
    for (size_t n : lengths) {
      // Two independent byte-at-a-time registers, both started at all ones, must agree with
      // udi_checksum and with each other. For n = 0 neither moves, so the checksum of no bytes has
      // to be 0xFFFFFFFF.
      uint32_t want = 0xFFFFFFFFu, step = 0xFFFFFFFFu;
      for (size_t i = 0; i < n; i++) {
        want = udi_sum_step(want, data[start + i]);
        step = udi_crc32_step(step, data[start + i]);
      }
      EXPECT_EQ(udi_checksum(data.data() + start, n), want) << start << " " << n;
      EXPECT_EQ(step, want) << start << " " << n;
    }
  }
  // Forty bytes are exactly five steps of eight with no remainder, so these sums rest on the wide
  // steps.
  const Bytes ones(40, 0xFF), zeros(40, 0x00);
  uint32_t a = 0xFFFFFFFFu, z = 0xFFFFFFFFu;
  for (size_t i = 0; i < 40; i++) {
    a = udi_sum_step(a, 0xFF);
    z = udi_sum_step(z, 0x00);
  }
  EXPECT_EQ(udi_checksum(ones.data(), 40), a);
  EXPECT_EQ(udi_checksum(zeros.data(), 40), z);
}

// Each row breaks one thing in a fresh copy of a good file, and no row recomputes a checksum. The
// expected message must come first in the log, so a header fault has to be reported before any
// checksum complaint.
TEST(ZxReaders, HeaderChecksTable) {
  Bytes fdi = make_fdi(2, 1, trdos_fdi_track);
  Bytes fdd = make_fdd(2, 1, [](int, int) { return std::vector<FddSector>{}; });
  Bytes udi = make_udi(2, 1, [](int c, int s) { return UdiTrack{standard_track(c, s)}; });
  Bytes scl = make_scl({trd_file("game", 'B', 2, 1)});
  Bytes hob = make_hobeta(trd_file("code", 'C', 2, 1));
  const char* corrupt = "Error: source file is corrupted!";
  // Limits are probed just outside the range, such as 0 and 257 cylinders. The offset 0x7FFFFFFF
  // is the largest signed 32-bit value, so a bounds check that adds to it in that type would
  // overflow. UDI byte 10 holds the side count less one, hence 2 for three sides.
  std::vector<ErrorCase> cases = {
      {"FDI signature", fdi_read, [](Bytes& b) { b[1] = 'X'; }, fdi, "Error: incorrect format FDI!"},
      {"FDI 0 cylinders", fdi_read, [](Bytes& b) { set16(b, 4, 0); }, fdi, "Error: out of 256 cylinders in opening source file!"},
      {"FDI 257 cylinders", fdi_read, [](Bytes& b) { set16(b, 4, 257); }, fdi, "Error: out of 256 cylinders in opening source file!"},
      {"FDI 3 heads", fdi_read, [](Bytes& b) { set16(b, 6, 3); }, fdi, "Error: out of 2 surfaces in opening source file!"},
      {"FDI track beyond the file", fdi_read, [](Bytes& b) { set32(b, 14, 0x7FFFFFFF); }, fdi, corrupt},
      {"FDI 13 bytes", fdi_read, [](Bytes& b) { b.resize(13); }, fdi, corrupt},
      {"FDD 0 sides", fdd_read, [](Bytes& b) { b[31] = 0; }, fdd, "Error: out of 2 surfaces in opening source file!"},
      {"FDD 3 sides", fdd_read, [](Bytes& b) { b[31] = 3; }, fdd, "Error: out of 2 surfaces in opening source file!"},
      {"FDD short", fdd_read, [](Bytes& b) { b.resize(4131); }, fdd, corrupt},
      {"FDD record beyond the file", fdd_read, [](Bytes& b) { set32(b, 36, 99999); }, fdd, corrupt},
      {"UDI signature", udi_read, [](Bytes& b) { b[3] = '?'; }, udi, "Error: incorrect format UDI!"},
      {"UDI version", udi_read, [](Bytes& b) { b[8] = 1; }, udi, "Error: unknown version of UDI!"},
      {"UDI byte 11", udi_read, [](Bytes& b) { b[11] = 1; }, udi, "Error: unknown version of UDI!"},
      {"UDI extended header", udi_read, [](Bytes& b) { b[12] = 4; }, udi, "Error: unknown version of UDI!"},
      {"UDI header length", udi_read, [](Bytes& b) { set32(b, 4, static_cast<uint32_t>(b.size())); }, udi, corrupt},
      {"UDI three sides", udi_read, [](Bytes& b) { b[10] = 2; }, udi, corrupt},
      {"UDI 255 sides", udi_read, [](Bytes& b) { b[10] = 255; }, udi, corrupt},
      {"UDI more tracks than the file", udi_read, [](Bytes& b) { b[9] = 9; }, udi, corrupt},
      {"SCL signature", scl_read, [](Bytes& b) { b[0] = 's'; }, scl, "Error: incorrect format SCL!"},
      {"SCL more files than data", scl_read, [](Bytes& b) { b[8] = 2; }, scl, corrupt},
      {"HOBETA more sectors than data", hobeta_read, [](Bytes& b) { b[14] = 3; }, hob, corrupt},
      {"HOBETA 16 bytes", hobeta_read, [](Bytes& b) { b.resize(16); }, hob, corrupt},
  };
  for (const ErrorCase& c : cases) {
    Bytes b = c.base;
    c.damage(b);
    Converted r = run(c.reader, b);
    EXPECT_FALSE(r.loaded) << c.what;
    // Only the first log line is compared. If the log has no line end, find gives npos, npos + 1
    // wraps to 0 and the empty string fails the comparison.
    EXPECT_EQ(r.log.substr(0, r.log.find('\n') + 1), std::string("DiskImage Error: ") + c.message + "\n") << c.what;
    // A refused file still yields a whole image: 82 * 2 * 16 * 256 = 671744 bytes.
    EXPECT_EQ(r.image.size(), 671744u) << c.what << ": the default geometry of filler";
  }
}

TEST(ZxReaders, ChecksumWarningsStillLoad) {
  struct Case {
    const char* what;
    Reader reader;
    Bytes file;
    const char* message;
  };
  Bytes udi = make_udi(1, 1, [](int c, int s) { return UdiTrack{standard_track(c, s)}; });
  // The last byte of a UDI or SCL file belongs to its stored checksum, so the contents stay intact
  // and only the sum disagrees. HOBETA keeps its sum in the header, hence byte 15 further down.
  udi.back() ^= 1;
  Bytes scl = make_scl({trd_file("game", 'B', 2, 1)});
  scl.back() ^= 1;
  Bytes hob = make_hobeta(trd_file("code", 'C', 2, 1));
  hob[15] ^= 1;
  for (const Case& c : std::vector<Case>{{"UDI", udi_read, udi, "Error: bad file CRC UDI!"},
                                         {"SCL", scl_read, scl, "Error: bad file CRC SCL!"},
                                         {"HOBETA", hobeta_read, hob, "Error: bad file CRC HOBETA!"}}) {
    Converted r = run(c.reader, c.file);
    EXPECT_TRUE(r.loaded) << c.what;
    EXPECT_NE(r.log.find(std::string("DiskImage Error: ") + c.message + "\n"), std::string::npos) << c.what;
  }
}

TEST(ZxReaders, FdiSectorFlagsAndDataPastTheEnd) {
  Bytes fdi = make_fdi(1, 1, [](int c, int h) {
    // Index i is sector i + 1, so the three flag changes hit sectors 2, 3 and 4.
    FdiTrack t = trdos_fdi_track(c, h);
    t[1].flags = 0x00;  // no CRC-good bit: written with a bad CRC
    t[2].flags = 0x40;  // no data field
    t[3].flags = 0x82;  // deleted data
    // Drops the normal sector 16 to make room for the short one. That must be the last data in the
    // file, or the reader would find the next sector's bytes instead of the end.
    t.resize(15);
    t.push_back({0, 0, 16, 1, 0x02, Bytes(100, 0x99)});  // its data runs past the end
    return t;
  });
  Converted r = run(fdi_read, fdi);
  ASSERT_TRUE(r.loaded) << r.log;
  // A bad CRC costs only a warning; the data still reaches the image.
  EXPECT_EQ(Bytes(image_sector(r, 0, 0, 2), image_sector(r, 0, 0, 2) + 256), pattern_sector(0, 0, 2));
  EXPECT_NE(r.log.find("Warning: sector 2 on track 0, side 0 with BAD CRC!\n"), std::string::npos);
  EXPECT_TRUE(is_filler(image_sector(r, 0, 0, 3)));
  EXPECT_NE(r.log.find("DANGER! Sector 3 on track 0, side 0 not found!\n"), std::string::npos);
  EXPECT_EQ(Bytes(image_sector(r, 0, 0, 4), image_sector(r, 0, 0, 4) + 256), pattern_sector(0, 0, 4));
  const uint8_t* last = image_sector(r, 0, 0, 16);
  EXPECT_EQ(last[99], 0x99);
  // The 256 - 100 = 156 bytes beyond the file come out as zeros, unlike a sector that is not
  // found, which keeps the filler.
  EXPECT_EQ(Bytes(last + 100, last + 256), Bytes(156, 0));
  // The single warning is the one for sector 2, so deleted data and the short sector pass without
  // one.
  EXPECT_EQ(count(r.log, "Warning"), 1u) << r.log;
}

TEST(ZxReaders, FddCylinderByteZeroMeans256) {
  // A byte can't hold 256, so the header carries 0. Only cylinder 255 gets a sector, which shows
  // that the reader goes all the way to the last one.
  Bytes fdd = make_fdd(0, 1, [](int c, int) {
    if (c != 255) return std::vector<FddSector>{};
    return std::vector<FddSector>{{255, 0, 1, 1, Bytes(256, 0x5A)}};
  });
  Converted r = run(fdd_read, fdd);
  ASSERT_TRUE(r.loaded) << r.log.substr(0, 200);
  EXPECT_EQ(r.cyls, 256);
  EXPECT_EQ(r.sides, 1);
  EXPECT_EQ(r.image.size(), 256u * 4096);
  EXPECT_EQ(image_sector(r, 255, 0, 1)[0], 0x5A);
  EXPECT_TRUE(is_filler(image_sector(r, 254, 0, 1)));
}

TEST(ZxReaders, UdiOtherTrackTypesAreFiller) {
  Bytes udi = make_udi(2, 1, [](int c, int s) {
    UdiTrack t{standard_track(c, s)};
    if (c == 1) {
      t.other = true;
      t.other_type_bytes = 300;
    }
    return t;
  });
  Converted r = run(udi_read, udi);
  ASSERT_TRUE(r.loaded);
  EXPECT_EQ(Bytes(image_sector(r, 0, 0, 7), image_sector(r, 0, 0, 7) + 256), pattern_sector(0, 0, 7));
  for (int s = 1; s <= 16; s++) EXPECT_TRUE(is_filler(image_sector(r, 1, 0, s))) << s;
  // Sixteen in total means one for each sector of track 1 and none for track 0.
  EXPECT_EQ(count(r.log, "DANGER!"), 16u);
}

// ---- SCL ------------------------------------------------------------------

struct Catalogue {
  std::vector<Bytes> entries;  // 128
  // Unlike the copied entries, this is the bare pointer from image_sector. Take the catalogue
  // again once the Converted has been replaced, as CatalogueAndDiskLimits does.
  const uint8_t* info;
};

Catalogue catalogue(const Converted& c) {
  Catalogue cat;
  for (int k = 0; k < 128; k++) {
    // Eight sectors hold 16 entries of 16 bytes each: entry 17 is in sector 2 at offset 16, and
    // entry 127 ends sector 8.
    const uint8_t* e = image_sector(c, 0, 0, k / 16 + 1) + (k % 16) * 16;
    cat.entries.emplace_back(e, e + 16);
  }
  cat.info = image_sector(c, 0, 0, 9);
  return cat;
}

// Finds sector k of a file from the start track in entry byte 15 and the zero-based start sector
// in byte 14. Tracks alternate sides, so track 3 sector 5 is position 53: cylinder 1, side 1,
// sector 6. With k = 11 the position is 64, which moves on to cylinder 2, side 0, sector 1.
const uint8_t* file_sector(const Converted& c, const Bytes& entry, int k) {
  int pos = entry[15] * 16 + entry[14] + k;
  int track = pos / 16;
  return image_sector(c, track / 2, track % 2, pos % 16 + 1);
}

std::string entry_name(const Bytes& e) { return std::string(e.begin(), e.begin() + 9); }
// Low byte first; the shift binds tighter than the OR. Bytes 0xCB and 0x09 give 2507.
int free_sectors(const Catalogue& cat) { return cat.info[0xE5] | cat.info[0xE6] << 8; }

struct SclCase {
  const char* what;
  int files;        // one sector each, unless big_sectors
  int deleted;      // of them, marked deleted
  int big_sectors;  // when set: files of 255 sectors (and the rest) in all
  bool own_boot;
  int want_cyls;
  bool want_boot;
  int want_first_track, want_first_sector;  // of the first archived file
  friend void PrintTo(const SclCase& c, std::ostream* os) { *os << c.what; }
};

std::vector<TrdFile> scl_files(const SclCase& c) {
  std::vector<TrdFile> files;
  // Splits the total into files of at most 255 sectors: 2543 becomes nine of 255 and one of 248.
  for (int left = c.big_sectors, i = 0; left > 0; left -= 255, i++)
    files.push_back(trd_file("big" + std::to_string(i), 'C', left < 255 ? left : 255, static_cast<uint8_t>(i)));
  // With big_sectors set, the files, deleted and own_boot columns have no effect.
  if (c.big_sectors) return files;
  for (int i = 0; i < c.files; i++) {
    files.push_back(trd_file("f" + std::to_string(i), 'B', 1, static_cast<uint8_t>(i)));
    if (i < c.deleted) files.back().name[0] = 0x01;
  }
  // The comma keeps both assignments under the if. The last file is renamed, so the row needs at
  // least one file, and the boot program must be recognised away from the first entry and with a
  // lower-case type.
  if (c.own_boot) files.back().name = "boot    ", files.back().type = 'b';
  return files;
}

class ZxScl : public testing::TestWithParam<SclCase> {};

TEST_P(ZxScl, GeometryBootProgramAndPlacement) {
  const SclCase& c = GetParam();
  std::vector<TrdFile> files = scl_files(c);
  Converted r = run(scl_read, make_scl(files));
  ASSERT_TRUE(r.loaded) << r.log.substr(0, 300);
  EXPECT_EQ(r.type, kImgScl);
  EXPECT_EQ(r.cyls, c.want_cyls);
  EXPECT_EQ(r.sides, 2);
  Catalogue cat = catalogue(r);
  // Catalogue index, which runs one ahead of the file index i when a boot program was added in
  // front.
  size_t k = 0;
  int written = 0;
  if (c.want_boot) {
    EXPECT_EQ(cat.entries[0], Bytes(TrdosBootEntry, TrdosBootEntry + 16));
    for (size_t s = 0; s < kTrdosBootSectors; s++)
      ASSERT_EQ(Bytes(file_sector(r, cat.entries[0], static_cast<int>(s)), file_sector(r, cat.entries[0], static_cast<int>(s)) + 256),
                Bytes(TrdosBootProgram + 256 * s, TrdosBootProgram + 256 * (s + 1)));
    k = 1;
    written = kTrdosBootSectors;
  } else if (!files.empty()) {
    EXPECT_NE(entry_name(cat.entries[0]), "boot    B");
  }
  for (size_t i = 0; i < files.size(); i++, k++) {
    const Bytes& e = cat.entries[k];
    // Only the first 13 bytes come from the archive as they are; the start sector and track in
    // bytes 14 and 15 are chosen during conversion.
    ASSERT_EQ(Bytes(e.begin(), e.begin() + 13), entry_head(files[i])) << i;
    if (i == 0) {
      EXPECT_EQ(e[15], c.want_first_track);
      EXPECT_EQ(e[14], c.want_first_sector);
    }
    int n = static_cast<int>(files[i].data.size() / 256);
    for (int s = 0; s < n; s++)
      ASSERT_EQ(Bytes(file_sector(r, e, s), file_sector(r, e, s) + 256),
                Bytes(files[i].data.begin() + 256 * s, files[i].data.begin() + 256 * (s + 1))) << i << " " << s;
    written += n;
  }
  EXPECT_EQ(cat.info[0xE4], k);
  EXPECT_EQ(cat.info[0xF4], c.deleted);
  // The catalogue track is never free. At 80 cylinders that leaves 159 * 16 = 2544 sectors, at 81
  // cylinders 161 * 16 = 2576, less what was written.
  EXPECT_EQ(free_sectors(cat), ((c.want_cyls * 2 - 1) * 16 - written) & 0xFFFF);
  // The first free position follows the last file, counted from the disk's start. An empty archive
  // with the 37-sector boot program gives 53, that is track 3, sector 5.
  EXPECT_EQ(cat.info[0xE2] * 16 + cat.info[0xE1], 16 + written);
  // Stays the same in the row with 81 cylinders.
  EXPECT_EQ(cat.info[0xE3], 0x16);
  EXPECT_EQ(r.log.find("DANGER"), std::string::npos);
}

// The boot program takes 37 sectors and one entry. 2507 + 37 = 2544 just fills 80 cylinders, 2508
// leaves it out, and 2545 needs cylinder 81. It is added to 126 entries but not to 127. The row
// with 120 files, 7 of them deleted, also goes without, so the number of deleted files matters as
// well.
INSTANTIATE_TEST_SUITE_P(
    Table, ZxScl,
    testing::Values(SclCase{"Empty", 0, 0, 0, false, 80, true, 0, 0},
                    SclCase{"OneFile", 1, 0, 0, false, 80, true, 3, 5},
                    SclCase{"OwnBootInLowerCase", 3, 0, 0, true, 80, false, 1, 0},
                    SclCase{"Entries126", 126, 0, 0, false, 80, true, 3, 5},
                    SclCase{"Entries127", 127, 0, 0, false, 80, false, 1, 0},
                    SclCase{"Entries120Deleted7", 120, 7, 0, false, 80, false, 1, 0},
                    SclCase{"Sectors2543", 0, 0, 2543, false, 80, false, 1, 0},
                    SclCase{"Sectors2507FitsTheBoot", 0, 0, 2507, false, 80, true, 3, 5},
                    SclCase{"Sectors2508LeavesNoRoomForIt", 0, 0, 2508, false, 80, false, 1, 0},
                    SclCase{"Sectors2545", 0, 0, 2545, false, 81, false, 1, 0}),
    [](const testing::TestParamInfo<SclCase>& i) { return std::string(i.param.what); });

TEST(ZxSclEdges, EmptyArchiveHoldsOnlyTheBootProgram) {
  Converted r = run(scl_read, make_scl({}));
  Catalogue cat = catalogue(r);
  EXPECT_EQ(cat.info[0xE4], 1);
  EXPECT_EQ(cat.info[0xE1], 5);
  EXPECT_EQ(cat.info[0xE2], 3);
  EXPECT_EQ(free_sectors(cat), 2507);
}

TEST(ZxSclEdges, CatalogueAndDiskLimits) {
  // 200 files: the catalogue holds 128 of them, and nothing else is touched.
  std::vector<TrdFile> many;
  for (int i = 0; i < 200; i++) many.push_back(trd_file("m" + std::to_string(i), 'C', 1, static_cast<uint8_t>(i)));
  Converted r = run(scl_read, make_scl(many));
  Catalogue cat = catalogue(r);
  EXPECT_EQ(cat.info[0xE4], 128);
  // Entry 127 is file 127, so the files keep their order and no boot program was put in front.
  EXPECT_EQ(entry_name(cat.entries[127]), entry_name(entry_head(many[127])));
  // A 129th entry would start in sector 9, and the fifteenth one too many would overwrite this
  // byte.
  EXPECT_EQ(cat.info[0xE3], 0x16);
  EXPECT_EQ(free_sectors(cat), 2544 - 128);

  // 255 files of 255 sectors: the disk is cut at 256 cylinders, and files
  // are placed only where a catalogue entry can name their track.
  std::vector<TrdFile> huge;
  for (int i = 0; i < 255; i++) huge.push_back(trd_file("h" + std::to_string(i), 'C', 255, static_cast<uint8_t>(i)));
  r = run(scl_read, make_scl(huge));
  EXPECT_EQ(r.cyls, 256);
  cat = catalogue(r);
  int files = cat.info[0xE4];
  // A start track must fit in one byte, so files can use tracks 1 to 255: 255 * 16 = 4080 sectors,
  // exactly 16 files of 255. A seventeenth would start at track 256.
  EXPECT_EQ(files, 16) << "255 tracks of 16 sectors after the catalogue track";
  for (int i = 0; i < files; i++) {
    EXPECT_EQ(cat.entries[static_cast<size_t>(i)][15], 1 + (i * 255) / 16) << i;
    EXPECT_EQ(file_sector(r, cat.entries[static_cast<size_t>(i)], 0)[5], huge[static_cast<size_t>(i)].data[5]) << i;
  }
  // Free space counts all 511 tracks after the first, including those that no entry can name.
  EXPECT_EQ(free_sectors(cat), 511 * 16 - 255 * 16);
}

// ---- HOBETA and the dispatch ------------------------------------------------

class ZxDispatch : public testsupport::SimBoardTest {
 protected:
  std::string put(const std::string& name, const Bytes& data) {
    std::string path = sd(name);
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // test loads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<long>(data.size()));
    return path;
  }
};

TEST_F(ZxDispatch, HobetaFilesAddUpOnOneDisk) {
  TrdFile a = trd_file("first", 'C', 3, 10), b = trd_file("second", 'B', 2, 20);
  b.name[0] = 0x01;
  std::string pa = put("first.$c", make_hobeta(a)), pb = put("second.!b", make_hobeta(b));
  // Both loads must share one DiskImage within a single convert call; the second file is then
  // appended to the first one's catalogue.
  Converted r = convert([&](DiskImage* d) {
    disk_load_any(d, pa.c_str());
    disk_load_any(d, pb.c_str());
  });
  ASSERT_TRUE(r.loaded);
  EXPECT_EQ(r.type, kImgHobeta);
  Catalogue cat = catalogue(r);
  EXPECT_EQ(cat.info[0xE4], 2);
  EXPECT_EQ(cat.info[0xF4], 1);
  EXPECT_EQ(free_sectors(cat), 2544 - 5);
  EXPECT_EQ(cat.entries[0][15], 1);
  EXPECT_EQ(cat.entries[0][14], 0);
  EXPECT_EQ(cat.entries[0][13], 3);
  // The second file starts right behind the three sectors of the first. Although marked deleted,
  // it keeps its entry and its sectors.
  EXPECT_EQ(cat.entries[1][14], 3);
  EXPECT_EQ(Bytes(file_sector(r, cat.entries[1], 1), file_sector(r, cat.entries[1], 1) + 256),
            Bytes(b.data.begin() + 256, b.data.end()));
}

TEST_F(ZxDispatch, ExtensionsAndMissingFiles) {
  std::string scl = put("Game.ScL", make_scl({trd_file("game", 'B', 1, 1)}));
  Converted r = convert([&](DiskImage* d) { disk_load_any(d, scl.c_str()); });
  EXPECT_EQ(r.type, kImgScl);
  EXPECT_TRUE(r.loaded);
  std::string other = put("picture.scr", Bytes(6912));
  r = convert([&](DiskImage* d) { disk_load_any(d, other.c_str()); });
  // 55 is the length of the expected line with its line end; adjust it if the message changes.
  EXPECT_EQ(r.log.substr(0, 55), "DiskImage Error: Error: Unknown format of source file!\n");
  EXPECT_FALSE(r.loaded);
  std::string missing = sd("gone.fdi");
  r = convert([&](DiskImage* d) { disk_load_any(d, missing.c_str()); });
  EXPECT_EQ(r.log.substr(0, r.log.find('\n') + 1), "DiskImage Error: Error: can't open source file " + missing + "\n");
  // The type follows from the extension even though the file could not be opened.
  EXPECT_EQ(r.type, kImgFdi);
  EXPECT_EQ(r.image.size(), 671744u);
}

TEST(ZxAccepts, NamesThatMountingConverts) {
  struct Case {
    const char* name;
    bool accepted;
  };
  // Letter case is ignored, a name is needed before the dot, and only the last extension counts.
  // TD0, FDD and HOBETA names are turned down here although readers for them exist.
  for (const Case& c : std::vector<Case>{{"game.scl", true}, {"GAME.FDI", true}, {"a.Udi", true}, {"x.SCL", true},
                                         {".scl", false}, {"scl", false}, {"game.trd", false}, {"game.td0", false},
                                         {"game.fdd", false}, {"game.$b", false}, {"game.scl.zip", false}})
    EXPECT_EQ(x2trd_accepts(c.name), c.accepted) << c.name;
}

}  // namespace
