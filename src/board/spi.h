// The command channel to the core: one 16-bit handshake per transfer on
// GPO/GPI, four targets, multi-byte, block and command operations.
#pragma once

#include <cstddef>
#include <cstdint>

// One transfer; returns the core's 16-bit reply (0 when the core has gone).
uint16_t spi_xfer(uint32_t value);
void spi_send(uint32_t value);
uint8_t spi_xfer8(uint32_t value);
uint8_t spi_read8();
void spi_init();

// The channel's failure count: it grows by one for every transfer that found
// the core gone. A service that writes data received from the core into a
// file takes the count before the transfers and checks it after.
uint32_t spi_fail_count();
// 1 when a transfer has failed since `mark` (a value of spi_fail_count()).
inline int spi_failed_since(uint32_t mark) { return spi_fail_count() != mark; }

void spi_select_fpga();
void spi_select_osd();
void spi_select_io();
void spi_release_fpga();
void spi_release_osd();
void spi_release_io();

uint16_t spi_send16(uint32_t v);
uint16_t spi_send24(uint32_t v);
uint16_t spi_send32be(uint32_t v);
uint16_t spi_send32le(uint32_t v);
uint32_t spi_xfer32_words(uint32_t v);
void spi_fill(uint32_t value, uint16_t n);

// Block reads return 1, or 0 when a transfer failed (the bytes of failed
// transfers read as 0 and must not be stored anywhere).
int spi_read_block(void* buf, size_t n, int wide);
void spi_write_block(const void* buf, size_t n, int wide);
int spi_read_sector(void* buf, int wide);
void spi_write_sector(const void* buf, int wide);
void spi_write_sector_swapped(const void* buf);
int spi_read_sector_swapped(void* buf);

// OSD target commands. The *_open forms leave the target selected.
void osd_cmd_open(uint32_t cmd);
void osd_cmd(uint32_t cmd);
void osd_cmd_open_arg(uint32_t cmd, uint32_t arg);
void osd_cmd_arg(uint32_t cmd, uint32_t arg);
inline void osd_cmd_arg_b(uint32_t cmd, uint32_t arg) { osd_cmd_arg(cmd, arg); }
void osd_cmd_open_be32(uint32_t cmd, uint32_t v);
void osd_cmd_open_le32(uint32_t cmd, uint32_t v);

// IO target commands.
void io_cmd_open(uint32_t cmd);
void io_cmd_open_arg(uint32_t cmd, uint32_t arg);
void io_cmd_arg(uint32_t cmd, uint32_t arg);
inline void io_cmd_arg_b(uint32_t cmd, uint32_t arg) { io_cmd_arg(cmd, arg); }
void io_cmd_arg32(uint32_t cmd, uint32_t v, int wide);
