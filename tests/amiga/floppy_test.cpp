// The Amiga floppy service against the simulated core: track streams read
// back by the simulator's own MFM decoder and compared with the image, the
// position kept between requests, and whole tracks written by the
// simulator's own encoder, spoiled ones answered with their error codes.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "amiga_fixture.h"
#include "board/spi.h"
#include "machines/amiga/amiga_hooks.h"
#include "machines/amiga/floppy.h"
#include "menu/menu.h"
#include "sim/osd.h"
#include "support/shell.h"

namespace {

using amigatest::AmigaTest;
using amigatest::pattern;

constexpr size_t kTrack = 11 * 512;

class AdfTest : public AmigaTest {
 protected:
  // An image of that many tracks with a pattern; inserted into the drive.
  std::string insert(int drive, size_t tracks, bool writable = true) {
    std::string data = pattern(tracks * kTrack, 7 + drive);
    std::string name = "disk" + std::to_string(drive) + ".adf";
    file(name, data);
    if (!writable) std::filesystem::permissions(sd(name), std::filesystem::perms::owner_read);
    int ok = 0;
    quiet([&] { ok = amiga_fdd_insert(drive, name.c_str()); });
    EXPECT_EQ(ok, 1);
    return data;
  }
  // One poll of the Amiga core as the main loop makes it.
  void poll() {
    spi_select_fpga();
    uint16_t req = spi_xfer(0);
    spi_xfer(0);
    spi_xfer(0);
    spi_release_fpga();
    quiet([&] { amiga_fdd_service(static_cast<uint8_t>(req >> 8), static_cast<uint8_t>(req)); });
  }
  // The sectors the last read delivered, as (track, sector) pairs.
  static std::vector<std::pair<int, int>> streamed() {
    std::vector<std::pair<int, int>> out;
    for (const sim::AmigaSector& s : sim::amiga_core().floppy_read) out.emplace_back(s.track, s.sector);
    return out;
  }
  static std::string block(const std::string& image, int track, int sector) {
    return image.substr((static_cast<size_t>(track) * 11 + static_cast<size_t>(sector)) * 512, 512);
  }
  // The whole track as the simulated Amiga writes it.
  static std::vector<uint16_t> track_words(const std::string& data, int track, std::vector<int> sectors = {}) {
    if (sectors.empty())
      for (int s = 0; s < 11; s++) sectors.push_back(s);
    std::vector<uint16_t> words;
    for (int s : sectors) {
      auto one = sim::amiga_mfm_sector(reinterpret_cast<const uint8_t*>(data.data()) + s * 512, track, s, 11 - s);
      words.insert(words.end(), one.begin(), one.end());
    }
    return words;
  }
};

struct ReadCase {
  const char* what;
  size_t tracks;
  int track;
  uint64_t sectors;
  uint16_t sync;
  int streamed_track;
  uint16_t stream_sync;
};

class ReadTest : public AdfTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTest, EverySectorDecodesToTheImage) {
  const ReadCase& k = GetParam();
  std::string image = insert(0, k.tracks);
  sim::amiga_floppy_read(0, k.track, k.sectors, k.sync, -1);
  poll();
  EXPECT_FALSE(sim::amiga_core().floppy.active);
  const std::vector<uint16_t>& raw = sim::amiga_core().floppy.stream;
  const std::vector<sim::AmigaSector>& got = sim::amiga_core().floppy_read;
  ASSERT_EQ(got.size(), k.sectors);
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(i);
    const sim::AmigaSector& s = got[i];
    EXPECT_EQ(s.track, k.streamed_track);
    EXPECT_EQ(s.sector, static_cast<int>(i % 11));
    EXPECT_EQ(s.gap, 11 - s.sector);
    EXPECT_TRUE(s.header_ok);
    EXPECT_TRUE(s.data_ok);
    EXPECT_EQ(std::string(s.data.begin(), s.data.end()), block(image, k.streamed_track, s.sector));
  }
  // Each sector is 544 words with the sync twice; the gap of 350 follows
  // sector 10 only.
  size_t gaps = k.sectors / 11;
  ASSERT_EQ(raw.size(), k.sectors * 544 + gaps * 350);
  EXPECT_EQ(raw[2], k.stream_sync);
  EXPECT_EQ(raw[3], k.stream_sync);
  if (gaps) {
    for (size_t i = 11 * 544; i < 11 * 544 + 350; i++) ASSERT_EQ(raw[i], 0xAAAA) << i;
    if (k.sectors > 11) {
      EXPECT_EQ(raw[11 * 544 + 350 + 2], k.stream_sync);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ReadTest,
    testing::Values(ReadCase{"whole_track", 160, 3, 11, 0, 3, 0x4489},
                    ReadCase{"past_the_image", 160, 170, 11, 0, 159, 0x4489},
                    ReadCase{"wraps_round", 20, 7, 14, 0, 7, 0x4489},
                    ReadCase{"sync_8914", 20, 1, 11, 0x8914, 1, 0x4489},
                    ReadCase{"sync_a144", 20, 1, 2, 0xA144, 1, 0x4489},
                    ReadCase{"sync_1234", 20, 1, 11, 0x1234, 1, 0x1234}),
    [](const testing::TestParamInfo<ReadCase>& i) { return std::string(i.param.what); });

TEST_F(AdfTest, SectorHeaderOfTrackZeroSectorZero) {
  std::vector<uint8_t> zero(512, 0);
  spi_select_fpga();
  amiga_fdd_send_sector(zero.data(), 0, 0, 0x4489);
  spi_release_fpga();
  const sim::Command* c = sim::last_command(sim::kFpga, 0xAAAA);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->sent.size(), 543u);  // the first word is the command's code
  EXPECT_EQ(std::vector<uint16_t>(c->sent.begin() + 3, c->sent.begin() + 7),
            (std::vector<uint16_t>{0x5500, 0x0005, 0x5500, 0x0001}));
}

TEST_F(AdfTest, StreamResumesWhereTheReadStopped) {
  std::string image = insert(1, 40);
  sim::amiga_floppy_read(1, 5, 3, 0, -1);
  poll();
  EXPECT_EQ(streamed(), (std::vector<std::pair<int, int>>{{5, 0}, {5, 1}, {5, 2}}));
  sim::amiga_floppy_read(1, 5, 9, 0, -1);
  poll();
  std::vector<std::pair<int, int>> want;
  for (int s : {3, 4, 5, 6, 7, 8, 9, 10, 0}) want.emplace_back(5, s);
  EXPECT_EQ(streamed(), want);
  // The head moves away: the stream stops, and the new track starts at 0.
  sim::amiga_floppy_read(1, 5, 2, 0, 9);
  poll();
  EXPECT_EQ(streamed(), (std::vector<std::pair<int, int>>{{5, 1}, {5, 2}}));
  const std::string& line = sim::amiga_core().floppy_log.back();
  EXPECT_EQ(line.substr(line.size() - 15), "head moved to 9") << line;
  sim::amiga_floppy_read(1, 9, 1, 0, -1);
  poll();
  EXPECT_EQ(streamed(), (std::vector<std::pair<int, int>>{{9, 0}}));
  // The board folder tells the same story to a person.
  sim::amiga_core_save();
  const std::string log = testsupport::read_file(dir + "/amiga/floppy.txt");
  EXPECT_NE(log.find("\nread drive 1 track 5 sync 0x0000: 1632 words, sectors 5.0/"), std::string::npos) << log;
  EXPECT_NE(log.find("; read dropped\nread drive 1 track 5 sync 0x0000: 5246 words, sectors 5.3/"), std::string::npos)
      << log;
  EXPECT_EQ(std::filesystem::file_size(dir + "/amiga/floppy-0.raw"), 1632u * 2);
  EXPECT_EQ(std::string(sim::amiga_core().floppy_read[0].data.begin(), sim::amiga_core().floppy_read[0].data.end()),
            block(image, 9, 0));
}

TEST_F(AdfTest, RequestForAnotherDriveEndsTheStream) {
  insert(0, 20);
  insert(1, 20);
  sim::amiga_floppy_read(0, 2, 100, 0, -1);
  // After two sectors the request word names drive 1.
  uint64_t at = 0;
  sim::Handler& h = sim::board().handlers[0];
  auto end = h.end;
  h.end = [&](sim::Command& c) {
    end(c);
    if (sim::amiga_core().floppy.sent == 2 && !at) {
      at = 1;
      sim::amiga_core().floppy.drive = 1;
    }
  };
  poll();
  EXPECT_EQ(sim::amiga_core().floppy.sent, 2u);
  EXPECT_EQ(sim::amiga_core().floppy.stream.size(), 2u * 544);
}

TEST_F(AdfTest, WrittenTracksLandInTheImage) {
  std::string image = insert(0, 30);
  std::string data = pattern(kTrack, 99);
  // Whole track at once, then one taken a few words at a time, then a
  // track with only some sectors.
  sim::amiga_floppy_write(0, 4, track_words(data, 4), 0);
  poll();
  sim::amiga_floppy_write(0, 29, track_words(data, 29), 37);
  poll();
  sim::amiga_floppy_write(0, 10, track_words(data, 10, {7, 2}), 600);
  poll();
  EXPECT_FALSE(sim::amiga_core().floppy.active);
  image.replace(4 * kTrack, kTrack, data);
  image.replace(29 * kTrack, kTrack, data);
  image.replace(10 * kTrack + 7 * 512, 512, data.substr(7 * 512, 512));
  image.replace(10 * kTrack + 2 * 512, 512, data.substr(2 * 512, 512));
  EXPECT_TRUE(testsupport::read_file(sd("disk0.adf")) == image);
  EXPECT_EQ(menu_context().state, MENU_HIDE);
  // A read afterwards starts the track at sector 0 again.
  sim::amiga_floppy_read(0, 4, 1, 0, -1);
  poll();
  ASSERT_EQ(streamed(), (std::vector<std::pair<int, int>>{{4, 0}}));
  EXPECT_EQ(std::string(sim::amiga_core().floppy_read[0].data.begin(), sim::amiga_core().floppy_read[0].data.end()),
            data.substr(0, 512));
}

struct BadCase {
  const char* kind;
  int value;
  int code;
};

class WriteErrorTest : public AdfTest, public testing::WithParamInterface<BadCase> {};

TEST_P(WriteErrorTest, SpoiledSectorIsReportedAndSkipped) {
  const BadCase& k = GetParam();
  std::string image = insert(0, 20, k.code != 30);
  std::vector<std::string> args = {"write", "0", "13", "fill:0x5a", "sectors", "1,6"};
  if (k.kind[0]) {
    args.push_back("bad");
    args.push_back(k.kind);
    if (k.value >= 0) args.push_back(std::to_string(k.value));
  }
  ASSERT_EQ(sim::amiga_core_step("amiga", args), "");
  poll();
  EXPECT_FALSE(sim::amiga_core().floppy.active);
  // The good sector 1 is written (unless the disk is protected); sector 6
  // carries the fault and is not.
  if (k.code != 30) image.replace(13 * kTrack + 512, 512, std::string(512, '\x5a'));
  EXPECT_TRUE(testsupport::read_file(sd("disk0.adf")) == image);
  EXPECT_EQ(menu_context().state, MENU_ERROR);
  std::string box = sim::osd_view_text();
  EXPECT_NE(box.find("WriteTrack"), std::string::npos) << box;
  EXPECT_NE(box.find(std::to_string(k.code)), std::string::npos) << box;
}

INSTANTIATE_TEST_SUITE_P(Codes, WriteErrorTest,
                         testing::Values(BadCase{"short-header", -1, 20}, BadCase{"second-sync", -1, 21},
                                         BadCase{"format", 0x7F, 22}, BadCase{"track", 160, 23},
                                         BadCase{"sector", 11, 24}, BadCase{"gap", 0, 25}, BadCase{"gap", 12, 25},
                                         BadCase{"header-checksum", -1, 26}, BadCase{"track", 12, 27},
                                         BadCase{"short-data", -1, 28}, BadCase{"data-checksum", -1, 29},
                                         BadCase{"", -1, 30}),
                         [](const testing::TestParamInfo<BadCase>& i) {
                           std::string n = std::to_string(i.param.code) + "_" + i.param.kind + (i.param.value >= 0 ? "_" + std::to_string(i.param.value) : "");
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

TEST_F(AdfTest, WriteBeyondTheImageLeavesItsSize) {
  std::string image = insert(0, 100);
  std::string data = pattern(kTrack, 3);
  sim::amiga_floppy_write(0, 150, track_words(data, 150), 0);
  poll();
  sim::amiga_floppy_end("test over");
  EXPECT_EQ(std::filesystem::file_size(sd("disk0.adf")), 563200u);
  EXPECT_TRUE(testsupport::read_file(sd("disk0.adf")) == image);
}

TEST_F(AdfTest, CoreVanishingDuringAWriteWritesNothing) {
  std::string image = insert(0, 20);
  std::string data = pattern(kTrack, 8);
  sim::amiga_floppy_write(0, 6, track_words(data, 6, {3}), 0);
  // The core goes while the sector's data is taken.
  sim::board().vanish_at = static_cast<int64_t>(sim::board().transfers + 4 + 30 + 300);
  poll();
  EXPECT_TRUE(sim::board().vanished);
  EXPECT_TRUE(testsupport::read_file(sd("disk0.adf")) == image);
  EXPECT_EQ(menu_context().state, MENU_HIDE);
}

// ---- an AmigaDOS disk written through the emulation -------------------------

void put_be32(std::string& img, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) img[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}
uint32_t get_be32(const std::string& img, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v = v << 8 | static_cast<uint8_t>(img[at + static_cast<size_t>(i)]);
  return v;
}
// The block's longword at `at` set so that all 128 sum to 0.
void block_checksum(std::string& img, uint32_t block, size_t at) {
  size_t base = block * 512u;
  put_be32(img, base + at, 0);
  uint32_t sum = 0;
  for (size_t i = 0; i < 512; i += 4) sum += get_be32(img, base + i);
  put_be32(img, base + at, 0u - sum);
}
void put_name(std::string& img, size_t at, const std::string& name) {
  img[at] = static_cast<char>(name.size());
  img.replace(at + 1, name.size(), name);
}

// A 160-track disk in the original Amiga file system with one file, made
// here from the published block layout: boot block, root block 880 with
// its bitmap in 881, the file's header in 882 and its data in 883.
std::string amigados_disk(const std::string& name, const std::string& text) {
  std::string img(160 * kTrack, '\0');
  img.replace(0, 4, std::string("DOS\0", 4));
  const size_t root = 880 * 512, bitmap = 881 * 512, header = 882 * 512, datab = 883 * 512;
  put_be32(img, root + 0, 2);        // a header block
  put_be32(img, root + 12, 72);      // hash table size
  put_be32(img, root + 312, 0xFFFFFFFF);  // the bitmap is valid
  put_be32(img, root + 316, 881);
  put_name(img, root + 432, "EMUL");
  put_be32(img, root + 508, 1);      // the root
  uint32_t hash = static_cast<uint32_t>(name.size());
  for (char c : name) hash = (hash * 13 + static_cast<uint32_t>(toupper(static_cast<unsigned char>(c)))) & 0x7FF;
  put_be32(img, root + 24 + 4 * (hash % 72), 882);
  block_checksum(img, 880, 20);
  // Free blocks are set bits; blocks 2 to 1759 are mapped, 880-883 used.
  for (uint32_t b = 2; b < 1760; b++)
    if (b < 880 || b > 883) {
      size_t at = bitmap + 4 + ((b - 2) / 32) * 4;
      put_be32(img, at, get_be32(img, at) | 1u << ((b - 2) % 32));
    }
  block_checksum(img, 881, 0);
  put_be32(img, header + 0, 2);
  put_be32(img, header + 4, 882);
  put_be32(img, header + 8, 1);      // one data block
  put_be32(img, header + 16, 883);
  put_be32(img, header + 308, 883);  // the data block list runs backwards
  put_be32(img, header + 324, static_cast<uint32_t>(text.size()));
  put_name(img, header + 432, name);
  put_be32(img, header + 500, 880);
  put_be32(img, header + 508, 0xFFFFFFFD);  // a file
  block_checksum(img, 882, 20);
  put_be32(img, datab + 0, 8);       // a data block
  put_be32(img, datab + 4, 882);
  put_be32(img, datab + 8, 1);
  put_be32(img, datab + 12, static_cast<uint32_t>(text.size()));
  img.replace(datab + 24, text.size(), text);
  block_checksum(img, 883, 20);
  return img;
}

TEST_F(AdfTest, DiskWrittenTrackByTrackReadsBackInUnadf) {
  insert(0, 160);
  const std::string disk = amigados_disk("greeting.txt", "written through the floppy emulation\n");
  for (int t = 0; t < 160; t++) {
    sim::amiga_floppy_write(0, t, track_words(disk.substr(static_cast<size_t>(t) * kTrack, kTrack), t), 1000);
    poll();
  }
  EXPECT_EQ(menu_context().state, MENU_HIDE);
  testsupport::write_file(dir + "/made.adf", disk);
  int st = -1;
  testsupport::sh("cmp '" + dir + "/made.adf' '" + sd("disk0.adf") + "'", &st);
  EXPECT_EQ(st, 0);
  std::string list = testsupport::sh("unadf -l '" + sd("disk0.adf") + "' 2>&1", &st);
  EXPECT_EQ(st, 0) << list;
  EXPECT_NE(list.find("greeting.txt"), std::string::npos) << list;
  std::string text = testsupport::sh("unadf -p '" + sd("disk0.adf") + "' greeting.txt 2>/dev/null", &st);
  EXPECT_NE(text.find("written through the floppy emulation"), std::string::npos) << text;
}

}  // namespace
