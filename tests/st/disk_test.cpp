// The ST's hard-disk and floppy service against the simulated ST core:
// requests raised as the core shows them, answers decoded by sg3-utils
// (sg_inq, sg_decode_sense) or checked byte by byte against the SCSI
// definitions, sector data compared with `dd` and `cmp`, floppy images made
// by mtools' mformat.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "machines/st/st_hooks.h"
#include "menu/menu.h"
#include "st_fixture.h"

namespace {

using sttest::Bytes;
using sttest::StTest;
using testsupport::read_file;
using testsupport::write_file;

constexpr uint32_t kDma = 0x100000;

int shell(const std::string& cmd) { return std::system(cmd.c_str()); }

std::string run_out(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// An image whose every block carries its own number (and a fill derived
// from it), so any block read back names where it came from.
std::string numbered(size_t blocks) {
  std::string s(blocks * 512, 0);
  for (size_t b = 0; b < blocks; b++) {
    char head[32];
    snprintf(head, sizeof head, "block %08zu", b);
    for (size_t i = 0; i < 512; i++) s[b * 512 + i] = static_cast<char>((b * 7 + i) & 0xFF);
    memcpy(&s[b * 512], head, strlen(head));
  }
  return s;
}

class StDiskTest : public StTest {
 protected:
  void SetUp() override {
    StTest::SetUp();
    quiet([] { tos_config_load(); });
  }
  void attach(int target, const std::string& name) {
    quiet([&] { tos_select_acsi(target, name.c_str()); });
  }
  // Raises a request with the simulated core's own step and serves it;
  // returns st.txt's line that ends the request ("" when it did not end).
  std::string serve(const std::string& op, const std::vector<std::string>& args) {
    std::string err = sim::st_core_step(op, args);
    EXPECT_EQ(err, "");
    output = quiet([] { tos_poll(); });
    std::string want = "request " + std::to_string(st().requests_raised) + ": ";
    for (const std::string& l : st().log)
      if (l.rfind(want, 0) == 0) return l.substr(want.size());
    return "";
  }
  std::string acsi(int target, const std::vector<int>& cmd, uint32_t dma = kDma) {
    std::vector<std::string> a{std::to_string(target)};
    for (int b : cmd) a.push_back(std::to_string(b));
    a.insert(a.end(), {"dma", std::to_string(dma), "30000"});
    return serve("acsi", a);
  }
  std::string mem_file(uint32_t address, size_t n, const std::string& name) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(st().mem.data() + address), static_cast<std::streamsize>(n));
    return path;
  }
  Bytes mem(uint32_t address, size_t n) {
    return Bytes(st().mem.begin() + address, st().mem.begin() + address + static_cast<long>(n));
  }
  // Image blocks [block, block + count) equal ST memory at kDma.
  bool blocks_in_memory(const std::string& image, uint64_t block, uint64_t count) {
    std::string got = mem_file(kDma, count * 512, "got.bin");
    std::string want = dir + "/want.bin";
    shell("dd if='" + image + "' of='" + want + "' bs=512 skip=" + std::to_string(block) +
          " count=" + std::to_string(count) + " status=none");
    return shell("cmp -s '" + want + "' '" + got + "'") == 0;
  }
  std::string sha(const std::string& path) { return run_out("sha256sum < '" + path + "'"); }
  void clear_memory() { std::fill(st().mem.begin() + kDma, st().mem.begin() + kDma + (1 << 20), 0xA5); }
  std::string output;
};

// ---- SCSI answers --------------------------------------------------------------

TEST_F(StDiskTest, InquiryDecodedBySgInq) {
  write_file(sd("HARDDISK.HD"), numbered(64));
  attach(0, "HARDDISK.HD");
  ASSERT_EQ(acsi(0, {0x12, 0, 0, 0, 44, 0}).substr(0, 9), "status 00");
  std::string out = run_out("sg_inq --page=-1 --raw --inhex='" + mem_file(kDma, 44, "inq.bin") + "' 2>&1");
  EXPECT_NE(out.find("PDT=0 "), std::string::npos) << out;
  EXPECT_NE(out.find("length=44"), std::string::npos) << out;
  EXPECT_NE(out.find("Vendor identification: QUOR    "), std::string::npos) << out;
  EXPECT_NE(out.find("Product identification: HARDDISK.HD     \n"), std::string::npos) << out;
  EXPECT_NE(out.find("Product revision level: 1.00"), std::string::npos) << out;
  EXPECT_NE(output.find("TOS: ACSI: Inquiry HARDDISK.HD"), std::string::npos);
  // Nothing past the allocation length, and a long name is cut to 11.
  EXPECT_EQ(st().mem[kDma + 44], sim::kStMemPattern);
  write_file(sd("sub/AVERYLONGNAME.IMG"), numbered(8));
  attach(1, "sub/AVERYLONGNAME.IMG");
  clear_memory();
  // LUN 1: no device there; an allocation of 0 means 256 bytes.
  ASSERT_EQ(acsi(1, {0x12, 0x20, 0, 0, 0, 0}).substr(0, 9), "status 00");
  Bytes a = mem(kDma, 256);
  EXPECT_EQ(a[0], 0x7F);
  EXPECT_EQ(a[4], 251);
  EXPECT_EQ(std::string(a.begin() + 16, a.begin() + 32), "AVERYLONGNA     ");
  EXPECT_EQ(Bytes(a.begin() + 44, a.end()), Bytes(212, 0));
  EXPECT_EQ(st().mem[kDma + 256], sim::kStMemPattern);
}

TEST_F(StDiskTest, CapacityModeSenseAndSenseData) {
  write_file(sd("HARDDISK.HD"), numbered(20480));  // 10 MB
  attach(0, "HARDDISK.HD");
  ASSERT_EQ(acsi(0, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}).substr(0, 9), "status 00");
  EXPECT_EQ(mem(kDma, 8), (Bytes{0, 0, 0x4F, 0xFF, 0, 0, 2, 0}));
  ASSERT_EQ(acsi(0, {0x1A, 0, 0x3F, 0, 12, 0}).substr(0, 9), "status 00");
  // Mode data length 11, no medium type or flags, one 8-byte block
  // descriptor: 20480 blocks of 512 bytes.
  EXPECT_EQ(mem(kDma, 12), (Bytes{11, 0, 0, 8, 0, 0, 0x50, 0x00, 0, 0, 2, 0}));
  EXPECT_EQ(st().mem[kDma + 12], sim::kStMemPattern);

  // The last block reads; one past it is out of range, and REQUEST SENSE
  // says so once.
  EXPECT_EQ(acsi(0, {0x08, 0, 0x4F, 0xFF, 1, 0}).substr(0, 9), "status 00");
  EXPECT_EQ(acsi(0, {0x08, 0, 0x4F, 0xFF, 2, 0}).substr(0, 9), "status 02");
  EXPECT_NE(output.find("TOS: ACSI: read (20479+2) exceeds device limits (20480)"), std::string::npos);
  struct SenseCase {
    std::vector<int> before;
    std::string key, text;
  };
  const SenseCase cases[] = {
      {{0x08, 0, 0x4F, 0xFF, 2, 0}, "Illegal Request", "Logical block address out of range"},
      {{0x00, 0, 0, 0, 0, 0}, "No Sense", ""},
      {{0x55, 0, 0, 0, 0, 0}, "Illegal Request", "Invalid command operation code"},
      {{0x00, 0x20, 0, 0, 0, 0}, "Illegal Request", "Logical unit not supported"},
  };
  for (const SenseCase& c : cases) {
    acsi(0, c.before);
    clear_memory();
    ASSERT_EQ(acsi(0, {0x03, 0, 0, 0, 18, 0}).substr(0, 9), "status 00");
    std::string out = run_out("sg_decode_sense --binary='" + mem_file(kDma, 18, "sense.bin") + "' 2>&1");
    EXPECT_NE(out.find("Fixed format, current; Sense key: " + c.key), std::string::npos) << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    EXPECT_EQ(st().mem[kDma + 18], sim::kStMemPattern);
  }
  // A second REQUEST SENSE after the failure finds nothing.
  acsi(0, {0x08, 0, 0x4F, 0xFF, 2, 0});
  acsi(0, {0x03, 0, 0, 0, 18, 0});
  acsi(0, {0x03, 0, 0, 0, 18, 0});
  EXPECT_EQ(st().mem[kDma + 2], 0);
  EXPECT_EQ(st().mem[kDma + 12], 0);
  EXPECT_TRUE(st().errors.empty());
}

TEST_F(StDiskTest, LargeImageSaturatesTheModeSenseCount) {
  std::string path = sd("BIG.HD");
  write_file(path, "");
  ASSERT_EQ(truncate(path.c_str(), 8ll << 30), 0);  // 8 GiB, sparse
  attach(0, "BIG.HD");
  acsi(0, {0x1A, 0, 0x3F, 0, 12, 0});
  EXPECT_EQ(mem(kDma, 12), (Bytes{11, 0, 0, 8, 0, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0}));
  acsi(0, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(mem(kDma, 8), (Bytes{0, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0}));
}

// ---- block transfers ------------------------------------------------------------

struct Xfer {
  const char* name;
  std::vector<int> cmd;
  const char* status;
  uint64_t block, count;  // what lands in memory (reads)
};

class StDiskReadTest : public StDiskTest, public testing::WithParamInterface<Xfer> {};

TEST_P(StDiskReadTest, BlocksComeFromTheirOffsets) {
  const Xfer& x = GetParam();
  write_file(sd("HARDDISK.HD"), numbered(600));
  attach(0, "HARDDISK.HD");
  std::string before = sha(sd("HARDDISK.HD"));
  std::string line = acsi(0, x.cmd);
  EXPECT_EQ(line.substr(0, 9), std::string("status ") + x.status) << line;
  EXPECT_NE(line.find("to st " + std::to_string(x.count * 512) + " "), std::string::npos) << line;
  if (x.count) {
    EXPECT_TRUE(blocks_in_memory(sd("HARDDISK.HD"), x.block, x.count));
  }
  EXPECT_EQ(st().mem[kDma + x.count * 512], sim::kStMemPattern);
  EXPECT_EQ(sha(sd("HARDDISK.HD")), before);
  EXPECT_TRUE(st().errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StDiskReadTest,
    testing::Values(Xfer{"read6_one", {0x08, 0, 0, 5, 1, 0}, "00", 5, 1},
                    Xfer{"read6_zero_is_256", {0x08, 0, 0, 3, 0, 0}, "00", 3, 256},
                    Xfer{"read6_last", {0x08, 0, 0x02, 0x57, 1, 0}, "00", 599, 1},
                    Xfer{"read10", {0x28, 0, 0, 0, 0x01, 0x2C, 0, 0, 3, 0}, "00", 300, 3},
                    Xfer{"read10_length_zero", {0x28, 0, 0, 0, 0, 1, 0, 0, 0, 0}, "00", 0, 0},
                    Xfer{"read10_past_end", {0x28, 0, 0, 0, 0x02, 0x57, 0, 0, 2, 0}, "02", 0, 0},
                    // In 32 bits LBA 0xFFFFFFFF + 2 would wrap to block 1.
                    Xfer{"read10_wraps_in_32_bits", {0x28, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0}, "02", 0, 0},
                    Xfer{"read_lun1", {0x08, 0x20, 0, 0, 1, 0}, "02", 0, 0},
                    Xfer{"test_unit_ready", {0x00, 0, 0, 0, 0, 0}, "00", 0, 0},
                    Xfer{"format_leaves_the_image", {0x04, 0, 0, 0, 0, 0}, "00", 0, 0}),
    [](const testing::TestParamInfo<Xfer>& i) { return std::string(i.param.name); });

class StDiskWriteTest : public StDiskTest, public testing::WithParamInterface<Xfer> {};

TEST_P(StDiskWriteTest, BlocksGoToTheirOffsetsOrNowhere) {
  const Xfer& x = GetParam();
  write_file(sd("HARDDISK.HD"), numbered(600));
  attach(0, "HARDDISK.HD");
  // The data the ST has in memory: another image's blocks 1000 on.
  std::string src = numbered(1000 + 300).substr(1000 * 512);
  std::copy(src.begin(), src.end(), st().mem.begin() + kDma);
  std::string line = acsi(0, x.cmd);
  EXPECT_EQ(line.substr(0, 9), std::string("status ") + x.status) << line;
  EXPECT_NE(line.find("from st " + std::to_string(x.count * 512) + " "), std::string::npos) << line;
  std::string want = numbered(600);
  want.replace(x.block * 512, x.count * 512, src.substr(0, x.count * 512));
  EXPECT_EQ(read_file(sd("HARDDISK.HD")), want);
  EXPECT_TRUE(st().errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StDiskWriteTest,
    testing::Values(Xfer{"write6", {0x0A, 0, 0, 7, 2, 0}, "00", 7, 2},
                    Xfer{"write10_last", {0x2A, 0, 0, 0, 0x02, 0x56, 0, 0, 2, 0}, "00", 598, 2},
                    Xfer{"write10_past_end", {0x2A, 0, 0, 0, 0x02, 0x57, 0, 0, 2, 0}, "02", 0, 0},
                    // Wrapped in 32 bits this would overwrite the root sector.
                    Xfer{"write10_wraps_in_32_bits", {0x2A, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0}, "02", 0, 0},
                    Xfer{"write_lun2", {0x0A, 0x40, 0, 0, 1, 0}, "02", 0, 0}),
    [](const testing::TestParamInfo<Xfer>& i) { return std::string(i.param.name); });

TEST_F(StDiskTest, FileErrorsAnswerCheckConditionWithSense) {
  write_file(sd("HARDDISK.HD"), numbered(64));
  attach(0, "HARDDISK.HD");
  // The image is read-only: a write is refused before any data is fetched.
  ASSERT_EQ(chmod(sd("HARDDISK.HD").c_str(), 0444), 0);
  attach(1, "HARDDISK.HD");
  std::string before = sha(sd("HARDDISK.HD"));
  std::string line = acsi(1, {0x0A, 0, 0, 1, 1, 0});
  EXPECT_EQ(line.substr(0, 9), "status 02");
  EXPECT_NE(line.find("from st 0 "), std::string::npos) << line;
  acsi(1, {0x03, 0, 0, 0, 18, 0});
  EXPECT_NE(run_out("sg_decode_sense --binary='" + mem_file(kDma, 18, "s.bin") + "'").find("Data Protect"),
            std::string::npos);
  EXPECT_EQ(sha(sd("HARDDISK.HD")), before);
  // The image shrinks under the service: the read stops at the first block
  // it cannot read, and the ST learns of a medium error.
  ASSERT_EQ(truncate(sd("HARDDISK.HD").c_str(), 10 * 512), 0);
  clear_memory();
  line = acsi(0, {0x08, 0, 0, 8, 4, 0});
  EXPECT_EQ(line.substr(0, 9), "status 02");
  EXPECT_NE(line.find("to st 1024 "), std::string::npos) << line;
  EXPECT_TRUE(blocks_in_memory(sd("HARDDISK.HD"), 8, 2));
  acsi(0, {0x03, 0, 0, 0, 18, 0});
  std::string out = run_out("sg_decode_sense --binary='" + mem_file(kDma, 18, "s.bin") + "'");
  EXPECT_NE(out.find("Medium Error"), std::string::npos) << out;
  EXPECT_NE(out.find("Unrecovered read error"), std::string::npos) << out;
}

TEST_F(StDiskTest, TargetsWithoutAnImageAreAbsent) {
  write_file(sd("A.HD"), numbered(8));
  write_file(sd("TINY.HD"), std::string(511, 't'));
  attach(0, "A.HD");
  attach(1, "A.HD");
  // Target 2 is never there, even with both images attached.
  EXPECT_EQ(acsi(2, {0x00, 0, 0, 0, 0, 0}), "no target; to st 0 fnv1a=cbf29ce484222325, from st 0 fnv1a=cbf29ce484222325");
  EXPECT_NE(output.find("TOS: ACSI: Request for unsupported target"), std::string::npos);
  // An image that does not open, or holds no whole block, leaves its
  // target empty (not served from the image it had).
  attach(0, "MISSING.HD");
  attach(1, "TINY.HD");
  EXPECT_EQ(tos_slot_loaded(2), 0);
  EXPECT_EQ(tos_slot_loaded(3), 0);
  EXPECT_EQ(tos_get_control() & 0xC00u, 0u);
  EXPECT_EQ(st().controls.back() & 0xC00u, 0u);
  for (int t : {0, 1}) EXPECT_EQ(acsi(t, {0x08, 0, 0, 0, 1, 0}).substr(0, 10), "no target;");
  EXPECT_TRUE(st().errors.empty());
}

TEST_F(StDiskTest, CoreVanishingInsideAWriteLeavesTheImage) {
  write_file(sd("HARDDISK.HD"), numbered(64));
  attach(0, "HARDDISK.HD");
  std::string before = sha(sd("HARDDISK.HD"));
  std::fill(st().mem.begin() + kDma, st().mem.begin() + kDma + 4 * 512, 0x5A);
  sim::Board& b = sim::board();
  // Inside the first block's fetch: the status block is 33 transfers.
  b.vanish_in_fall = 0;
  b.vanish_at = static_cast<int64_t>(b.transfers + 33 + 2 + 100);
  acsi(0, {0x0A, 0, 0, 2, 4, 0});
  EXPECT_TRUE(b.vanished);
  EXPECT_EQ(sha(sd("HARDDISK.HD")), before);
  const sim::Command* fetch = sim::last_command(sim::kFpga, CMD_ST_DMA_READ);
  EXPECT_TRUE(fetch == nullptr || !fetch->complete || fetch->words < 512);
}

// ---- the floppy controller ------------------------------------------------------

struct Geometry {
  const char* name;
  int sides, spt;
};

class StFdcTest : public StDiskTest, public testing::WithParamInterface<Geometry> {
 protected:
  std::string image;
  void SetUp() override {
    StDiskTest::SetUp();
    const Geometry& g = GetParam();
    image = sd("DISK.ST");
    ASSERT_EQ(shell("mformat -C -i '" + image + "' -t 80 -h " + std::to_string(g.sides) + " -s " +
                    std::to_string(g.spt) + " :: 2>/dev/null"),
              0);
    // Every sector after the boot sector carries its own number.
    std::string data = read_file(image);
    std::string marks = numbered(data.size() / 512);
    data.replace(512, data.size() - 512, marks.substr(512));
    write_file(image, data);
    quiet([&] { tos_insert_floppy(0, "DISK.ST"); });
    ASSERT_EQ(tos_floppy(0)->spt, g.spt);
  }
  std::string fdc(int side, int track, int sector, int count, int cmd, const char* drive = "A") {
    return serve("fdc", {drive, std::to_string(side), std::to_string(track), std::to_string(sector),
                         std::to_string(count), std::to_string(cmd), "dma", std::to_string(kDma)});
  }
};

TEST_P(StFdcTest, ReadsAndWritesTheirSectors) {
  const Geometry& g = GetParam();
  const uint64_t total = 80ull * g.sides * g.spt;
  // First sector (the boot sector mformat wrote), the last, and two in a row.
  EXPECT_EQ(fdc(0, 0, 1, 1, 0x80).substr(0, 9), "status 00");
  EXPECT_TRUE(blocks_in_memory(image, 0, 1));
  EXPECT_EQ(fdc(g.sides - 1, 79, g.spt, 1, 0x88).substr(0, 9), "status 00");
  EXPECT_TRUE(blocks_in_memory(image, total - 1, 1));
  fdc(g.sides - 1, 1, 1, 2, 0x90);
  EXPECT_TRUE(blocks_in_memory(image, (1ull * g.sides + g.sides - 1) * g.spt, 2));

  // Out of range: nothing moves, nothing is written, the answer is 0.
  std::string before = sha(image);
  struct Bad {
    int side, track, sector;
  };
  std::vector<Bad> bad = {{0, 0, 0}, {0, 0, g.spt + 1}, {g.sides - 1, 80, 1}};
  if (g.sides == 1) bad.push_back({1, 0, 1});  // side 1 of a one-sided disk
  for (const Bad& b : bad)
    for (int cmd : {0x80, 0xA0}) {
      std::string line = fdc(b.side, b.track, b.sector, 1, cmd);
      EXPECT_EQ(line, "status 00; to st 0 fnv1a=cbf29ce484222325, from st 0 fnv1a=cbf29ce484222325")
          << b.side << " " << b.track << " " << b.sector;
      EXPECT_NE(output.find("TOS: sector out of range"), std::string::npos);
    }
  // The last sector and one past it: only the last is written.
  std::string prior = read_file(image);
  std::fill(st().mem.begin() + kDma, st().mem.begin() + kDma + 1024, 0x3C);
  EXPECT_EQ(fdc(g.sides - 1, 79, g.spt, 2, 0xA0).substr(0, 9), "status 00");
  std::string after = read_file(image);
  EXPECT_EQ(after.size(), total * 512);
  EXPECT_EQ(after.substr((total - 1) * 512), std::string(512, '\x3C'));
  EXPECT_EQ(after.substr(0, (total - 1) * 512), prior.substr(0, (total - 1) * 512));
  EXPECT_NE(sha(image), before);
  EXPECT_TRUE(st().errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Geometries, StFdcTest,
                         testing::Values(Geometry{"single_9", 1, 9}, Geometry{"double_9", 2, 9},
                                         Geometry{"double_10", 2, 10}, Geometry{"double_18", 2, 18}),
                         [](const testing::TestParamInfo<Geometry>& i) { return std::string(i.param.name); });

TEST_F(StDiskTest, FloppyRequestsThatAreNotServed) {
  ASSERT_EQ(shell("mformat -C -i '" + sd("DISK.ST") + "' -t 80 -h 2 -s 9 :: 2>/dev/null"), 0);
  quiet([] { tos_insert_floppy(0, "DISK.ST"); });
  // Track 1, side 1, sector 1 of a two-sided disk is image sector 27.
  std::string data = read_file(sd("DISK.ST"));
  std::string marks = numbered(data.size() / 512);
  write_file(sd("DISK.ST"), marks);
  serve("fdc", {"A", "1", "1", "1", "1", "0x80", "dma", std::to_string(kDma)});
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&st().mem[kDma]), 14), "block 00000027");
  // No drive, both drives, drive B without a disk, and a seek: no answer.
  for (const char* drive : {"none", "both", "B"}) {
    EXPECT_EQ(serve("fdc", {drive, "0", "0", "1", "1", "0x80"}), "") << drive;
    ASSERT_EQ(sim::st_core_step("st", {"drop"}), "");
  }
  EXPECT_EQ(serve("fdc", {"A", "0", "5", "1", "1", "0x10"}), "");
  ASSERT_EQ(sim::st_core_step("st", {"drop"}), "");
  // Track commands move nothing and tell the user.
  EXPECT_EQ(serve("fdc", {"A", "1", "3", "1", "2", "0xE0"}).substr(0, 9), "status 00");
  EXPECT_NE(output.find("READ TRACK 3 SIDE 1\n"), std::string::npos);
  EXPECT_NE(output.find("scnt = 2\n"), std::string::npos);
  EXPECT_EQ(menu_context().state, MENU_INFO);
  EXPECT_EQ(serve("fdc", {"A", "0", "4", "1", "0", "0xF0"}).substr(0, 9), "status 00");
  EXPECT_NE(output.find("WRITE TRACK 4 SIDE 0\n"), std::string::npos);
  EXPECT_EQ(serve("fdc", {"A", "0", "4", "1", "0", "0xC0"}).substr(0, 9), "status 00");
  EXPECT_NE(output.find("READ ADDRESS"), std::string::npos);
  EXPECT_EQ(read_file(sd("DISK.ST")), marks);
  EXPECT_TRUE(st().errors.empty());
}

// ---- the user button -------------------------------------------------------------

TEST_F(StDiskTest, UserButtonShortAndLongPress) {
  write_file(sd("TOS.IMG"), std::string(196608, 't'));
  quiet([] { tos_upload(nullptr); });
  auto run = [&](int ms) {
    return quiet([&] {
      for (int i = 0; i < ms; i++) {
        plat_turn();
        tos_poll();
      }
    });
  };
  auto count = [](const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
    return n;
  };
  sim::Board& b = sim::board();
  // A short press: one reset, no reload.
  size_t controls = st().controls.size();
  b.buttons |= 2;
  std::string log = run(500);
  EXPECT_EQ(st().controls.size(), controls);
  b.buttons &= ~2;
  log += run(10);
  EXPECT_EQ(count(log, "Uploading TOS"), 0u);
  ASSERT_EQ(st().controls.size(), controls + 2);
  EXPECT_EQ(st().controls[controls] & 1, 1u);
  EXPECT_EQ(st().controls[controls + 1] & 1, 0u);
  // Held for a second: one reset with a reload, and nothing when let go.
  b.buttons |= 2;
  log = run(998);
  EXPECT_EQ(count(log, "Uploading TOS"), 0u);
  log = run(3000);
  EXPECT_EQ(count(log, "Uploading TOS ..."), 1u);
  b.buttons &= ~2;
  controls = st().controls.size();
  log = run(10);
  EXPECT_EQ(st().controls.size(), controls);
  // The menu button held: the user button does not count.
  b.buttons |= 3;
  run(1500);
  b.buttons &= ~2;
  run(10);
  EXPECT_EQ(st().controls.size(), controls);
}

}  // namespace
