// The Amiga IDE service against the simulated core: the synthetic RDB read
// through READ SECTORS and checked by parted, IDENTIFY decoded by hdparm,
// READ MULTIPLE across the synthetic area's end, a count of 0, writes that
// must not reach the file, the commands answered as aborted, and waits
// that end when the core goes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "amiga_fixture.h"
#include "board/spi.h"
#include "machines/amiga/amiga_hooks.h"
#include "machines/amiga/config.h"
#include "machines/amiga/hardfile.h"
#include "support/shell.h"

namespace {

using amigatest::AmigaTest;
using amigatest::pattern;

// The first n bytes of a file.
std::string head_of(const std::string& path, size_t n) {
  // The buffer shrinks to what fread delivered, so a shorter file gives a shorter string and a
  // file that cannot be opened gives an empty one.
  std::string out(n, '\0');
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return "";
  out.resize(fread(out.data(), 1, n, f));
  fclose(f);
  return out;
}

// Tests call open_unit first, which makes the file, opens it and hands its geometry to the
// simulated core, and then command, which raises one command and lets the service answer it. What
// the core saw is read back with statuses and sent.
class IdeTest : public AmigaTest {
 protected:
  // A hard file of that size (its first bytes a pattern) opened as the unit.
  std::string open_unit(int unit, uint32_t enabled, const char* path, size_t size, bool writable = true) {
    // At most 300 blocks carry the pattern and the rest of the file reads as zeros. That covers
    // the 256 sectors of the longest read here, so a wrong block shows as a difference.
    std::string head = pattern(size < 300 * 512 ? size : 300 * 512, 11);
    file(path, head);
    std::filesystem::resize_file(sd(path), size);
    if (!writable) std::filesystem::permissions(sd(path), std::filesystem::perms::owner_read);
    AmigaHardfileEntry& e = amiga_config().hardfile[unit];
    e.enabled = enabled;
    snprintf(e.path, sizeof e.path, "%s", path);
    int ok = 0;
    quiet([&] { ok = amiga_hdd_open(unit); });
    EXPECT_EQ(ok, 1);
    const AmigaHardfileUnit& u = amiga_hdd_unit(unit);
    // The core is given the geometry that the open worked out, not one computed here, so both
    // sides agree on it. The step answers with an empty string when it went well.
    EXPECT_EQ(sim::amiga_core_step("amiga", {"ide", "geometry", std::to_string(unit), std::to_string(u.cylinders),
                                             std::to_string(u.heads), std::to_string(u.sectors)}),
              "");
    // Large files are compared by their first blocks only.
    return size <= (1u << 20) ? testsupport::read_file(sd(path)) : head;
  }
  // Raises the command (the step's words after "amiga ide") and serves it
  // in one poll.
  void command(const std::vector<std::string>& words) {
    std::vector<std::string> args = {"ide"};
    args.insert(args.end(), words.begin(), words.end());
    ASSERT_EQ(sim::amiga_core_step("amiga", args), "");
    // Cleared after the command is raised and before it is served, so statuses() holds only what
    // the service sent for this command.
    sim::amiga_core().ide_status.clear();
    spi_select_fpga();
    // The first word carries the request, and its high and low bytes become the two arguments of
    // the service. The two words after it are read and dropped before the select is released.
    uint16_t req = spi_xfer(0);
    spi_xfer(0);
    spi_xfer(0);
    spi_release_fpga();
    quiet([&] { amiga_hdd_service(static_cast<uint8_t>(req >> 8), static_cast<uint8_t>(req)); });
  }
  static std::vector<uint16_t> statuses() { return sim::amiga_core().ide_status; }
  static std::string sent(int unit, uint64_t block) {
    auto& m = sim::amiga_core().ide_sectors[unit];
    auto it = m.find(block);
    // A block that never reached the core gives "(none)", which cannot equal a 512 byte sector, so
    // a missing transfer fails the comparison.
    return it == m.end() ? std::string("(none)") : std::string(it->second.begin(), it->second.end());
  }
};

// Checks the synthetic blocks directly first, then lets parted judge the whole disk as the core
// received it.
TEST_F(IdeTest, SyntheticRdbReadsAsAPartitionTableForParted) {
  std::string image = open_unit(0, 0x81, "hdf/part.hdf", 20u << 20);
  command({"0", "read", "count", "3", "lba", "0"});
  // Three sectors give three pairs of statuses; only the last pair closes with 0xF090 instead of
  // 0xF010.
  EXPECT_EQ(statuses(), (std::vector<uint16_t>{0xF008, 0xF010, 0xF008, 0xF010, 0xF008, 0xF090}));
  EXPECT_EQ(sent(0, 0).substr(0, 4), "RDSK");
  EXPECT_EQ(sent(0, 1).substr(0, 4), "PART");
  EXPECT_EQ(sent(0, 2), std::string(512, '\0'));
  // Block 32 is the file's block 0.
  command({"0", "read", "count", "1", "lba", "32"});
  EXPECT_EQ(sent(0, 32), image.substr(0, 512));
  // The save writes the image that parted reads, so it has to come after the reads. The image has
  // 1281 * 32 blocks, 32 more than the hard file.
  sim::amiga_core_save();
  const std::string img = dir + "/amiga/ide-unit0.img";
  EXPECT_EQ(std::filesystem::file_size(img), 1281u * 32 * 512);
  int st = -1;
  std::string out = testsupport::sh("parted -s -m '" + img + "' unit s print 2>&1", &st);
  EXPECT_EQ(st, 0) << out;
  EXPECT_NE(out.find(":amiga:"), std::string::npos) << out;
  // The partition starts right behind the synthetic area and covers the whole file: 20 MB are
  // 40960 sectors, and 32 + 40960 - 1 = 40991.
  EXPECT_NE(out.find("\n1:32s:40991s:40960s:"), std::string::npos) << out;
  // parted's error output is merged into out, so a complaint about a block's checksum would be
  // found here.
  EXPECT_EQ(out.find("checksum"), std::string::npos) << out;
  // The image is over 1 MB, so only its first 300 blocks are compared, to show that serving the
  // reads left them alone.
  EXPECT_EQ(head_of(sd("hdf/part.hdf"), image.size()), image);
}

TEST_F(IdeTest, IdentifyReadsBackThroughHdparm) {
  open_unit(0, 1, "hdf/work.hdf", 104857600);
  command({"0", "identify"});
  EXPECT_EQ(statuses(), (std::vector<uint16_t>{0xF008, 0xF090}));
  sim::amiga_core_save();
  int st = -1;
  // Strings as the core receives them, numbers as the buffer holds them.
  std::string strings = testsupport::sh("hdparm --Istdin < '" + dir + "/amiga/identify-transfer.txt' 2>&1", &st);
  EXPECT_EQ(st, 0) << strings;
  EXPECT_NE(strings.find("Model Number:       TARVIK  hdf/work.hdf"), std::string::npos) << strings;
  EXPECT_NE(strings.find("Serial Number:      QuorDorvaleHardfile"), std::string::npos) << strings;
  EXPECT_NE(strings.find("Firmware Revision:  .100"), std::string::npos) << strings;
  std::string numbers = testsupport::sh("hdparm --Istdin < '" + dir + "/amiga/identify-buffer.txt' 2>&1", &st);
  EXPECT_EQ(st, 0) << numbers;
  EXPECT_NE(numbers.find("cylinders\t812\t812"), std::string::npos) << numbers;
  EXPECT_NE(numbers.find("heads\t\t4\t4"), std::string::npos) << numbers;
  EXPECT_NE(numbers.find("sectors/track\t63\t63"), std::string::npos) << numbers;
  // 812 * 4 * 63 = 204624 sectors, 176 fewer than the file's 204800 blocks, because the part of a
  // cylinder at the end is not addressable.
  EXPECT_NE(numbers.find("CHS current addressable sectors:      204624"), std::string::npos) << numbers;
  const std::string log = testsupport::read_file(dir + "/amiga/ide.txt");
  // Searched as one string, so the lines must follow each other directly: the first status before
  // the data, the closing one after it.
  EXPECT_NE(log.find("command ec unit 0 features 00 count 01 sector 01 cylinder 0000 head 0\nregs 00 01 01 00 00 a0\n"
                     "status 08\nidentify out\nstatus 90\nend status 90\n"),
            std::string::npos)
      << log;
}

TEST_F(IdeTest, ReadMultipleCrossesIntoTheFileAndCountZeroIsAll) {
  std::string image = open_unit(0, 0x81, "hdf/m.hdf", 1u << 20);
  command({"0", "set-multiple", "count", "3"});
  // The group size is kept in the unit for later commands; AbortTest shows that READ MULTIPLE is
  // refused while it is unset.
  EXPECT_EQ(amiga_hdd_unit(0).multiple, 3);
  // Blocks 30 to 33 in groups of 3: the first group takes synthetic blocks 30 and 31 together with
  // the file's block 0, so the switch of source falls inside a group.
  command({"0", "read-multiple", "count", "4", "lba", "30"});
  EXPECT_EQ(statuses(), (std::vector<uint16_t>{0xF008, 0xF010, 0xF010, 0xF080}));
  EXPECT_EQ(sent(0, 30), std::string(512, '\0'));
  EXPECT_EQ(sent(0, 31), std::string(512, '\0'));
  EXPECT_EQ(sent(0, 32), image.substr(0, 512));
  EXPECT_EQ(sent(0, 33), image.substr(512, 512));
  command({"0", "read-multiple", "count", "1", "lba", "0"});
  EXPECT_EQ(sent(0, 0).substr(0, 4), "RDSK") << "READ MULTIPLE serves the synthetic blocks too";
  // Count 0: 256 sectors from the file's block 0 on.
  command({"0", "read", "count", "0", "lba", "32"});
  EXPECT_EQ(sim::amiga_core().ide.out, 256u);
  // Block 287 less the 32 synthetic ones is the file's block 255, the last of the 256.
  EXPECT_EQ(sent(0, 32 + 255), image.substr(255 * 512, 512));
}

// The unit is opened as plain, so the RDB in block 0 comes from the file itself and not from the
// synthetic area.
TEST_F(IdeTest, BlockZeroOfTheMasterIsPatchedOnlyWhenItIsAnRdb) {
  std::string image = open_unit(0, 1, "hdf/p.hdf", 1u << 20);
  command({"0", "read", "count", "1", "lba", "0"});
  EXPECT_EQ(sent(0, 0), image.substr(0, 512)) << "a block that is no RDB is served as it is";
  std::string rdsk = image;
  rdsk.replace(0, 4, "RDSK");
  // The length is passed because the text holds zero bytes, which would otherwise end it. Offset 8
  // is the RDB's checksum and offset 20 its flags, both big-endian.
  rdsk.replace(8, 4, std::string("\x00\x00\x01\x00", 4));
  rdsk.replace(20, 4, std::string("\x00\x00\x00\x17", 4));
  // The file is rewritten while the unit stays open, so the next read must fetch the block from
  // the file again.
  testsupport::write_file(sd("hdf/p.hdf"), rdsk);
  command({"0", "read", "count", "1", "lba", "0"});
  std::string want = rdsk.substr(0, 512);
  want.replace(20, 4, std::string("\x00\x00\x00\x12", 4));
  // Clearing two flag bits takes the flags from 0x17 to 0x12, which is 5 less. The checksum grows
  // by the same 5, from 0x100 to 0x105, so the block's long words still add up to the same sum.
  want.replace(8, 4, std::string("\x00\x00\x01\x05", 4));
  EXPECT_EQ(sent(0, 0), want);
  EXPECT_EQ(testsupport::read_file(sd("hdf/p.hdf")), rdsk) << "the file itself is not changed";
}

TEST_F(IdeTest, WritesLandOnlyInsideTheFile) {
  // 64 file blocks behind 32 synthetic ones make a disk of blocks 0 to 95.
  std::string image = open_unit(1, 0x81, "hdf/w.hdf", 64 * 512);
  // Into the synthetic area and across the file's end: only the file's
  // own blocks change, and it never grows.
  command({"1", "write", "count", "2", "lba", "31", "data", "fill:0x41"});
  command({"1", "write", "count", "3", "lba", "94", "data", "fill:0x42"});
  // Blocks 94 and 95 are the file's 62 and 63, and block 96 lies past its end. The core still gets
  // a status for all three and the usual closing one; the data of the last is simply not stored.
  EXPECT_EQ(statuses(), (std::vector<uint16_t>{0xF004, 0xF010, 0xF010, 0xF090}));
  image.replace(0, 512, std::string(512, 'A'));
  image.replace(62 * 512, 1024, std::string(1024, 'B'));
  EXPECT_EQ(std::filesystem::file_size(sd("hdf/w.hdf")), 64u * 512);
  EXPECT_TRUE(testsupport::read_file(sd("hdf/w.hdf")) == image);
  command({"1", "set-multiple", "count", "2"});
  command({"1", "write-multiple", "count", "3", "lba", "40", "data", "fill:0x43"});
  // Groups of 2 and 1 give two statuses after the first, where the plain write of three sectors
  // above gives three.
  EXPECT_EQ(statuses(), (std::vector<uint16_t>{0xF004, 0xF010, 0xF090}));
  // Block 40 less 32 is the file's block 8, and three sectors are 1536 bytes.
  image.replace(8 * 512, 1536, std::string(1536, 'C'));
  EXPECT_TRUE(testsupport::read_file(sd("hdf/w.hdf")) == image);
}

struct AbortCase {
  const char* what;
  std::vector<std::string> step;
};

class AbortTest : public IdeTest, public testing::WithParamInterface<AbortCase> {};

// A refused command gets a single status with no data phase, and the core must not be left waiting
// for one.
TEST_P(AbortTest, AnsweredAsAborted) {
  open_unit(0, 1, "hdf/a.hdf", 1u << 20);
  command(GetParam().step);
  EXPECT_EQ(statuses(), (std::vector<uint16_t>{0xF091}));
  const sim::Command* regs = sim::last_command(sim::kFpga, 0x9000);
  ASSERT_NE(regs, nullptr);
  // Checked before the index, since a shorter transfer would have no fourth word.
  ASSERT_GE(regs->sent.size(), 4u);
  EXPECT_EQ(regs->sent[3], 4) << "the error register says aborted";
  EXPECT_FALSE(sim::amiga_core().ide.active);
}

// The first word of each step is the unit. Only unit 0 has a file, so the read on unit 1 finds
// none, and the two multiple commands come without a SET MULTIPLE before them.
INSTANTIATE_TEST_SUITE_P(
    Commands, AbortTest,
    testing::Values(AbortCase{"unknown", {"0", "0xEF"}},
                    AbortCase{"read_multiple_unset", {"0", "read-multiple", "count", "2"}},
                    AbortCase{"write_multiple_unset", {"0", "write-multiple", "count", "2", "data", "fill:1"}},
                    AbortCase{"read_without_file", {"1", "read", "count", "1"}}),
    [](const testing::TestParamInfo<AbortCase>& i) { return std::string(i.param.what); });

// Covers both ways a command can be cut off: in the middle of the data, and in a wait that nothing
// else would end.
TEST_F(IdeTest, CoreVanishingEndsTheWaitAndWritesNothing) {
  std::string image = open_unit(0, 1, "hdf/v.hdf", 1u << 20);
  // Gone while the sector comes in: the file keeps its block.
  sim::board().vanish_at = static_cast<int64_t>(sim::board().transfers + 40);
  command({"0", "write", "count", "1", "lba", "5", "data", "fill:0x77"});
  EXPECT_TRUE(sim::board().vanished);
  EXPECT_TRUE(testsupport::read_file(sd("hdf/v.hdf")) == image);
  // A wait for a bit that never comes ends when the core goes.
  sim::board().vanished = false;
  // The limit is set again from the current count, since transfers keeps running. 5000 more leave
  // room for the service to get into its wait; if it did not notice the core going, command()
  // would never return.
  sim::board().vanish_at = static_cast<int64_t>(sim::board().transfers + 5000);
  command({"0", "read", "count", "1", "lba", "9", "ready", "never"});
  EXPECT_TRUE(sim::board().vanished);
  EXPECT_TRUE(testsupport::read_file(sd("hdf/v.hdf")) == image);
}

}  // namespace
