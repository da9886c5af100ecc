// The Amiga core's four floppy drives: the ADF image each holds, the
// position of the track stream, and the drive count the core reports.
#pragma once

#include <cstdint>

#include "machines/amiga/config.h"
#include "storage/file.h"

constexpr int kAmigaDrives = 4;
constexpr uint32_t kAdfTrackBytes = 11 * 512;
constexpr uint8_t kAdfMaxTracks = 166;
constexpr uint8_t kFloppyInserted = 0x01, kFloppyWritable = 0x10;

struct AmigaFloppyDrive {
  FileRecord file{};
  uint8_t status = 0;      // bit 0 disk inserted, bit 4 writable; 0 = empty
  uint8_t tracks = 0;      // whole tracks of the image, at most 166
  uint8_t sector = 0;      // next sector to stream on the current track
  uint8_t track = 0;       // track the core asked for last
  uint8_t last_track = 0;  // track that `sector` belongs to; 255 after an insert
  char path[kAmigaPathSize] = {};
};

constexpr uint32_t CMD_AMIGA_FDD_STATUS = 0x1000;

AmigaFloppyDrive& amiga_fdd_drive(int drive);
// The core's floppy drive count minus one, as its last request word said.
uint8_t amiga_fdd_core_drives();
void amiga_fdd_set_core_drives(uint8_t drives_minus_one);
// Opens the image for the drive; 0 (the drive unchanged) when it cannot be
// opened or holds less than one track.
int amiga_fdd_insert(int drive, const char* path);
// Every drive empty (the start-up).
void amiga_fdd_clear();
// The drives' records as a fresh process has them (their files released).
void amiga_fdd_state_reset();

// One sector's 544 MFM words as the core's disk controller reads them; the
// FPGA target is selected by the caller.
void amiga_fdd_send_sector(const uint8_t* buffer, uint8_t sector, uint8_t track, uint16_t sync);
// The track stream of the drive's current track, for as long as the core
// keeps reading it.
void amiga_fdd_read_track(int drive);
// Takes the MFM words the core wrote on the drive's track and writes every
// good sector into the image.
void WriteTrack(int drive);
