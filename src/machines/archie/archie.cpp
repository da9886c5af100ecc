// The Archimedes support: its start-up, the settings file "ARCHIE.CFG", the
// OS ROM upload, the four floppy slots and the floppy service that hands the
// core's floppy controller one 1024-byte sector at a time.
#include <array>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "board/bytes.h"
#include "board/fpga.h"
#include "board/spi.h"
#include "board/timer.h"
#include "core/cfgstr.h"
#include "core/iocmd.h"
#include "machines/archie/archie.h"
#include "machines/archie/archie_hooks.h"
#include "machines/archie/archie_kbd.h"
#include "storage/file.h"

namespace {

constexpr uint32_t CMD_ARCHIE_FDC_STATUS = 0x55;
constexpr uint32_t CMD_ARCHIE_SECTOR_DATA = 0x56;
constexpr uint32_t CMD_ARCHIE_FLOPPY_STATE = 0x57;

constexpr uint8_t kRomFileId = 1;
constexpr size_t kSectorBytes = 1024;
// Blocks are counted in 16 bits by the core's upload: a larger file is refused.
constexpr uint64_t kUploadMaxBlocks = 65536;
constexpr uint32_t kStarEvery = 128;

// The floppy controller's four status bytes s0-s3.
using ArchieFdcStatus = std::array<uint8_t, 4>;

struct ArchieState {
  ArchieSettings settings{};
  FileRecord floppy[kArchieFloppies]{};
  ArchieFdcStatus fdc_status{};  // the last status read from the core
  uint8_t sector[kSectorBytes] = {};
  uint8_t block[kFileBlockSize] = {};
};
ArchieState g;

// One message line in the module's colour: red, the floppy service's green.
void message(const char* lead, const char* fmt, va_list ap) {
  printf("%s", lead);
  vprintf(fmt, ap);
  printf("\033[0m\n");
}

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  message("\033[1;31mARCHIE: ", fmt, ap);
  va_end(ap);
}

void dio(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void dio(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  message("\033[1;32mARCHIE: DIO: ", fmt, ap);
  va_end(ap);
}

void set_defaults() {
  g.settings = ArchieSettings{};
  memcpy(g.settings.rom_path, kArchieDefaultRom, sizeof kArchieDefaultRom);
}

void config_load() {
  uint64_t size = FileLoadCfg(kArchieCfgName, nullptr, 0, 0);
  if (size == 0) {
    say("No %s config found", kArchieCfgName);
    return;
  }
  uint8_t bytes[kArchieCfgSize];
  // Loaded only at exactly the record's size (the file may change between
  // the two looks: the bytes read count).
  uint64_t got = size == kArchieCfgSize ? FileLoadCfg(kArchieCfgName, bytes, sizeof bytes, sizeof bytes) : size;
  if (got != kArchieCfgSize || !archie_settings_from_bytes(&g.settings, bytes, sizeof bytes))
    say("Unexpected config size %d != %d", int(got > INT32_MAX ? INT32_MAX : got), int(kArchieCfgSize));
}

void upload_control(uint32_t id) {
  spi_select_fpga();
  spi_send(CMD_UPLOAD_CONTROL);
  spi_send(id);
  spi_release_fpga();
}

void archie_upload(uint8_t id, const char* path) {
  say("Sending file with id %d", id);
  FileRecord file{};
  if (!FileOpenRead(&file, path)) {
    FileRelease(&file);
    return;
  }
  uint64_t blocks = file.size / kFileBlockSize;  // a partial last block is not sent
  if (blocks >= kUploadMaxBlocks) {
    say("%s is too large: %" PRIu64 " blocks, at most %" PRIu64, path, blocks, kUploadMaxBlocks - 1);
    FileRelease(&file);
    return;
  }
  upload_control(id);
  uint32_t start = timer_now();
  printf("[");
  bool ok = true;
  for (uint32_t i = 0; i < blocks; i++) {
    if (i % kStarEvery == 0) printf("*");
    fpga_led(1);
    ok = FileReadBlock(&file, g.block);
    fpga_led(0);
    if (!ok) break;
    spi_select_fpga();
    spi_send(CMD_UPLOAD_DATA);
    spi_write_block(g.block, kFileBlockSize, 1);  // two bytes per transfer on every core
    spi_release_fpga();
    if (i + 1 < blocks) FileNextBlock(&file);
  }
  FileRelease(&file);
  printf("]\n");
  if (ok) say("Uploaded in %lu ms", static_cast<unsigned long>(timer_now() - start));
  else say("Upload of %s failed: a block could not be read", path);
  upload_control(0);
}

// Opens an image read-only into slot n; a slot whose image does not open
// is empty (the record would keep the size of its previous image).
bool floppy_open(int n, const char* name) {
  if (FileOpenRead(&g.floppy[n], name)) return true;
  g.floppy[n].size = 0;
  return false;
}

void archie_floppy_report() {
  spi_select_fpga();
  spi_send(CMD_ARCHIE_FLOPPY_STATE);
  for (int n = 0; n < kArchieFloppies; n++) spi_send(archie_floppy_in(n) ? 1 : 0);
  spi_release_fpga();
}

int slot_of_map(uint8_t map) {
  switch (map) {
    case 0xE: return 0;
    case 0xD: return 1;
    case 0xB: return 2;
    case 0x7: return 3;
    default: return -1;
  }
}

// Reads one sector of slot n at block `block` into the sector buffer. What
// cannot be read (past the image's end, a failed seek or read) is zeros.
void read_sector(int n, uint32_t block) {
  memset(g.sector, 0, sizeof g.sector);
  fpga_led(1);
  size_t got = 0;
  bool seek = FileSeekBlock(&g.floppy[n], block);
  if (seek) got = FileReadAdv(&g.floppy[n], g.sector, sizeof g.sector);
  fpga_led(0);
  if (!seek) {
    dio("floppy %d: seek to block %u failed: sector sent as zeros", n, block);
  } else if (got < sizeof g.sector) {
    if (!got) memset(g.sector, 0, sizeof g.sector);  // a failed read leaves no bytes of its own
    dio("floppy %d: %zu of %zu bytes read at block %u: the rest sent as zeros", n, got, sizeof g.sector, block);
  }
}

void archie_fdc_poll() {
  ArchieFdcStatus s;
  spi_select_fpga();
  spi_send(CMD_ARCHIE_FDC_STATUS);
  for (uint8_t& b : s) b = spi_read8();
  spi_release_fpga();
  // The same status as last time is the request already served.
  if (s == g.fdc_status) return;
  g.fdc_status = s;

  // The controller's read-sector command, busy with its data request.
  if ((s[0] & 0xF1) != 0xA1 || !(s[0] & 0x02) || (s[1] & 0xE0) != 0x80) return;
  int track = s[2] & 0x7F;
  int side = (s[2] & 0x80) ? 0 : 1;
  int sector = s[3] & 0x0F;
  uint8_t map = s[3] >> 4;
  int n = slot_of_map(map);
  if (n < 0) {
    dio("unexpected floppy_map %x", map);
    return;
  }
  // 1024-byte sectors, five to a track side, two sides.
  uint32_t block = uint32_t(((track * 2 + side) * 5 + sector) * 2);
  dio("floppy %d sector read SD%d T%d S%d -> %ld", n, side, track, sector, long(block));
  if (!archie_floppy_in(n)) {
    dio("floppy not inserted. Core should not do this!!");
    return;
  }
  read_sector(n, block);
  spi_select_fpga();
  spi_send(CMD_ARCHIE_SECTOR_DATA);
  spi_write_block(g.sector, sizeof g.sector, 0);
  spi_release_fpga();
}

}  // namespace

int archie_settings_from_bytes(ArchieSettings* out, const uint8_t* data, size_t size) {
  if (!data || size != kArchieCfgSize) return 0;
  out->flags = load_le32(data);
  memcpy(out->rom_path, data + 4, kArchieRomPathMax);
  out->rom_path[kArchieRomPathMax - 1] = 0;
  return 1;
}

const ArchieSettings& archie_settings() { return g.settings; }

int archie_config_save() {
  uint8_t bytes[kArchieCfgSize];
  store_le32(bytes, g.settings.flags);
  memcpy(bytes + 4, g.settings.rom_path, kArchieRomPathMax);
  return FileSaveCfg(kArchieCfgName, bytes, sizeof bytes) == sizeof bytes;
}

const char* archie_rom_title() {
  const char* slash = strrchr(g.settings.rom_path, '/');
  return slash ? slash + 1 : g.settings.rom_path;
}

const char* archie_floppy_title(int n) {
  if (!archie_floppy_in(n)) return "* no disk *";
  const char* name = g.floppy[n].name;
  const char* slash = strrchr(name, '/');
  return slash ? slash + 1 : name;
}

int archie_get_aspect() { return int(g.settings.flags & 1); }

void archie_set_aspect(int on) {
  if (on) {
    g.settings.flags |= 1;
    core_status_update(~0u, 0x2);
  } else {
    g.settings.flags &= ~1u;
    core_status_update(0, 0x2);
  }
}

int archie_get_mix() { return int((g.settings.flags >> 1) & 3); }

void archie_set_mix(int mix) {
  g.settings.flags = (g.settings.flags & ~6u) | (uint32_t(mix & 3) << 1);
  core_status_update(g.settings.flags << 1, 0xC);
}

int archie_floppy_in(int n) { return n >= 0 && n < kArchieFloppies && g.floppy[n].size != 0; }

void archie_floppy_change(int n, const char* name) {
  if (n < 0 || n >= kArchieFloppies) return;
  if (name && *name) {
    say("Floppy %d insert %s", n, name);
    floppy_open(n, name);
  } else {
    say("Floppy %d eject", n);
    FileRelease(&g.floppy[n]);
    g.floppy[n].size = 0;
  }
  archie_floppy_report();
}

int archie_set_rom(const char* path) {
  if (!path) return 0;
  printf("archie_set_rom(%s)\n", path);
  // The start-up passes the stored path itself.
  if (path != g.settings.rom_path) {
    size_t n = strnlen(path, kArchieRomPathMax - 1);
    memmove(g.settings.rom_path, path, n);
    // The rest of the field is zeros, so the saved record holds nothing stale.
    memset(g.settings.rom_path + n, 0, kArchieRomPathMax - n);
  }
  archie_upload(kRomFileId, g.settings.rom_path);
  return 1;
}

void archie_start() {
  say("init");
  set_defaults();
  config_load();
  archie_set_aspect(int(g.settings.flags & 1));
  archie_set_mix(int((g.settings.flags >> 1) & 3));
  archie_set_rom(g.settings.rom_path);
  for (int n = 0; n < kArchieFloppies; n++) {
    char name[] = "Archie/FLOPPY0.ADF";
    name[13] = char('0' + n);
    if (floppy_open(n, name)) say("Inserted floppy %d with %" PRIu64 " bytes", n, g.floppy[n].size);
  }
  archie_floppy_report();
  archie_kbd_start();
}

void archie_service() {
  archie_kbd_poll();
  archie_fdc_poll();
}
