// The Amiga hard files: the geometry each size and kind gets, the files
// that fit none and are refused, a unit left empty after a failed open,
// and the probe of an image's first blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "amiga_fixture.h"
#include "machines/amiga/config.h"
#include "machines/amiga/hardfile.h"

namespace {

using amigatest::AmigaTest;

// A sparse file of that size (the big cases cost no disk space).
void sized(const std::string& path, uint64_t size) {
  testsupport::write_file(path, "");
  std::filesystem::resize_file(path, size);
}

// One row of expectations: with opens false the geometry and offset columns hold 0, because a
// refused file must leave the unit with none.
struct GeometryCase {
  const char* what;
  uint8_t enabled;
  uint64_t size;
  bool opens;
  uint16_t c, h, s;
  int32_t offset;
};

// Each row runs as its own test on unit 1, through the same config entry and open call.
class GeometryTest : public AmigaTest, public testing::WithParamInterface<GeometryCase> {};

// Compares three places that must agree after an open: its return value, the entry's present flag,
// and the unit's geometry with the line it logs.
TEST_P(GeometryTest, FromTheFileSize) {
  const GeometryCase& k = GetParam();
  sized(sd("hdf/disk.hdf"), k.size);
  AmigaHardfileEntry& e = amiga_config().hardfile[1];
  e.enabled = k.enabled;
  strcpy(e.path, "hdf/disk.hdf");
  // Starting at -1, which is neither answer, shows up a callback that never ran.
  int opened = -1;
  std::string log = quiet([&] { opened = amiga_hdd_open(1); });
  EXPECT_EQ(opened, k.opens ? 1 : 0) << log;
  EXPECT_EQ(e.present, k.opens ? 1 : 0);
  const AmigaHardfileUnit& u = amiga_hdd_unit(1);
  EXPECT_EQ(u.cylinders, k.c);
  EXPECT_EQ(u.heads, k.h);
  EXPECT_EQ(u.sectors, k.s);
  EXPECT_EQ(u.offset, k.offset);
  // An opened unit takes its type from the enabled value, so 0x81 is expected whole and not cut
  // down to 1.
  EXPECT_EQ(u.type, k.opens ? k.enabled : 0u);
  if (k.opens) {
    char chs[48];
    snprintf(chs, sizeof chs, "CHS: %u/%u/%u", k.c, k.h, k.s);
    EXPECT_NE(log.find(chs), std::string::npos) << log;
  } else {
    EXPECT_NE(log.find("HDD 1: not present"), std::string::npos) << log;
  }
}

// Plain files use 4 heads and 63 sectors and drop the rest: 104857600 bytes are 204800 blocks, and
// 204800 / 252 gives 812 cylinders. With 0x81 a cylinder is 32 blocks and one more is added in
// front: 40960 / 32 + 1 = 1281, and the offset of -32 takes that cylinder off again. The limits
// are a cylinder count of 65535 and at least one whole cylinder of file, so 31 blocks are refused.
INSTANTIATE_TEST_SUITE_P(
    Sizes, GeometryTest,
    testing::Values(GeometryCase{"plain100mb", 1, 104857600, true, 812, 4, 63, 0},
                    GeometryCase{"plain1gb", 1, 1ull << 30, true, 8322, 4, 63, 0},
                    GeometryCase{"plain_small", 1, 512 * 1000, true, 3, 4, 63, 0},
                    GeometryCase{"plain_largest", 1, 65535ull * 16 * 255 * 512 + 511, true, 65535, 16, 255, 0},
                    GeometryCase{"plain_too_large", 1, 65536ull * 16 * 255 * 512, false, 0, 0, 0, 0},
                    GeometryCase{"plain_empty", 1, 0, false, 0, 0, 0, 0},
                    GeometryCase{"rdb20mb", 0x81, 20ull << 20, true, 1281, 1, 32, -32},
                    GeometryCase{"rdb_one_cylinder", 0x81, 32 * 512, true, 2, 1, 32, -32},
                    GeometryCase{"rdb_too_small", 0x81, 31 * 512, false, 0, 0, 0, 0},
                    GeometryCase{"rdb_largest", 0x81, 65534ull * 32 * 512 + 32 * 512 - 1, true, 65535, 1, 32, -32},
                    GeometryCase{"rdb_too_large", 0x81, 65535ull * 32 * 512, false, 0, 0, 0, 0},
                    GeometryCase{"disabled", 0, 1 << 20, false, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<GeometryCase>& i) { return std::string(i.param.what); });

// The first open must succeed, or there would be no old geometry (812 cylinders) for the failed
// second open to clear.
TEST_F(AmigaTest, FailedOpenLeavesNoGeometryOfTheFileBefore) {
  sized(sd("hdf/good.hdf"), 104857600);
  AmigaHardfileEntry& e = amiga_config().hardfile[0];
  e.enabled = 1;
  strcpy(e.path, "hdf/good.hdf");
  quiet([] { ASSERT_EQ(amiga_hdd_open(0), 1); });
  strcpy(e.path, "hdf/gone.hdf");
  quiet([] { EXPECT_EQ(amiga_hdd_open(0), 0); });
  const AmigaHardfileUnit& u = amiga_hdd_unit(0);
  EXPECT_EQ(u.type, 0u);
  EXPECT_EQ(u.cylinders, 0);
  EXPECT_EQ(u.file.size, 0u);
  EXPECT_EQ(e.present, 0);
}

TEST_F(AmigaTest, OpenLogNamesTheFileAndItsSizes) {
  sized(sd("hdf/work.hdf"), 20ull << 20);
  AmigaHardfileEntry& e = amiga_config().hardfile[0];
  e.enabled = 0x81;
  strcpy(e.path, "hdf/work.hdf");
  std::string log = quiet([] { amiga_hdd_open(0); });
  // The log shows the name without its directory. The CHS size counts the added cylinder, 1281 *
  // 32 * 512 = 20987904 bytes, which still prints as 20 MB.
  EXPECT_NE(log.find("\nChecking HDD 0\nHARDFILE 0 (with fake RDB):\nfile: \"work.hdf\"\nsize: 20971520 (20 MB)\n"
                     "CHS: 1281/1/32 (20 MB), Offset: -32\n\n"),
            std::string::npos)
      << log;
}

// A size of 0 stands for a file that is not created at all, not for an empty one.
struct ProbeCase {
  const char* what;
  size_t size;
  std::vector<std::pair<size_t, std::string>> marks;  // (byte offset, text)
  int want;
};

class HardfileProbeTest : public AmigaTest, public testing::WithParamInterface<ProbeCase> {};

TEST_P(HardfileProbeTest, LooksAtTheFirstSixteenBlocks) {
  std::string img(GetParam().size, '\0');
  // Marks replace as many bytes as they hold and lie inside the image, so its size stays that of
  // the row.
  for (const auto& [at, text] : GetParam().marks) img.replace(at, text.size(), text);
  if (GetParam().size) file("hdf/p.hdf", img);
  int got = -1;
  quiet([&] { got = amiga_hdd_probe("hdf/p.hdf"); });
  EXPECT_EQ(got, GetParam().want);
}

// The lowest marked block decides, so RDSK in block 3 wins over DOS in block 5. Block 15 is the
// last one looked at, and a mark counts only at a block's first byte. In the 600 byte image the
// second block has just 88 bytes, and its RDSK is not taken.
INSTANTIATE_TEST_SUITE_P(
    Images, HardfileProbeTest,
    testing::Values(ProbeCase{"rdsk_before_dos", 32 * 512, {{3 * 512, "RDSK"}, {5 * 512, "DOS"}}, kProbeRdb},
                    ProbeCase{"dos_before_rdsk", 32 * 512, {{1 * 512, "DOS\x03"}, {2 * 512, "RDSK"}}, kProbeFilesystem},
                    ProbeCase{"pfs", 16 * 512, {{15 * 512, "PFS"}}, kProbeFilesystem},
                    ProbeCase{"sfs", 16 * 512, {{0, "SFS"}}, kProbeFilesystem},
                    ProbeCase{"past_sixteen", 32 * 512, {{16 * 512, "RDSK"}}, kProbeNothing},
                    ProbeCase{"not_at_block_start", 16 * 512, {{4, "RDSK"}}, kProbeNothing},
                    ProbeCase{"short_last_block", 600, {{512, "RDSK"}}, kProbeNothing},
                    ProbeCase{"zeros", 16 * 512, {}, kProbeNothing},
                    ProbeCase{"missing", 0, {}, kProbeNoFile}),
    [](const testing::TestParamInfo<ProbeCase>& i) { return std::string(i.param.what); });

}  // namespace
