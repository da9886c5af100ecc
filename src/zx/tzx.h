// ZX tapes (TZX) played into a CSW stream of run-length coded pulses at
// 44100 Hz, sent to the core one byte per transfer inside a file upload.
#pragma once

#include <cstddef>
#include <cstdint>

struct FileRecord;

// Converts the tape in `file` (open at offset 0) while the upload's data
// command is open on the FPGA target. 1 when it was played through, 0 when
// it was rejected or no buffer could be had (then nothing was sent).
int tzx_to_csw(FileRecord* file);

// Limits that end a tape whose flow control would not end by itself.
constexpr uint32_t kTzxMaxBlocks = 1u << 16;     // blocks in the table
constexpr uint64_t kTzxMaxPlayed = 1u << 20;     // blocks played
constexpr uint64_t kTzxMaxStream = 64ull << 20;  // bytes streamed
struct TzxLimits {
  uint64_t played = kTzxMaxPlayed;
  uint64_t stream = kTzxMaxStream;
};

// The same over the bytes of a whole tape file.
int tzx_convert(const uint8_t* file, size_t size, const TzxLimits& limits = TzxLimits());

// The stream's pieces, for the block players.
void tzx_send_csw_header();
void tzx_send_pulse(uint32_t samples);
void tzx_send_pause_ms(uint32_t ms);
// One C64 data byte with its checksum bit, then the finish-byte or (for the
// last byte) the end-of-data waves; and one C64 turbo byte with its extra
// bits. Both use the timings of the block being played.
void tzx_c64rom_send_byte(uint8_t byte, bool last);
void tzx_c64turbo_send_byte(uint8_t byte);
