// FDI disk images: per track a list of sectors with their ID bytes, flags
// and data offsets, laid out as MFM tracks with fitted gaps.
#include <cstring>

#include "board/bytes.h"
#include "zx/readers.h"

namespace {
// Turns an FDI file into tracks, checking all headers before the disk is touched. Both passes walk
// the headers from the same start, since a header's length depends on its sector count and the
// next is found only by stepping over it. Each sector becomes a description for mfm_track_layout,
// its flags setting the data mark and CRC state.
constexpr const char kCorrupt[] = "Error: source file is corrupted!";
}

void fdi_load(DiskImage* disk, int fd) { zx_load_source(disk, fd, fdi_read); }

void fdi_read(DiskImage* disk, const std::vector<uint8_t>& file) {
  ByteView f{file.data(), file.size()};
  if (f.n <= 13) return zx_disk_error(kCorrupt);
  if (memcmp(f.p, "FDI", 3)) return zx_disk_error("Error: incorrect format FDI!");
  uint32_t cyls = f.u16(4), heads = f.u16(6);
  if (cyls < 1 || cyls > 256) return zx_disk_error("Error: out of 256 cylinders in opening source file!");
  if (heads < 1 || heads > 2) return zx_disk_error("Error: out of 2 surfaces in opening source file!");
  uint64_t data_off = f.u16(10);
  uint64_t headers = 14 + static_cast<uint64_t>(f.u16(12));
  // A track header takes at least 7 bytes, so a file too short even for empty tracks is refused
  // before the walk.
  if (7ull * cyls * heads + headers > f.n) return zx_disk_error(kCorrupt);

  // Check every track header before anything is built.
  uint64_t pos = headers;
  for (uint32_t t = 0; t < cyls * heads; t++) {
    if (!f.has(pos, 7)) return zx_disk_error(kCorrupt);
    uint32_t count = f.u8(pos + 6);
    if (!f.has(pos + 7, 7ull * count)) return zx_disk_error(kCorrupt);
    // Data offsets add up in three parts: with data_off 1000, a track offset of 4096 and a sector
    // offset of 256, the sector's data starts at 5352.
    uint64_t track_off = data_off + f.u32(pos);
    if (track_off > f.n) return zx_disk_error(kCorrupt);
    for (uint32_t k = 0; k < count; k++)
      if (track_off + f.u16(pos + 7 + 7 * k + 5) > f.n) return zx_disk_error(kCorrupt);
    pos += 7 + 7ull * count;
  }

  disk->max_cyl = static_cast<uint8_t>(cyls - 1);
  disk->max_side = static_cast<uint8_t>(heads - 1);
  std::vector<SectorDesc> list;
  pos = headers;
  for (uint32_t c = 0; c < cyls; c++) {
    for (uint32_t h = 0; h < heads; h++) {
      uint64_t track_off = data_off + f.u32(pos);
      uint32_t count = f.u8(pos + 6);
      list.assign(count, SectorDesc());
      for (uint32_t k = 0; k < count; k++) {
        uint64_t e = pos + 7 + 7 * k;
        uint8_t flags = f.u8(e + 4);
        list[k] = sector_with_data(f, e, track_off + f.u16(e + 5));
        if (flags & 0x40) {
          // No data field: the ID field alone.
          list[k].has_data = false;
          list[k].reserve = 8;
          continue;
        }
        list[k].mark = (flags & 0x80) ? 0xF8 : 0xFB;
        // Any of the low six bits means a good CRC: flags 0x02 give mark 0xFB and a good CRC, 0x80
        // gives 0xF8 and a bad one.
        list[k].bad_crc = (flags & 0x3F) == 0;
      }
      if (!mfm_track_layout(disk, static_cast<int>(c), static_cast<int>(h), list)) return;
      pos += 7 + 7ull * count;
    }
  }
  disk->image_type = kImgFdi;
  disk->loaded = 1;
}
