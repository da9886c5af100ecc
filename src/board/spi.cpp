// The command channel: strobe/acknowledge handshakes on GPO and GPI.
#include "board/spi.h"

#include <cstdio>

#include "board/fpga.h"
#include "platform/platform.h"

namespace {
// Moves 16-bit words to and from the core by raising and lowering a strobe while watching the
// acknowledge flag, and builds every wider, block and command operation on that one transfer. A
// select call sets a target bit in GPO and each transfer keeps it, so a command is select,
// transfers, release, in that order. A transfer that finds no core returns 0 and raises the shared
// failure count; the block reads compare that count before and after to give their result.
uint32_t g_fail_count;

uint16_t fail() {
  puts("GPI[31]==1. FPGA is uninitialized?");
  g_fail_count++;
  return 0;
}

// Only adds a bit: a target selected earlier stays selected until its own release call clears it.
void select(uint32_t bit) { fpga_gpo_set(fpga_gpo_get() | bit | kGpoBit31); }
void release(uint32_t bit) { fpga_gpo_set((fpga_gpo_get() & ~bit) | kGpoBit31); }
}  // namespace

uint16_t spi_xfer(uint32_t value) {
  value &= 0xFFFF;
  // Keeps the target bits while clearing the strobe and the old data, so a selection lasts across
  // any number of transfers.
  uint32_t base = fpga_gpo_get() & ~(kGpoStrobe | 0xFFFFu);
  // The data goes out before the strobe rises, so the word is already in place when the core is
  // told to take it.
  fpga_gpo_set(base | value);
  fpga_gpo_set(base | value | kGpoStrobe);
  for (;;) {
    uint32_t gpi = fpga_gpi_get();
    // Tested in both wait loops and before the acknowledge flag; without it a core that has gone
    // would leave the loop spinning for ever.
    if (gpi & kGpiNoCore) return fail();
    if (gpi & kGpiAck) break;
  }
  fpga_gpo_set(base | value);
  for (;;) {
    uint32_t gpi = fpga_gpi_get();
    if (gpi & kGpiNoCore) return fail();
    // The reply comes from the same read that shows the acknowledge flag down again, which
    // completes the handshake.
    if (!(gpi & kGpiAck)) return static_cast<uint16_t>(gpi & 0xFFFF);
  }
}

void spi_send(uint32_t value) { spi_xfer(value); }
uint8_t spi_xfer8(uint32_t value) { return static_cast<uint8_t>(spi_xfer(value)); }
uint8_t spi_read8() { return static_cast<uint8_t>(spi_xfer(0)); }
void spi_init() { puts("Init SPI."); }
uint32_t spi_fail_count() { return g_fail_count; }

void spi_select_fpga() { select(kGpoFpgaTarget); }
void spi_select_osd() { select(kGpoOsdTarget); }
void spi_select_io() { select(kGpoIoTarget); }
void spi_release_fpga() { release(kGpoFpgaTarget); }
void spi_release_osd() { release(kGpoOsdTarget); }
void spi_release_io() { release(kGpoIoTarget); }

// One byte per transfer, high byte first: 0x1234 goes out as 0x12, then 0x34. Only the reply to
// the last byte is returned, as in the longer forms below.
uint16_t spi_send16(uint32_t v) {
  spi_xfer((v >> 8) & 0xFF);
  return spi_xfer(v & 0xFF);
}

uint16_t spi_send24(uint32_t v) {
  spi_xfer((v >> 16) & 0xFF);
  spi_xfer((v >> 8) & 0xFF);
  return spi_xfer(v & 0xFF);
}

uint16_t spi_send32be(uint32_t v) {
  spi_xfer(v >> 24);
  spi_xfer((v >> 16) & 0xFF);
  spi_xfer((v >> 8) & 0xFF);
  return spi_xfer(v & 0xFF);
}

uint16_t spi_send32le(uint32_t v) {
  spi_xfer(v & 0xFF);
  spi_xfer((v >> 8) & 0xFF);
  spi_xfer((v >> 16) & 0xFF);
  return spi_xfer(v >> 24);
}

// Low half first in both directions: replies 0x5678 and then 0x1234 give 0x12345678.
uint32_t spi_xfer32_words(uint32_t v) {
  uint32_t lo = spi_xfer(v & 0xFFFF);
  uint32_t hi = spi_xfer(v >> 16);
  return lo | hi << 16;
}

void spi_fill(uint32_t value, uint16_t n) {
  for (uint16_t i = 0; i < n; i++) spi_xfer(value);
}

int spi_read_block(void* buf, size_t n, int wide) {
  uint8_t* p = static_cast<uint8_t*>(buf);
  uint32_t mark = g_fail_count;
  if (wide) {
    size_t words = n / 2;
    for (size_t i = 0; i < words; i++) {
      // A wide transfer carries two bytes, the low one for the lower address. With n = 5 the loop
      // fills p[0] to p[3] and one more transfer fills p[4] from its low byte.
      uint16_t r = spi_xfer(0);
      p[2 * i] = static_cast<uint8_t>(r);
      p[2 * i + 1] = static_cast<uint8_t>(r >> 8);
    }
    if (n & 1) p[n - 1] = static_cast<uint8_t>(spi_xfer(0));
  } else {
    for (size_t i = 0; i < n; i++) p[i] = static_cast<uint8_t>(spi_xfer(0));
  }
  return g_fail_count == mark;
}

void spi_write_block(const void* buf, size_t n, int wide) {
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  if (wide) {
    size_t words = n / 2;
    for (size_t i = 0; i < words; i++) spi_xfer(static_cast<uint32_t>(p[2 * i]) | static_cast<uint32_t>(p[2 * i + 1]) << 8);
    // An odd last byte still takes a whole transfer, with zero in the upper half.
    if (n & 1) spi_xfer(p[n - 1]);
  } else {
    for (size_t i = 0; i < n; i++) spi_xfer(p[i]);
  }
}

int spi_read_sector(void* buf, int wide) { return spi_read_block(buf, 512, wide); }
void spi_write_sector(const void* buf, int wide) { spi_write_block(buf, 512, wide); }

void spi_write_sector_swapped(const void* buf) {
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  // The first byte of each pair goes in the high half: bytes 0x12, 0x34 are sent as 0x1234, where
  // the wide block write sends 0x3412.
  for (size_t i = 0; i < 256; i++) spi_xfer(static_cast<uint32_t>(p[2 * i]) << 8 | p[2 * i + 1]);
}

int spi_read_sector_swapped(void* buf) {
  uint8_t* p = static_cast<uint8_t*>(buf);
  uint32_t mark = g_fail_count;
  for (size_t i = 0; i < 256; i++) {
    uint16_t r = spi_xfer(0xFFFF);
    p[2 * i] = static_cast<uint8_t>(r >> 8);
    p[2 * i + 1] = static_cast<uint8_t>(r);
  }
  return g_fail_count == mark;
}

// Leaves the target selected so that arguments can follow; the caller must end the command with
// spi_release_osd().
void osd_cmd_open(uint32_t cmd) {
  spi_select_osd();
  spi_xfer(cmd);
}
void osd_cmd(uint32_t cmd) {
  osd_cmd_open(cmd);
  spi_release_osd();
}
void osd_cmd_open_arg(uint32_t cmd, uint32_t arg) {
  osd_cmd_open(cmd);
  spi_xfer(arg);
}
void osd_cmd_arg(uint32_t cmd, uint32_t arg) {
  osd_cmd_open_arg(cmd, arg);
  spi_release_osd();
}
void osd_cmd_open_be32(uint32_t cmd, uint32_t v) {
  osd_cmd_open(cmd);
  spi_send32be(v);
}
void osd_cmd_open_le32(uint32_t cmd, uint32_t v) {
  osd_cmd_open(cmd);
  spi_send32le(v);
}

void io_cmd_open(uint32_t cmd) {
  spi_select_io();
  spi_xfer(cmd);
}
void io_cmd_open_arg(uint32_t cmd, uint32_t arg) {
  io_cmd_open(cmd);
  spi_xfer(arg);
}
void io_cmd_arg(uint32_t cmd, uint32_t arg) {
  io_cmd_open_arg(cmd, arg);
  spi_release_io();
}
void io_cmd_arg32(uint32_t cmd, uint32_t v, int wide) {
  io_cmd_open(cmd);
  // Both framings send the low part first: 0x11223344 goes as 0x3344, 0x1122 when wide, else as
  // 0x44, 0x33, 0x22, 0x11.
  if (wide) {
    spi_xfer(v & 0xFFFF);
    spi_xfer(v >> 16);
  } else {
    spi_send32le(v);
  }
  spi_release_io();
}
