// The ST core's start-up, configuration and media. Uploads stream 512-byte
// blocks into ST memory through the core's DMA, with one DMA address per
// 64 KB; the ST is held in reset meanwhile and let go only once a TOS image
// has gone in whole.
#include "machines/st/tos.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <vector>

#include "board/bytes.h"
#include "board/fpga.h"
#include "board/osd.h"
#include "board/spi.h"
#include "board/timer.h"
#include "core/identity.h"
#include "machines/st/ikbd.h"
#include "machines/st/st_log.h"

namespace {

// Where things live in ST memory.
constexpr uint32_t kScreen = 0x10000;
// 80 bytes a row, and a font byte is one character's row of pixels, so 80 characters fit across.
// The 16000 words cleared in tos_upload are 400 such rows, room for 25 text lines.
constexpr uint32_t kScreenRowBytes = 80;
constexpr uint32_t kCartBase = 0xFA0000;
constexpr uint32_t kCartBlocks = 256;           // the 128 KB cartridge window
constexpr uint32_t kTosLow = 0xFC0000;
constexpr uint32_t kTosHigh = 0xE00000;
constexpr uint32_t kTosHighBlocks = 2048;       // the 1 MB window at 0xE00000
constexpr uint64_t kTos192 = 196608, kTos256 = 262144;
constexpr uint32_t kBlocksPerAddress = 128;      // one DMA address per 64 KB

// 85 tracks of 11 sectors on one side. The test is strictly greater, so an image of exactly this
// size still counts as one-sided.
constexpr uint64_t kTwoSidedAbove = 478720;
// Glyph c starts at byte c * 16 and has one byte per pixel row, leftmost pixel in bit 7.
constexpr size_t kFontBytes = 128 * 16;
constexpr uint64_t kSystemFontSize = 4096;

struct Tos {
  StConfig cfg;
  StFloppy floppy[2];
  FileRecord acsi[2];
  uint32_t text_row;
  uint8_t font[kFontBytes];
  int tos_loaded;
  char name[kStPathSize];  // the display name last asked for
};
// Being static it starts zeroed: empty paths, no media and tos_loaded 0 until tos_config_load and
// tos_upload run.
Tos g;

bool is_st() { return core_get_type() == CORE_ST; }

// Stores a path whole into a stored field. A caller may pass the field
// itself (a start-up handing the stored path back): then nothing moves.
bool store_path(char* field, const char* path) {
  if (path == field) return true;
  size_t n = strnlen(path, kStPathSize);
  // 1023 characters are the most that fit with the terminator. A longer path leaves the field's
  // old value in place rather than a truncated name.
  if (n >= kStPathSize) {
    tos_log("Path too long, not kept: %.64s...", path);
    return false;
  }
  memcpy(field, path, n + 1);
  return true;
}

// The control word as the core must see it: a drive whose image could only
// be opened read-only is always write-protected.
uint32_t with_media_protect(uint32_t word) {
  // The size is tested too, because open_image leaves read_only at 1 when an image fails to open.
  // Bits are only added, so protection the caller asked for stays.
  if (g.floppy[0].file.size && g.floppy[0].read_only) word |= st_ctrl::kProtectA;
  if (g.floppy[1].file.size && g.floppy[1].read_only) word |= st_ctrl::kProtectB;
  return word;
}

// Sends the word most significant byte first: 0x00080006 goes out as 00 08 00 06. The protect bits
// are added to this local copy, so they reach the core without entering the stored configuration.
void send_control(uint32_t word) {
  spi_select_fpga();
  spi_xfer(CMD_ST_CONTROL);
  word = with_media_protect(word);
  for (int shift = 24; shift >= 0; shift -= 8) spi_xfer((word >> shift) & 0xFF);
  spi_release_fpga();
}

// Opens an image read-write when the file allows it, else read-only; a
// file that refuses read-write is taken read-only. 0 (and an empty record)
// when it does not open at all.
int open_image(FileRecord* f, const char* path, uint8_t* read_only) {
  *read_only = 0;
  if (FileCanWrite(path) && FileOpenEx(f, path, O_RDWR)) return 1;
  *read_only = 1;
  if (FileOpenEx(f, path, O_RDONLY)) return 1;
  // Size 0 is what the rest of the module reads as an empty drive or target, so a failed open must
  // leave it so.
  f->size = 0;
  return 0;
}

// Keeps what follows the last slash: "/games/a.st" gives "a.st". The result lies in the one shared
// buffer g.name, so the next call overwrites it; copy it to keep two names at once.
const char* display_name(const char* name) {
  const char* slash = strrchr(name, '/');
  snprintf(g.name, sizeof g.name, "%s", slash ? slash + 1 : name);
  return g.name;
}

// Turns the menu font by a quarter: there byte x is a pixel column with bit y for row y, while the
// ST screen needs one byte per row. A column 0 of 0x7E sets bit 7 in rows 1 to 6, which become
// font rows 2 to 13.
void font_from_osd() {
  for (int c = 0; c < 128; c++)
    for (int y = 0; y < 8; y++) {
      uint8_t row = 0;
      for (int x = 0; x < 8; x++)
        if (OsdFont[static_cast<size_t>(c) * 8 + static_cast<size_t>(x)] & (1u << y))
          row = static_cast<uint8_t>(row | (0x80u >> x));
      // Each of the 8 rows is stored twice to fill the 16-row cell: y = 3 fills bytes 6 and 7.
      g.font[c * 16 + 2 * y] = row;
      g.font[c * 16 + 2 * y + 1] = row;
    }
}

// Takes the font from the file only when its size is exactly right and the read succeeds; every
// other case falls back to the menu font, so g.font is filled either way.
void load_font() {
  FileRecord f{};
  bool loaded = false;
  if (FileOpenRead(&f, "SYSTEM.FNT")) {
    if (f.size == kSystemFontSize) {
      uint8_t buf[kFontBytes] = {};
      // Only the first 2048 of the file's 4096 bytes are read, the glyphs of the 128 codes
      // tos_screen_text can show.
      if (FileRead(&f, buf, kFontBytes / kFileBlockSize)) {
        memcpy(g.font, buf, sizeof buf);
        loaded = true;
      }
    }
    FileRelease(&f);
  }
  if (!loaded) font_from_osd();
}

// Streams `blocks` blocks of an open file to ST memory at `address`. The
// TOS image's first 16 bytes also go to address 0, where the ST reads its
// reset vectors. Returns 1 when every block was read.
int upload_blocks(FileRecord* f, uint32_t address, uint32_t blocks, bool vectors) {
  int whole = 1;
  uint8_t buf[kFileBlockSize];
  for (uint32_t i = 0; i < blocks; i++) {
    if (!FileReadBlock(f, buf)) {
      // An unreadable block goes up as zeros and the loop carries on, so later blocks still land
      // at their own addresses. The caller learns of it from the result.
      memset(buf, 0, sizeof buf);
      whole = 0;
    }
    // This must come before the address is set for the image itself: the detour to address 0 moves
    // the DMA address, and the next step points it back. 8 words are the 16 bytes.
    if (i == 0 && vectors) {
      tos_dma_address(0, 1, 0);
      tos_dma_write_words(buf, 8);
    }
    // Block 128 starts the second run at address + 0x10000. The count is the full 128 even when
    // fewer blocks remain.
    if (i % kBlocksPerAddress == 0) tos_dma_address(address + i * kFileBlockSize, kBlocksPerAddress, 0);
    tos_dma_write_sector(buf);
    if (i + 1 < blocks) FileNextBlock(f);
  }
  return whole;
}

// Clears the window in two halves, each with its own DMA address: 32768 words are 64 KB, or 128
// blocks.
void erase_cart() {
  tos_log("Erasing cart memory");
  tos_dma_address(kCartBase, 128, 0);
  tos_dma_fill(0, 32768);
  tos_dma_address(kCartBase + 0x10000, 128, 0);
  tos_dma_fill(0, 32768);
}

// Tries each sector size step, sector count and track count, and returns the sectors per track in
// 512-byte units, or 0 when nothing fits. With two sides, 737280 bytes match 9 sectors on 80
// tracks and give 9; 1474560 bytes match at s = 1 and give 9 << 1 = 18.
uint8_t floppy_geometry(uint64_t size, uint8_t sides) {
  uint8_t spt = 0;
  for (uint32_t s = 0; s <= 2; s++)
    for (uint32_t j = 9; j <= 12; j++)
      for (uint64_t t = 78; t <= 85; t++)
        if (sides * j * (512ull << s) * t == size) spt = static_cast<uint8_t>(j << s);
  return spt;
}

// The bound matters where a field has more values than names: the 3-bit memory field can hold 6
// and 7, but there are six names.
const char* name_of(const char* const* names, size_t n, uint32_t value, const char* other) {
  return value < n ? names[value] : other;
}

}  // namespace

// ---- the record ---------------------------------------------------------------

void tos_config_defaults(StConfig* c) {
  memset(c, 0, sizeof *c);
  // The default word selects memory index 3, "4 MB", and sets the blitter bit; CPU, chipset and
  // scanlines are all index 0.
  c->system_ctrl = st_ctrl::kDefault;
  snprintf(c->tos_img, sizeof c->tos_img, "TOS.IMG");
  snprintf(c->acsi_img[0], sizeof c->acsi_img[0], "HARDDISK.HD");
}

// Writes each field at its fixed offset instead of copying the struct, so the file does not depend
// on the compiler's padding or the byte order of the processor.
void tos_config_pack(const StConfig& c, uint8_t out[kStConfigSize]) {
  store_le32(out, c.system_ctrl);
  memcpy(out + 4, c.tos_img, kStPathSize);
  memcpy(out + 1028, c.cart_img, kStPathSize);
  memcpy(out + 2052, c.acsi_img[0], kStPathSize);
  memcpy(out + 3076, c.acsi_img[1], kStPathSize);
  out[4100] = c.video_adjust[0];
  out[4101] = c.video_adjust[1];
  out[4102] = c.sd_direct;
  out[4103] = c.reserved;
}

bool tos_config_unpack(const uint8_t* data, size_t n, StConfig* c) {
  // On a wrong size the caller's record is left untouched.
  if (n != kStConfigSize) return false;
  c->system_ctrl = load_le32(data);
  char* paths[] = {c->tos_img, c->cart_img, c->acsi_img[0], c->acsi_img[1]};
  for (size_t i = 0; i < 4; i++) {
    memcpy(paths[i], data + 4 + i * kStPathSize, kStPathSize);
    // The file may hold a path without a terminator, and the string calls that use these fields
    // would run past the end.
    paths[i][kStPathSize - 1] = 0;
  }
  c->video_adjust[0] = data[4100];
  c->video_adjust[1] = data[4101];
  c->sd_direct = data[4102];
  c->reserved = data[4103];
  return true;
}

const StConfig& tos_config() { return g.cfg; }
// Gives the live record, not a copy, and null for any drive but 0 and 1.
StFloppy* tos_floppy(int drive) { return drive == 0 || drive == 1 ? &g.floppy[drive] : nullptr; }
FileRecord* tos_acsi_file(int target) { return target == 0 || target == 1 ? &g.acsi[target] : nullptr; }
int tos_loaded() { return g.tos_loaded; }

void tos_config_load() {
  // Defaults go in first, so a missing file, a wrong size or a failed read leaves a usable
  // configuration.
  tos_config_defaults(&g.cfg);
  // Without a buffer the call serves to learn the file's size; the contents are read in a second
  // call once the size is right.
  uint64_t size = FileLoadCfg(kStConfigName, nullptr, 0, 0);
  if (size) {
    tos_log("Configuration file size: %" PRIu64 " (should be %zu)", size, kStConfigSize);
    if (size == kStConfigSize) {
      uint8_t buf[kStConfigSize] = {};
      StConfig loaded;
      if (FileLoadCfg(kStConfigName, buf, kStConfigSize, sizeof buf) == kStConfigSize &&
          tos_config_unpack(buf, sizeof buf, &loaded))
        g.cfg = loaded;
    }
  }
  g.cfg.system_ctrl &= ~st_ctrl::kLoadCleared;
  if (g.cfg.sd_direct) {
    // This board has no direct card access: the images are attached instead.
    g.cfg.sd_direct = 0;
    tos_log("Direct SD access of ACSI0 is not available: the option is cleared");
  }
}

void tos_config_save() {
  uint8_t buf[kStConfigSize];
  tos_config_pack(g.cfg, buf);
  FileSaveCfg(kStConfigName, buf, sizeof buf);
}

// ---- commands ----------------------------------------------------------------

void tos_set_control(uint32_t word) { send_control(word); }

// Sends the 24-bit address as a word address in three bytes, high first; bit 0 is dropped. Address
// 0x10050 is word 0x8028 and goes out as 00 80 28. The high byte needs only 7 bits, which leaves
// its top bit for the direction.
void tos_dma_address(uint32_t address, uint8_t count, int direction) {
  spi_select_fpga();
  spi_xfer(CMD_ST_DMA_ADDRESS);
  spi_xfer(count);
  spi_xfer(((address >> 17) & 0x7F) | (direction ? 0x80u : 0));
  spi_xfer((address >> 9) & 0xFF);
  spi_xfer((address >> 1) & 0xFF);
  spi_release_fpga();
}

// n counts 16-bit words, not bytes, and the data goes to the address set by the last
// tos_dma_address.
void tos_dma_write_words(const void* buffer, size_t n) {
  spi_select_fpga();
  spi_xfer(CMD_ST_DMA_WRITE);
  spi_write_block(buffer, 2 * n, 0);
  spi_release_fpga();
}

void tos_dma_write_sector(const void* buffer) {
  spi_select_fpga();
  spi_xfer(CMD_ST_DMA_WRITE);
  spi_write_sector(buffer, 0);
  spi_release_fpga();
}

// The result is kept until the FPGA is released, so a failed read does not leave it selected.
int tos_dma_read_sector(void* buffer) {
  spi_select_fpga();
  spi_xfer(CMD_ST_DMA_READ);
  int ok = spi_read_sector(buffer, 0);
  spi_release_fpga();
  return ok;
}

// n is in words, and both bytes of each get the value: 16000 words are 32000 bytes.
void tos_dma_fill(uint8_t value, uint32_t n) {
  spi_select_fpga();
  spi_xfer(CMD_ST_DMA_WRITE);
  for (uint32_t i = 0; i < 2 * n; i++) spi_xfer(value);
  spi_release_fpga();
}

void tos_dma_ack(uint8_t status) {
  spi_select_fpga();
  spi_xfer(CMD_ST_DMA_ACK);
  spi_xfer(status);
  spi_release_fpga();
}

// ---- the ST screen -------------------------------------------------------------

void tos_screen_text(const char* text) {
  size_t len = strlen(text);
  // Rounds up to a multiple of 16 characters, filled with spaces, which also makes the byte count
  // even for the word transfer: 22 characters become 32, sent as 16 words a row.
  size_t padded = (len + 15) & ~static_cast<size_t>(15);
  std::vector<uint8_t> row(padded);
  for (uint32_t r = 0; r < 16; r++) {
    for (size_t i = 0; i < padded; i++) {
      // The font has the 128 codes below 0x80 only.
      uint8_t c = i < len ? static_cast<uint8_t>(text[i] & 0x7F) : ' ';
      row[i] = g.font[c * 16 + r];
    }
    // Characters lie side by side in memory, so each pass sends one pixel row of the whole text
    // and then moves down by 80 bytes.
    tos_dma_address(kScreen + (g.text_row + r) * kScreenRowBytes, 1, 0);
    tos_dma_write_words(row.data(), padded / 2);
  }
  // The position moves on after each text; tos_upload sets it back to 0 when it clears the screen.
  g.text_row += 16;
}

// ---- uploads -------------------------------------------------------------------

void tos_load_cart(const char* path) {
  if (path) store_path(g.cfg.cart_img, path);
  FileRecord f{};
  // No stored path and a file that does not open are handled alike: the window is cleared, so no
  // earlier cartridge stays in memory.
  if (!g.cfg.cart_img[0] || !FileOpenRead(&f, g.cfg.cart_img)) {
    FileRelease(&f);
    erase_cart();
    return;
  }
  uint64_t blocks = f.size / kFileBlockSize;
  tos_log("%s:\n  size = %" PRIu64, g.cfg.cart_img, f.size);
  if (blocks > kCartBlocks) {
    // Past its 128 KB window a cartridge would overwrite the TOS.
    tos_log("WARNING: cartridge larger than 128 kB: only its first 128 kB are uploaded");
    blocks = kCartBlocks;
  }
  tos_log("  blocks = %u", static_cast<unsigned>(blocks));
  fpga_led(1);
  upload_blocks(&f, kCartBase, static_cast<uint32_t>(blocks), false);
  fpga_led(0);
  tos_log("%s uploaded", g.cfg.cart_img);
  FileRelease(&f);
}

void tos_upload(const char* path) {
  // A step of 0 changes nothing but sends the stored offsets to the core again.
  tos_video_adjust(0, 0);
  if (path) store_path(g.cfg.tos_img, path);
  // The bit is kept in the stored word, not just sent, because the cartridge, floppy and hard-disk
  // steps below send that word too and would otherwise release the ST in the middle of the upload.
  g.cfg.system_ctrl |= st_ctrl::kReset;
  tos_set_control(g.cfg.system_ctrl);
  // Cleared before anything can fail, so each early return below leaves it 0 and tos_reset keeps
  // the ST held.
  g.tos_loaded = 0;

  load_font();
  // 16000 words are 32000 bytes, or 62.5 blocks, hence a count of 63.
  tos_dma_address(kScreen, 63, 0);
  tos_dma_fill(0, 16000);
  g.text_row = 0;
  tos_screen_text("\x0e\x0f QUOR core \x0e\x0f ");
  tos_screen_text("Uploading TOS ... ");
  tos_log("Uploading TOS ...");
  fpga_led(1);

  FileRecord f{};
  if (!FileOpenRead(&f, g.cfg.tos_img)) {
    FileRelease(&f);
    tos_log("Unable to find tos.img");
    tos_screen_text("Unable to find tos.img");
    fpga_led(0);
    return;
  }
  uint64_t size = f.size;
  tos_log("TOS.IMG:\n  size = %" PRIu64, size);
  uint32_t address;
  uint64_t blocks;
  // 196608 bytes are 384 blocks and end at 0xFF0000. Smaller odd sizes go to the same address;
  // anything from 256 KB up goes to 0xE00000.
  if (size == kTos192) {
    address = kTosLow;
    blocks = 384;
  } else if (size < kTos256) {
    tos_log("WARNING: Unexpected TOS size!");
    address = kTosLow;
    blocks = size / kFileBlockSize;
  } else {
    address = kTosHigh;
    blocks = size / kFileBlockSize;
    if (blocks > kTosHighBlocks) {
      tos_log("WARNING: TOS image larger than 1 MB: only its first 1 MB is uploaded");
      blocks = kTosHighBlocks;
    }
  }
  tos_log("  blocks = %u", static_cast<unsigned>(blocks));
  tos_log("  address = $%08x", address);

  // Clears the first 16 KB. It has to come before the upload, which writes the reset vectors to
  // address 0; afterwards it would wipe them.
  tos_dma_address(0, 32, 0);
  tos_dma_fill(0, 8192);
  uint32_t start = timer_now();
  tos_log("Uploading ...");
  int whole = upload_blocks(&f, address, static_cast<uint32_t>(blocks), true);
  FileRelease(&f);
  // Unsigned subtraction gives the right time even when the timer wraps between the two readings.
  uint32_t t = timer_now() - start;
  // Bytes per millisecond equal kB/s: 196608 bytes in 400 ms give 491 kB/s and 3932 kBit/s. A time
  // of 0 would divide by zero, so it reports 0.
  uint64_t rate = t ? size / t : 0, bits = t ? size * 8 / t : 0;
  tos_log("TOS.IMG uploaded in %" PRIu32 " ms (%" PRIu64 " kB/s / %" PRIu64 " kBit/s)", t, rate, bits);
  fpga_led(0);
  if (!whole) {
    // A TOS with holes in it would crash the ST: it stays in reset.
    tos_log("TOS image could not be read whole: the ST stays in reset");
    tos_screen_text("Unable to read tos.img");
    return;
  }
  g.tos_loaded = 1;

  // A TOS chosen by path leaves cartridge and disks as they are. Without a path, which includes a
  // reload from tos_reset, the stored cartridge and the two default floppy names are put in again.
  if (!path) {
    tos_load_cart(nullptr);
    char name[] = "DISK_A.ST";
    tos_insert_floppy(0, name);
    name[5] = 'B';
    tos_insert_floppy(1, name);
    for (int target = 0; target < 2; target++) {
      const char* stored = g.cfg.acsi_img[target];
      if (!stored[0]) continue;
      FileRecord probe{};
      // Opened once just to see whether it is there, so a missing image keeps its stored path for
      // a later start.
      if (FileOpenRead(&probe, stored)) {
        FileRelease(&probe);
        char line[] = "Found hard disk image for ACSIX";
        // The last character before the terminator is the X, replaced by the target's digit.
        line[sizeof line - 2] = static_cast<char>('0' + target);
        tos_screen_text(line);
        // The path passed is the stored field itself, the case store_path lets through without
        // copying.
        tos_select_acsi(target, stored);
      } else {
        FileRelease(&probe);
      }
    }
  }

  tos_screen_text("Booting ... ");
  tos_dma_address(0, 0, 0);
  // The hold comes before the release: after it, the ST's own reset command could already have
  // passed and reports would go on waiting for it.
  ikbd_hold();
  g.cfg.system_ctrl &= ~st_ctrl::kReset;
  tos_set_control(g.cfg.system_ctrl);
}

// ---- media ---------------------------------------------------------------------

void tos_insert_floppy(int slot, const char* path) {
  if (slot == 2 || slot == 3) {
    tos_select_acsi(slot - 2, path);
    return;
  }
  if (slot != 0 && slot != 1) return;
  char letter = static_cast<char>('A' + slot);
  StFloppy& d = g.floppy[slot];
  tos_log("%c: eject", letter);
  // The old image is let go before the new one is looked at, so a path that fails to open or has
  // an unknown size leaves the drive empty.
  FileRelease(&d.file);
  d.file.size = 0;
  d.sides = 1;
  d.spt = 0;
  d.read_only = 0;
  // The ST sees a media change; the bit stays set in the core while the
  // drive is empty.
  send_control(g.cfg.system_ctrl | (slot ? st_ctrl::kProtectB : st_ctrl::kProtectA));
  // A null or empty path is a plain eject.
  if (!path || !path[0]) return;
  if (!open_image(&d.file, path, &d.read_only)) return;
  tos_log("%c: insert %s", letter, path);
  // The side count must be settled first, since floppy_geometry takes it as given.
  d.sides = d.file.size > kTwoSidedAbove ? 2 : 1;
  d.spt = floppy_geometry(d.file.size, d.sides);
  // The ST's disk layout cannot be worked out from such a size, so the drive is emptied again and
  // the protect bit stays set, as after an eject.
  if (!d.spt) {
    FileRelease(&d.file);
    d.file.size = 0;
    d.read_only = 0;
    return;
  }
  // Sends the stored word, without the protect bit forced at the eject; send_control adds it again
  // if the image is read-only.
  tos_update_control(g.cfg.system_ctrl);
  tos_log("%c: detected %d sides with %d sectors per track", letter, d.sides, d.spt);
}

// Pulses the reset line, or reloads everything in between. A successful tos_upload has already
// released the ST, and the last step then repeats that; after a failed one tos_loaded is 0 and the
// reset stays.
void tos_reset(int reload) {
  ikbd_hold();
  tos_update_control(g.cfg.system_ctrl | st_ctrl::kReset);
  if (reload) tos_upload(nullptr);
  // Without a TOS in memory the ST stays held.
  if (g.tos_loaded) tos_update_control(g.cfg.system_ctrl & ~st_ctrl::kReset);
}

void tos_select_acsi(int target, const char* path) {
  if (target != 0 && target != 1) return;
  tos_log("Select ACSI%c image %s", '0' + target, path ? path : "");
  uint32_t bit = target ? st_ctrl::kAcsi1 : st_ctrl::kAcsi0;
  FileRecord& f = g.acsi[target];
  if (path && path[0]) {
    store_path(g.cfg.acsi_img[target], path);
    uint8_t read_only;
    bool opened = open_image(&f, g.cfg.acsi_img[target], &read_only);
    if (opened && f.size < kFileBlockSize) {
      // Not one whole block: its capacity would read as 0xFFFFFFFF blocks.
      tos_log("ACSI%c: image smaller than one block, not attached", '0' + target);
      FileRelease(&f);
      f.size = 0;
      opened = false;
    }
    if (opened)
      g.cfg.system_ctrl |= bit;
    else
      g.cfg.system_ctrl &= ~bit;  // a target whose image did not open has none
  } else {
    // Forgetting the path also keeps the next start-up from attaching the image again.
    g.cfg.acsi_img[target][0] = 0;
    FileRelease(&f);
    f.size = 0;
    g.cfg.system_ctrl &= ~bit;
  }
  tos_set_control(g.cfg.system_ctrl);
}

int tos_direct_sd_active() { return 0; }

void tos_direct_sd_off(int) {
  g.cfg.sd_direct = 0;
  tos_log("ACSI: disable direct sd access");
  g.cfg.system_ctrl &= ~st_ctrl::kAcsi0;
  // The target's bit is dropped and perhaps set again before the one send below, so the core sees
  // just the final word.
  if (g.acsi[0].size) {
    tos_log("ACSI: re-enabling image on ACSI0");
    g.cfg.system_ctrl |= st_ctrl::kAcsi0;
  }
  tos_set_control(g.cfg.system_ctrl);
}

// ---- accessors -----------------------------------------------------------------

uint32_t tos_get_control() { return g.cfg.system_ctrl; }

// With another core running, neither the stored word nor the hardware is touched.
void tos_update_control(uint32_t word) {
  if (!is_st()) return;
  g.cfg.system_ctrl = word;
  tos_set_control(word);
}

void tos_video_adjust(int axis, int step) {
  if (axis != 0 && axis != 1) return;
  // The sum wraps within a byte: a step of -1 from 0 stores 255.
  g.cfg.video_adjust[axis] = static_cast<uint8_t>(g.cfg.video_adjust[axis] + step);
  spi_select_fpga();
  spi_xfer(CMD_ST_VIDEO_ADJUST);
  spi_xfer(g.cfg.video_adjust[0]);
  spi_xfer(g.cfg.video_adjust[1]);
  spi_release_fpga();
}

uint8_t tos_get_video_adjust(int axis) { return axis == 0 || axis == 1 ? g.cfg.video_adjust[axis] : 0; }

int tos_cart_set() { return g.cfg.cart_img[0] != 0; }

int tos_slot_loaded(int slot) {
  if (slot == 0 || slot == 1) return g.floppy[slot].file.size != 0;
  if (slot == 2 || slot == 3) return g.acsi[slot - 2].size != 0;
  return 0;
}

// Slots outside 0 to 3 count as not loaded and give the same text as an empty one. The name sits
// in the shared buffer of display_name.
const char* tos_slot_name(int slot) {
  if (!tos_slot_loaded(slot)) return "* no disk *";
  return display_name(slot < 2 ? g.floppy[slot].file.name : g.acsi[slot - 2].name);
}

const char* tos_image_name() { return display_name(g.cfg.tos_img); }

const char* tos_cart_name() { return tos_cart_set() ? display_name(g.cfg.cart_img) : "* no cartridge *"; }

// The mask and shift turn the field into a table index: the default word 0x00080006 gives 6 >> 1 =
// 3, "4 MB".
const char* tos_memory_name(uint32_t word) {
  static const char* const kNames[] = {"512 kB", "1 MB", "2 MB", "4 MB", "8 MB", "14 MB"};
  return name_of(kNames, 6, (word & st_ctrl::kMemoryMask) >> st_ctrl::kMemoryShift, "--");
}

const char* tos_cpu_name(uint32_t word) {
  static const char* const kNames[] = {"68000", "68010", "-----", "68020"};
  return name_of(kNames, 4, (word & st_ctrl::kCpuMask) >> st_ctrl::kCpuShift, "-----");
}

const char* tos_chipset_name(uint32_t word) {
  static const char* const kNames[] = {"ST", "STE", "MegaSTE", "Kestrune"};
  return name_of(kNames, 4, (word & st_ctrl::kChipsetMask) >> st_ctrl::kChipsetShift, "---");
}

const char* tos_scanlines_name(uint32_t word) {
  static const char* const kNames[] = {"Off", "25%", "50%", "75%"};
  return name_of(kNames, 4, (word & st_ctrl::kScanlinesMask) >> st_ctrl::kScanlinesShift, "---");
}
