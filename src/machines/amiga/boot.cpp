// The Amiga start-up: version query, reset, the boot screen in chip RAM,
// the banner, the Kickstart and HRTmon uploads and the first settings load.
#include "machines/amiga/boot.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "board/console_text.h"
#include "board/spi.h"
#include "board/timer.h"
#include "machines/amiga/amiga_hooks.h"
#include "machines/amiga/config.h"
#include "machines/amiga/floppy.h"

const std::array<uint8_t, 24> kAmigaDefaultCopper = {
    0x00, 0xE0, 0x00, 0x08, 0x00, 0xE2, 0x00, 0x00,   // BPL1PTH/L: 0x00080000
    0x00, 0xE4, 0x00, 0x08, 0x00, 0xE6, 0x50, 0x00,   // BPL2PTH/L: 0x00085000
    0x01, 0x00, 0xA2, 0x00, 0xFF, 0xFF, 0xFF, 0xFE};  // BPLCON0 0xA200, end of list

namespace {

constexpr uint32_t kBlock = 512;
constexpr uint32_t kLineBytes = 80;                   // one bitplane line
constexpr uint32_t kTextLineBytes = 8 * kLineBytes;   // one 8-pixel text line
constexpr size_t kTextMax = 80;
constexpr int kArtRows = 32, kArtRowBytes = 26;
constexpr uint32_t kBallBytes = 16384, kCopperBytes = 860;
constexpr size_t kKeyMax = 3072;
constexpr uint32_t kHrtmonMaxBytes = kAmigaHrtmonLimit - kAmigaHrtmonStart;
constexpr size_t kKickHeader = 11;

struct State {
  uint32_t cursor = kAmigaTextHome;
  uint8_t key[kKeyMax] = {};
  size_t key_len = 0;
  uint8_t block[kBlock] = {};
};
State g;

// The custom-chip writes that show the two bitplanes with the copper list,
// one command each, in this order.
struct RegWrite {
  uint32_t address;
  uint8_t n;
  uint8_t bytes[16];
};
constexpr RegWrite kBootRegs[] = {
    {0xDFF1FC, 2, {0x00, 0x00}},
    {0xDFF02E, 2, {0x00, 0x02}},
    {0xDFF080, 8, {0x00, 0x08, 0xE6, 0x80, 0x00, 0x08, 0xE6, 0x9C}},
    {0xDFF08E, 16, {0x2C, 0x81, 0xF4, 0xC1, 0x00, 0x3C, 0x00, 0xD4, 0x87, 0xC0, 0x00, 0x00, 0x7F, 0xFF, 0x7F, 0xFF}},
    {0xDFF0E0, 8, {0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x50, 0x00}},
    {0xDFF100, 12, {0xA2, 0x00}},
    {0xDFF040, 8, {0x09, 0xF0, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
    {0xDFF064, 4, {0x00, 0x00, 0x00, 0x40}},
    {0xDFF180, 8, {0x00, 0x00, 0x0A, 0xAA, 0x0A, 0x00, 0x00, 0x0A}},
    {0xDFF088, 2, {0x00, 0x00}},
};

// A file read a block at a time into the block buffer and written out in
// memory-write commands; a command is ended where the buffer runs out and a
// new one opened at the same address after the next block is read. Bytes a
// short read did not fill are zero.
struct BlockStream {
  FileRecord* file;
  size_t pos = kBlock;

  void next() {
    memset(g.block, 0, sizeof g.block);
    FileReadAdvBlock(file, g.block);
    pos = 0;
  }
  void write(uint32_t address, size_t n) {
    if (pos == kBlock) next();
    osd_cmd_open_le32(CMD_AMIGA_MEM_WRITE, address);
    for (size_t i = 0; i < n; i++) {
      if (pos == kBlock) {
        spi_release_osd();
        next();
        osd_cmd_open_le32(CMD_AMIGA_MEM_WRITE, static_cast<uint32_t>(address + i));
      }
      spi_xfer(g.block[pos++]);
    }
    spi_release_osd();
  }
};

// Opens "Amiga/" + name, else name in the root.
bool open_boot_file(FileRecord* f, const char* name) {
  char path[64];
  snprintf(path, sizeof path, "Amiga/%s", name);
  if (FileOpenRead(f, path)) return true;
  return FileOpenRead(f, name) != 0;
}

void read_key_file() {
  puts("Checking for Amiga Forever key file:");
  g.key_len = 0;
  FileRecord f{};
  if (!open_boot_file(&f, "ROM.KEY")) {
    FileRelease(&f);
    return;
  }
  if (f.size < kKeyMax) {
    memset(g.key, 0, sizeof g.key);
    size_t n = FileReadAdv(&f, g.key, static_cast<size_t>(f.size));
    puts("Loaded Amiga Forever key file");
    g.key_len = n;
  } else {
    puts("Amiga Forever keyfile is too large!");
  }
  FileRelease(&f);
}


}  // namespace

void amiga_mem_write(uint32_t address, const uint8_t* data, size_t n) {
  osd_cmd_open_le32(CMD_AMIGA_MEM_WRITE, address);
  for (size_t i = 0; i < n; i++) spi_xfer(data[i]);
  spi_release_osd();
}

void amiga_mem_clear(uint32_t address, uint32_t count) {
  osd_cmd_open_le32(CMD_AMIGA_MEM_WRITE, address);
  for (uint32_t i = 0; i < count; i++) {
    spi_xfer(0);
    spi_xfer(0);
  }
  spi_release_osd();
}

int amiga_boot_art() {
  FileRecord f{};
  if (!open_boot_file(&f, "DORVALE.ART")) {
    FileRelease(&f);
    return 0;
  }
  BlockStream s{&f};
  for (uint32_t plane : {kAmigaArtPlane1, kAmigaArtPlane2})
    for (int r = 0; r < kArtRows; r++) s.write(plane + kLineBytes * static_cast<uint32_t>(r), kArtRowBytes);
  FileRelease(&f);
  return 1;
}

int amiga_boot_ball() {
  FileRecord f{};
  if (!open_boot_file(&f, "DORVALE.BAL")) {
    FileRelease(&f);
    return 0;
  }
  BlockStream s{&f};
  s.write(kAmigaBallStart, kBallBytes);
  FileRelease(&f);
  return 1;
}

int amiga_boot_copper() {
  FileRecord f{};
  if (!open_boot_file(&f, "DORVALE.COP")) {
    FileRelease(&f);
    amiga_mem_write(kAmigaCopperStart, kAmigaDefaultCopper.data(), kAmigaDefaultCopper.size());
    return 0;
  }
  BlockStream s{&f};
  s.write(kAmigaCopperStart, kCopperBytes);
  FileRelease(&f);
  return 1;
}

void amiga_boot_regs() {
  for (const RegWrite& w : kBootRegs) amiga_mem_write(w.address, w.bytes, w.n);
}

void amiga_boot_text(const char* text) {
  printf("%s\n", text);
  size_t n = strnlen(text, kTextMax);
  // Lines keep to the text area: a line that would reach the ball data
  // starts again at the top.
  if (g.cursor < kAmigaTextHome || g.cursor + kTextLineBytes > kAmigaBallStart) g.cursor = kAmigaTextHome;
  uint8_t row[kTextMax + 1];
  for (size_t r = 0; r < 8; r++) {
    size_t len = 0;
    for (size_t i = 0; i < n; i++) {
      uint8_t c = static_cast<uint8_t>(text[i]);
      size_t glyph = c >= 0x20 && c <= 0x7F ? c - 0x20u : 0;
      row[len++] = BootFont[glyph * 8 + r];
    }
    if (n & 1) row[len++] = BootFont[r];
    amiga_mem_write(g.cursor, row, len);
    g.cursor += kLineBytes;
  }
}

void amiga_boot_text_home() { g.cursor = kAmigaTextHome; }
void amiga_boot_state_reset() { g = State{}; }
uint32_t amiga_boot_text_cursor() { return g.cursor; }

int amiga_upload_file(FileRecord* file, const uint8_t* key, size_t key_len, uint32_t address, uint32_t blocks) {
  printf("File size: %ukB\n", blocks / 2);
  printf("[");
  if (key_len > 0) {
    uint8_t header[kKickHeader];
    FileReadAdv(file, header, sizeof header);
  }
  size_t k = 0;
  int ok = 1;
  for (uint32_t i = 0; i < blocks; i++) {
    if (i % 32 == 0) printf("*");
    memset(g.block, 0, sizeof g.block);
    FileReadAdv(file, g.block, kBlock);
    if (key_len > 0)
      for (uint8_t& b : g.block) {
        b = static_cast<uint8_t>(b ^ key[k]);
        k = k + 1 == key_len ? 0 : k + 1;
      }
    uint32_t mark = spi_fail_count();
    amiga_mem_write(address, g.block, kBlock);
    // A core that has gone takes nothing more: stop at the first failure.
    if (spi_failed_since(mark)) {
      ok = 0;
      break;
    }
    address += kBlock;
  }
  printf("]\n");
  return ok;
}

int amiga_load_kickstart(const char* path) {
  read_key_file();
  printf("Loading file: %s\n", ConsoleText(path).c_str());
  FileRecord f{};
  if (!FileOpenRead(&f, path)) {
    FileRelease(&f);
    printf("No \"%s\" file!\n", ConsoleText(path).c_str());
    return 0;
  }
  const uint8_t* key = nullptr;
  size_t key_len = 0;
  uint32_t first = 0, second = 0, blocks = 0;
  bool same_file = false;
  switch (f.size) {
    case 1048576:
      puts("Uploading 1MB Kickstart ...");
      first = 0xE00000, second = 0xF80000, blocks = 1024, same_file = true;
      break;
    case 524288:
      puts("Uploading 512KB Kickstart ...");
      first = 0xF80000, second = 0xE00000, blocks = 1024;
      break;
    case 262144:
      puts("Uploading 256 KB Kickstart...");
      first = 0xF80000, second = 0xFC0000, blocks = 512;
      break;
    case 524299:
    case 262155:
      if (g.key_len) {
        bool big = f.size == 524299;
        puts(big ? "Uploading 512 KB Kickstart (Probably Amiga Forever encrypted...)"
                 : "Uploading 256 KB Kickstart (Probably Amiga Forever encrypted...");
        first = 0xF80000, second = big ? 0xE00000 : 0xFC0000, blocks = big ? 1024 : 512;
        key = g.key, key_len = g.key_len;
        break;
      }
      [[fallthrough]];
    default:
      puts("Unsupported ROM file size!");
      FileRelease(&f);
      return 0;
  }
  int ok = amiga_upload_file(&f, key, key_len, first, blocks);
  // The second copy is the same file from its start again (the 1 MB file
  // goes on with its second half).
  if (ok && !same_file) ok = FileSeekTo(&f, 0, SEEK_SET);
  if (ok) ok = amiga_upload_file(&f, key, key_len, second, blocks);
  FileRelease(&f);
  return ok ? 1 : 0;
}

int amiga_load_hrtmon() {
  FileRecord f{};
  if (!open_boot_file(&f, "HRTMON.ROM")) {
    FileRelease(&f);
    printf("\nhrtmon.rom not found!\n");
    return 0;
  }
  // The monitor lives below 0xC00000: a larger file would run into the
  // memory that follows it.
  if (f.size > kHrtmonMaxBytes) {
    printf("\nhrtmon.rom is too large: %" PRIu64 " bytes (at most %u)\n", f.size, kHrtmonMaxBytes);
    FileRelease(&f);
    return 0;
  }
  printf("Uploading HRTmon ROM... ");
  const AmigaConfig& c = amiga_config();
  int ok = amiga_upload_file(&f, nullptr, 0, kAmigaHrtmonStart, static_cast<uint32_t>((f.size + 511) / 512));
  if (ok) {
    const uint8_t ide = c.ide_enable ? 1 : 0, aga = (c.chipset >> 4) & 1, ntsc = (c.chipset >> 1) & 1;
    const uint8_t patch[22] = {0x00, 0x80, 0x00, 0x00, 0x00, 0x5A, 0x0F, 0xFF, 0x01, 0x00, 0x01,
                               ide,  0x01, aga,  0x01, 0x0F, 0x01, 0x00, ntsc, 0x01, 0x00, 0x01};
    amiga_mem_write(kAmigaHrtmonStart + 0x14, patch, sizeof patch);
    const uint8_t chip[4] = {0x00, static_cast<uint8_t>(((c.memory & 3) + 1) * 8), 0x00, 0x00};
    amiga_mem_write(kAmigaHrtmonStart + 0x44, chip, sizeof chip);
  }
  FileRelease(&f);
  return ok;
}

int amiga_setup() {
  puts("Running dorvale setup");
  // The banner needs the version, which comes before anything is drawn.
  osd_cmd_open(CMD_AMIGA_VERSION);
  uint8_t v[4];
  for (uint8_t& b : v) b = static_cast<uint8_t>(spi_xfer(0xFF));
  spi_release_osd();
  amiga_reset_control(7);
  amiga_reset_control(6);
  amiga_set_video(0, 0, 0x40);
  amiga_set_audio(0);
  timer_sleep(100);
  osd_cmd_arg(CMD_AMIGA_MEMORY, 5);
  amiga_mem_clear(kAmigaPlane1, 40960);
  amiga_boot_art();
  amiga_boot_ball();
  amiga_boot_copper();
  amiga_boot_regs();
  timer_sleep(500);
  char line[96];
  snprintf(line, sizeof line, "DORVALE-AGA%s v%d.%d.%d for the Ostrel board", v[0] ? " BETA" : "", v[1], v[2], v[3]);
  amiga_boot_text(line);
  amiga_boot_text(" ");
  amiga_boot_text("Chipset, CPU and drives in the FPGA; ROMs, disks and");
  amiga_boot_text("settings from the SD card, served by the ARM side.");
  amiga_boot_text(" ");
  amiga_fdd_clear();
  amiga_config().kickstart[0] = 0;
  return amiga_config_load(0);
}
