// The PC core's start-up and restart, its register commands, the BIOS
// upload, the timer table, the CMOS image and the configuration file.
#include "machines/pc/qx486.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "board/bytes.h"
#include "board/console_text.h"
#include "board/spi.h"
#include "core/cfgstr.h"
#include "machines/pc/pc_hooks.h"
#include "machines/pc/qx486_disk.h"
#include "platform/platform.h"
#include "storage/file.h"

// The timer table must come out exactly as the core expects, entries just
// below a whole number included: reassociated floating point would change it.
#if defined(__FAST_MATH__)
#error "the PC timer table must not be built with -ffast-math"
#endif

namespace {

constexpr char kBoot0[] = "qx486/boot0.rom";
constexpr char kBoot1[] = "qx486/boot1.rom";
// A multiple of four, so only the last block of a file can end inside a 32-bit word.
constexpr uint32_t kBlock = 512;

// Static storage starts this zeroed apart from boot_flag, so the image paths are empty strings
// even before a configuration is loaded.
struct PcState {
  Qx486Config config;
  uint32_t cmos[128];
  uint8_t boot_flag = 1;
  uint8_t bios_block[kBlock];
};
PcState g;

// Packs two decimal digits into one byte: 59 gives 9 + 5 * 16 = 0x59. Callers keep x within 0 to
// 99, as a third digit would not fit.
uint32_t bcd(int x) { return static_cast<uint32_t>((x % 10) + (x / 10) * 16) & 0xFF; }

// Copies a path into a stored field; the caller may hand the field itself.
void set_path(char* field, const char* path) {
  // snprintf is undefined when source and destination overlap, so a field handed to itself must
  // stop here.
  if (field == path) return;
  snprintf(field, kQx486PathMax, "%s", path);
}

}  // namespace

// ---- register commands ------------------------------------------------------

void qx486_write_reg(uint32_t address, uint32_t value) {
  spi_select_fpga();
  spi_xfer(CMD_PC_WRITE);
  spi_xfer32_words(address);
  spi_xfer32_words(value);
  spi_release_fpga();
}

// The address goes out once; the zeros sent afterwards only clock the values in, two transfers for
// each.
void qx486_read_regs(uint32_t address, size_t count, uint32_t* buffer) {
  spi_select_fpga();
  spi_xfer(CMD_PC_READ);
  spi_xfer32_words(address);
  for (size_t i = 0; i < count; i++) buffer[i] = spi_xfer32_words(0);
  spi_release_fpga();
}

// ---- configuration ----------------------------------------------------------

Qx486Config& qx486_config() { return g.config; }

// The paths lie at offsets 4, 1028 and 2052, which makes 3076 bytes. qx486_config_from_bytes uses
// the same offsets, so the two must change together.
void qx486_config_to_bytes(const Qx486Config& c, uint8_t out[kQx486ConfigSize]) {
  store_le32(out, static_cast<uint32_t>(c.version));
  memcpy(out + 4, c.floppy, kQx486PathMax);
  memcpy(out + 4 + kQx486PathMax, c.hdd0, kQx486PathMax);
  memcpy(out + 4 + 2 * kQx486PathMax, c.hdd1, kQx486PathMax);
}

bool qx486_config_from_bytes(const uint8_t* data, size_t n, Qx486Config* out) {
  // The length is tested first, so the version is never read from a short buffer. A refused record
  // leaves out untouched.
  if (n != kQx486ConfigSize || static_cast<int32_t>(load_le32(data)) != kQx486ConfigVersion) return false;
  out->version = kQx486ConfigVersion;
  memcpy(out->floppy, data + 4, kQx486PathMax);
  memcpy(out->hdd0, data + 4 + kQx486PathMax, kQx486PathMax);
  memcpy(out->hdd1, data + 4 + 2 * kQx486PathMax, kQx486PathMax);
  // A damaged file may fill a path field without a NUL; this cuts it to 1023 characters.
  out->floppy[kQx486PathMax - 1] = out->hdd0[kQx486PathMax - 1] = out->hdd1[kQx486PathMax - 1] = 0;
  return true;
}

void qx486_config_load() {
  memset(&g.config, 0, sizeof g.config);
  // One byte more than a record, so that a longer file is seen as such.
  static uint8_t buf[kQx486ConfigSize + 1];
  memset(buf, 0, sizeof buf);
  uint64_t n = FileLoadCfg(kQx486ConfigFile, buf, 0, sizeof buf);
  // A result of 0 passes silently and keeps the cleared configuration. A longer file fills the
  // extra byte, and 3077 then fails the size test.
  if (n && !qx486_config_from_bytes(buf, static_cast<size_t>(n), &g.config)) {
    memset(&g.config, 0, sizeof g.config);
    printf("%s is not a version %d record of %zu bytes: no images are set.\n", kQx486ConfigFile,
           kQx486ConfigVersion, kQx486ConfigSize);
  }
}

int qx486_config_save() {
  static uint8_t buf[kQx486ConfigSize];
  // After a load that found no valid record the version is still 0, and qx486_config_from_bytes
  // would refuse a file saved that way.
  g.config.version = kQx486ConfigVersion;
  qx486_config_to_bytes(g.config, buf);
  return FileSaveCfg(kQx486ConfigFile, buf, sizeof buf) == sizeof buf;
}

void qx486_select_image(int kind, const char* path) {
  if (!path) path = "";
  size_t len = strnlen(path, kQx486PathMax);
  // Slot 1 has no field, so it ends at the next line like other unknown kinds, before any message
  // about the length.
  char* field = kind == 0 ? g.config.floppy : kind == 2 ? g.config.hdd0 : kind == 3 ? g.config.hdd1 : nullptr;
  if (!field) return;
  if (len >= kQx486PathMax) {
    // A cut path could name another image, which would then be written.
    printf("Image path of %zu characters or more is too long: not selected.\n", kQx486PathMax);
    return;
  }
  set_path(field, path);
  if (kind == 0) qx486_setup_floppy(g.config.floppy);
}

void qx486_set_boot_flag(int flag) { g.boot_flag = flag ? 1 : 0; }
int qx486_boot_flag() { return g.boot_flag; }

// ---- BIOS, timers and CMOS --------------------------------------------------

int qx486_upload_bios(const char* path, int second) {
  FileRecord f;
  memset(&f, 0, sizeof f);
  if (!FileOpenRead(&f, path)) return 0;
  printf("BIOS %s, %" PRIu64 " bytes.\n", ConsoleText(path).c_str(), f.size);
  // The gap between the two areas is 0x30000 bytes, or 196608. A larger second file only causes
  // this message; the upload still goes on.
  if (second && f.size > qx486reg::kBios0 - qx486reg::kBios1)
    printf("BIOS %s reaches into the area of the first BIOS.\n", ConsoleText(path).c_str());
  // The whole file travels in one selection, with its start address sent once. Releasing between
  // blocks would end the command, and the next block would need its own address.
  spi_select_fpga();
  spi_xfer(CMD_PC_WRITE);
  spi_xfer32_words(second ? qx486reg::kBios1 : qx486reg::kBios0);
  uint64_t remaining = f.size;
  while (remaining) {
    uint32_t n = remaining < kBlock ? static_cast<uint32_t>(remaining) : kBlock;
    printf(".");
    // A short last block must not carry the bytes of the one before it.
    memset(g.bios_block, 0, sizeof g.bios_block);
    FileReadAdv(&f, g.bios_block, n);
    // Rounds up to whole words: a last block of 5 bytes sends 2 words, the final three bytes being
    // the zeros set above.
    for (uint32_t i = 0; i < (n + 3) / 4; i++) spi_xfer32_words(load_le32(g.bios_block + 4 * i));
    remaining -= n;
  }
  spi_release_fpga();
  FileRelease(&f);
  printf("\n");
  return 1;
}

// The cast drops the fraction, so a quotient just under 90 becomes 89. Rounding it, or simplifying
// the formula to integer arithmetic, would alter some entries.
uint32_t qx486_timer_value(int i) {
  double v = 1000000000.0 / ((1000000.0 / (256.0 - i)) * 11.11111111111111);
  return static_cast<uint32_t>(v);
}

// Each CMOS byte takes one 32-bit element of out, and registers not assigned here stay 0. The
// checksum must come after all writes to 0x10 through 0x2D.
void qx486_cmos_build(time_t t, uint8_t floppy_type, int boot_flag, uint32_t out[128]) {
  struct tm lt;
  if (!localtime_r(&t, &lt)) {
    printf("The local time is unknown: the CMOS clock starts at 1 January 1970.\n");
    memset(&lt, 0, sizeof lt);
    lt.tm_mday = 1;
    lt.tm_year = 70;
    lt.tm_wday = 4;
  }
  memset(out, 0, 128 * sizeof out[0]);
  int year = lt.tm_year + 1900;
  out[0x00] = bcd(lt.tm_sec);
  out[0x02] = bcd(lt.tm_min);
  out[0x04] = bcd(lt.tm_hour);
  out[0x05] = 0x12;
  // tm_wday counts from Sunday as 0 while the clock register counts from 1, so a Thursday is
  // stored as 5.
  out[0x06] = static_cast<uint32_t>(lt.tm_wday + 1);
  out[0x07] = bcd(lt.tm_mday);
  out[0x08] = bcd(lt.tm_mon + 1);
  // Two BCD digits of the year; from 2100 on they start again at 00.
  out[0x09] = year >= 2017 ? bcd(year % 100) : 0x17;
  out[0x0A] = 0x26;
  out[0x0B] = 0x02;
  out[0x0D] = 0x80;
  out[0x10] = floppy_type;
  out[0x14] = 0x0D;
  out[0x15] = 0x80;
  out[0x16] = 0x02;
  out[0x18] = 0xFC;
  out[0x2D] = boot_flag ? 0x20 : 0x00;
  uint32_t sum = 0;
  // The sum is stored high byte first. With floppy_type 0x40 and the boot flag set it is 0x40 +
  // 0x0D + 0x80 + 0x02 + 0xFC + 0x20 = 0x1EB, so 0x2E gets 0x01 and 0x2F gets 0xEB.
  for (int i = 0x10; i <= 0x2D; i++) sum += out[i];
  sum &= 0xFFFF;
  out[0x2E] = sum >> 8;
  out[0x2F] = sum & 0xFF;
  out[0x31] = 0xFC;
  out[0x32] = 0x20;
  out[0x35] = 0x07;
  out[0x37] = 0x20;
  out[0x39] = 0x55;
}

const uint32_t* qx486_cmos() { return g.cmos; }

// Status bit 0 is set first and cleared last, so the core sees none of the steps between while
// running. A BIOS file that does not open does not stop the sequence.
void qx486_start() {
  core_status_update(1, 1);
  qx486_upload_bios(kBoot0, 0);
  qx486_upload_bios(kBoot1, 1);
  // In little-endian order the two values give the bytes EA F0 FF 00 F0: the far jump opcode,
  // offset FFF0, then segment F000.
  qx486_write_reg(qx486reg::kResetJump, 0xFFF0EA);
  qx486_write_reg(qx486reg::kResetJumpHigh, 0xF0);
  for (int i = 0; i < 256; i++) qx486_write_reg(qx486reg::kTimerTable + 4 * static_cast<uint32_t>(i), qx486_timer_value(i));
  qx486_write_reg(qx486reg::kFixed9400, 7200);
  qx486_write_reg(qx486reg::kFixed9404, 937);
  qx486_write_reg(qx486reg::kFixed8880, 75);
  // Comes before the CMOS image is built, because that image takes its drive type from
  // qx486_floppy_class.
  qx486_setup_floppy(g.config.floppy);
  qx486_setup_hdd(0);
  qx486_setup_hdd(1);
  qx486_write_reg(qx486reg::kFixed8E00, 90000000);
  qx486_write_reg(qx486reg::kFixed8E04, 10986);
  uint32_t cmos[128];
  qx486_cmos_build(plat_time(), qx486_floppy_class().cmos_type, g.boot_flag, cmos);
  // Keeps the image that qx486_cmos hands out; a pointer obtained earlier stays valid but shows
  // the new contents.
  memcpy(g.cmos, cmos, sizeof cmos);
  for (uint32_t i = 0; i < 128; i++) qx486_write_reg(qx486reg::kCmos + 4 * i, g.cmos[i]);
  core_status_update(0, 1);
}
