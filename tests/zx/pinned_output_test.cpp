// The TR-DOS images and logs of a set of conversions, held to SHA-256 sums
// taken once from the converter as it stood before its CRCs, checksums and
// track writes were made faster (computed by Debian's sha256sum from the
// images and logs that code wrote). A faster converter must give back every
// byte of every image and every line of every log unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/sim_fixture.h"
#include "zx/readers.h"
#include "zx_convert.h"

namespace {

using namespace zxfix;

// sha256sum of a byte string, through a file of the test's own.
std::string sha256(const std::string& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir + "/" + name;
  testsupport::write_file(path, bytes);
  std::string cmd = "sha256sum '" + path + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  char out[65] = {};
  size_t got = fread(out, 1, 64, p);
  pclose(p);
  return got == 64 ? std::string(out, 64) : "sha256sum failed";
}

std::vector<TrdFile> many_files() {
  std::vector<TrdFile> files;
  for (int i = 0; i < 10; i++) files.push_back(trd_file("prog" + std::to_string(i), 'B', 245, static_cast<uint8_t>(i)));
  return files;
}

std::vector<Td0Track> td0_disk(int cyls, int sides) {
  std::vector<Td0Track> t;
  for (int c = 0; c < cyls; c++)
    for (int h = 0; h < sides; h++) t.push_back(td0_trdos_track(c, h));
  return t;
}

// Sectors of every kind the FDI reader lays out: odd sizes, bad CRCs,
// deleted data, no data field, a repeated sector number, a gap-squeezed
// track and data that runs past the file's end.
Bytes odd_fdi() {
  return make_fdi(4, 2, [](int c, int h) {
    FdiTrack t;
    if (c == 0) {
      t = trdos_fdi_track(c, h);
      t[1].flags = 0x00;
      t[2].flags = 0x40;
      t[3].flags = 0x82;
      t[5].r = 5;  // sector 5 twice, sector 6 missing
    } else if (c == 1) {
      for (int r = 1; r <= 11; r++)  // eleven of 512 bytes, interleaved
        t.push_back({static_cast<uint8_t>(c), static_cast<uint8_t>(h), static_cast<uint8_t>((r * 3) % 11 + 1), 2,
                     0x04, pattern_sector(c, h, r, 512)});
    } else if (c == 2) {
      for (int r = 1; r <= 16; r++)
        t.push_back({static_cast<uint8_t>(c), 0, static_cast<uint8_t>(r), static_cast<uint8_t>(r % 2 ? 0 : 1),
                     0x03, pattern_sector(c, h, r, r % 2 ? 128 : 256)});
    } else {
      t = trdos_fdi_track(c, h);
      t.back().data.resize(100, 0x99);
    }
    return t;
  });
}

// Raw tracks: turned so that fields cross the end, one with a damaged data
// byte, one of nothing but sync marks, and one of another track type.
Bytes odd_udi() {
  return make_udi(6, 2, [](int c, int s) {
    UdiTrack t{standard_track(c, s, 6400)};
    if (c == 1) t.raw = rotate(t.raw, static_cast<size_t>(977 + s * 131));
    if (c == 2) t.raw.data[700] ^= 0x10;
    if (c == 3 && s == 1) {
      t.raw.data.assign(300, 0xA1);
      t.raw.sync.assign(300, true);
    }
    if (c == 4) t.raw = rotate(standard_track(c, s, 6250), 6100);
    if (c == 5 && s == 0) {
      t.other = true;
      t.other_type_bytes = 77;
    }
    return t;
  });
}

// The three sector encodings and a sector too large to lay out data for.
Bytes odd_td0() {
  std::vector<Td0Track> tracks = td0_disk(3, 1);
  Td0Track& t = tracks[1];
  t.sectors[0].block = {1, 0x80, 0x00, 0xE5, 0xE6};                      // a repeated pattern
  t.sectors[1].block = {2, 0, 3, 'a', 'b', 'c', 1, 10, 0x12, 0x34};      // literal and pattern blocks
  t.sectors[2].n = 26;                                                  // no data field
  t.sectors[2].block = {0};
  tracks.push_back(td0_trdos_track(5, 1));  // a lone track further out
  return make_td0(tracks, false, 10);
}

struct Pinned {
  const char* name;
  std::function<Converted()> run;
  const char* image_sha;
  const char* log_sha;
};

Converted read_with(void (*reader)(DiskImage*, const std::vector<uint8_t>&), const Bytes& file) {
  return convert([&](DiskImage* d) { reader(d, file); });
}
Converted read_td0(const Bytes& file) {
  return convert([&](DiskImage* d) { td0_read(d, file); });
}

std::vector<Pinned> pinned() {
  return {
      {"scl_full_disk", [] { return read_with(scl_read, make_scl(many_files())); }, "c97a35ca73852c0c3b2b61c33f225b0ae3f981869130841e3c4550a7e4356943",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"scl_boot_added",
       [] {
         return read_with(scl_read, make_scl({trd_file("one", 'B', 3, 1), trd_file("two", 'C', 40, 2)}));
       },
       "beda1eb924c71b79967659f5cb8e8ee85875b13c94ff49489a402cb795ccae11",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"hobeta", [] { return read_with(hobeta_read, make_hobeta(trd_file("code", 'C', 20, 9))); }, "f9ae847b8c80d23fe917167e749ce1bbd7ea35a2d4cc1449dde4fc641e6016aa",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"fdi_80x2", [] { return read_with(fdi_read, make_fdi(80, 2, trdos_fdi_track)); }, "844a8997428054544f88da152d8d25d9dbd8de97a1b746f0560336af1446ad47",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"fdi_odd", [] { return read_with(fdi_read, odd_fdi()); }, "49043aa04708f80f876f51186f2838282b8f5f929045d898e6bf2f594ee0936e",
       "d9095f2a9f40a78f1cb058e9a4d8ff0d8ae95098a7c8dadc43d21fa4e1aadc6d"},
      {"fdd_80x2",
       [] {
         return read_with(fdd_read, make_fdd(80, 2, [](int c, int s) {
                            std::vector<FddSector> t;
                            for (int r = 1; r <= 16; r++)
                              t.push_back({static_cast<uint8_t>(c), 0, static_cast<uint8_t>(r), 1,
                                           pattern_sector(c, s, r)});
                            return t;
                          }));
       },
       "844a8997428054544f88da152d8d25d9dbd8de97a1b746f0560336af1446ad47",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"udi_80x2",
       [] { return read_with(udi_read, make_udi(80, 2, [](int c, int s) { return UdiTrack{standard_track(c, s)}; })); },
       "844a8997428054544f88da152d8d25d9dbd8de97a1b746f0560336af1446ad47",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"udi_odd", [] { return read_with(udi_read, odd_udi()); }, "0c753c2ef8e7ba0cc2b5b938d248adda827525cd0ce6f473fd48a59244d7bd30",
       "3d6b63aea8b918a9946fea38a31598680dce474c11add3fca1d6cc0942cbd135"},
      {"td0_80x2", [] { return read_td0(make_td0(td0_disk(80, 2), false)); }, "844a8997428054544f88da152d8d25d9dbd8de97a1b746f0560336af1446ad47",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"td0_packed_80x2", [] { return read_td0(make_td0(td0_disk(80, 2), true, 21, "made by the tests")); }, "844a8997428054544f88da152d8d25d9dbd8de97a1b746f0560336af1446ad47",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"td0_odd", [] { return read_td0(odd_td0()); }, "16ebe5d4fb737a15102953e894bec6bc4116218c92f27af21834ab700db3823e",
       "f451e71aee5b84e494ce5f8cdd50c6cb49cad692bea11ac4fa3bcf3d64709691"},
  };
}

TEST(ZxPinnedOutput, ImagesAndLogsAreUnchanged) {
  struct Folder {
    std::string path = testsupport::make_temp_dir();
    ~Folder() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
  } folder;
  const std::string& dir = folder.path;
  ASSERT_FALSE(dir.empty());
  for (const Pinned& p : pinned()) {
    SCOPED_TRACE(p.name);
    Converted c = p.run();
    ASSERT_TRUE(c.loaded) << c.log.substr(0, 300);
    const std::string image = sha256(dir, std::string(p.name) + ".trd", std::string(c.image.begin(), c.image.end()));
    const std::string log = sha256(dir, std::string(p.name) + ".log", c.log);
    EXPECT_EQ(image, p.image_sha);
    EXPECT_EQ(log, p.log_sha);
  }
}

}  // namespace
