// The ST start-up, configuration and media against the simulated ST core:
// what lands in ST memory is compared with the files by `cmp`, floppy
// images come from mtools' mformat, and "QUOR.CFG" is checked byte by byte
// against its published layout.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/osd.h"
#include "machines/st/tos.h"
#include "st_fixture.h"

namespace {

using sttest::StTest;
using testsupport::read_file;
using testsupport::write_file;

constexpr uint32_t kDefault = 0x00080006;

std::string pattern(size_t n, int seed) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 131 + i / 509 + static_cast<size_t>(seed)) & 0xFF);
  return s;
}

int shell(const std::string& cmd) { return std::system(cmd.c_str()); }

class TosTest : public StTest {
 protected:
  std::string start() {
    return quiet([] {
      tos_config_load();
      tos_upload(nullptr);
    });
  }
  // ST memory [address, address + n) written to a file, for cmp.
  std::string dump(uint32_t address, size_t n, const std::string& name) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(st().mem.data() + address), static_cast<std::streamsize>(n));
    return path;
  }
  bool same(const std::string& file, uint32_t address, size_t n) {
    std::string d = dump(address, n, "dump.bin");
    return shell("cmp -s -n " + std::to_string(n) + " '" + file + "' '" + d + "'") == 0;
  }
  bool all(uint32_t address, size_t n, uint8_t v) {
    for (size_t i = 0; i < n; i++)
      if (st().mem[address + i] != v) return false;
    return true;
  }
  // The addresses of the DMA address commands with that sector count.
  std::vector<uint32_t> dma_addresses(uint8_t count) {
    std::vector<uint32_t> out;
    for (const sim::Command* c : sim::commands(sim::kFpga, CMD_ST_DMA_ADDRESS))
      if (c->sent.size() == 4 && c->sent[0] == count)
        out.push_back((static_cast<uint32_t>(c->sent[1] & 0x7F) << 16 | (c->sent[2] & 0xFF) << 8 | (c->sent[3] & 0xFF)) *
                      2);
    return out;
  }
};

// ---- TOS placement ----------------------------------------------------------------

struct PlaceCase {
  size_t size;
  uint32_t address;
  size_t blocks;
  bool warning;
};

class TosPlaceTest : public TosTest, public testing::WithParamInterface<PlaceCase> {};

TEST_P(TosPlaceTest, ImageLandsInItsWindow) {
  const PlaceCase& c = GetParam();
  write_file(sd("TOS.IMG"), pattern(c.size, 1));
  std::string log = start();
  std::string file = sd("TOS.IMG");
  size_t n = c.blocks * 512;
  EXPECT_TRUE(same(file, c.address, n));
  EXPECT_NE(log.find("blocks = " + std::to_string(c.blocks)), std::string::npos);
  EXPECT_EQ(log.find("WARNING") != std::string::npos, c.warning);
  // Nothing past the blocks sent (a last partial block is not sent).
  EXPECT_EQ(st().mem[c.address + n], sim::kStMemPattern);
  // The first 16 bytes also at address 0, then zeros up to 16 KB.
  EXPECT_TRUE(same(file, 0, 16));
  EXPECT_TRUE(all(16, 16384 - 16, 0));
  // One DMA address every 64 KB.
  std::vector<uint32_t> want;
  for (size_t b = 0; b < c.blocks; b += 128) want.push_back(static_cast<uint32_t>(c.address + b * 512));
  std::vector<uint32_t> got;
  for (uint32_t a : dma_addresses(128))
    if (a < 0xFA0000 || a >= 0xFC0000) got.push_back(a);
  EXPECT_EQ(got, want);
  EXPECT_TRUE(st().errors.empty());
  EXPECT_EQ(tos_get_control() & 1, 0u);  // the ST runs
}

INSTANTIATE_TEST_SUITE_P(Sizes, TosPlaceTest,
                         testing::Values(PlaceCase{196608, 0xFC0000, 384, false},
                                         PlaceCase{200000, 0xFC0000, 390, true},
                                         PlaceCase{1300, 0xFC0000, 2, true},
                                         PlaceCase{262144, 0xE00000, 512, false},
                                         PlaceCase{262144 + 700, 0xE00000, 513, false},
                                         // Past its 1 MB window a TOS is cut.
                                         PlaceCase{(1u << 20) + 4096, 0xE00000, 2048, true}));

TEST_F(TosTest, StartUpSendsTheControlWordsInOrder) {
  write_file(sd("TOS.IMG"), pattern(196608, 2));
  write_file(sd("HARDDISK.HD"), std::string(20480, 'h'));
  start();
  // Held in reset, the two media changes of the drives, the hard disk, and
  // the ST let go.
  EXPECT_EQ(st().controls, (std::vector<uint32_t>{kDefault | 1, kDefault | 0x41, kDefault | 0x81,
                                                  kDefault | 0x401, kDefault | 0x400}));
  EXPECT_EQ(st().video, (std::vector<std::pair<uint8_t, uint8_t>>{{0, 0}}));
  // The screen is cleared and the texts go on it, then the last address.
  EXPECT_EQ(dma_addresses(63), (std::vector<uint32_t>{0x10000}));
  const sim::Command* last = sim::last_command(sim::kFpga, CMD_ST_DMA_ADDRESS);
  EXPECT_EQ(last->sent, (std::vector<uint16_t>{0, 0, 0, 0}));
}

TEST_F(TosTest, NoTosKeepsTheStInReset) {
  std::string log = start();
  EXPECT_NE(log.find("TOS: Unable to find tos.img"), std::string::npos);
  EXPECT_EQ(st().controls, (std::vector<uint32_t>{kDefault | 1}));
  // Neither a reset nor one with a reload that still finds none lets it go.
  quiet([] {
    tos_reset(0);
    tos_reset(1);
  });
  for (uint32_t w : st().controls) EXPECT_EQ(w & 1, 1u);
  // Once a TOS is there, a reload starts it, and a plain reset does too.
  write_file(sd("TOS.IMG"), pattern(196608, 3));
  quiet([] { tos_reset(1); });
  EXPECT_EQ(st().controls.back() & 1, 0u);
  quiet([] { tos_reset(0); });
  EXPECT_EQ(st().controls.back(), kDefault);
  EXPECT_EQ(st().controls[st().controls.size() - 2], kDefault | 1);
}

// ---- the cartridge ------------------------------------------------------------------

struct CartCase {
  size_t size;  // 0: none stored
  size_t uploaded;
};

class CartTest : public TosTest, public testing::WithParamInterface<CartCase> {};

TEST_P(CartTest, CartridgeStaysInItsWindow) {
  const CartCase& c = GetParam();
  write_file(sd("TOS.IMG"), pattern(196608, 4));
  if (c.size) {
    write_file(sd("CART/game.stc"), pattern(c.size, 5));
    quiet([] { tos_config_load(); });
    quiet([] { tos_load_cart("CART/game.stc"); });
    quiet([] { tos_upload(nullptr); });
  } else {
    start();
  }
  if (c.uploaded)
    EXPECT_TRUE(same(sd("CART/game.stc"), 0xFA0000, c.uploaded));
  else
    EXPECT_TRUE(all(0xFA0000, 0x20000, 0));
  // Below the window untouched; the TOS above it whole.
  EXPECT_EQ(st().mem[0xF9FFFF], sim::kStMemPattern);
  EXPECT_TRUE(same(sd("TOS.IMG"), 0xFC0000, 196608));
  EXPECT_TRUE(st().errors.empty());
  EXPECT_STREQ(tos_cart_name(), c.size ? "game.stc" : "* no cartridge *");
}

INSTANTIATE_TEST_SUITE_P(Sizes, CartTest,
                         testing::Values(CartCase{0, 0}, CartCase{65536, 65536}, CartCase{131072, 131072},
                                         CartCase{200000, 131072}));

TEST_F(TosTest, RemovingTheCartridgeErasesItsWindow) {
  write_file(sd("CART.STC"), pattern(4096, 6));
  quiet([] {
    tos_config_load();
    tos_load_cart("CART.STC");
  });
  EXPECT_TRUE(tos_cart_set());
  quiet([] { tos_load_cart(""); });
  EXPECT_FALSE(tos_cart_set());
  EXPECT_TRUE(all(0xFA0000, 0x20000, 0));
}

// ---- the screen ---------------------------------------------------------------------

TEST_F(TosTest, StartUpTextUsesTheSystemFont) {
  // A font whose every row byte names its character and row.
  std::string font(4096, 0);
  for (int c = 0; c < 128; c++)
    for (int r = 0; r < 16; r++) font[static_cast<size_t>(c * 16 + r)] = static_cast<char>(c ^ (r << 3));
  write_file(sd("SYSTEM.FNT"), font);
  start();
  // Line 1 ("Uploading TOS ... ", 18 characters padded to 32), row 5.
  const uint8_t* row = st().mem.data() + 0x10000 + (16 + 5) * 80;
  std::string text = "Uploading TOS ... ";
  for (size_t i = 0; i < 32; i++) {
    uint8_t c = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
    EXPECT_EQ(row[i], c ^ (5 << 3)) << i;
  }
  // The rest of the row was cleared with the screen.
  EXPECT_EQ(row[32], 0);
}

TEST_F(TosTest, WithoutSystemFontTheOsdGlyphsAreDoubled) {
  write_file(sd("SYSTEM.FNT"), std::string(4095, 'x'));  // the wrong size
  start();
  // Character 'U' at the start of line 1: glyph row y gives rows 2y, 2y + 1.
  const uint8_t* glyph = OsdFont.data() + 'U' * 8;
  for (int y = 0; y < 8; y++) {
    uint8_t want = 0;
    for (int x = 0; x < 8; x++)
      if (glyph[x] & (1 << y)) want = static_cast<uint8_t>(want | (0x80 >> x));
    for (int r : {2 * y, 2 * y + 1}) EXPECT_EQ(st().mem[0x10000 + static_cast<size_t>(16 + r) * 80], want) << r;
  }
}

// ---- floppies -----------------------------------------------------------------------

struct FloppyCase {
  int sides, sectors, tracks;
  bool found;
};

class FloppyTest : public TosTest, public testing::WithParamInterface<FloppyCase> {};

TEST_P(FloppyTest, GeometryOfMformatImages) {
  const FloppyCase& c = GetParam();
  std::string img = sd("DISKS/disk.st");
  std::filesystem::create_directories(sd("DISKS"));
  ASSERT_EQ(shell("mformat -i '" + img + "' -C -t " + std::to_string(c.tracks) + " -h " + std::to_string(c.sides) +
                  " -s " + std::to_string(c.sectors) + " :: >/dev/null 2>&1"),
            0);
  std::string log = quiet([] {
    tos_config_load();
    tos_insert_floppy(0, "DISKS/disk.st");
  });
  EXPECT_EQ(tos_slot_loaded(0), c.found);
  if (c.found) {
    EXPECT_EQ(tos_floppy(0)->sides, c.sides);
    EXPECT_EQ(tos_floppy(0)->spt, c.sectors);
    EXPECT_NE(log.find("TOS: A: detected " + std::to_string(c.sides) + " sides with " + std::to_string(c.sectors) +
                       " sectors per track"),
              std::string::npos);
    EXPECT_STREQ(tos_slot_name(0), "disk.st");
    // The media change, then the stored word again.
    EXPECT_EQ(st().controls, (std::vector<uint32_t>{kDefault | 0x40, kDefault}));
  } else {
    EXPECT_STREQ(tos_slot_name(0), "* no disk *");
    EXPECT_EQ(st().controls, (std::vector<uint32_t>{kDefault | 0x40}));
  }
}

INSTANTIATE_TEST_SUITE_P(Geometries, FloppyTest,
                         testing::Values(FloppyCase{1, 9, 80, true}, FloppyCase{1, 10, 80, true},
                                         FloppyCase{1, 11, 80, true}, FloppyCase{2, 9, 80, true},
                                         FloppyCase{2, 10, 80, true}, FloppyCase{2, 11, 80, true},
                                         FloppyCase{2, 9, 82, true}, FloppyCase{2, 18, 80, true},
                                         // 491520 bytes count as two sides and match nothing.
                                         FloppyCase{1, 12, 80, false}));

TEST_F(TosTest, ReadOnlyFloppyIsWriteProtectedInEveryWord) {
  std::string img = sd("ro.st");
  ASSERT_EQ(shell("mformat -i '" + img + "' -C -t 80 -h 2 -s 9 :: >/dev/null 2>&1"), 0);
  chmod(img.c_str(), 0444);
  quiet([] {
    tos_config_load();
    tos_insert_floppy(1, "ro.st");
    tos_update_control(tos_get_control() | 0x100);
  });
  ASSERT_TRUE(tos_slot_loaded(1));
  EXPECT_EQ(st().controls, (std::vector<uint32_t>{kDefault | 0x80, kDefault | 0x80, kDefault | 0x180}));
  // The stored word (and so QUOR.CFG) keeps the user's setting.
  EXPECT_EQ(tos_get_control(), kDefault | 0x100);
  quiet([] {
    tos_insert_floppy(1, nullptr);
    tos_update_control(tos_get_control());
  });
  EXPECT_EQ(st().controls.back(), kDefault | 0x100);
}

// ---- hard disks ------------------------------------------------------------------------

TEST_F(TosTest, HardDiskAttachAndDetach) {
  write_file(sd("HD/A.HD"), std::string(4096, 'a'));
  quiet([] { tos_config_load(); });
  // The stored path handed back as the path: nothing is copied onto itself.
  quiet([] { tos_select_acsi(1, "HD/A.HD"); });
  quiet([] { tos_select_acsi(1, tos_config().acsi_img[1]); });
  EXPECT_STREQ(tos_config().acsi_img[1], "HD/A.HD");
  EXPECT_TRUE(tos_slot_loaded(3));
  EXPECT_STREQ(tos_slot_name(3), "A.HD");
  EXPECT_EQ(st().controls.back(), kDefault | 0x800);
  // A failed attach leaves the target without an image.
  quiet([] { tos_insert_floppy(3, "HD/missing.HD"); });
  EXPECT_FALSE(tos_slot_loaded(3));
  EXPECT_EQ(st().controls.back(), kDefault);
  quiet([] { tos_select_acsi(1, "HD/A.HD"); });
  quiet([] { tos_insert_floppy(3, nullptr); });
  EXPECT_FALSE(tos_slot_loaded(3));
  EXPECT_STREQ(tos_config().acsi_img[1], "");
  EXPECT_EQ(st().controls.back(), kDefault);
  // Direct card access is never on; switching it off keeps target 0's image.
  EXPECT_EQ(tos_direct_sd_active(), 0);
  quiet([] {
    tos_select_acsi(0, "HD/A.HD");
    tos_direct_sd_off(0);
  });
  EXPECT_EQ(st().controls.back(), kDefault | 0x400);
}

// ---- QUOR.CFG ---------------------------------------------------------------------------

TEST(StConfigRecord, FieldsAtTheirOffsets) {
  StConfig c;
  tos_config_defaults(&c);
  c.system_ctrl = 0x11223344;
  snprintf(c.tos_img, sizeof c.tos_img, "T");
  snprintf(c.cart_img, sizeof c.cart_img, "C");
  snprintf(c.acsi_img[0], sizeof c.acsi_img[0], "H0");
  snprintf(c.acsi_img[1], sizeof c.acsi_img[1], "H1");
  c.video_adjust[0] = 0xA1;
  c.video_adjust[1] = 0xA2;
  c.sd_direct = 0xA3;
  c.reserved = 0xA4;
  uint8_t b[kStConfigSize];
  tos_config_pack(c, b);
  EXPECT_EQ(b[0], 0x44);
  EXPECT_EQ(b[3], 0x11);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 4)), "T");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 1028)), "C");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 2052)), "H0");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 3076)), "H1");
  EXPECT_EQ(b[4100], 0xA1);
  EXPECT_EQ(b[4101], 0xA2);
  EXPECT_EQ(b[4102], 0xA3);
  EXPECT_EQ(b[4103], 0xA4);
  StConfig back;
  ASSERT_TRUE(tos_config_unpack(b, sizeof b, &back));
  EXPECT_EQ(back.system_ctrl, 0x11223344u);
  EXPECT_STREQ(back.acsi_img[1], "H1");
  EXPECT_EQ(back.reserved, 0xA4);
}

struct CfgCase {
  size_t size;
  bool taken;
};

class StConfigFileTest : public TosTest, public testing::WithParamInterface<CfgCase> {};

TEST_P(StConfigFileTest, OnlyTheExactSizeIsTaken) {
  // Every path field full to its end, with no terminator anywhere.
  std::string f(GetParam().size, 'Q');
  f[0] = 0x06;
  f[1] = 0x01;
  f[2] = 0x08;
  f[3] = 0x02;  // bit 25 set: cleared at load
  if (f.size() > 4102) f[4102] = 1;  // the direct-SD option of an old file
  write_file(sd("config/QUOR.CFG"), f);
  std::string log = quiet([] { tos_config_load(); });
  EXPECT_NE(log.find("TOS: Configuration file size: " + std::to_string(GetParam().size) + " (should be 4104)"),
            std::string::npos);
  if (GetParam().taken) {
    EXPECT_EQ(tos_get_control(), 0x00080106u);
    EXPECT_EQ(strlen(tos_config().tos_img), 1023u);
    EXPECT_EQ(strlen(tos_config().acsi_img[1]), 1023u);
    EXPECT_EQ(strlen(tos_image_name()), 1023u);
    EXPECT_EQ(tos_config().sd_direct, 0);
    EXPECT_NE(log.find("Direct SD"), std::string::npos);
    EXPECT_EQ(tos_get_video_adjust(0), 'Q');
  } else {
    EXPECT_EQ(tos_get_control(), kDefault);
    EXPECT_STREQ(tos_image_name(), "TOS.IMG");
    EXPECT_STREQ(tos_config().acsi_img[0], "HARDDISK.HD");
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, StConfigFileTest,
                         testing::Values(CfgCase{4103, false}, CfgCase{4104, true}, CfgCase{4105, false}));

TEST_F(TosTest, SaveWritesTheWholeRecord) {
  std::filesystem::create_directories(sd("config"));  // as the start-up makes it
  quiet([] {
    tos_config_load();
    tos_update_control(0x00080306);
    tos_video_adjust(1, -1);
    tos_upload("OS/TOS206.IMG");
    tos_config_save();
  });
  std::string f = read_file(sd("config/QUOR.CFG"));
  ASSERT_EQ(f.size(), kStConfigSize);
  // Held in reset: the start-up found no image there.
  EXPECT_EQ(static_cast<uint8_t>(f[0]), 0x07);
  EXPECT_EQ(static_cast<uint8_t>(f[1]), 0x03);
  EXPECT_EQ(std::string(f.c_str() + 4), "OS/TOS206.IMG");
  EXPECT_EQ(static_cast<uint8_t>(f[4101]), 0xFF);
  EXPECT_STREQ(tos_image_name(), "TOS206.IMG");
  EXPECT_EQ(st().video.back(), (std::pair<uint8_t, uint8_t>{0, 0xFF}));
}

TEST_F(TosTest, ControlChangesOnlyOnTheStCore) {
  quiet([] { tos_config_load(); });
  core_identity().type = CORE_8BIT;
  quiet([] { tos_update_control(0x12345678); });
  EXPECT_EQ(tos_get_control(), kDefault);
  EXPECT_TRUE(st().controls.empty());
}

}  // namespace
