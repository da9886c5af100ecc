// The tape converter's state, shared by the player and the block naming.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/bytes.h"

// Raw C64 block timings in T-states, kept for naming the block.
struct TzxC64Raw {
  uint16_t pilot, sync1, sync2, zero1, zero2, one1, one2;
  uint8_t checksum_start;
  uint16_t t_zero, t_one;
  uint8_t lead_in_byte;
};

struct TzxState {
  // The block being played: its body (ID byte excluded) within the tape.
  ByteView body;
  uint8_t id;
  // Columns of the listing line.
  char name[300];  // room for a prefix and a whole 255-byte text
  char kind[16];
  char pause[32];
  char text[256];
  // The line switch, and the machines a tape declared itself for: they
  // belong to the process, not to one tape.
  bool lines_on = true;
  bool cpc_only = false;
  bool sam_only = false;
  TzxC64Raw c64;
};

TzxState& tzx_state();

// Naming of data blocks and the lines of the information blocks.
void tzx_name_zx_block(uint32_t length, ByteView data);
void tzx_name_c64rom_block(uint32_t length, ByteView data);
void tzx_name_c64turbo_block(uint32_t length, ByteView data);
void tzx_block_text();
void tzx_block_message();
void tzx_print_archive_info();
void tzx_block_hardware();
void tzx_block_custom();
