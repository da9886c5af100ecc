// FDD disk images: a table of track records, each a list of sectors with
// their ID bytes and data offsets, laid out as MFM tracks with fitted gaps.
#include "board/bytes.h"
#include "zx/readers.h"

namespace {
// Builds a disk from an FDD file in two passes over the same track records. The first checks each
// record and sector offset and changes nothing on the disk; the second turns the sectors into
// descriptions for mfm_track_layout. The disk counts as loaded only after the last track is laid
// out.
constexpr const char kCorrupt[] = "Error: source file is corrupted!";
}

void fdd_load(DiskImage* disk, int fd) { zx_load_source(disk, fd, fdd_read); }

void fdd_read(DiskImage* disk, const std::vector<uint8_t>& file) {
  ByteView f{file.data(), file.size()};
  // With 256 cylinders and 2 sides the offsets end at byte 36 + 4 * 512 = 2084, so this check
  // covers every read by record_of.
  if (f.n < 4132) return zx_disk_error(kCorrupt);
  // A stored 0 stands for 256 cylinders, which max_cyl then holds as 255.
  int cyls = f.u8(30) ? f.u8(30) : 256;
  int sides = f.u8(31);
  if (sides == 0 || sides > 2) return zx_disk_error("Error: out of 2 surfaces in opening source file!");

  auto record_of = [&](int c, int s) { return static_cast<uint64_t>(f.u32(36 + 4 * (c * sides + s))); };
  for (int c = 0; c < cyls; c++) {
    for (int s = 0; s < sides; s++) {
      uint64_t rec = record_of(c, s);
      if (!f.has(rec, 2)) return zx_disk_error(kCorrupt);
      uint32_t count = f.u8(rec + 1);
      if (!f.has(rec + 2, 8ull * count)) return zx_disk_error(kCorrupt);
      for (uint32_t k = 0; k < count; k++)
        if (f.u32(rec + 2 + 8 * k + 4) > f.n) return zx_disk_error(kCorrupt);
    }
  }

  disk->max_cyl = static_cast<uint8_t>(cyls - 1);
  disk->max_side = static_cast<uint8_t>(sides - 1);
  std::vector<SectorDesc> list;
  for (int c = 0; c < cyls; c++) {
    for (int s = 0; s < sides; s++) {
      uint64_t rec = record_of(c, s);
      uint32_t count = f.u8(rec + 1);
      list.assign(count, SectorDesc());
      for (uint32_t k = 0; k < count; k++) {
        uint64_t e = rec + 2 + 8 * k;
        list[k] = sector_with_data(f, e, f.u32(e + 4));
      }
      if (!mfm_track_layout(disk, c, s, list)) return;
    }
  }
  disk->image_type = kImgFdd;
  disk->loaded = 1;
}
