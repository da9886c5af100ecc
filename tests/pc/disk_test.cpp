// The PC core's disks: IDENTIFY data decoded by hdparm, hard-disk geometry
// against what QEMU gives the same images, floppy classes of images made by
// mformat, and the sector service checked with dd and cmp.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "pc_fixture.h"

namespace {

using pctest::Bytes;
using pctest::PcTest;
using pctest::sh;

// Single quotes make the shell take a path as one word; s itself must hold no single quote.
std::string sq(const std::string& s) { return "'" + s + "'"; }

// The helpers work in pairs: hdd() configures one drive and returns its log, after which hdparm()
// and field() read back what the core was given. dd() gives an independent view of an image to set
// against delivered().
class PcDiskTest : public PcTest {
 protected:
  // Only the chosen drive is set up, so the other one keeps its state. Any nonzero disk selects
  // the hdd1 path, and a path longer than kQx486PathMax - 1 characters is cut.
  std::string hdd(int disk, const std::string& rel) {
    snprintf(disk ? qx486_config().hdd1 : qx486_config().hdd0, kQx486PathMax, "%s", rel.c_str());
    return quiet([disk] { qx486_setup_hdd(disk); });
  }
  std::string hdparm(int disk) {
    // The flush has to come before hdparm runs, since hdparm takes the IDENTIFY words from a file
    // and not from the simulated core.
    sim::pc_core_flush();
    return sh("hdparm --Istdin < " + sq(dir + "/pc-space/identify" + std::to_string(disk) + ".txt") + " 2>&1");
  }
  // The line of hdparm's report that starts with `label` (blanks trimmed).
  static std::string field(const std::string& report, const std::string& label) {
    // The search takes the first occurrence anywhere in the report, so a label must not turn up
    // earlier inside other text.
    size_t at = report.find(label);
    // No test expects a bare question mark, so a missing label fails the comparison and does not
    // throw.
    if (at == std::string::npos) return "?";
    size_t end = report.find('\n', at);
    // When the label is on a last line without a newline, end is npos and substr simply stops at
    // the end of the report.
    std::string v = report.substr(at + label.size(), end - at - label.size());
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.erase(0, 1);
    // Only the ends are trimmed. Tabs between columns stay, which is why callers compare with text
    // such as "16\t16".
    return v;
  }
  // What dd reads from the image: count blocks from block on.
  std::string dd(const std::string& rel, uint32_t block, uint32_t count) {
    // Both numbers count 512-byte blocks. dd returns fewer bytes when the range runs past the end
    // of the file, so a caller that expects zeros there must pad the result.
    return sh("dd if=" + sq(sd(rel)) + " bs=512 skip=" + std::to_string(block) + " count=" + std::to_string(count) +
              " status=none");
  }
  // This takes the data of the latest acknowledgement, so a request must have been served first:
  // back() on an empty list is undefined.
  std::string delivered() {
    const Bytes& d = pc().acks.back().data;
    return std::string(d.begin(), d.end());
  }
};

// One cylinder is 16 * 63 * 512 = 516096 bytes. The first image holds 20 whole cylinders, 20 *
// 1008 = 20160 sectors. The second holds exactly 16384, one above the cap, so 16383 * 1008 =
// 16514064 sectors are reported. Its name is also cut to the 40 characters of the model field.
TEST_F(PcDiskTest, IdentifyAsHdparmDecodesIt) {
  struct Case {
    std::string name;
    uint64_t size;
    std::string model;
    // The counts are kept as text because they are compared with printed output, both the setup
    // log and hdparm's report.
    const char* cylinders;
    const char* sectors;
  } cases[] = {
      {"disk5.vhd", 10485760, "disk5.vhd", "20", "20160"},
      {"a-hard-disk-image-whose-name-is-too-long-for-it.vhd", 8455716864, "a-hard-disk-image-whose-name-is-too-long",
       "16383", "16514064"},
  };
  for (const Case& c : cases) {
    // Without the pattern argument the image is sparse, so the 8 GB case needs hardly any space.
    image("PC/" + c.name, c.size);
    std::string log = hdd(1, "PC/" + c.name);
    // The block is matched as a whole. The blank line at its end keeps a longer sector count that
    // merely starts with the expected digits from passing.
    EXPECT_NE(log.find("HDD1:\n  present 1\n  hd_cylinders " + std::string(c.cylinders) +
                       "\n  hd_heads 16\n  hd_spt 63\n  hd_total_sectors " + c.sectors + "\n\n"),
              std::string::npos)
        << log;
    std::string r = hdparm(1);
    EXPECT_EQ(field(r, "Model Number:"), c.model) << r;
    EXPECT_EQ(field(r, "Serial Number:"), "QXHD00000");
    // hdparm prints a maximum and a current column for the geometry, and both must show the same
    // value.
    EXPECT_EQ(field(r, "cylinders"), std::string(c.cylinders) + "\t" + c.cylinders) << r;
    EXPECT_EQ(field(r, "heads"), "16\t16");
    EXPECT_EQ(field(r, "sectors/track"), "63\t63");
    EXPECT_EQ(field(r, "CHS current addressable sectors:"), c.sectors);
    EXPECT_EQ(field(r, "LBA    user addressable sectors:"), c.sectors);
    EXPECT_EQ(field(r, "LBA48  user addressable sectors:"), c.sectors);
    // hdparm prints a question mark when the IDENTIFY data marks no current multiple-sector
    // setting as valid.
    EXPECT_EQ(field(r, "R/W multiple sector transfer: Max ="), "16\tCurrent = ?");
    EXPECT_NE(r.find("48-bit Address feature set"), std::string::npos);
  }
}

// The model field is words 27 to 46, two characters a word with the first in the high byte. A name
// of odd length shares its last word with a blank: the "e" of "abcde" gives 0x6520.
TEST_F(PcDiskTest, ModelTextIsBlankPaddedInAtaOrder) {
  struct Case {
    const char* name;
    uint16_t last_used;  // the word holding the name's last characters
    // Ten characters fill words 27 to 31, so the last index is 27 + 4; five characters end in word
    // 29.
    int last_index;
  } cases[] = {
      {"ten_chars!", 0x7321, 27 + 4},  // "s!"
      {"abcde", 0x6520, 27 + 2},       // "e "
  };
  for (const Case& c : cases) {
    image(c.name, 1032192);
    hdd(0, c.name);
    std::vector<uint16_t> w = sim::pc_identify_words(0);
    ASSERT_EQ(w.size(), 256u);
    EXPECT_EQ(w[27], static_cast<uint16_t>(c.name[0] << 8 | c.name[1]));
    EXPECT_EQ(w[c.last_index], c.last_used) << c.name;
    // Each remaining word of the field must hold two blanks, not zeros. The check on word 47 after
    // it shows that the padding stops at the end of the field.
    for (int i = c.last_index + 1; i <= 46; i++) EXPECT_EQ(w[i], 0x2020) << i;
    EXPECT_EQ(w[47], 16);
    EXPECT_EQ(w[0], 0x0040);
  }
}

// Cylinders, heads and sectors that QEMU 7.2 reports for blank images of
// these sizes attached as IDE disks (its own translation: 16 heads, 63
// sectors, cylinders capped at 16383), and the program's own rule below
// one cylinder.
TEST_F(PcDiskTest, GeometryOfBlankImagesMatchesQemu) {
  // Partial cylinders are dropped: 516096511 bytes are 1000 cylinders and 511 bytes over, and
  // 516095 bytes are one short of a single cylinder.
  struct Case {
    uint64_t size;
    uint32_t cylinders, heads, spt;
    uint32_t total;
  } cases[] = {
      {1032192, 2, 16, 63, 2016},               // QEMU 7.2
      {10485760, 20, 16, 63, 20160},            // QEMU 7.2
      {516096511, 1000, 16, 63, 1008000},       // QEMU 7.2
      {8455716864, 16383, 16, 63, 16514064},    // QEMU 7.2
      {137438953472, 16383, 16, 63, 16514064},  // QEMU 7.2
      {10737418240, 16383, 16, 63, 16514064},   // 10 GB: capped
      {516095, 0, 16, 63, 0},                   // below one cylinder: present, 0 cylinders
  };
  for (const Case& c : cases) {
    image("PC/blank.vhd", c.size);
    hdd(0, "PC/blank.vhd");
    const Qx486Disk& d = qx486_disk(0);
    EXPECT_EQ(d.present, 1u) << c.size;
    EXPECT_EQ(d.hd_cylinders, c.cylinders) << c.size;
    EXPECT_EQ(d.hd_heads, c.heads);
    EXPECT_EQ(d.hd_spt, c.spt);
    EXPECT_EQ(d.hd_total_sectors, c.total) << c.size;
    // These are the six consecutive words from 0x8844, the fourth being sectors per cylinder, 16 *
    // 63 = 1008. An image below one cylinder still reports its heads and sectors per track.
    const uint32_t regs[] = {c.cylinders, c.heads, c.spt, c.heads * c.spt, c.total, 0};
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(reg(0x8844 + 4 * i), regs[i]) << c.size << " +" << 4 + 4 * i;
  }
  // A missing image: zeros for the IDENTIFY block and the geometry.
  std::string log = hdd(0, "PC/none.vhd");
  // The image before this one left 16 heads and 63 sectors in place, so the zeros below also show
  // that a failed open clears the earlier geometry.
  EXPECT_NE(log.find("Failed to open file PC/none.vhd\n"), std::string::npos);
  EXPECT_EQ(qx486_disk(0).present, 0u);
  EXPECT_EQ(sim::pc_identify_words(0), std::vector<uint16_t>(256, 0));
  // reg() gives 0xDEADBEEF for an address that was never written, so a zero here means the core
  // really was sent one.
  for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(reg(0x8844 + 4 * i), 0u);
}

// One expected floppy class. total is cylinders * spt * heads, for example 80 * 18 * 2 = 2880.
struct FloppyRow {
  uint32_t cylinders, spt, heads, total, timing, media, cmos;
};
// kNone is what an absent floppy reports. It differs from k1440 only in media, 0x20 against 0x80,
// so media is the one value that tells them apart.
constexpr FloppyRow k160 = {40, 8, 1, 320, 2250000, 0x00, 0x10}, k180 = {40, 9, 1, 360, 1999999, 0x00, 0x10},
                    k320 = {40, 8, 2, 640, 2250000, 0x00, 0x10}, k360 = {40, 9, 2, 720, 1999999, 0x00, 0x10},
                    k720 = {80, 9, 2, 1440, 1999999, 0xC0, 0x30}, k1200 = {80, 15, 2, 2400, 1199999, 0x00, 0x20},
                    k1440 = {80, 18, 2, 2880, 999999, 0x80, 0x40}, k1680 = {80, 21, 2, 3360, 857142, 0x20, 0x40},
                    k2880 = {80, 36, 2, 5760, 499999, 0x40, 0x50}, kNone = {80, 18, 2, 2880, 999999, 0x20, 0x40};

// The image size selects the largest class that fits in it, so each class is tried at its exact
// size and one byte below, where the next smaller class must be chosen. k160 has none below it and
// stays.
TEST_F(PcDiskTest, FloppyClassesOfMformatImagesAndOneByteBelow) {
  struct Case {
    const char* mformat;   // the size options of mformat
    FloppyRow row;         // the class of the image it makes
    FloppyRow below;       // the class of the image one byte shorter
  } cases[] = {
      {"-f 160", k160, k160},   {"-f 180", k180, k160},   {"-f 320", k320, k180},
      {"-f 360", k360, k320},   {"-f 720", k720, k360},   {"-f 1200", k1200, k720},
      {"-f 1440", k1440, k1200}, {"-t 80 -h 2 -s 21", k1680, k1440}, {"-f 2880", k2880, k1680},
  };
  auto check = [&](const FloppyRow& r, const std::string& what) {
    EXPECT_EQ(reg(0x8800), 1u) << what;
    EXPECT_EQ(reg(0x8804), 0u) << what;
    // The registers hold total before heads, the reverse of FloppyRow. The eleven words run from
    // 0x8808 to 0x8830, where media lies.
    const uint32_t want[] = {r.cylinders, r.spt, r.total, r.heads, 0, r.timing, 90000, 149999, 180000, 45000, r.media};
    for (uint32_t i = 0; i < 11; i++) EXPECT_EQ(reg(0x8808 + 4 * i), want[i]) << what << " at " << std::hex << 0x8808 + 4 * i;
    // The CMOS type is not among these registers, so it is taken from the program's own class
    // record.
    EXPECT_EQ(qx486_floppy_class().cmos_type, r.cmos) << what;
  };
  for (const Case& c : cases) {
    std::string img = sd("PC/floppy.img");
    // The previous round left this image one byte short; removing it lets mformat -C create a new
    // one at full size.
    std::filesystem::remove(img);
    std::filesystem::create_directories(sd("PC"));
    int st = 0;
    std::string out = sh("mformat -C -i " + sq(img) + " " + c.mformat + " :: 2>&1", &st);
    ASSERT_EQ(st, 0) << out;
    quiet([] { EXPECT_EQ(qx486_setup_floppy("PC/floppy.img"), 1); });
    check(c.row, c.mformat);
    // Only the length changes, while the boot sector written by mformat stays, so a different
    // class can come only from the size.
    std::filesystem::resize_file(img, std::filesystem::file_size(img) - 1);
    quiet([] { qx486_setup_floppy("PC/floppy.img"); });
    check(c.below, std::string(c.mformat) + " less one byte");
  }
  // The lowest bound: one sector is the 160 KB class, less is no image.
  image("PC/tiny.img", 512);
  quiet([] { qx486_setup_floppy("PC/tiny.img"); });
  check(k160, "512 bytes");
}

// An image shorter than one sector counts as absent even though it opens and its mount is logged.
// Absent floppies report open 0, protect 1 and the kNone row.
TEST_F(PcDiskTest, AbsentAndWriteProtectedFloppies) {
  image("PC/short.img", 100, true);
  image("PC/empty.img", 0);
  image("PC/ro.img", 1474560, true);
  chmod(sd("PC/ro.img").c_str(), 0444);
  struct Case {
    const char* path;
    uint32_t open, protect;
    FloppyRow row;
    const char* log;
  } cases[] = {
      {"PC/short.img", 0, 1, kNone, "Mount PC/short.img as read-write\n"},
      {"PC/empty.img", 0, 1, kNone, "Mount PC/empty.img as read-write\n"},
      {"PC/none.img", 0, 1, kNone, "Failed to open file PC/none.img\n"},
      {"", 0, 1, kNone, ""},
      {"PC/ro.img", 1, 1, k1440, "Mount PC/ro.img as read-only\n"},
  };
  for (const Case& c : cases) {
    std::string log = quiet([&] { EXPECT_EQ(qx486_setup_floppy(c.path), static_cast<int>(c.open)); });
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    EXPECT_EQ(reg(0x8800), c.open) << c.path;
    EXPECT_EQ(reg(0x8804), c.protect) << c.path;
    EXPECT_EQ(reg(0x8808), c.row.cylinders);
    EXPECT_EQ(reg(0x880C), c.row.spt);
    EXPECT_EQ(reg(0x8830), c.row.media) << c.path;
    // This holds for every row because kNone and k1440 share the CMOS type 0x40.
    EXPECT_EQ(qx486_floppy_class().cmos_type, 0x40);
    // A disk the core was told is absent is not served either.
    log = serve(1, kQx486SelFloppy, 0, 1);
    // Acknowledgement 1 means the request was served and 2 that it was refused.
    EXPECT_EQ(last_ack(), c.open ? 1 : 2) << c.path;
    if (!c.open) {
      EXPECT_NE(log.find("Error: image is not ready.\n"), std::string::npos);
    }
  }
}

// A running program's file cannot be opened for writing (ETXTBSY) though
// its mode says it is writable: the image is still served, read-only.
TEST_F(PcDiskTest, ImageThatCannotBeOpenedForWritingIsServedReadOnly) {
  std::filesystem::create_directories(sd("PC"));
  std::filesystem::copy_file("/bin/sleep", sd("PC/busy.img"));
  // Sending sleep's output to /dev/null keeps it from holding the shell's output open, and echo
  // prints the pid needed to kill it later.
  std::string pid = sh(sq(sd("PC/busy.img")) + " 600 >/dev/null 2>&1 & echo $!");
  int busy = -1;
  // The background shell may not have started the program yet. Opening for writing succeeds until
  // then, so the loop polls about once a millisecond until ETXTBSY appears.
  for (int i = 0; i < 1000 && busy < 0; i++) {
    int fd = open(sd("PC/busy.img").c_str(), O_RDWR);
    if (fd >= 0) {
      // The descriptor is closed at once because a file held open for writing cannot be executed,
      // so keeping it would stop the program from starting.
      close(fd);
      usleep(1000);
    } else if (errno == ETXTBSY) {
      busy = 1;
    }
  }
  // The kill comes before the ASSERT, which leaves the test on failure and would otherwise leave
  // the process running.
  if (busy != 1) kill(std::stoi(pid), SIGKILL);
  ASSERT_EQ(busy, 1) << "the program did not start";
  std::string before = testsupport::read_file(sd("PC/busy.img"));
  std::string log = quiet([] { EXPECT_EQ(qx486_setup_floppy("PC/busy.img"), 1); });
  EXPECT_NE(log.find("Mount PC/busy.img as read-only\n"), std::string::npos) << log;
  EXPECT_EQ(reg(0x8800), 1u);
  EXPECT_EQ(reg(0x8804), 1u);
  // Block 1 covers bytes 512 to 1023, the range compared below. From here on only EXPECT checks
  // are used, so the kill near the end is reached even after a failed check.
  serve(1, kQx486SelFloppy, 1, 1);
  EXPECT_EQ(last_ack(), 1);
  EXPECT_EQ(delivered(), before.substr(512, 512));
  EXPECT_NE(serve(2, kQx486SelFloppy, 1, 1, 0x11).find("Error: image is read-only.\n"), std::string::npos);
  EXPECT_EQ(last_ack(), 2);
  kill(std::stoi(pid), SIGKILL);
  EXPECT_EQ(testsupport::read_file(sd("PC/busy.img")), before);
}

TEST_F(PcDiskTest, ReadsMatchDdAndRefusalsLeaveTheImage) {
  image("PC/f.img", 20 * 512, true);
  image("PC/d.vhd", 516096, true);
  // hdd0 is left unset, and the fixture clears the configuration, so requests for that drive find
  // no image.
  quiet([this] {
    snprintf(qx486_config().floppy, kQx486PathMax, "PC/f.img");
    snprintf(qx486_config().hdd1, kQx486PathMax, "PC/d.vhd");
    qx486_start();
  });
  struct Case {
    uint32_t selector;
    const char* image;
    // The floppy has 20 blocks and the disk 1008, so 1007 is the last block of the disk. Block
    // 0xFFFFFFFF with count 4 would wrap to 3 in a 32-bit sum and must still be refused.
    uint32_t block, count;
    uint16_t ack;
    const char* log;
  } cases[] = {
      {kQx486SelFloppy, "PC/f.img", 3, 2, 1, ""},
      {kQx486SelFloppy, "PC/f.img", 0, 4, 1, ""},
      {kQx486SelHdd1, "PC/d.vhd", 1007, 1, 1, ""},
      {kQx486SelFloppy, "PC/f.img", 18, 4, 1, ""},  // the tail past the end reads as zeros
      {kQx486SelFloppy, "PC/f.img", 20, 1, 2, "past the end"},
      {kQx486SelFloppy, "PC/f.img", 0xFFFFFFFF, 4, 2, "past the end"},
      {kQx486SelFloppy, "PC/f.img", 1, 0, 2, "Error: Block count 0 is out of range 1..4.\n"},
      {kQx486SelFloppy, "PC/f.img", 1, 5, 2, "Error: Block count 5 is out of range 1..4.\n"},
      {kQx486SelHdd0, "", 0, 1, 2, "Error: image is not ready.\n"},
      {0x2000, "", 0, 1, 2, "Error: image is not ready.\n"},
  };
  for (const Case& c : cases) {
    std::string before = c.image[0] ? testsupport::read_file(sd(c.image)) : "";
    // The command checks below look at the whole transcript, so it has to start empty for each
    // case.
    clear_transcript();
    std::string log = serve(1, c.selector, c.block, c.count);
    EXPECT_EQ(last_ack(), c.ack) << c.block << " " << c.count;
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    if (c.ack == 1) {
      std::string want = dd(c.image, c.block, c.count);
      // For block 18 and count 4 dd finds only two blocks, 1024 bytes; the other 1024 of the 2048
      // expected are zeros.
      want.resize(c.count * 512, 0);
      EXPECT_EQ(delivered(), want) << c.block;
      // A block is 256 sixteen-bit words, and two more words precede the data: a two-block read
      // makes 514.
      EXPECT_EQ(sim::commands(sim::kFpga, CMD_PC_WRITE).at(0)->words, 2 + 2 * 128 * c.count);
    } else {
      // A refused read sends the core no data at all, only the acknowledgement.
      EXPECT_TRUE(sim::commands(sim::kFpga, CMD_PC_WRITE).empty()) << c.block;
    }
    if (c.image[0]) {
      EXPECT_EQ(testsupport::read_file(sd(c.image)), before);
    }
  }
  // Nothing pending: one ask and nothing else.
  clear_transcript();
  quiet([] { qx486_sector_service(); });
  EXPECT_EQ(codes(), (std::vector<std::pair<int, uint16_t>>{coretest::on_fpga(CMD_PC_REQUEST)}));
}

TEST_F(PcDiskTest, WritesLandWhereDdFindsThemAndNeverGrowTheImage) {
  image("PC/d.vhd", 516096, true);
  image("PC/ro.vhd", 516096, true);
  chmod(sd("PC/ro.vhd").c_str(), 0444);
  quiet([this] {
    snprintf(qx486_config().hdd0, kQx486PathMax, "PC/d.vhd");
    snprintf(qx486_config().hdd1, kQx486PathMax, "PC/ro.vhd");
    qx486_start();
  });
  struct Case {
    uint32_t selector;
    const char* image;
    // Writes are stricter than reads at the end of the image. Blocks 1004 to 1007 fit in 1008, but
    // a write of three from 1006 is refused whole, with no part of it stored.
    uint32_t block, count;
    // Each case has its own fill byte, so data left by an earlier case cannot pass for this one's.
    int fill;
    uint16_t ack;
    const char* log;
  } cases[] = {
      {kQx486SelHdd0, "PC/d.vhd", 4, 3, 0xA5, 1, ""},
      {kQx486SelHdd0, "PC/d.vhd", 1004, 4, 0x5A, 1, ""},  // the last four blocks
      {kQx486SelHdd0, "PC/d.vhd", 1006, 3, 0x11, 2, "past the end"},
      {kQx486SelHdd0, "PC/d.vhd", 1008, 1, 0x22, 2, "past the end"},
      {kQx486SelHdd0, "PC/d.vhd", 0xFFFFFFFF, 1, 0x33, 2, "past the end"},
      {kQx486SelHdd0, "PC/d.vhd", 2, 0, 0x44, 2, "out of range"},
      {kQx486SelHdd1, "PC/ro.vhd", 2, 1, 0x55, 2, "Error: image is read-only.\n"},
  };
  for (const Case& c : cases) {
    std::string before = testsupport::read_file(sd(c.image));
    clear_transcript();
    std::string log = serve(2, c.selector, c.block, c.count, c.fill);
    EXPECT_EQ(last_ack(), c.ack) << c.block;
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    EXPECT_EQ(std::filesystem::file_size(sd(c.image)), 516096u) << c.block;
    if (c.ack == 1) {
      std::string want(c.count * 512, static_cast<char>(c.fill));
      testsupport::write_file(dir + "/want.bin", want);
      int st = -1;
      // The pipeline's status is that of cmp, which also fails when dd delivers fewer bytes than
      // want.bin holds.
      sh("dd if=" + sq(sd(c.image)) + " bs=512 skip=" + std::to_string(c.block) + " count=" +
             std::to_string(c.count) + " status=none | cmp - " + sq(dir + "/want.bin"),
         &st);
      EXPECT_EQ(st, 0) << c.block;
      std::string after = testsupport::read_file(sd(c.image));
      EXPECT_EQ(after.substr(0, c.block * 512), before.substr(0, c.block * 512));
      // For the last four blocks this offset equals the file size, where substr gives an empty
      // string and does not throw.
      EXPECT_EQ(after.substr((c.block + c.count) * 512), before.substr((c.block + c.count) * 512));
    } else {
      EXPECT_EQ(testsupport::read_file(sd(c.image)), before) << c.block;
      // The core's data is not even read: only the request itself.
      EXPECT_EQ(sim::commands(sim::kFpga, CMD_PC_READ).size(), 1u) << c.block;
    }
  }
}

TEST_F(PcDiskTest, CoreVanishingDuringAWriteLeavesTheImage) {
  image("PC/d.vhd", 516096, true);
  quiet([this] {
    snprintf(qx486_config().hdd0, kQx486PathMax, "PC/d.vhd");
    qx486_start();
  });
  // The copy is taken before the vanishing point is set, and that point counts from the transfers
  // made so far, so nothing else should talk to the board between setting it and serving.
  std::string before = testsupport::read_file(sd("PC/d.vhd"));
  // The ask, the request read (1 + 2 + 6 transfers), then the data read's
  // code and address and the first value: the core goes in the middle of it.
  sim::board().vanish_at = static_cast<int64_t>(sim::board().transfers) + 2 + 9 + 3 + 40;
  // Two blocks are 512 values and the core goes about 40 values in, inside the first block. The
  // untouched image shows that writing waits for the whole request and does not go block by block.
  std::string log = serve(2, kQx486SelHdd0, 7, 2, 0x77);
  EXPECT_NE(log.find("nothing is written"), std::string::npos) << log;
  EXPECT_EQ(testsupport::read_file(sd("PC/d.vhd")), before);
}

}  // namespace
