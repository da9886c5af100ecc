// The emulated SD card, image mounting and file upload against the
// simulated core: the read-ahead cache, the request bits, both framings, a
// random mix of reads and writes against a model of the image, and a FAT
// file system written through the card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/iocmd.h"
#include "core/sdcard.h"
#include "core_fixture.h"
#include "storage/file.h"
// GCC 12 at -O2 (the armhf build) sees a false overflow in the fixture's
// vector inserts once they are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
#include "zx/zx_fixtures.h"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

using coretest::CoreTest;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

Bytes pattern(size_t n, unsigned seed) {
  Bytes b(n);
  std::mt19937 rng(seed);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

std::string as_string(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes as_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes block_of(const Bytes& image, uint64_t block) {
  Bytes out(512, 0);
  for (size_t i = 0; i < 512; i++)
    if (block * 512 + i < image.size()) out[i] = image[block * 512 + i];
  return out;
}

class SdTest : public CoreTest {
 protected:
  // The block the program sends for a read request of the core.
  Bytes read(int slot, uint32_t block) {
    size_t before = io().sd_served.size();
    sim::sd_raise_read(slot, block);
    quiet([] { sd_service(); });
    if (io().sd_served.size() != before + 1) return {};
    return io().sd_served.back().data;
  }
  void write(int slot, uint32_t block, const Bytes& data) {
    sim::sd_raise_write(slot, block, data);
    quiet([] { sd_service(); });
  }
  void put_image(const std::string& name, const Bytes& data) { testsupport::write_file(sd(name), as_string(data)); }
  Bytes image(const std::string& name) { return as_bytes(testsupport::read_file(sd(name))); }
  void mount(int slot, const std::string& name) {
    quiet([&] { ASSERT_EQ(core_mount_image(slot, name.c_str()), 1); });
  }
};

TEST_F(SdTest, ReadAheadServesTheNextBlockFromTheBuffer) {
  load(CORE_8BIT, true, 1);
  Bytes data = pattern(16 * 512, 1);
  put_image("disk.img", data);
  mount(0, "disk.img");
  EXPECT_EQ(read(0, 5), block_of(data, 5));
  // Blocks 6 and 7 change behind the program's back: 6 is already held, so
  // the core gets the old 6 and the new 7 (read ahead after 6 was sent).
  Bytes changed = data;
  for (size_t i = 6 * 512; i < 8 * 512; i++) changed[i] ^= 0xFF;
  put_image("disk.img", changed);
  EXPECT_EQ(read(0, 6), block_of(data, 6));
  EXPECT_EQ(read(0, 7), block_of(changed, 7));
}

TEST_F(SdTest, WriteReplacesTheBlockHeld) {
  load(CORE_8BIT, false, 1);
  Bytes data = pattern(16 * 512, 2);
  put_image("disk.img", data);
  mount(0, "disk.img");
  read(0, 5);  // block 6 read ahead
  Bytes fresh = pattern(512, 3);
  write(0, 6, fresh);
  EXPECT_EQ(block_of(image("disk.img"), 6), fresh);
  EXPECT_EQ(read(0, 6), fresh);
}

TEST_F(SdTest, ShortAndMissingBlocksReadAsZeros) {
  load(CORE_8BIT, false, 1);
  Bytes data = pattern(1000, 4);
  put_image("short.img", data);
  mount(1, "short.img");
  Bytes tail = block_of(data, 1);
  EXPECT_EQ(std::count(tail.begin() + 488, tail.end(), 0), 24);
  EXPECT_EQ(read(1, 1), tail);
  EXPECT_EQ(read(1, 9), Bytes(512, 0));          // beyond the end
  EXPECT_EQ(read(1, 0xFFFFFFFF), Bytes(512, 0));  // the last block address
  EXPECT_EQ(read(2, 0), Bytes(512, 0));          // an empty slot
  write(2, 0, pattern(512, 5));                   // nothing to write to
  EXPECT_EQ(read(2, 0), Bytes(512, 0));
}

TEST_F(SdTest, RequestBitsAndTheirPriority) {
  load(CORE_8BIT, false, 1);
  put_image("a.img", pattern(8 * 512, 6));
  put_image("b.img", pattern(8 * 512, 7));
  mount(0, "a.img");
  mount(1, "b.img");
  struct Case {
    uint16_t word;
    Bytes codes;  // the IO commands after the request
    int served_slot;
  } cases[] = {
      {0x5A, {CMD_SD_CONFIG}, -1},  // identity; write data not ready; no read
      {0x0001, {}, -1},             // not a valid request
      {0x0051, {CMD_SD_SECTOR_IN}, 0},
      {0x0350, {CMD_SD_SECTOR_IN}, 1},           // reads of slots 1 and 2: slot 1
      {0x0057, {CMD_SD_SECTOR_OUT}, -1},         // read and write: the write only
      {0x0053, {}, -1},                          // write without data ready, and a read: neither
  };
  for (const Case& c : cases) {
    clear_transcript();
    size_t served = io().sd_served.size();
    sim::sd_raise_raw(c.word, 2);
    quiet([] { sd_service(); });
    Bytes after;
    for (const sim::Command& cmd : sim::board().transcript)
      if (cmd.code != CMD_SD_REQUEST) after.push_back(static_cast<uint8_t>(cmd.code));
    EXPECT_EQ(after, c.codes) << std::hex << c.word;
    if (c.served_slot >= 0) {
      ASSERT_EQ(io().sd_served.size(), served + 1);
      EXPECT_EQ(io().sd_served.back().data, block_of(image(c.served_slot ? "b.img" : "a.img"), 2));
    }
  }
  // The word 0x57 wrote slot 0's block 2 with the core's (zero) data.
  EXPECT_EQ(block_of(image("a.img"), 2), Bytes(512, 0));
}

TEST_F(SdTest, BlockAddressFramings) {
  for (uint8_t iover : {0, 1}) {
    load(CORE_8BIT, false, iover);
    Bytes data = pattern(40 * 512, 8);
    put_image("disk.img", data);
    mount(0, "disk.img");
    clear_transcript();
    EXPECT_EQ(read(0, 0x21), block_of(data, 0x21));
    const sim::Command* req = sim::last_command(sim::kIo, CMD_SD_REQUEST);
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(req->words, iover ? 3u : 5u);
  }
}

TEST_F(SdTest, AWriteCutByTheCoreVanishingNeverReachesTheFile) {
  load(CORE_8BIT, false, 1);
  Bytes data = pattern(8 * 512, 9);
  put_image("disk.img", data);
  mount(0, "disk.img");
  sim::sd_raise_write(0, 3, pattern(512, 10));
  // The request and its three words, the sector command's code, then 100
  // bytes of the block before the core goes.
  sim::board().vanish_at = static_cast<int64_t>(sim::board().transfers + 4 + 1 + 100);
  quiet([] { sd_service(); });
  EXPECT_EQ(image("disk.img"), data);
}

TEST_F(SdTest, ReadOnlyImagesAreNotWritten) {
  load(CORE_8BIT, false, 1);
  Bytes data = pattern(8 * 512, 11);
  put_image("ro.img", data);
  chmod(sd("ro.img").c_str(), 0444);
  mount(0, "ro.img");
  write(0, 1, pattern(512, 12));
  EXPECT_EQ(image("ro.img"), data);
  EXPECT_EQ(read(0, 1), block_of(data, 1));  // not the rejected data
}

TEST_F(SdTest, CardIdentityCarriesSlotZerosSize) {
  for (bool wide : {false, true}) {
    load(CORE_8BIT, wide, 1);
    put_image("one.img", Bytes(1 << 20, 0));
    mount(0, "one.img");
    clear_transcript();
    sd_send_config();
    const Bytes cid = {0x3E, 0x00, 0x00, 0x34, 0x38, 0x32, 0x44, 0x00, 0x00, 0x73, 0x2F, 0x6F, 0x93, 0x00, 0xC7, 0xCD};
    const Bytes csd = {0xF1, 0x40, 0x40, 0x0A, 0x80, 0x7F, 0x00, 0x08, 0x00, 0x00, 0x59, 0x5B, 0x32, 0x00, 0x0E, 0x40};
    Bytes want = cid;
    want.insert(want.end(), csd.begin(), csd.end());
    EXPECT_EQ(io().sd_identity, want);
    const sim::Command* c = sim::last_command(sim::kIo, CMD_SD_CONFIG);
    EXPECT_EQ(c->words, wide ? 17u : 33u);
    EXPECT_EQ(c->sent.back(), 1);
  }
}

// ---- mounting ---------------------------------------------------------------

class MountTest : public SdTest {};

TEST_F(MountTest, ModesSizesAndMasks) {
  put_image("rw.img", pattern(3000, 13));
  put_image("ro.img", pattern(1024, 14));
  chmod(sd("ro.img").c_str(), 0444);
  fs::create_directories(sd("adir"));
  struct Case {
    int slot;
    const char* name;
    int ok;
    uint64_t size;
    uint16_t mask;
    const char* log;
  } cases[] = {
      {0, "rw.img", 1, 3000, 0x01, "Mount rw.img as read-write on 0 slot\n"},
      {2, "ro.img", 1, 1024, 0x84, "Mount ro.img as read-only on 2 slot\n"},
      {3, "missing.img", 0, 0, 0x88, "Failed to open file missing.img\nEject image from 3 slot\n"},
      {1, "adir", 0, 0, 0x82, "Failed to open file adir\nEject image from 1 slot\n"},
      {0, "", 0, 0, 0x81, "Eject image from 0 slot\n"},  // an explicit eject
  };
  for (uint8_t iover : {0, 1}) {
    for (const Case& c : cases) {
      load(CORE_8BIT, false, iover);
      clear_transcript();
      std::string out = quiet([&] { EXPECT_EQ(core_mount_image(c.slot, c.name), c.ok) << c.name; });
      EXPECT_NE(out.find(c.log), std::string::npos) << out;
      EXPECT_EQ(io().image_size[c.slot], c.size) << c.name;
      ASSERT_EQ(io_words(CMD_MOUNT).size(), 1u);
      EXPECT_EQ(io_words(CMD_MOUNT)[0], (std::vector<uint16_t>{c.mask})) << c.name;
      EXPECT_EQ(io_words(CMD_IMAGE_SIZE)[0].size(), iover ? 4u : 8u);
      EXPECT_EQ(sd_slot_file(c.slot).size, c.size);
    }
  }
  EXPECT_EQ(core_mount_image(4, "rw.img"), 0);
  EXPECT_EQ(core_mount_image(-1, "rw.img"), 0);
}

TEST_F(MountTest, ImageSizeTravelsInSixtyFourBits) {
  load(CORE_8BIT, false, 1);
  {
    FILE* f = fopen(sd("big.img").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), 0x140000000ll), 0);  // 5 GiB, sparse
    fclose(f);
  }
  mount(1, "big.img");
  EXPECT_EQ(io_words(CMD_IMAGE_SIZE).back(), (std::vector<uint16_t>{0x0000, 0x4000, 0x0001, 0x0000}));
  EXPECT_EQ(io().image_size[1], 0x140000000ull);
  // A block past 4 GiB is addressed in full.
  int fd = open(sd("big.img").c_str(), O_WRONLY);
  Bytes mark = pattern(512, 15);
  ASSERT_EQ(pwrite(fd, mark.data(), 512, 0x100000000ll + 512 * 7), 512);
  close(fd);
  EXPECT_EQ(read(1, (0x100000000ull >> 9) + 7), mark);
}

TEST_F(MountTest, ANewImageReplacesTheOld) {
  load(CORE_8BIT, false, 1);
  put_image("one.img", pattern(2048, 16));
  Bytes two = pattern(2048, 17);
  put_image("two.img", two);
  mount(0, "one.img");
  read(0, 0);
  mount(0, "two.img");
  EXPECT_EQ(read(0, 1), block_of(two, 1));  // the old image's read-ahead is gone
}

TEST_F(MountTest, ConvertedZxImagesAreReadOnlyAndKeptApart) {
  load(CORE_8BIT, false, 1);
  put_image("one.scl", zxfix::make_scl({zxfix::trd_file("FIRST", 'B', 3, 1)}));
  put_image("two.SCL", zxfix::make_scl({zxfix::trd_file("SECOND", 'C', 5, 2), zxfix::trd_file("THIRD", 'B', 1, 3)}));
  auto whole = [&](int slot) {
    Bytes all;
    for (uint64_t b = 0; b < io().image_size[slot] / 512; b++) {
      Bytes s = read(slot, static_cast<uint32_t>(b));
      all.insert(all.end(), s.begin(), s.end());
    }
    return all;
  };
  std::string log = quiet([] { EXPECT_EQ(core_mount_image(0, "one.scl"), 1); });
  EXPECT_NE(log.find("Mount one.scl as read-only on 0 slot\n"), std::string::npos);
  EXPECT_EQ(io().mount_flags[0], 0x80);
  ASSERT_GT(io().image_size[0], 0u);
  EXPECT_EQ(io().image_size[0] % 512, 0u);
  Bytes first = whole(0);
  // A second conversion into another slot leaves the first image as it was,
  // and ejecting the first leaves the second as it was.
  quiet([] { EXPECT_EQ(core_mount_image(1, "two.SCL"), 1); });
  Bytes second = whole(1);
  EXPECT_NE(first, second);
  EXPECT_EQ(whole(0), first);
  quiet([] { core_mount_image(0, ""); });
  EXPECT_EQ(whole(1), second);
  // The card refuses to change a converted image's source file.
  write(1, 0, Bytes(512, 0xEE));
  EXPECT_EQ(image("two.SCL"), zxfix::make_scl({zxfix::trd_file("SECOND", 'C', 5, 2), zxfix::trd_file("THIRD", 'B', 1, 3)}));
}

// ---- uploads ----------------------------------------------------------------

class UploadTest : public SdTest {};

TEST_F(UploadTest, ProtocolAndReassembly) {
  struct Case {
    size_t size;
    bool wide;
    std::vector<size_t> data_words;  // words of each data command
  } cases[] = {
      {1000, false, {512, 488}}, {1000, true, {256, 244}}, {0, false, {}}, {512, true, {256}}, {513, false, {512, 1}},
  };
  for (const Case& c : cases) {
    load(CORE_8BIT, c.wide, 1);
    Bytes data = pattern(c.size, static_cast<unsigned>(c.size));
    put_image("rom.bin", data);
    clear_transcript();
    std::string out = quiet([] { EXPECT_EQ(core_upload_file("rom.bin", 0x83), 1); });
    EXPECT_EQ(out.substr(0, out.find('\n') + 1),
              "Selected file rom.bin with " + std::to_string(c.size) + " bytes to send for index 3.2\n");
    std::vector<std::pair<int, uint16_t>> want = {coretest::on_fpga(CMD_UPLOAD_INDEX), coretest::on_fpga(CMD_UPLOAD_CONTROL)};
    for (size_t i = 0; i < c.data_words.size(); i++) want.push_back(coretest::on_fpga(CMD_UPLOAD_DATA));
    want.push_back(coretest::on_fpga(CMD_UPLOAD_CONTROL));
    EXPECT_EQ(codes(), want) << c.size;
    auto data_cmds = sim::commands(sim::kFpga, CMD_UPLOAD_DATA);
    for (size_t i = 0; i < data_cmds.size() && i < c.data_words.size(); i++) EXPECT_EQ(data_cmds[i]->words, c.data_words[i]);
    EXPECT_EQ(sim::commands(sim::kFpga, CMD_UPLOAD_INDEX)[0]->sent, (std::vector<uint16_t>{0x83}));
    EXPECT_EQ(sim::commands(sim::kFpga, CMD_UPLOAD_CONTROL).front()->sent, (std::vector<uint16_t>{0xFF}));
    EXPECT_EQ(sim::commands(sim::kFpga, CMD_UPLOAD_CONTROL).back()->sent, (std::vector<uint16_t>{0x00}));
    ASSERT_FALSE(io().uploads.empty());
    EXPECT_EQ(io().uploads.back().data, data);
    EXPECT_EQ(io().uploads.back().index, 0x83);
  }
  // Each upload is kept in the board folder too.
  EXPECT_TRUE(fs::exists(dir + "/uploads/005-index-83.bin"));
}

TEST_F(UploadTest, MissingFileSendsNothing) {
  load(CORE_8BIT, false, 1);
  clear_transcript();
  quiet([] { EXPECT_EQ(core_upload_file("none.rom", 0), 0); });
  EXPECT_TRUE(sim::board().transcript.empty());
}

TEST_F(UploadTest, TapesGoToTheConverter) {
  load(CORE_8BIT, false, 1);
  put_image("GAME.TZX", Bytes(600, 1));
  put_image(".tzx", Bytes(600, 2));
  clear_transcript();
  std::string out = quiet([] { core_upload_file("GAME.TZX", 1); });
  EXPECT_NE(out.find("Processing TZX...\n"), std::string::npos);
  ASSERT_EQ(sim::commands(sim::kFpga, CMD_UPLOAD_DATA).size(), 1u);  // the one the converter writes into
  clear_transcript();
  out = quiet([] { core_upload_file(".tzx", 1); });
  EXPECT_EQ(out.find("Processing TZX"), std::string::npos);
  EXPECT_EQ(sim::commands(sim::kFpga, CMD_UPLOAD_DATA).size(), 2u);  // sent raw
}

TEST_F(UploadTest, AReadErrorEndsTheDataButNotTheUpload) {
  load(CORE_8BIT, false, 1);
  Bytes data = pattern(2000, 18);
  put_image("rom.bin", data);
  std::string path = sd("rom.bin");
  // The file shrinks while it is sent, after the first block.
  sim::Handler& h = sim::board().handlers[static_cast<uint32_t>(sim::kFpga) << 16 | CMD_UPLOAD_DATA];
  h.end = [path](sim::Command&) { truncate(path.c_str(), 700); };
  std::string out = quiet([] { EXPECT_EQ(core_upload_file("rom.bin", 0), 1); });
  EXPECT_NE(out.find("Read error in rom.bin after 700 bytes."), std::string::npos) << out;
  EXPECT_EQ(io().uploads.back().data, Bytes(data.begin(), data.begin() + 700));
  EXPECT_TRUE(io().uploads.back().ended);
}

// ---- a random mix of reads and writes against a model of the image --------

struct Framing {
  bool wide;
  uint8_t iover;
};

class SdModelTest : public SdTest, public testing::WithParamInterface<Framing> {};

TEST_P(SdModelTest, EveryBlockServedMatchesTheModel) {
  load(CORE_8BIT, GetParam().wide, GetParam().iover);
  // With I/O version 0 only slot 0 can be addressed.
  std::vector<int> slots = GetParam().iover ? std::vector<int>{0, 2} : std::vector<int>{0};
  std::vector<Bytes> model(4);
  for (int s : slots) {
    model[s] = pattern(64 * 512 + 100, 100 + static_cast<unsigned>(s));
    put_image("img" + std::to_string(s), model[s]);
    mount(s, "img" + std::to_string(s));
  }
  std::mt19937 rng(4242 + GetParam().iover * 2 + GetParam().wide);
  for (int op = 0; op < 600; op++) {
    int s = slots[rng() % slots.size()];
    // Mostly short runs near each other, so the read-ahead is exercised.
    uint32_t block = static_cast<uint32_t>(rng() % 70);
    if (rng() % 3 == 0) {
      Bytes data = pattern(512, static_cast<unsigned>(op));
      write(s, block, data);
      // The image keeps its size: only what lies inside it is written.
      const size_t at = block * 512ull;
      if (at < model[s].size())
        std::copy(data.begin(), data.begin() + static_cast<long>(std::min<size_t>(512, model[s].size() - at)),
                  model[s].begin() + static_cast<long>(at));
    } else {
      int run = 1 + static_cast<int>(rng() % 4);
      for (int r = 0; r < run; r++)
        ASSERT_EQ(read(s, block + static_cast<uint32_t>(r)), block_of(model[s], block + static_cast<uint32_t>(r)))
            << "op " << op << " slot " << s << " block " << block + static_cast<uint32_t>(r);
    }
  }
  for (int s : slots) EXPECT_EQ(image("img" + std::to_string(s)), model[s]) << "slot " << s;
}

INSTANTIATE_TEST_SUITE_P(Framings, SdModelTest,
                         testing::Values(Framing{false, 0}, Framing{true, 0}, Framing{false, 1}, Framing{true, 2}));

// ---- a FAT file system written through the card ---------------------------

int run(const std::string& cmd) {
  int st = system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

uint16_t le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
void put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

TEST_F(SdTest, FatImageStaysConsistent_HostOnly) {
  if (run("command -v mkfs.fat") != 0 && !fs::exists("/usr/sbin/mkfs.fat")) GTEST_SKIP() << "no mkfs.fat";
  load(CORE_8BIT, true, 1);
  std::string img = sd("fat.img");
  ASSERT_EQ(run("PATH=$PATH:/usr/sbin mkfs.fat -F 16 -s 2 -C " + img + " 8192"), 0);
  mount(0, "fat.img");

  // The core's side: read the boot sector, lay a file into the root
  // directory and both FATs, all through the card.
  Bytes boot = read(0, 0);
  ASSERT_EQ(le16(boot, 11), 512);
  unsigned per_cluster = boot[13], reserved = le16(boot, 14), fats = boot[16], root_entries = le16(boot, 17),
           fat_sectors = le16(boot, 22);
  uint32_t root = reserved + fats * fat_sectors;
  uint32_t data_start = root + root_entries * 32 / 512;
  Bytes content = pattern(per_cluster * 512 * 2 + 300, 19);  // three clusters
  unsigned clusters = static_cast<unsigned>((content.size() + per_cluster * 512 - 1) / (per_cluster * 512));

  for (unsigned f = 0; f < fats; f++) {
    Bytes fat = read(0, reserved + f * fat_sectors);
    for (unsigned c = 0; c < clusters; c++) put16(fat, (2 + c) * 2, c + 1 < clusters ? static_cast<uint16_t>(3 + c) : 0xFFFF);
    write(0, reserved + f * fat_sectors, fat);
  }
  for (unsigned c = 0; c < clusters; c++)
    for (unsigned s = 0; s < per_cluster; s++) {
      size_t at = (c * per_cluster + s) * 512;
      Bytes sector(512, 0);
      for (size_t i = 0; i < 512 && at + i < content.size(); i++) sector[i] = content[at + i];
      write(0, data_start + c * per_cluster + s, sector);
    }
  Bytes dirblock = read(0, root);
  memcpy(dirblock.data(), "HELLO   TXT", 11);
  dirblock[11] = 0x20;
  put16(dirblock, 22, 12 << 11);                            // 12:00
  put16(dirblock, 24, (46 << 9) | (7 << 5) | 15);           // 2026-07-15
  put16(dirblock, 18, (46 << 9) | (7 << 5) | 15);
  put16(dirblock, 16, (46 << 9) | (7 << 5) | 15);
  put16(dirblock, 26, 2);
  put16(dirblock, 28, static_cast<uint16_t>(content.size()));
  put16(dirblock, 30, static_cast<uint16_t>(content.size() >> 16));
  write(0, root, dirblock);

  EXPECT_EQ(run("PATH=$PATH:/usr/sbin fsck.fat -n " + img), 0);
  // The file reads back through the card as written.
  Bytes back;
  for (unsigned b = 0; b < clusters * per_cluster; b++) {
    Bytes s = read(0, data_start + b);
    back.insert(back.end(), s.begin(), s.end());
  }
  back.resize(content.size());
  EXPECT_EQ(back, content);
}

}  // namespace
