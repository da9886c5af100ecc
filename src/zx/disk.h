// The disk model every ZX disk reader builds: raw decoded MFM tracks with
// their sync marks, searched for ID and data fields as a disk controller
// would, and written out as a flat TR-DOS image of 256-byte sectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

constexpr uint32_t kMfmTrackLen = 6250;   // a built track
constexpr int kDiskSlots = 256 * 256;     // cylinder x 256 + side

// Source formats (the image type).
enum : int32_t { kImgNone = 0, kImgScl = 1, kImgFdi = 2, kImgTd0 = 3, kImgUdi = 4, kImgHobeta = 5, kImgFdd = 6 };

struct TrackNotes;

// The ID fields that a sector search from position 0 meets on one track,
// in the order it meets them: the sixteen searches of a track share one
// walk round it (disk.cpp says when the walk is taken again).
struct IdSeen {
  uint32_t sync, id_pos, after;
  uint8_t id[4];
};
struct IdWalk {
  int slot = -1;
  uint64_t track = 0;
  uint32_t gen = 0;
  bool ends_empty = false;  // the last step found no ID field at all
  std::vector<IdSeen> ids;
  IdSeen closing{};  // the first field met again, where the walk ends
};

// A track's bytes, its marks (0xFF on sync marks) and what its writers
// know of its CRCs share one allocation, owned by track_data: the marks
// begin track_len bytes after the data (mfm_track_marks).
struct DiskImage {
  uint32_t track_len[kDiskSlots] = {};
  std::unique_ptr<uint8_t[]> track_data[kDiskSlots];
  int32_t image_type = kImgNone;
  uint8_t loaded = 0;
  uint8_t max_cyl = 81;
  uint8_t max_side = 1;
  uint64_t tracks_made = 0;  // names each track's allocation
  IdWalk walk;
};

inline uint8_t* mfm_track_marks(const DiskImage* disk, int slot) {
  return disk->track_data[slot] ? disk->track_data[slot].get() + disk->track_len[slot] : nullptr;
}

struct SectorSpot {
  const uint8_t* track = nullptr;
  const uint8_t* marks = nullptr;
  uint32_t track_len = 0;
  uint8_t id[4] = {};  // C, H, R, N (copied: the field may cross the track end)
  uint32_t id_len = 0;
  uint32_t id_sync_pos = 0, id_pos = 0, after_id_pos = 0;
  uint8_t id_found = 0, id_crc_good = 0;
  uint8_t* data = nullptr;  // first data byte; the field may wrap, see mfm_data_*
  uint32_t data_size = 0;
  uint32_t data_sync_pos = 0, data_pos = 0, data_crc_pos = 0;
  uint8_t data_found = 0, data_crc_good = 0, data_mark = 0;
  TrackNotes* notes = nullptr;  // what the track's writers know of its CRCs
};

// One sector for mfm_track_layout.
struct SectorDesc {
  uint8_t c = 0, h = 0, r = 0, n = 0;
  bool has_data = true;
  uint8_t mark = 0xFB;
  const uint8_t* data = nullptr;  // `avail` bytes; the rest of the sector is 0
  size_t avail = 0;
  bool bad_crc = false;
  uint64_t reserve = 0;  // bytes it takes from the track budget
};

// 128 << n, or 0 for size codes of 25 and more.
inline uint32_t mfm_sector_size(uint8_t n) { return n < 25 ? 128u << n : 0; }

uint16_t mfm_crc16(const uint8_t* bytes, size_t count);
uint16_t mfm_crc16_update(uint16_t crc, const uint8_t* bytes, size_t count);

bool mfm_find_id(DiskImage* disk, int cyl, int side, uint32_t start, SectorSpot* spot);
bool mfm_find_sector(DiskImage* disk, int cyl, int side, int sector, SectorSpot* spot, uint32_t start);
// The same search without the two CRC checks (both flags stay 0): for a
// writer that is about to replace the sector's data and fix its CRC.
bool mfm_locate_sector(DiskImage* disk, int cyl, int side, int sector, SectorSpot* spot, uint32_t start);
void mfm_fix_data_crc(SectorSpot* spot);
// Copies n bytes of a found sector's data out of or into the track,
// continuing at the track's start when the field crosses its end. Data
// bytes changed through spot.data directly (within the sector's data) must
// be followed by mfm_fix_data_crc:
// the track remembers the CRCs that its layout and the fixes computed, and
// only mfm_data_write and mfm_fix_data_crc keep that record true.
void mfm_data_read(const SectorSpot& spot, uint8_t* out, size_t n);
void mfm_data_write(const SectorSpot& spot, const uint8_t* in, size_t n);

// A slot's arrays, zeroed, of `len` bytes (len > 0); replaces what it held.
uint8_t* mfm_track_alloc(DiskImage* disk, int cyl, int side, uint32_t len, uint8_t** marks);
// Lays out a 6250-byte track with fitted gaps. A list that doesn't fit frees
// every track, prints the impossible-format error and returns false.
bool mfm_track_layout(DiskImage* disk, int cyl, int side, const std::vector<SectorDesc>& sectors);
void mfm_disk_free(DiskImage* disk);

void trdos_format(DiskImage* disk, int cylinders, int sides);
// Writes the TR-DOS image; false when a write failed.
bool trd_write_all(DiskImage* disk, int fd);

// Prints "DiskImage Error: %s\n".
void zx_disk_error(const char* text);
int64_t zx_file_size(int fd);
// Reads the whole source file; prints and returns false when its length is
// not available or no buffer can be had for it.
bool zx_read_source(int fd, std::vector<uint8_t>* out);

extern const uint8_t MissingSectorFiller[256];
