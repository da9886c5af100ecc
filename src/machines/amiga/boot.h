// The Amiga core's start-up: the boot screen drawn straight into the
// Amiga's chip RAM (two bitplanes, a picture, a ball, a copper list and the
// custom-chip registers that show them), its 8x8 text writer, and the
// Kickstart and HRTmon uploads into the Amiga's memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "storage/file.h"

constexpr uint32_t CMD_AMIGA_MEM_WRITE = 0x1C, CMD_AMIGA_VERSION = 0x88;

// The boot screen's layout in Amiga memory.
constexpr uint32_t kAmigaPlane1 = 0x80000, kAmigaPlane2 = 0x85000;
constexpr uint32_t kAmigaArtPlane1 = 0x81418, kAmigaArtPlane2 = 0x86418;
constexpr uint32_t kAmigaBallStart = 0x8A000, kAmigaCopperStart = 0x8E680;
constexpr uint32_t kAmigaTextHome = 0x82300;
constexpr uint32_t kAmigaHrtmonStart = 0xA10000, kAmigaHrtmonLimit = 0xC00000;

// 96 glyphs for 0x20-0x7F, 8 row bytes each, the top row first and the
// most significant bit the leftmost pixel.
constexpr size_t kBootFontBytes = 96 * 8;
extern const std::array<uint8_t, kBootFontBytes> BootFont;

// The default copper list written when there is no copper file.
extern const std::array<uint8_t, 24> kAmigaDefaultCopper;

// One memory-write command carrying n bytes from address on.
void amiga_mem_write(uint32_t address, const uint8_t* data, size_t n);
// count pairs of zero bytes from address on, in one command.
void amiga_mem_clear(uint32_t address, uint32_t count);

int amiga_boot_art();
int amiga_boot_ball();
int amiga_boot_copper();
void amiga_boot_regs();
// Writes a line of text on the boot screen and to standard output.
void amiga_boot_text(const char* text);
void amiga_boot_text_home();
uint32_t amiga_boot_text_cursor();
// The cursor and the key buffer as a fresh process has them.
void amiga_boot_state_reset();

// 1 when a Kickstart was uploaded; 0 when it is missing, of a size not
// supported or the upload failed.
int amiga_load_kickstart(const char* path);
int amiga_load_hrtmon();
// Uploads whole 512-byte blocks of an open file to address on, unscrambled
// with the key when key_len > 0; 0 when the channel failed.
int amiga_upload_file(FileRecord* file, const uint8_t* key, size_t key_len, uint32_t address, uint32_t blocks);
