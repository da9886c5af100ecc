// The Amiga start-up: the memory map of the boot screen, the register
// writes, the text writer, the Kickstart layouts (plain and keyed), HRTmon
// with its patched bytes, and uploads that stop when the core goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "amiga_fixture.h"
#include "machines/amiga/amiga_hooks.h"
#include "machines/amiga/boot.h"
#include "machines/amiga/config.h"
#include "machines/amiga/floppy.h"

namespace {

using amigatest::AmigaTest;
using amigatest::pattern;

// Memory writes as (address, bytes), in the order the core received them.
struct Write {
  uint32_t address;
  std::string bytes;
};
// Text line n (8 pixel rows) of the boot screen as read back through the font.
std::string screen_line(int n) {
  std::string all = sim::amiga_boot_screen_text();
  size_t at = 0;
  for (int i = 0; i < n && at != std::string::npos; i++) at = all.find('\n', at) + 1;
  return all.substr(at, all.find('\n', at) - at);
}

std::vector<Write> mem_writes() {
  std::vector<Write> out;
  for (const sim::Command& c : sim::board().transcript) {
    if (c.target != sim::kOsd || c.code != CMD_AMIGA_MEM_WRITE || c.sent.size() < 4) continue;
    Write w{0, {}};
    for (int i = 0; i < 4; i++) w.address |= uint32_t(c.sent[size_t(i)] & 0xFF) << (8 * i);
    for (size_t i = 4; i < c.sent.size(); i++) w.bytes += char(c.sent[i]);
    out.push_back(w);
  }
  return out;
}

// The custom-chip registers the boot screen sets, from the published
// register map (offsets from 0xDFF000), one line per register.
struct Reg {
  uint16_t offset;
  uint16_t value;
};
constexpr Reg kScreenRegs[] = {
    {0x1FC, 0x0000},                                   // FMODE
    {0x02E, 0x0002},                                   // COPCON: copper may touch the blitter
    {0x080, 0x0008}, {0x082, 0xE680},                  // COP1LCH/L
    {0x084, 0x0008}, {0x086, 0xE69C},                  // COP2LCH/L
    {0x08E, 0x2C81}, {0x090, 0xF4C1},                  // DIWSTRT, DIWSTOP
    {0x092, 0x003C}, {0x094, 0x00D4},                  // DDFSTRT, DDFSTOP
    {0x096, 0x87C0}, {0x098, 0x0000},                  // DMACON, CLXCON
    {0x09A, 0x7FFF}, {0x09C, 0x7FFF},                  // INTENA, INTREQ
    {0x0E0, 0x0008}, {0x0E2, 0x0000},                  // BPL1PTH/L
    {0x0E4, 0x0008}, {0x0E6, 0x5000},                  // BPL2PTH/L
    {0x100, 0xA200}, {0x102, 0}, {0x104, 0}, {0x106, 0}, {0x108, 0}, {0x10A, 0},  // BPLCON0-3, BPL1MOD, BPL2MOD
    {0x040, 0x09F0}, {0x042, 0x0000},                  // BLTCON0, BLTCON1
    {0x044, 0xFFFF}, {0x046, 0xFFFF},                  // BLTAFWM, BLTALWM
    {0x064, 0x0000}, {0x066, 0x0040},                  // BLTAMOD, BLTDMOD
    {0x180, 0x0000}, {0x182, 0x0AAA}, {0x184, 0x0A00}, {0x186, 0x000A},  // COLOR00-03
    {0x088, 0x0000},                                   // COPJMP1
};

TEST_F(AmigaTest, StartUpDrawsTheBootScreenIntoChipRam) {
  const std::string art = pattern(1664, 3), ball = pattern(16384, 4), copper = pattern(860, 5);
  file("Amiga/DORVALE.ART", art);
  file("DORVALE.BAL", ball);  // the root is the second place looked in
  file("Amiga/DORVALE.COP", copper);
  std::string log = quiet([] { amiga_setup(); });

  for (int r = 0; r < 32; r++) {
    EXPECT_EQ(memory(0x81418 + 80 * uint32_t(r), 26), art.substr(size_t(26 * r), 26)) << "plane 1 row " << r;
    EXPECT_EQ(memory(0x86418 + 80 * uint32_t(r), 26), art.substr(size_t(832 + 26 * r), 26)) << "plane 2 row " << r;
  }
  EXPECT_EQ(memory(0x8A000, 16384), ball);
  EXPECT_EQ(memory(0x8E680, 860), copper);
  // The cleared range ends at 0x93FFF: nothing else was drawn past the copper list.
  EXPECT_EQ(memory(0x8E680 + 860, 0x94000 - 0x8E680 - 860), std::string(0x94000 - 0x8E680 - 860, '\0'));
  const sim::AmigaWrite& clear = sim::amiga_core().writes.front();
  EXPECT_EQ(clear.start, 0x80000u);
  EXPECT_EQ(clear.length, 81920u);
  EXPECT_EQ(clear.reset, 6) << "drawn while the Amiga is held in reset";

  // The register writes, read back as 16-bit registers in the order sent.
  std::vector<Reg> regs;
  for (const Write& w : mem_writes())
    if (w.address >= 0xDFF000)
      for (size_t i = 0; i + 1 < w.bytes.size(); i += 2)
        regs.push_back(Reg{uint16_t(w.address - 0xDFF000 + i), uint16_t(uint8_t(w.bytes[i]) << 8 | uint8_t(w.bytes[i + 1]))});
  ASSERT_EQ(regs.size(), std::size(kScreenRegs));
  for (size_t i = 0; i < regs.size(); i++) {
    EXPECT_EQ(regs[i].offset, kScreenRegs[i].offset) << i;
    EXPECT_EQ(regs[i].value, kScreenRegs[i].value) << i;
  }
  // The banner is the first text on the screen.
  // The banner is the first text on the screen, on text line 14 (0x82300).
  EXPECT_EQ(screen_line(14).rfind("DORVALE-AGA v", 0), 0u) << screen_line(14);
  EXPECT_EQ(screen_line(13), "");
}

TEST_F(AmigaTest, StartUpWithoutFilesWritesTheDefaultCopperList) {
  quiet([] { amiga_setup(); });
  const std::string want = std::string("\x00\xE0\x00\x08\x00\xE2\x00\x00\x00\xE4\x00\x08\x00\xE6\x50\x00", 16) +
                           std::string("\x01\x00\xA2\x00\xFF\xFF\xFF\xFE", 8);
  EXPECT_EQ(memory(0x8E680, 24), want);
  EXPECT_EQ(memory(0x8A000, 16384), std::string(16384, '\0'));
  // Settings before the screen: 7 then 6 held, the boot video and audio, memory 5.
  const std::vector<amigatest::Setting> all = settings();
  std::vector<amigatest::Setting> first(all.begin(), all.begin() + 5);
  EXPECT_EQ(first, (std::vector<amigatest::Setting>{{0x08, 7}, {0x08, 6}, {0x34, 0x400}, {0x74, 0}, {0x24, 5}}));
}

TEST_F(AmigaTest, ShortArtFileLeavesZerosNotStaleBytes) {
  file("Amiga/DORVALE.BAL", std::string(16384, 'B'));  // fills the block buffer first
  file("Amiga/DORVALE.ART", std::string(600, 'a'));
  quiet([] {
    amiga_boot_ball();
    amiga_boot_art();
  });
  // Rows 0-22 of plane 1 and the first 2 bytes of row 23 come from the file.
  EXPECT_EQ(memory(0x81418 + 80 * 23, 26), std::string(2, 'a') + std::string(24, '\0'));
  EXPECT_EQ(memory(0x86418, 26), std::string(26, '\0'));
}

struct TextCase {
  std::string text;
  size_t row_bytes;
};

class BootTextTest : public AmigaTest, public testing::WithParamInterface<TextCase> {};

TEST_P(BootTextTest, EightRowCommandsOfOneBytePerCharacter) {
  uint32_t before = amiga_boot_text_cursor();
  quiet([] { amiga_boot_text(GetParam().text.c_str()); });
  std::vector<Write> w = mem_writes();
  ASSERT_EQ(w.size(), 8u);
  for (size_t r = 0; r < 8; r++) {
    EXPECT_EQ(w[r].address, before + 80 * r);
    EXPECT_EQ(w[r].bytes.size(), GetParam().row_bytes);
  }
  EXPECT_EQ(amiga_boot_text_cursor(), before + 640);
}

INSTANTIATE_TEST_SUITE_P(Lengths, BootTextTest,
                         testing::Values(TextCase{"abc", 4}, TextCase{"abcd", 4}, TextCase{std::string(100, 'x'), 80},
                                         TextCase{"", 0}));

TEST_F(AmigaTest, TextReadsBackThroughTheFontAndForeignBytesDrawBlank) {
  quiet([] { amiga_boot_text("Ab 9~\x01\xff!"); });
  EXPECT_EQ(screen_line(14), "Ab 9~  !");
  // The letter A as a conventional console font draws it.
  EXPECT_EQ(memory(0x82300, 1) + memory(0x82350, 1) + memory(0x82390 + 0x10, 1),
            std::string("\x3C\x66\x66", 3));
  for (size_t r = 0; r < 8; r++) EXPECT_EQ(BootFont[r], 0) << "the blank glyph";
}

TEST_F(AmigaTest, RepeatedLoadsKeepTheTextAboveTheBall) {
  file("Amiga/DORVALE.BAL", pattern(16384, 6));
  file("Amiga/DORVALE.COP", pattern(860, 7));
  file("Amiga/KICK.ROM", pattern(262144, 8));
  quiet([] { amiga_setup(); });
  // A saved slot with the Kickstart in use: each load writes its lines
  // without a reload.
  ASSERT_TRUE(amiga_config_save(0));
  for (int i = 0; i < 60; i++) {
    quiet([] { EXPECT_EQ(amiga_config_load(0), 1); });
    ASSERT_LE(amiga_boot_text_cursor(), 0x8A000u) << i;
  }
  EXPECT_EQ(memory(0x8A000, 16384), pattern(16384, 6));
  EXPECT_EQ(memory(0x8E680, 860), pattern(860, 7));
  for (const sim::AmigaWrite& w : sim::amiga_core().writes)
    if (w.start >= 0x82300 && w.start < 0x8A000) {
      EXPECT_LE(w.start + w.length, 0x8A000u);
    }
}

TEST_F(AmigaTest, SlotWithoutKickstartReleasesTheAmigaWithoutUploads) {
  AmigaConfig& c = amiga_config();
  c.kickstart[0] = 0;
  ASSERT_TRUE(amiga_config_save(0));
  std::string log = quiet([] { EXPECT_EQ(amiga_setup(), 1); });
  EXPECT_EQ(resets(), (std::vector<uint16_t>{7, 6, 7, 0}));
  EXPECT_EQ(log.find("Reloading kickstart"), std::string::npos);
  EXPECT_NE(log.find("Resetting ..."), std::string::npos);
}

TEST_F(AmigaTest, SimulatedMemoryKeepsWritesPastItsEndApart) {
  const std::string data = pattern(32, 15);
  amiga_mem_write(0xFFFFF0, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  ASSERT_EQ(sim::amiga_core().writes.size(), 1u);
  EXPECT_EQ(sim::amiga_core().writes[0].length, 32u);
  EXPECT_EQ(sim::amiga_core().writes[0].past_end, 16u);
  EXPECT_EQ(memory(0xFFFFF0, 16), data.substr(0, 16));
  sim::save_state();
  EXPECT_NE(testsupport::read_file(dir + "/amiga/memory.txt").find("\nfffff0 32 "), std::string::npos);
  EXPECT_NE(testsupport::read_file(dir + "/amiga/memory.txt").find("past-end fffff0 16\n"), std::string::npos);
}

TEST_F(AmigaTest, FloppyStatusNamesTheDisksAndTheirWriteBits) {
  file("a.adf", std::string(901120, '\0'));
  file("b.adf", std::string(901120, '\0'));
  std::filesystem::permissions(sd("b.adf"), std::filesystem::perms::owner_read);
  quiet([] {
    ASSERT_TRUE(amiga_fdd_insert(0, "a.adf"));
    ASSERT_TRUE(amiga_fdd_insert(2, "b.adf"));
    amiga_fdd_send_status();
    amiga_fdd_drive(0).status = 0;  // ejected
    amiga_fdd_send_status();
  });
  EXPECT_EQ(sim::amiga_core().fdd_status, (std::vector<uint16_t>{0x1015, 0x1004}));
}

// ---- Kickstart and HRTmon ---------------------------------------------------

struct KickCase {
  const char* what;
  size_t size;
  size_t key;  // key file length, 0 for none
  std::vector<std::pair<uint32_t, size_t>> copies;  // (address, offset in the ROM image)
  size_t image;  // bytes in each copy
  const char* message;
};

class KickstartTest : public AmigaTest, public testing::WithParamInterface<KickCase> {};

TEST_P(KickstartTest, LandsWhereItsSizeSays) {
  const KickCase& k = GetParam();
  const std::string rom = pattern(k.size, 9), key = pattern(k.key, 10);
  file("Amiga/kick.rom", rom);
  if (k.key) file("ROM.KEY", key);
  // What the Amiga must see: the image after any header, unscrambled.
  std::string image = k.key ? rom.substr(11) : rom;
  for (size_t j = 0; k.key && j < image.size(); j++) image[j] = char(image[j] ^ key[j % k.key]);
  int result = 0;
  std::string log = quiet([&] { result = amiga_load_kickstart("Amiga/kick.rom"); });
  EXPECT_EQ(result, 1);
  EXPECT_NE(log.find(k.message), std::string::npos) << log;
  for (const auto& [address, offset] : k.copies)
    EXPECT_EQ(memory(address, k.image), image.substr(offset, k.image)) << std::hex << address;
  size_t uploaded = 0;
  for (const sim::AmigaWrite& w : sim::amiga_core().writes) uploaded += w.length;
  EXPECT_EQ(uploaded, 2 * k.image);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, KickstartTest,
    testing::Values(KickCase{"mb1", 1048576, 0, {{0xE00000, 0}, {0xF80000, 524288}}, 524288, "Uploading 1MB Kickstart ..."},
                    KickCase{"kb512", 524288, 0, {{0xF80000, 0}, {0xE00000, 0}}, 524288, "Uploading 512KB Kickstart ..."},
                    KickCase{"kb256", 262144, 0, {{0xF80000, 0}, {0xFC0000, 0}}, 262144, "Uploading 256 KB Kickstart..."},
                    KickCase{"kb512key", 524299, 16, {{0xF80000, 0}, {0xE00000, 0}}, 524288,
                             "Uploading 512 KB Kickstart (Probably Amiga Forever encrypted...)"},
                    KickCase{"kb256key", 262155, 3071, {{0xF80000, 0}, {0xFC0000, 0}}, 262144,
                             "Uploading 256 KB Kickstart (Probably Amiga Forever encrypted..."}),
    [](const testing::TestParamInfo<KickCase>& i) { return std::string(i.param.what); });

struct RefusedKick {
  const char* what;
  size_t size;
  size_t key;
  const char* message;
};

class RefusedKickTest : public AmigaTest, public testing::WithParamInterface<RefusedKick> {};

TEST_P(RefusedKickTest, UploadsNothing) {
  if (GetParam().size) file("kick.rom", pattern(GetParam().size, 11));
  if (GetParam().key) file("Amiga/ROM.KEY", pattern(GetParam().key, 12));
  int result = 1;
  std::string log = quiet([&] { result = amiga_load_kickstart("kick.rom"); });
  EXPECT_EQ(result, 0);
  EXPECT_NE(log.find(GetParam().message), std::string::npos) << log;
  EXPECT_TRUE(sim::amiga_core().writes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedKickTest,
    testing::Values(RefusedKick{"keyed_without_key", 524299, 0, "Unsupported ROM file size!"},
                    RefusedKick{"key_too_large", 524299, 3072, "Amiga Forever keyfile is too large!"},
                    RefusedKick{"odd_size", 300000, 0, "Unsupported ROM file size!"},
                    RefusedKick{"missing", 0, 0, "No \"kick.rom\" file!"}),
    [](const testing::TestParamInfo<RefusedKick>& i) { return std::string(i.param.what); });

TEST_F(AmigaTest, UploadStopsAtTheFirstBlockTheCoreDidNotTake) {
  file("kick.rom", pattern(524288, 13));
  sim::board().vanish_at = int64_t(sim::board().transfers + 5000);
  int result = 1;
  std::string log = quiet([&] { result = amiga_load_kickstart("kick.rom"); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), '*'), 1) << "one block row started, then the stop";
}

TEST_F(AmigaTest, HrtmonGoesToA10000WithItsPatchedBytes) {
  const std::string rom = pattern(1000, 14);
  file("Amiga/HRTMON.ROM", rom);
  AmigaConfig& c = amiga_config();
  c.ide_enable = 1;
  c.chipset = 0x1A;  // AGA, NTSC
  c.memory = 0x11;
  std::string log = quiet([] { EXPECT_EQ(amiga_load_hrtmon(), 1); });
  std::string want = rom + std::string(24, '\0');  // two whole blocks, the rest zero
  const std::string patch("\x00\x80\x00\x00\x00\x5A\x0F\xFF\x01\x00\x01\x01\x01\x01\x01\x0F\x01\x00\x01\x01\x00\x01", 22);
  want.replace(0x14, 22, patch);
  want.replace(0x44, 4, std::string("\x00\x10\x00\x00", 4));
  EXPECT_EQ(memory(0xA10000, 1024), want);
  EXPECT_NE(log.find("Uploading HRTmon ROM... "), std::string::npos);
}

TEST_F(AmigaTest, HrtmonThatWouldPassC00000IsRefused) {
  file("HRTMON.ROM", std::string(0x1F0001, 'h'));
  std::string log = quiet([] { EXPECT_EQ(amiga_load_hrtmon(), 0); });
  EXPECT_TRUE(sim::amiga_core().writes.empty());
  EXPECT_NE(log.find("hrtmon.rom is too large"), std::string::npos);
  file("HRTMON.ROM", std::string(0x1F0000, 'h'));
  quiet([] { EXPECT_EQ(amiga_load_hrtmon(), 1); });
  EXPECT_EQ(memory(0xBFFFFF, 1), "h");
}

}  // namespace
