// The Archimedes support's start-up, settings file, OS ROM upload and
// floppy service against the simulated core. Floppy images are made here,
// every sector stamped with its own place; the expected sectors are cut out
// of them with dd, and the ROM the core received is compared with cmp.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "archie_fixture.h"
#include "board/bytes.h"
#include "core/cfgstr.h"
#include "core/iocmd.h"

namespace {

using archietest::ArchieTest;
using archietest::Bytes;
using testsupport::read_file;
using testsupport::write_file;
namespace fs = std::filesystem;

// Floppy sectors are 1024 bytes, while the block numbers in the support's log count 512 bytes, so
// sector index 799 is logged as block 1598.
constexpr size_t kSector = 1024;
constexpr int kSectorsPerImage = 800;  // 80 tracks, 2 sides, 5 sectors

// An 800 KB image whose every 1024-byte sector says which it is.
std::string stamped_image(int disk) {
  // The counter k is the sector's place in the file: five sectors of side 0, five of side 1, then
  // the next track. For k = 407 the stamp says track 40 (407 / 10), side 1 (81 % 2) and sector 2
  // (407 % 5).
  std::string img;
  for (int k = 0; k < kSectorsPerImage; k++) {
    char stamp[64];
    int n = snprintf(stamp, sizeof stamp, "disk %d track %02d side %d sector %d|", disk, k / 10, (k / 5) % 2, k % 5);
    // The stamp is repeated until the sector is full and the last copy is cut off at 1024 bytes.
    // The text starts at the sector's first byte, so data that is shifted or taken from another
    // disk, side or track compares unequal.
    std::string s;
    while (s.size() < kSector) s.append(stamp, size_t(n));
    s.resize(kSector);
    img += s;
  }
  return img;
}

// Gives the command's exit status, or -1 when it did not exit normally, for instance when a signal
// ended it. The callers compare with 0, so that counts as a failure too.
int sh(const std::string& cmd) {
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class SupportTest : public ArchieTest {
 protected:
  // Runs the start-up and returns what it printed. ROM, floppy and settings files have to be on
  // the card before this call, because the start-up is what looks for them.
  std::string start() {
    return out([] { archie_start(); });
  }
  // Sector `index` of an image file, as dd cuts it out.
  std::string dd(const std::string& image, long index) {
    // The same scratch file is overwritten by each call, so the sector is returned as a string and
    // not as a path.
    std::string cut = dir + "/cut.bin";
    EXPECT_EQ(sh("dd if='" + image + "' of='" + cut + "' bs=1024 skip=" + std::to_string(index) +
                 " count=1 status=none"),
              0);
    return read_file(cut);
  }
  std::string served(size_t i) {
    // An index past the end yields a readable marker instead of an out-of-range access, so a
    // sector that was not served shows up as an ordinary mismatch.
    const auto& s = pc().served;
    if (i >= s.size()) return "(none)";
    return std::string(s[i].data.begin(), s[i].data.end());
  }
  uint32_t status() { return sim::core_io().status; }
  size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
};

TEST_F(SupportTest, StartUpInItsOrder) {
  // 1024 bytes are two 512-byte blocks, which is why two data commands stand between the two
  // upload control commands below.
  write_file(sd("Archie/RISCOS.ROM"), std::string(1024, 'r'));
  write_file(sd("Archie/FLOPPY1.ADF"), stamped_image(1));
  std::string log = start();
  using coretest_pair = std::pair<int, uint16_t>;
  std::vector<coretest_pair> codes;
  for (const sim::Command& c : sim::board().transcript) codes.emplace_back(c.target, c.code);
  // The whole list is compared, so an extra, missing or swapped command fails the test, and a new
  // command in the start-up has to be entered here at its place.
  const std::vector<coretest_pair> want = {
      {sim::kIo, CMD_STATUS_WORD},    {sim::kIo, CMD_STATUS_WORD},    {sim::kFpga, CMD_UPLOAD_CONTROL},
      {sim::kFpga, CMD_UPLOAD_DATA},  {sim::kFpga, CMD_UPLOAD_DATA},  {sim::kFpga, CMD_UPLOAD_CONTROL},
      {sim::kFpga, 0x57},             {sim::kIo, CMD_ARCHIE_KBD_TX}};
  EXPECT_EQ(codes, want);
  EXPECT_EQ(pc().slots[0], 0);
  EXPECT_EQ(pc().slots[1], 1);
  EXPECT_NE(log.find("ARCHIE: Inserted floppy 1 with 819200 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("ARCHIE: No ARCHIE.CFG config found"), std::string::npos) << log;
  EXPECT_EQ(archie_floppy_title(0), std::string("* no disk *"));
  EXPECT_EQ(archie_floppy_title(1), std::string("FLOPPY1.ADF"));
  EXPECT_EQ(archie_rom_title(), std::string("RISCOS.ROM"));
}

TEST_F(SupportTest, SettingsFileIsTakenOnlyWhole) {
  struct Case {
    const char* what;
    size_t size;
    uint32_t flags;
    bool nul;
    bool taken;
  } cases[] = {
      {"1027 bytes", 1027, 0x5, true, false},
      {"1028 bytes", 1028, 0x5, true, true},
      {"1029 bytes", 1029, 0x5, true, false},
      {"no NUL in the path", 1028, 0x6, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reload();
    // The record starts as zeros at its final size: flags in bytes 0 to 3, lowest byte first, then
    // the path from byte 4. The zeros left after a short path serve as its terminator.
    std::string rec(c.size, '\0');
    uint8_t flags[4];
    store_le32(flags, c.flags);
    rec.replace(0, 4, reinterpret_cast<char*>(flags), 4);
    std::string path = c.nul ? "Roms/My.rom" : std::string(1024, 'p');
    // As many bytes are put in as are taken out, so the record keeps the size under test. The long
    // path fills all 1024 bytes after the flags and leaves no room for a NUL.
    rec.replace(4, std::min(path.size(), c.size - 4), path.substr(0, c.size - 4));
    write_file(sd("config/ARCHIE.CFG"), rec);
    std::string log = start();
    char msg[64];
    snprintf(msg, sizeof msg, "ARCHIE: Unexpected config size %zu != 1028", c.size);
    // The size message must appear for a refused file and must be absent for a taken one; both
    // directions are checked by comparing two booleans.
    EXPECT_EQ(log.find(msg) != std::string::npos, !c.taken) << log;
    const ArchieSettings& s = archie_settings();
    // A refused file must leave no trace: flags and status bits stay 0 and the default ROM path
    // stands, although the record held other values.
    if (!c.taken) {
      EXPECT_EQ(s.flags, 0u);
      EXPECT_STREQ(s.rom_path, "Archie/RISCOS.ROM");
      EXPECT_EQ(status() & 0xE, 0u);
      continue;
    }
    EXPECT_EQ(s.flags, c.flags);
    // With no NUL in the file, the last of the 1024 path bytes gives way to the terminator, so
    // 1023 characters remain.
    EXPECT_EQ(std::string(s.rom_path), c.nul ? path : std::string(1023, 'p'));
    // Aspect in status bit 1, the mix in bits 3-2.
    EXPECT_EQ(status() & 0xE, ((c.flags & 1) << 1) | (((c.flags >> 1) & 3) << 2));
    // Flags 0x5 give aspect 1 and mix 2, hence status bits 0xA; flags 0x6 give aspect 0 and mix 3,
    // hence 0xC.
    EXPECT_EQ(archie_get_aspect(), int(c.flags & 1));
    EXPECT_EQ(archie_get_mix(), int((c.flags >> 1) & 3));
  }
}

TEST_F(SupportTest, SettingsSavedWhole) {
  fs::create_directories(sd("config"));
  start();
  // Aspect 1 is flag bit 0 and mix 3 fills bits 2-1, which makes the 0x7 expected in the file and
  // 0xE in the status word.
  archie_set_aspect(1);
  archie_set_mix(3);
  write_file(sd("Roms/Other.rom"), "x");
  archie_set_rom("Roms/Other.rom");
  ASSERT_EQ(archie_config_save(), 1);
  std::string f = read_file(sd("config/ARCHIE.CFG"));
  ASSERT_EQ(f.size(), 1028u);
  EXPECT_EQ(load_le32(reinterpret_cast<const uint8_t*>(f.data())), 0x7u);
  EXPECT_STREQ(f.c_str() + 4, "Roms/Other.rom");
  // The new path has 14 characters and the default one 17, so a tail of the old path left behind
  // it would be found here.
  EXPECT_EQ(f.find_first_not_of('\0', 4 + 14), std::string::npos);
  EXPECT_EQ(status() & 0xE, 0xEu);
  // Read back by the next start-up.
  reload();
  std::string log = start();
  EXPECT_EQ(archie_settings().flags, 0x7u);
  EXPECT_NE(log.find("archie_set_rom(Roms/Other.rom)"), std::string::npos);
}

TEST_F(SupportTest, RomUpload) {
  // A block is 512 bytes and a partial last one is not sent: 1000 bytes give one block. A star
  // stands for 128 blocks, begun ones included: 4096 blocks give 32 stars, and 1026 give 9, the
  // ninth for the last two blocks.
  struct Case {
    size_t size;
    size_t blocks;
    size_t stars;
  } cases[] = {{2u << 20, 4096, 32}, {1000, 1, 1}, {513 * 1024 + 7, 1026, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    reload();
    std::string rom;
    // Since 7 * 512 is a multiple of 256, i * 7 alone would make all blocks alike. Adding the
    // block number makes neighbours differ, so a repeated or swapped block is noticed by cmp.
    for (size_t i = 0; i < c.size; i++) rom += char((i * 7 + i / 512) & 0xFF);
    write_file(sd("Archie/RISCOS.ROM"), rom);
    std::string log = start();
    EXPECT_EQ(sim::commands(sim::kFpga, CMD_UPLOAD_DATA).size(), c.blocks);
    for (const sim::Command* d : sim::commands(sim::kFpga, CMD_UPLOAD_DATA)) ASSERT_EQ(d->words, 256u);
    size_t open = log.find("\n["), close = log.find("]\n");
    ASSERT_NE(open, std::string::npos);
    EXPECT_EQ(log.substr(open + 2, close - open - 2), std::string(c.stars, '*'));
    EXPECT_NE(log.find("ARCHIE: Uploaded in "), std::string::npos);
    // The core's copy, as kept in the board folder, against the whole blocks of the file.
    write_file(dir + "/whole.bin", rom.substr(0, c.blocks * 512));
    ASSERT_EQ(pc().slots[0], 0);
    std::string kept;
    for (auto& e : fs::directory_iterator(dir + "/uploads")) kept = e.path().string();
    EXPECT_NE(kept.find("-index-01.bin"), std::string::npos) << kept;
    EXPECT_EQ(sh("cmp -s '" + kept + "' '" + dir + "/whole.bin'"), 0) << kept;
    // The loop above keeps the last file name it meets, so the folder is emptied for the next case
    // to find its own upload there.
    fs::remove_all(dir + "/uploads");
  }
}

TEST_F(SupportTest, RomOfTooManyBlocksIsRefused) {
  write_file(sd("Archie/RISCOS.ROM"), "");
  // Extending the empty file gives it a size of 32 MiB without writing any data. Its 65536 blocks
  // are one more than 16 bits can count.
  ASSERT_EQ(truncate(sd("Archie/RISCOS.ROM").c_str(), off_t(65536) * 512), 0);
  std::string log = start();
  // The refusal has to come before the first upload command, so that the core does not see an
  // upload begin.
  EXPECT_TRUE(sim::commands(sim::kFpga, CMD_UPLOAD_CONTROL).empty());
  EXPECT_TRUE(sim::commands(sim::kFpga, CMD_UPLOAD_DATA).empty());
  EXPECT_NE(log.find("65536 blocks"), std::string::npos) << log;
  EXPECT_EQ(log.find("Uploaded"), std::string::npos);
  // The path is kept all the same, as for a ROM that does not open.
  EXPECT_STREQ(archie_settings().rom_path, "Archie/RISCOS.ROM");
}

TEST_F(SupportTest, SectorsOfAllFourSlots) {
  for (int n = 0; n < 4; n++) write_file(sd("Archie/FLOPPY" + std::to_string(n) + ".ADF"), stamped_image(n));
  start();
  // The counts of served sectors below rely on the test's own requests being the ones that are
  // made.
  pc().automatic = false;
  // The expected index is track * 10 + side * 5 + sector: track 79, side 1, sector 4 gives 790 + 5
  // + 4 = 799.
  struct Case {
    int drive, track, side, sector;
    long index;  // the sector of the image expected
  } cases[] = {
      {0, 0, 0, 0, 0},        // the first
      {0, 79, 1, 4, 799},     // the last of an 819200-byte image
      {1, 0, 0, 5, 5},        // sector numbers past 4 run into the next side
      {2, 40, 1, 2, 407},     {3, 12, 0, 3, 123},
  };
  size_t i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "drive " << c.drive << " track " << c.track << " side " << c.side
                                    << " sector " << c.sector);
    sim::archie_fdc_read(c.drive, c.track, c.side, c.sector);
    std::string log = out([&] { turns(2); });
    // The count must grow by exactly one per request; the check stops the test here because the
    // next line looks at that newest entry.
    ASSERT_EQ(pc().served.size(), i + 1) << log;
    EXPECT_EQ(served(i), dd(sd("Archie/FLOPPY" + std::to_string(c.drive) + ".ADF"), c.index));
    char msg[96];
    snprintf(msg, sizeof msg, "ARCHIE: DIO: floppy %d sector read SD%d T%d S%d -> %ld", c.drive, c.side,
             c.track, c.sector, c.index * 2);
    EXPECT_NE(log.find(msg), std::string::npos) << log;
    i++;
  }
  // The same status again starts nothing; a new request for the same sector does.
  turns(5);
  EXPECT_EQ(pc().served.size(), i);
  sim::archie_fdc_read(0, 0, 0, 0);
  turns(2);
  EXPECT_EQ(pc().served.size(), i + 1);
  // The board folder keeps each sector.
  EXPECT_EQ(read_file(dir + "/fdc/002-fd0-t79-h1-s4.bin"), dd(sd("Archie/FLOPPY0.ADF"), 799));
  // The third request keeps the numbers it was made with, side 0 and sector 5, though the data is
  // that of side 1, sector 0.
  EXPECT_NE(read_file(dir + "/fdc.txt").find("fdc/003-fd1-t0-h0-s5.bin 1024 bytes"), std::string::npos);
}

TEST_F(SupportTest, ShortImageSectorsPastTheEndAreZeros) {
  write_file(sd("Archie/FLOPPY0.ADF"), stamped_image(0));
  // 2048 bytes leave this disk with sectors 0 and 1.
  write_file(sd("Archie/FLOPPY1.ADF"), stamped_image(1).substr(0, 2048));
  start();
  pc().automatic = false;
  // A full sector of another disk first, so a stale buffer would show.
  sim::archie_fdc_read(0, 3, 1, 2);
  turns(2);
  sim::archie_fdc_read(1, 0, 0, 1);
  turns(2);
  // Sector 2 begins at byte 2048, exactly where the file ends, so 0 bytes can be read; in 512-byte
  // blocks that is block 4.
  sim::archie_fdc_read(1, 0, 0, 2);
  std::string log = out([&] { turns(2); });
  ASSERT_EQ(pc().served.size(), 3u);
  EXPECT_EQ(served(1), dd(sd("Archie/FLOPPY1.ADF"), 1));
  EXPECT_EQ(served(2), std::string(kSector, '\0'));
  EXPECT_NE(log.find("0 of 1024 bytes read at block 4: the rest sent as zeros"), std::string::npos) << log;
}

TEST_F(SupportTest, RequestsThatAreNotServed) {
  write_file(sd("Archie/FLOPPY0.ADF"), stamped_image(0));
  start();
  pc().automatic = false;
  struct Case {
    uint8_t s[4];
    const char* message;  // "" for none
  } cases[] = {
      {{0xA3, 0x80, 0x80, 0xD0}, "ARCHIE: DIO: floppy not inserted. Core should not do this!!"},
      {{0xA3, 0x81, 0x80, 0xC0}, "ARCHIE: DIO: unexpected floppy_map c"},
      {{0xA1, 0x82, 0x80, 0xE0}, ""},  // no data request
      {{0xA3, 0xA0, 0x80, 0xE0}, ""},  // not a sector read
      {{0xB3, 0x80, 0x80, 0xE0}, ""},
  };
  for (const Case& c : cases) {
    sim::archie_fdc_set_status(c.s);
    std::string log = out([&] { turns(2); });
    // Nothing is cleared between the cases, so this also holds for the statuses set before.
    EXPECT_TRUE(pc().served.empty()) << c.message;
    // An empty message means that the support must stay silent: no line with DIO at all may be
    // printed.
    if (*c.message) EXPECT_NE(log.find(c.message), std::string::npos) << log;
    else EXPECT_EQ(log.find("DIO"), std::string::npos) << log;
  }
}

TEST_F(SupportTest, InsertAndEjectKeepTheSlotTruthful) {
  write_file(sd("Archie/FLOPPY0.ADF"), stamped_image(0));
  write_file(sd("Games/Zarch.adf"), stamped_image(7));
  start();
  pc().automatic = false;
  // Shows that the start-up filled the slot, so that the empty slot below is the result of the
  // failed change.
  EXPECT_EQ(archie_floppy_in(0), 1);
  // An image that does not open leaves the slot empty, never the old disk.
  archie_floppy_change(0, "Games/Missing.adf");
  EXPECT_EQ(archie_floppy_in(0), 0);
  EXPECT_EQ(pc().slots[0], 0);
  EXPECT_EQ(archie_floppy_title(0), std::string("* no disk *"));
  sim::archie_fdc_read(0, 0, 0, 0);
  turns(2);
  EXPECT_TRUE(pc().served.empty());

  archie_floppy_change(0, "Games/Zarch.adf");
  EXPECT_EQ(pc().slots[0], 1);
  EXPECT_EQ(archie_floppy_title(0), std::string("Zarch.adf"));
  // The request made while the slot was empty was not served, so this sector is the first entry.
  // Its stamp names disk 7, which tells it from the disk 0 inserted at start-up.
  sim::archie_fdc_read(0, 0, 0, 1);
  turns(2);
  EXPECT_EQ(served(0), dd(sd("Games/Zarch.adf"), 1));

  // A null path ejects the disk, and both the support's own state and the core's slot must show
  // it.
  std::string log = out([] { archie_floppy_change(0, nullptr); });
  EXPECT_NE(log.find("ARCHIE: Floppy 0 eject"), std::string::npos);
  EXPECT_EQ(archie_floppy_in(0), 0);
  EXPECT_EQ(pc().slots[0], 0);
}

}  // namespace
