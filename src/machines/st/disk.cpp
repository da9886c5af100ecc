// The ST's hard-disk port and floppy controller, played from image files:
// every main-loop turn reads the core's status block and answers the
// request it shows, streaming 512-byte blocks through the core's DMA to or
// from the address the ST itself programmed. The same poll watches the
// board's user button, which resets the ST.
//
// Data the core sends is written into an image only when the command
// channel saw no failure while it arrived; failed file operations answer
// the hard-disk request with check condition and sense data, so the ST
// never takes stale data for good.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "board/bytes.h"
#include "board/fpga.h"
#include "board/spi.h"
#include "board/timer.h"
#include "core/identity.h"
#include "machines/st/st_hooks.h"
#include "machines/st/st_log.h"
#include "menu/menu.h"

namespace {

constexpr uint32_t kBlock = kFileBlockSize;
constexpr size_t kStatusBytes = 32;

// Where things sit in the status block.
constexpr size_t kDmaCount = 3, kFdcCommand = 4, kFdcTrack = 5, kFdcSector = 6, kFdcRequest = 8, kAcsiCmd = 9,
                 kAcsiRequest = 19;

// SCSI status bytes and sense data.
constexpr uint8_t kGood = 0, kCheckCondition = 2;
struct Sense {
  uint8_t key;   // sense key
  uint8_t code;  // additional sense code
};
constexpr Sense kNoSense{0, 0};
constexpr Sense kMediumReadError{3, 0x11};   // unrecovered read error
constexpr Sense kMediumWriteError{3, 0x0C};  // write error
constexpr Sense kInvalidCommand{5, 0x20};
constexpr Sense kOutOfRange{5, 0x21};
constexpr Sense kBadLun{5, 0x25};
constexpr Sense kWriteProtected{7, 0x27};

constexpr char kRevision[] = "1.00";

enum class Button { kIdle, kPressed, kLongDone };

struct Disk {
  Sense sense[2];
  Button button;
  uint32_t button_deadline;
};
Disk g;

void read_status(uint8_t* s) {
  spi_select_fpga();
  spi_xfer(CMD_ST_DMA_STATUS);
  for (size_t i = 0; i < kStatusBytes; i++) s[i] = static_cast<uint8_t>(spi_xfer(0));
  spi_release_fpga();
}

bool read_only(const FileRecord& f) { return (f.mode & O_ACCMODE) == O_RDONLY; }

const char* base_name(const char* name) {
  const char* slash = strrchr(name, '/');
  return slash ? slash + 1 : name;
}

// One block of an image into buf, zeroed first; false unless all of it was
// read.
bool read_block(FileRecord& f, uint64_t block, uint8_t* buf) {
  memset(buf, 0, kBlock);
  return FileSeekTo(&f, block * kBlock, SEEK_SET) && FileReadAdv(&f, buf, kBlock) == kBlock;
}

bool write_block(FileRecord& f, uint64_t block, const uint8_t* buf) {
  return FileSeekTo(&f, block * kBlock, SEEK_SET) && FileWriteAdv(&f, buf, kBlock) == kBlock;
}

// 512 bytes from the ST; false when the core went away meanwhile (what
// arrived is then not the ST's data and must not reach an image).
bool fetch_sector(uint8_t* buf) {
  uint32_t mark = spi_fail_count();
  memset(buf, 0, kBlock);
  tos_dma_read_sector(buf);
  return !spi_failed_since(mark);
}

// ---- the hard-disk port ------------------------------------------------------

struct Acsi {
  int target;
  const uint8_t* cmd;  // the command block, 10 bytes
  uint8_t lun;
  FileRecord* file;
  uint64_t blocks;
};

void answer(Acsi& a, Sense sense) {
  g.sense[a.target] = sense;
  tos_dma_ack(sense.key ? kCheckCondition : kGood);
}

// The LUN check of most commands: only LUN 0 exists.
bool bad_lun(Acsi& a) {
  if (!a.lun) return false;
  answer(a, kBadLun);
  return true;
}

void request_sense(Acsi& a) {
  Sense s = a.lun ? kBadLun : g.sense[a.target];
  uint8_t buf[18] = {};
  buf[0] = 0x70;  // current error, fixed format
  buf[7] = 0x0B;  // additional sense length
  if (s.code) {
    buf[2] = s.key;
    buf[12] = s.code;
  }
  tos_dma_write_words(buf, sizeof buf / 2);
  answer(a, kNoSense);
}

// The answers whose length the ST chooses: a zeroed buffer of that length.
void send_answer(const uint8_t* buf, size_t alloc) { tos_dma_write_words(buf, alloc / 2); }

void inquiry(Acsi& a) {
  const char* name = base_name(a.file->name);
  tos_log("ACSI: Inquiry %s", name);
  size_t alloc = a.cmd[4] ? a.cmd[4] : 256;
  uint8_t buf[256] = {};
  buf[0] = a.lun ? 0x7F : 0x00;
  buf[2] = 2;
  buf[4] = static_cast<uint8_t>(alloc - 5);
  memcpy(buf + 8, "QUOR    ", 8);
  memset(buf + 16, ' ', 16);
  memcpy(buf + 16, name, strnlen(name, 11));
  memcpy(buf + 32, kRevision, 4);
  memcpy(buf + 36, "180407  ", 8);
  send_answer(buf, alloc);
  answer(a, kNoSense);
}

void mode_sense(Acsi& a) {
  if (bad_lun(a)) return;
  tos_log("ACSI: mode sense, blocks = %" PRIu64, a.blocks);
  uint8_t buf[256] = {};
  buf[0] = 11;  // mode data length: the header and the block descriptor after this byte
  buf[3] = 8;   // block-descriptor length
  store_be24(buf + 5, a.blocks > 0xFFFFFF ? 0xFFFFFF : static_cast<uint32_t>(a.blocks));
  store_be24(buf + 9, kBlock);
  send_answer(buf, a.cmd[4]);
  answer(a, kNoSense);
}

void read_capacity(Acsi& a) {
  if (bad_lun(a)) return;
  uint8_t buf[8];
  uint64_t last = a.blocks - 1;
  store_be32(buf, last > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(last));
  store_be32(buf + 4, kBlock);
  tos_dma_write_words(buf, 4);
  answer(a, kNoSense);
}

// READ and WRITE of both lengths. The range check is done in 64 bits: in
// 32 a request near the top of the block numbers would wrap to block 0.
void transfer(Acsi& a, bool write, bool ten) {
  if (bad_lun(a)) return;
  uint64_t lba, length;
  if (ten) {
    lba = load_be32(a.cmd + 2);
    length = load_be16(a.cmd + 7);
  } else {
    lba = static_cast<uint64_t>(a.cmd[1] & 0x1F) << 16 | static_cast<uint64_t>(a.cmd[2]) << 8 | a.cmd[3];
    length = a.cmd[4] ? a.cmd[4] : 256;
  }
  if (lba + length > a.blocks) {
    tos_log("ACSI: %s (%" PRIu64 "+%" PRIu64 ") exceeds device limits (%" PRIu64 ")", write ? "write" : "read", lba,
             length, a.blocks);
    answer(a, kOutOfRange);
    return;
  }
  if (write && read_only(*a.file)) {
    // Refused before any data is fetched: the image stays as it is.
    tos_log("ACSI: write to a read-only image refused");
    answer(a, kWriteProtected);
    return;
  }
  uint8_t buf[kBlock];
  Sense result = kNoSense;
  fpga_led(1);
  for (uint64_t i = 0; i < length; i++) {
    if (write) {
      if (!fetch_sector(buf)) {
        tos_log("ACSI: the core went away during a write: nothing more is written");
        fpga_led(0);
        return;
      }
      if (!write_block(*a.file, lba + i, buf)) {
        result = kMediumWriteError;
        break;
      }
    } else {
      if (!read_block(*a.file, lba + i, buf)) {
        result = kMediumReadError;
        break;
      }
      uint32_t mark = spi_fail_count();
      tos_dma_write_sector(buf);
      if (spi_failed_since(mark)) {
        fpga_led(0);
        return;  // nobody is left to answer
      }
    }
  }
  fpga_led(0);
  answer(a, result);
}

void serve_acsi(const uint8_t* s) {
  Acsi a{};
  a.target = s[kAcsiRequest] >> 5;
  a.cmd = s + kAcsiCmd;
  a.lun = static_cast<uint8_t>(a.cmd[1] >> 5);
  a.file = tos_acsi_file(a.target);
  if (!a.file || !a.file->size) {
    tos_log("ACSI: Request for unsupported target");
    spi_select_fpga();
    spi_xfer(CMD_ST_NO_TARGET);
    spi_release_fpga();
    return;
  }
  a.blocks = a.file->size / kBlock;
  switch (a.cmd[0]) {
    case 0x00:  // TEST UNIT READY
    case 0x04:  // FORMAT UNIT: the image is not touched
      if (!bad_lun(a)) answer(a, kNoSense);
      return;
    case 0x03: request_sense(a); return;
    case 0x08: transfer(a, false, false); return;
    case 0x28: transfer(a, false, true); return;
    case 0x0A: transfer(a, true, false); return;
    case 0x2A: transfer(a, true, true); return;
    case 0x12: inquiry(a); return;
    case 0x1A: mode_sense(a); return;
    case 0x25: read_capacity(a); return;
    default:
      tos_log("ACSI: >>>>>>>>>>>> Unsupported command <<<<<<<<<<<<<<<<");
      answer(a, kInvalidCommand);
      return;
  }
}

// ---- the floppy controller ---------------------------------------------------

void sector_out_of_range() { tos_log("sector out of range"); }

void serve_fdc(const uint8_t* s) {
  int drive = ((s[kFdcRequest] ^ 0xFF) >> 2) & 3;  // drive selects are active low
  if (drive != 1 && drive != 2) return;
  StFloppy* d = tos_floppy(drive - 1);
  if (!d || !d->file.size) return;
  int side = (s[kFdcRequest] & 2) ? 0 : 1;
  int track = s[kFdcTrack], sector = s[kFdcSector], count = s[kDmaCount];
  uint8_t command = s[kFdcCommand];

  switch (command & 0xC0) {
    case 0x80: {
      bool write = (command & 0xE0) == 0xA0;
      // Side 1 of a one-sided image would be the next track's sectors.
      bool in_range = sector >= 1 && sector <= d->spt && side < d->sides;
      uint64_t first = (static_cast<uint64_t>(track) * d->sides + static_cast<uint64_t>(side)) * d->spt +
                       static_cast<uint64_t>(sector) - 1;
      uint8_t buf[kBlock];
      for (int i = 0; i < count; i++) {
        uint64_t block = first + static_cast<uint64_t>(i);
        // A sector not wholly inside the image is out of range too: the
        // image never grows.
        if (!in_range || (block + 1) * kBlock > d->file.size) {
          sector_out_of_range();
          continue;
        }
        fpga_led(1);
        if (write) {
          if (!fetch_sector(buf)) {
            tos_log("the core went away during a floppy write: nothing is written");
            fpga_led(0);
            return;
          }
          if (read_only(d->file)) tos_log("floppy image is read-only: the sector is not written");
          else write_block(d->file, block, buf);
        } else {
          read_block(d->file, block, buf);
          tos_dma_write_sector(buf);
        }
        fpga_led(0);
      }
      tos_dma_ack(kGood);
      return;
    }
    case 0xC0: {
      char text[40];
      if ((command & 0xE0) == 0xC0) printf("READ ADDRESS\n");
      if ((command & 0xF0) == 0xE0) {
        printf("READ TRACK %d SIDE %d\n", track, side);
        snprintf(text, sizeof text, "RD TRK %d S %d", track, side);
        menu_info_message(text, 2000);
      }
      if ((command & 0xF0) == 0xF0) {
        printf("WRITE TRACK %d SIDE %d\n", track, side);
        snprintf(text, sizeof text, "WR TRK %d S %d", track, side);
        menu_info_message(text, 2000);
      }
      printf("scnt = %d\n", count);
      tos_dma_ack(kGood);
      return;
    }
    default:
      return;  // restore, seek and step: nothing to do, nothing to answer
  }
}

// ---- the user button -----------------------------------------------------------

void user_button() {
  bool down = core_user_button() != 0;
  switch (g.button) {
    case Button::kIdle:
      if (down) {
        g.button = Button::kPressed;
        g.button_deadline = timer_at(1000);
      }
      return;
    case Button::kPressed:
      if (!down) {
        tos_reset(0);
        g.button = Button::kIdle;
      } else if (timer_passed(g.button_deadline)) {
        tos_reset(1);
        g.button = Button::kLongDone;
      }
      return;
    case Button::kLongDone:
      if (!down) g.button = Button::kIdle;
      return;
  }
}

}  // namespace

void tos_poll() {
  uint8_t s[kStatusBytes];
  read_status(s);
  if (s[kAcsiRequest] & 1) serve_acsi(s);
  if (s[kFdcRequest] & 1) serve_fdc(s);
  user_button();
}
