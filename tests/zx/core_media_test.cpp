// ZX media through core services on the simulated core: converted disk
// images mounted in an SD slot and served block by block, and a tape
// uploaded as a CSW stream that the core reassembles into a .csw file.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "board/spi.h"
#include "core/core_fixture.h"
#include "core/identity.h"
#include "core/sdcard.h"
#include "tape_builder.h"
#include "zx/readers.h"
#include "zx/tzx.h"
#include "zx_convert.h"

namespace {

using namespace zxfix;

class ZxCoreMedia : public coretest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    load(CORE_8BIT, false, 1);
  }
  void put(const std::string& name, const Bytes& data) {
    testsupport::write_file(sd(name), std::string(data.begin(), data.end()));
  }
  Bytes served(int slot) {
    Bytes all;
    for (uint64_t b = 0; b < io().image_size[slot] / 512; b++) {
      size_t before = io().sd_served.size();
      sim::sd_raise_read(slot, static_cast<uint32_t>(b));
      quiet([] { sd_service(); });
      if (io().sd_served.size() != before + 1) return {};
      const Bytes& d = io().sd_served.back().data;
      all.insert(all.end(), d.begin(), d.end());
    }
    return all;
  }
};

TEST_F(ZxCoreMedia, MountedImagesAreServedAsTrdosImages) {
  struct Case {
    const char* name;
    Bytes file;
    Bytes want;
  };
  Bytes scl = make_scl({trd_file("GAME", 'B', 40, 1), trd_file("DATA", 'C', 200, 2)});
  std::vector<Case> cases = {
      {"game.scl", scl, convert([&](DiskImage* d) { scl_read(d, scl); }).image},
      {"GAME.FDI", make_fdi(80, 2, trdos_fdi_track), make_trd(80, 2)},
      {"game.Udi", make_udi(80, 2, [](int c, int s) { return UdiTrack{standard_track(c, s)}; }), make_trd(80, 2)},
  };
  for (int slot = 0; slot < 3; slot++) {
    const Case& c = cases[static_cast<size_t>(slot)];
    put(c.name, c.file);
    std::string log = quiet([&] { EXPECT_EQ(core_mount_image(slot, c.name), 1); });
    EXPECT_NE(log.find(std::string("Mount ") + c.name + " as read-only on " + std::to_string(slot) + " slot"),
              std::string::npos)
        << log;
    EXPECT_EQ(io().mount_flags[slot], 0x80) << c.name;
    EXPECT_EQ(io().image_size[slot], 655360u) << c.name;
  }
  // Every slot still serves its own image after the later conversions.
  for (int slot = 0; slot < 3; slot++) EXPECT_TRUE(served(slot) == cases[static_cast<size_t>(slot)].want) << slot;
}

TEST_F(ZxCoreMedia, TapeUploadArrivesAsACswFile) {
  tapefix::Tape t;
  t.standard(1000, Bytes{0, 3, 'S', 'C', 'R', 'E', 'E', 'N', '$', ' ', ' ', ' ', 0, 0x1B, 0, 0x40, 0, 0x80, 0x55});
  t.standard(500, Bytes(300, 0xAA)).tone(2168, 100).pulses({600, 700});
  put("games/tape.TZX", t.b);
  std::string log = quiet([] { EXPECT_EQ(core_upload_file("games/tape.TZX", 0x41), 1); });
  EXPECT_NE(log.find("Processing TZX..."), std::string::npos);
  ASSERT_EQ(io().uploads.size(), 1u);
  const Bytes& got = io().uploads[0].data;
  ASSERT_GT(got.size(), 32u);
  EXPECT_EQ(std::string(got.begin(), got.begin() + 22), "Compressed Square Wave");
  std::string kept = testsupport::read_file(dir + "/uploads/001-index-41.csw");
  EXPECT_EQ(kept, std::string(got.begin(), got.end()));
  // The stream is the converter's, byte for byte.
  Bytes direct;
  sim::board().handlers[(sim::kFpga << 16) | 0x60] = sim::Handler{
      nullptr, [&](sim::Command&, uint64_t, uint16_t w) { direct.push_back(static_cast<uint8_t>(w)); return uint16_t{0}; },
      nullptr};
  quiet([&] {
    spi_select_fpga();
    spi_xfer(0x60);
    tzx_convert(t.b.data(), t.b.size());
    spi_release_fpga();
  });
  EXPECT_EQ(direct, got);
}

// Debian's tape2pulses reads CSW files too: the .csw the core kept must give
// back the pulses, in T-states, that the stream holds in samples (it counts
// a sample at 44100 Hz as a whole 79 T-states).
TEST_F(ZxCoreMedia, KeptCswFileReadsBackHostOnly) {
  const char* tool = "/usr/bin/tape2pulses";
  if (access(tool, X_OK) != 0) GTEST_SKIP() << "tape2pulses (Debian's fuse-emulator-utils) is not installed";
  tapefix::Tape t;
  t.standard(20, Bytes{0xFF, 0x12, 0x34}).pulses({23810, 20238, 855});
  put("t.tzx", t.b);
  quiet([] { EXPECT_EQ(core_upload_file("t.tzx", 0x01), 1); });
  std::string csw = dir + "/uploads/001-index-01.csw", out = dir + "/pulses.txt";
  ASSERT_TRUE(std::filesystem::exists(csw));
  ASSERT_EQ(system((std::string(tool) + " " + csw + " " + out + " >/dev/null 2>&1").c_str()), 0);
  std::vector<uint32_t> samples;
  std::istringstream lines(testsupport::read_file(out));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) samples.push_back(static_cast<uint32_t>(std::stoul(line) / 79.0 + 0.5));
  bool cut = false;
  std::vector<uint32_t> want = tapefix::parse_pulses(io().uploads[0].data, &cut);
  EXPECT_FALSE(cut);
  EXPECT_EQ(samples, want);
}

}  // namespace
