// Writing TR-DOS files onto a formatted disk model: sectors by logical
// track, the catalogue and the disk-information sector.
#pragma once

#include <cstdint>

#include "zx/disk.h"

// Where the next file sector goes, and where the disk ends for files: the
// disk's last logical track, and never past the 256 tracks that a catalogue
// entry's one-byte track field can name.
struct TrdosPlacer {
  DiskImage* disk;
  int sector;  // 0 to 15
  int track;   // logical track
  int limit;
  uint32_t written = 0;
};

TrdosPlacer trdos_placer(DiskImage* disk, int sector, int track);
inline bool trdos_full(const TrdosPlacer& p) { return p.track >= p.limit; }
// Writes one 256-byte sector at the next free position and moves on; false
// (nothing written) when the disk is full.
bool trdos_put_sector(TrdosPlacer* p, const uint8_t* data);

// Reads or rewrites `n` bytes at `offset` of sector `sector` (0-based) of a
// logical track, fixing its data CRC. False when the sector is not there.
bool trdos_read(DiskImage* disk, int track, int sector, uint32_t offset, uint8_t* out, uint32_t n);
bool trdos_write(DiskImage* disk, int track, int sector, uint32_t offset, const uint8_t* in, uint32_t n);

// Catalogue entry k (0 to 127) in sectors 1 to 8 of logical track 0.
bool trdos_write_entry(DiskImage* disk, int k, const uint8_t entry[16]);

constexpr int kTrdosEntries = 128;
constexpr int kTrdosInfoSector = 8;  // sector 9 of logical track 0
