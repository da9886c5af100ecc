// The emulated SD card: the card identity, the request word, the block
// service with its one-block read-ahead per slot, image mounting and the
// upload protocol on the FPGA target.
#include "core/sdcard.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <strings.h>

#include "board/console_text.h"
#include "board/spi.h"
#include "core/identity.h"
#include "core/iocmd.h"
#include "core/links.h"
#include "core/poll.h"
#include "storage/file.h"
#include "zx/tzx.h"
#include "zx/x2trd.h"

namespace {

constexpr size_t kBlock = 512;
constexpr uint16_t kReadBits = 0x0001 | 0x0100 | 0x0200 | 0x0400;
constexpr uint16_t kWriteBits = 0x0002 | 0x0800 | 0x1000 | 0x2000;

constexpr uint8_t kCid[16] = {0x3E, 0x00, 0x00, 0x34, 0x38, 0x32, 0x44, 0x00,
                              0x00, 0x73, 0x2F, 0x6F, 0x93, 0x00, 0xC7, 0xCD};

struct SdSlot {
  FileRecord file;
  uint8_t buffer[kBlock];
  int64_t cached;  // the block the buffer holds, -1 for none
  int read_write;
};

struct SdState {
  SdSlot slots[kSdSlots];
  uint8_t csd[16];
  uint8_t scratch[kBlock];  // the read-ahead lands here first
  uint8_t upload[kBlock];
};

SdState make_initial() {
  SdState s{};
  for (SdSlot& slot : s.slots) slot.cached = -1;
  const uint8_t csd[16] = {0xF1, 0x40, 0x40, 0x0A, 0x80, 0x7F, 0, 0, 0, 0x00, 0x59, 0x5B, 0x32, 0x00, 0x0E, 0x40};
  memcpy(s.csd, csd, sizeof csd);
  return s;
}
SdState g = make_initial();

int wide() { return static_cast<int>(core_identity().wide); }

// Seeks to the block and reads it into buf, zeros after the bytes actually
// read. 0 when nothing could be read (an error, or the end of the image).
int read_block(SdSlot& s, uint64_t block, uint8_t* buf) {
  if (!FileSeekTo(&s.file, block * kBlock, SEEK_SET)) return 0;
  size_t n = FileReadAdv(&s.file, buf, kBlock);
  memset(buf + n, 0, kBlock - n);
  return n > 0;
}

void serve_write(SdSlot& s, uint16_t req, uint32_t lba) {
  if (!(req & 0x0004)) return;  // the core's data is not ready yet
  s.cached = lba;
  uint32_t mark = spi_fail_count();
  io_cmd_open(CMD_SD_SECTOR_OUT);
  int received = spi_read_block(s.buffer, kBlock, wide());
  spi_release_io();
  if (!received || spi_failed_since(mark)) {
    // The core went away during the block: what arrived is not its data.
    s.cached = -1;
    return;
  }
  if (!s.file.size) {
    s.cached = -1;
    return;
  }
  // The image never grows because the core wrote past its end: a block
  // beyond it is dropped, and of a block across it only the part inside is
  // written (the cache then no longer matches the image).
  const uint64_t at = static_cast<uint64_t>(lba) * kBlock;
  if (at >= s.file.size) {
    s.cached = -1;
    return;
  }
  const size_t n = s.file.size - at < kBlock ? static_cast<size_t>(s.file.size - at) : kBlock;
  disk_led_pulse();
  if (!FileSeekTo(&s.file, at, SEEK_SET) || FileWriteAdv(&s.file, s.buffer, n) != n || n != kBlock) s.cached = -1;
}

void serve_read(SdSlot& s, uint32_t lba) {
  if (s.cached != static_cast<int64_t>(lba)) {
    int ok = 0;
    if (s.file.size) {
      disk_led_pulse();
      ok = read_block(s, lba, s.buffer);
    }
    if (!ok) memset(s.buffer, 0, kBlock);
    s.cached = lba;
  }
  io_cmd_open(CMD_SD_SECTOR_IN);
  spi_write_block(s.buffer, kBlock, wide());
  spi_release_io();
  // Read ahead: a run of reads then costs one file read per block. Only a
  // complete read replaces the block held.
  if (s.file.size) {
    disk_led_pulse();
    if (read_block(s, static_cast<uint64_t>(lba) + 1, g.scratch)) {
      memcpy(s.buffer, g.scratch, kBlock);
      s.cached = static_cast<int64_t>(lba) + 1;
    }
  }
}

int first_slot(uint16_t req, uint16_t b0, uint16_t b1, uint16_t b2) {
  if (req & b0) return 0;
  if (req & b1) return 1;
  if (req & b2) return 2;
  return 3;
}

void send_image_size(uint64_t size) {
  io_cmd_open(CMD_IMAGE_SIZE);
  if (core_identity().iover) {
    for (int i = 0; i < 4; i++) spi_xfer(static_cast<uint32_t>(size >> (16 * i)) & 0xFFFF);
  } else {
    for (int i = 0; i < 8; i++) spi_xfer(static_cast<uint32_t>(size >> (8 * i)) & 0xFF);
  }
  spi_release_io();
}

void fpga_cmd(uint32_t cmd, uint32_t arg) {
  spi_select_fpga();
  spi_xfer(cmd);
  spi_xfer(arg);
  spi_release_fpga();
}

bool is_tape(const char* path) {
  size_t n = strlen(path);
  return n > 4 && !strcasecmp(path + n - 4, ".tzx");
}

}  // namespace

void sd_reset_slots() {
  for (SdSlot& s : g.slots) {
    memset(&s.file, 0, sizeof s.file);
    s.cached = -1;
    s.read_write = 0;
  }
}

const FileRecord& sd_slot_file(int slot) { return g.slots[slot & 3].file; }

void sd_send_config() {
  uint64_t blocks = g.slots[0].file.size / kBlock;
  g.csd[6] = static_cast<uint8_t>(blocks);
  g.csd[7] = static_cast<uint8_t>(blocks >> 8);
  g.csd[8] = static_cast<uint8_t>(blocks >> 16);
  io_cmd_open(CMD_SD_CONFIG);
  spi_write_block(kCid, sizeof kCid, wide());
  spi_write_block(g.csd, sizeof g.csd, wide());
  spi_xfer(1);
  spi_release_io();
}

uint16_t sd_read_request(uint32_t* lba) {
  uint16_t req;
  uint32_t addr = 0;
  io_cmd_open(CMD_SD_REQUEST);
  if (core_identity().iover) {
    req = spi_xfer(0);
    addr = spi_xfer(0);
    addr |= static_cast<uint32_t>(spi_xfer(0)) << 16;
  } else {
    req = spi_read8();
    for (int i = 0; i < 4; i++) addr = addr << 8 | spi_read8();
  }
  spi_release_io();
  if (lba) *lba = addr;
  return req;
}

void sd_service() {
  uint32_t lba = 0;
  uint16_t req = sd_read_request(&lba);
  if ((req & 0xF0) != 0x50) return;
  if (req & 0x0008) {
    puts("core requests SD config");
    sd_send_config();
  }
  if (req & kWriteBits)
    serve_write(g.slots[first_slot(req, 0x0002, 0x0800, 0x1000)], req, lba);
  else if (req & kReadBits)
    serve_read(g.slots[first_slot(req, 0x0001, 0x0100, 0x0200)], lba);
}

void core_send_file_index(uint8_t index) { fpga_cmd(CMD_UPLOAD_INDEX, index); }

int core_mount_image(int slot, const char* path) {
  if (slot < 0 || slot >= kSdSlots) return 0;
  SdSlot& s = g.slots[slot];
  s.cached = -1;
  s.read_write = 0;
  int ok = 0;
  if (!path || !*path) {
    // An explicit eject: nothing to open.
    FileRelease(&s.file);
  } else if (x2trd_accepts(path)) {
    // Each conversion makes an object of its own: another slot's image stays.
    ok = x2trd(path, &s.file);
  } else if (FileCanWrite(path)) {
    ok = FileOpenEx(&s.file, path, O_RDWR | O_SYNC);
    s.read_write = ok;
  } else {
    ok = FileOpenEx(&s.file, path, O_RDONLY);
  }
  if (ok) {
    printf("Mount %s as %s on %d slot\n", ConsoleText(path).c_str(), s.read_write ? "read-write" : "read-only", slot);
  } else {
    FileRelease(&s.file);
    s.file.size = 0;
    if (path && *path) printf("Failed to open file %s\n", ConsoleText(path).c_str());
    printf("Eject image from %d slot\n", slot);
  }
  send_image_size(s.file.size);
  io_cmd_arg(CMD_MOUNT, (1u << slot) | (s.read_write ? 0 : 0x80));
  return ok;
}

int core_upload_file(const char* path, uint8_t index) {
  FileRecord f;
  memset(&f, 0, sizeof f);
  if (!FileOpenEx(&f, path, O_RDONLY)) return 0;
  printf("Selected file %s with %" PRIu64 " bytes to send for index %d.%d\n", ConsoleText(path).c_str(), f.size, index & 0x3F, index >> 6);
  core_send_file_index(index);
  fpga_cmd(CMD_UPLOAD_CONTROL, 0xFF);
  if (is_tape(path)) {
    puts("Processing TZX...");
    spi_select_fpga();
    spi_xfer(CMD_UPLOAD_DATA);
    tzx_to_csw(&f);
    spi_release_fpga();
  } else {
    uint64_t remaining = f.size;
    while (remaining) {
      size_t n = remaining < kBlock ? static_cast<size_t>(remaining) : kBlock;
      printf(".");
      size_t got = FileReadAdv(&f, g.upload, n);
      if (got) {
        spi_select_fpga();
        spi_xfer(CMD_UPLOAD_DATA);
        spi_write_block(g.upload, got, wide());
        spi_release_fpga();
      }
      if (got != n) {
        // Only what was read goes to the core; the upload still ends.
        printf("\nRead error in %s after %" PRIu64 " bytes.\n", ConsoleText(path).c_str(), f.size - remaining + got);
        break;
      }
      remaining -= got;
    }
  }
  FileRelease(&f);
  fpga_cmd(CMD_UPLOAD_CONTROL, 0x00);
  printf("\n");
  return 1;
}
