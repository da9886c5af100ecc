// Mounting conversions: a ZX disk image below the root becomes a TR-DOS
// image in shared memory held by a slot's file record, and a second
// conversion leaves the image another slot serves as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "storage/file.h"
#include "support/sim_fixture.h"
#include "zx/x2trd.h"
#include "zx_convert.h"

namespace {

using namespace zxfix;

class ZxMount : public testsupport::SimBoardTest {
 protected:
  FileRecord a{}, b{};
  // The records are released before the base fixture is torn down.
  // ASecondConversionLeavesTheFirstImageAlone has already released `a` by then, so FileRelease
  // meets that record twice.
  void TearDown() override {
    FileRelease(&a);
    FileRelease(&b);
    SimBoardTest::TearDown();
  }
  void put(const std::string& name, const Bytes& data) {
    testsupport::write_file(sd(name), std::string(data.begin(), data.end()));
  }
  // Reads with pread at offset 0, so the descriptor's own position neither matters nor moves.
  static Bytes contents(const FileRecord& r) {
    Bytes out(static_cast<size_t>(r.size));
    EXPECT_EQ(pread(r.fd, out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
    return out;
  }
  // Only the conversion runs under capture, so the log holds the output of this one call.
  int convert(const char* name, FileRecord* r, std::string* log) {
    testing::internal::CaptureStdout();
    int ok = x2trd(name, r);
    *log = testing::internal::GetCapturedStdout();
    return ok;
  }
};

TEST_F(ZxMount, ConvertsIntoTheRecord) {
  put("games/disk.fdi", make_fdi(80, 2, trdos_fdi_track));
  std::string log;
  ASSERT_EQ(convert("games/disk.fdi", &a, &log), 1);
  EXPECT_EQ(a.type, 1);
  // 80 cylinders * 2 sides * 16 sectors * 256 bytes.
  EXPECT_EQ(a.size, 655360u);
  EXPECT_EQ(a.offset, 0u);
  EXPECT_EQ(lseek(a.fd, 0, SEEK_CUR), 0);
  EXPECT_TRUE(contents(a) == make_trd(80, 2));
  EXPECT_NE(log.find("x2trd: vtrd size=655360.\n"), std::string::npos) << log;
}

TEST_F(ZxMount, UnreadableSourcesGiveFillerImages) {
  std::string log;
  ASSERT_EQ(convert("nothing-here.scl", &a, &log), 1);
  // With no source to read, the image still has 82 cylinders: 82 * 2 * 16 * 256 = 671744.
  EXPECT_EQ(a.size, 671744u);
  Bytes img = contents(a);
  for (size_t s = 0; s < img.size(); s += 256) ASSERT_TRUE(is_filler(img.data() + s)) << s;
  // One warning is expected for each missing sector, 2624 in all.
  EXPECT_EQ(count(log, "DANGER!"), 82u * 2 * 16);
}

TEST_F(ZxMount, ASecondConversionLeavesTheFirstImageAlone) {
  put("one.fdi", make_fdi(80, 2, trdos_fdi_track));
  put("two.scl", make_scl({trd_file("game", 'B', 5, 9)}));
  std::string log;
  ASSERT_EQ(convert("one.fdi", &a, &log), 1);
  ASSERT_EQ(convert("two.scl", &b, &log), 1);
  EXPECT_TRUE(contents(a) == make_trd(80, 2)) << "the first slot still serves its own image";
  Bytes second = contents(b);
  EXPECT_EQ(second[0], 'b') << "the boot program's entry";
  // Dropping the first slot's image must not disturb the second one.
  FileRelease(&a);
  EXPECT_TRUE(contents(b) == second);
  // Converting again into the same slot replaces its image.
  put("three.scl", make_scl({}));
  ASSERT_EQ(convert("three.scl", &b, &log), 1);
  // Byte 0xE4 of the ninth sector is the TR-DOS file count. An SCL without files still gives 1,
  // for the boot entry.
  EXPECT_EQ(contents(b)[8 * 256 + 0xE4], 1);
}

}  // namespace
