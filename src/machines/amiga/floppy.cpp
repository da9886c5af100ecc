// The Amiga floppy drives' records: inserting an image, the status the
// core is told after every poll, and the drive count taken from the
// core's request word.
#include "machines/amiga/floppy.h"

#include <cstdio>
#include <fcntl.h>

#include "board/console_text.h"
#include "board/fpga.h"
#include "board/spi.h"
#include "machines/amiga/amiga_hooks.h"
#include "menu/menu.h"

namespace {

constexpr uint16_t kSync = 0x4489, kClock = 0xAAAA;
constexpr int kGapWords = 350;
constexpr uint16_t kReqRead = 0x100, kReqWrite = 0x200;
constexpr uint16_t kHeldMore = 0x8000, kHeldCount = 0x3FFF;
// Words the write path needs held before it reads a header (second sync,
// header info, label, checksum) and a sector's data (checksum, odd, even).
constexpr uint16_t kHeaderWords = 25, kDataWords = 516;

struct State {
  AmigaFloppyDrive drives[kAmigaDrives];
  uint8_t core_drives = 0;
  uint8_t buffer[512] = {};  // the one sector buffer of the read and write paths
};
State g;

}  // namespace

AmigaFloppyDrive& amiga_fdd_drive(int drive) { return g.drives[drive & 3]; }
uint8_t amiga_fdd_core_drives() { return g.core_drives; }
void amiga_fdd_set_core_drives(uint8_t drives_minus_one) { g.core_drives = drives_minus_one & 3; }

void amiga_fdd_clear() {
  for (AmigaFloppyDrive& d : g.drives) d.status = 0;
}

void amiga_fdd_state_reset() {
  for (AmigaFloppyDrive& d : g.drives) FileRelease(&d.file);
  g = State{};
}

int amiga_fdd_insert(int drive, const char* path) {
  AmigaFloppyDrive& d = g.drives[drive & 3];
  int writable = FileCanWrite(path);
  // Opened into a record of its own first, so that a refused image leaves
  // the drive's disk as it was.
  FileRecord f{};
  if (!FileOpenEx(&f, path, writable ? O_RDWR | O_SYNC : O_RDONLY)) {
    FileRelease(&f);
    return 0;
  }
  if (f.size < kAdfTrackBytes) {
    printf("Floppy image is smaller than one track: %s\n", ConsoleText(path).c_str());
    FileRelease(&f);
    return 0;
  }
  FileRelease(&d.file);
  d.file = f;
  uint64_t tracks = f.size / kAdfTrackBytes;
  d.tracks = static_cast<uint8_t>(tracks < kAdfMaxTracks ? tracks : kAdfMaxTracks);
  if (&d.path[0] != path) snprintf(d.path, sizeof d.path, "%s", path);
  d.status = writable ? kFloppyInserted | kFloppyWritable : kFloppyInserted;
  d.sector = 0;
  d.track = 0;
  d.last_track = 255;
  return 1;
}

void amiga_fdd_send_status() {
  uint32_t v = CMD_AMIGA_FDD_STATUS;
  for (int d = 0; d < kAmigaDrives; d++) v |= static_cast<uint32_t>(g.drives[d].status) << d;
  spi_select_fpga();
  spi_xfer(v);
  spi_release_fpga();
}

namespace {

// The three request words, read with the FPGA target already selected.
struct Request {
  uint16_t word = 0, sync = 0, held = 0;
  int drive() const { return word >> 14; }
  uint8_t track() const { return static_cast<uint8_t>(word); }
};

Request read_request() {
  Request r;
  r.word = spi_xfer(0);
  r.sync = spi_xfer(0);
  r.held = spi_xfer(0);
  return r;
}

// One longword's bits 0x55555555 from its odd and even halves.
uint32_t join(uint32_t odd, uint32_t even) { return (odd & 0x55555555u) << 1 | (even & 0x55555555u); }

uint32_t read_long() {
  uint32_t hi = spi_xfer(0);
  return hi << 16 | spi_xfer(0);
}

// The write path's request check: the drive still writes this track.
bool still_writing(const Request& r, int drive, uint8_t track) {
  return (r.word & kReqWrite) && r.drive() == drive && r.track() == track && (r.held & 0xBFFF);
}

enum class Found { kSync, kStop };

// Reads the held words until one is a sync; kStop when the core stops
// asking or the channel fails.
Found find_sync(int drive, uint8_t track, uint32_t mark) {
  for (;;) {
    spi_select_fpga();
    Request r = read_request();
    if (!still_writing(r, drive, track) || spi_failed_since(mark)) {
      spi_release_fpga();
      return Found::kStop;
    }
    for (uint16_t i = 0, n = r.held & kHeldCount; i < n; i++)
      if (spi_xfer(0) == kSync) {
        spi_release_fpga();
        return spi_failed_since(mark) ? Found::kStop : Found::kSync;
      }
    spi_release_fpga();
  }
}

// Waits until `need` words are held and leaves the target selected for
// reading them: 1; 0 when the core stopped asking (target released); -1
// when fewer are held and no more will follow (target released).
int wait_held(int drive, uint8_t track, uint16_t need, uint32_t mark) {
  for (;;) {
    spi_select_fpga();
    Request r = read_request();
    if (!still_writing(r, drive, track) || spi_failed_since(mark)) {
      spi_release_fpga();
      return 0;
    }
    if ((r.held & kHeldCount) >= need) return 1;
    spi_release_fpga();
    if (!(r.held & kHeldMore)) return -1;
  }
}

// Reads and checks one sector after its first sync; 0 when it was written
// (or the write ended), else the error code. *stop is set when the core
// stopped asking.
int write_sector(AmigaFloppyDrive& d, int drive, bool* stop) {
  const uint32_t mark = spi_fail_count();
  int held = wait_held(drive, d.track, kHeaderWords, mark);
  if (held <= 0) {
    *stop = held == 0;
    return held == 0 ? 0 : 20;
  }
  uint16_t second = spi_xfer(0);
  uint32_t info_odd = read_long(), info_even = read_long();
  uint32_t sum = info_odd ^ info_even;
  for (int i = 0; i < 8; i++) sum ^= read_long();
  uint32_t sum_odd = read_long(), sum_even = read_long();
  spi_release_fpga();
  if (spi_failed_since(mark)) {
    *stop = true;
    return 0;
  }
  if (second != kSync) return 21;
  uint32_t info = join(info_odd, info_even);
  uint8_t format = static_cast<uint8_t>(info >> 24), track = static_cast<uint8_t>(info >> 16);
  uint8_t sector = static_cast<uint8_t>(info >> 8), gap = static_cast<uint8_t>(info);
  if (format != 0xFF) return 22;
  if (track > 159) return 23;
  if (sector > 10) return 24;
  if (gap < 1 || gap > 11) return 25;
  if (join(sum_odd, sum_even) != (sum & 0x55555555u)) return 26;
  if (track != d.track) return 27;
  if (!FileSeekBlock(&d.file, static_cast<uint32_t>(d.track) * 11 + sector)) {
    *stop = true;
    return 0;
  }
  held = wait_held(drive, d.track, kDataWords, mark);
  if (held <= 0) {
    *stop = held == 0;
    return held == 0 ? 0 : 28;
  }
  uint32_t data_odd = read_long(), data_even = read_long();
  uint8_t* b = g.buffer;
  // The checksum is the exclusive-or of every encoded data longword.
  uint32_t check = 0;
  for (int i = 0; i < 256; i++) {
    uint16_t w = spi_xfer(0);
    check ^= static_cast<uint32_t>(w) << (i & 1 ? 0 : 16);
    b[2 * i] = static_cast<uint8_t>(w >> 8);
    b[2 * i + 1] = static_cast<uint8_t>(w);
  }
  for (int i = 0; i < 256; i++) {
    uint16_t w = spi_xfer(0);
    check ^= static_cast<uint32_t>(w) << (i & 1 ? 0 : 16);
    b[2 * i] = static_cast<uint8_t>((b[2 * i] & 0x55) << 1 | ((w >> 8) & 0x55));
    b[2 * i + 1] = static_cast<uint8_t>((b[2 * i + 1] & 0x55) << 1 | (w & 0x55));
  }
  spi_release_fpga();
  // Words from a core that went away read as 0 and would pass the checksum.
  if (spi_failed_since(mark)) {
    *stop = true;
    return 0;
  }
  if (join(data_odd, data_even) != (check & 0x55555555u)) return 29;
  if (!(d.status & kFloppyWritable)) return 30;
  FileWriteAdvBlock(&d.file, b);
  return 0;
}

}  // namespace

void amiga_fdd_send_sector(const uint8_t* buffer, uint8_t sector, uint8_t track, uint16_t sync) {
  const uint8_t g_left = static_cast<uint8_t>(11 - sector);
  spi_xfer(kClock);
  spi_xfer(kClock);
  spi_xfer(sync);
  spi_xfer(sync);
  spi_xfer(0x5500 | ((track >> 1) & 0x55));
  spi_xfer(((sector >> 1) & 0x55) << 8 | ((g_left >> 1) & 0x55));
  spi_xfer(0x5500 | (track & 0x55));
  spi_xfer((sector & 0x55) << 8 | (g_left & 0x55));
  for (int i = 0; i < 16; i++) spi_xfer(kClock);
  spi_xfer(kClock);
  spi_xfer(kClock);
  spi_xfer(kClock | ((track ^ (track >> 1)) & 0x55));
  spi_xfer((((sector ^ (sector >> 1)) & 0x55) | 0xAA) << 8 | (((g_left ^ (g_left >> 1)) & 0x55) | 0xAA));
  uint8_t c[4] = {};
  for (int i = 0; i < 512; i++) c[i & 3] ^= static_cast<uint8_t>(buffer[i] ^ (buffer[i] >> 1));
  spi_xfer(kClock);
  spi_xfer(kClock);
  spi_xfer(((c[0] & 0x55) | 0xAA) << 8 | ((c[1] & 0x55) | 0xAA));
  spi_xfer(((c[2] & 0x55) | 0xAA) << 8 | ((c[3] & 0x55) | 0xAA));
  for (int i = 0; i < 256; i++) spi_xfer(((buffer[2 * i] >> 1) | 0xAA) << 8 | ((buffer[2 * i + 1] >> 1) | 0xAA));
  for (int i = 0; i < 256; i++) spi_xfer((buffer[2 * i] | 0xAA) << 8 | (buffer[2 * i + 1] | 0xAA));
}

void amiga_fdd_read_track(int drive) {
  AmigaFloppyDrive& d = g.drives[drive & 3];
  if (d.track >= d.tracks) d.track = static_cast<uint8_t>(d.tracks - 1);
  if (d.last_track != d.track) {
    d.last_track = d.track;
    d.sector = 0;
  }
  if (!FileSeekBlock(&d.file, static_cast<uint32_t>(d.track) * 11 + d.sector)) return;
  spi_select_fpga();
  read_request();
  spi_release_fpga();
  for (;;) {
    // A short read leaves the previous block in the buffer, as the stream
    // of a short image goes on.
    FileReadAdvBlock(&d.file, g.buffer);
    spi_select_fpga();
    Request r = read_request();
    uint8_t t = r.track() < d.tracks ? r.track() : static_cast<uint8_t>(d.tracks - 1);
    uint16_t sync = r.sync;
    if (sync == 0 || sync == 0x8914 || sync == 0xA144) sync = kSync;
    // The head moved, the read ended, or another drive asks now (a core
    // that went away reads as no request at all).
    if (t != d.track || !(r.word & kReqRead) || r.drive() != (drive & 3)) {
      spi_release_fpga();
      return;
    }
    amiga_fdd_send_sector(g.buffer, d.sector, t, sync);
    if (d.sector == 10) {
      for (int i = 0; i < kGapWords; i++) spi_xfer(kClock);
      spi_release_fpga();
      d.sector = 0;
      if (!FileSeekBlock(&d.file, static_cast<uint32_t>(t) * 11)) return;
    } else {
      spi_release_fpga();
      d.sector++;
    }
  }
}

void WriteTrack(int drive) {
  AmigaFloppyDrive& d = g.drives[drive & 3];
  d.last_track = static_cast<uint8_t>(d.track + 1);
  // A track past the image is not written: the image never grows.
  if (d.track >= d.tracks) return;
  const uint32_t mark = spi_fail_count();
  while (find_sync(drive & 3, d.track, mark) == Found::kSync) {
    for (;;) {
      bool stop = false;
      int code = write_sector(d, drive & 3, &stop);
      if (stop) return;
      if (!code) break;
      menu_error_message("  WriteTrack", code);
      if (find_sync(drive & 3, d.track, mark) != Found::kSync) return;
    }
  }
}

void amiga_fdd_service(uint8_t flags, uint8_t track) {
  g.core_drives = (flags >> 4) & 3;
  const int drive = (flags >> 6) & 3;
  AmigaFloppyDrive& d = g.drives[drive];
  // A request for a drive whose disk was ejected is not served.
  if (!(d.status & kFloppyInserted) || !(flags & 3)) return;
  d.track = track;
  fpga_led(1);
  if (flags & 1) amiga_fdd_read_track(drive);
  else WriteTrack(drive);
  fpga_led(0);
}
