// UDI disk images: raw decoded MFM tracks with their sync bitmaps, taken as
// they stand.
#include <cstring>

#include "board/bytes.h"
#include "zx/readers.h"

namespace {
constexpr const char kCorrupt[] = "Error: source file is corrupted!";
}

uint32_t udi_crc32_step(uint32_t v, uint8_t b) {
  v ^= ~static_cast<uint32_t>(b);
  for (int k = 0; k < 8; k++) {
    uint32_t out = v & 1;
    v = (v >> 1) | (v & 0x80000000u);  // the shift keeps bit 31
    if (out) v ^= 0xEDB88320u;
  }
  return ~v;
}

void udi_load(DiskImage* disk, int fd) { zx_load_source(disk, fd, udi_read); }

void udi_read(DiskImage* disk, const std::vector<uint8_t>& file) {
  ByteView f{file.data(), file.size()};
  if (f.n <= 19) return zx_disk_error(kCorrupt);
  if (memcmp(f.p, "UDI!", 4)) return zx_disk_error("Error: incorrect format UDI!");
  if (f.u8(8) != 0 || f.u8(11) != 0 || f.u32(12) != 0) return zx_disk_error("Error: unknown version of UDI!");
  if (static_cast<uint64_t>(f.u32(4)) + 4 != f.n) return zx_disk_error(kCorrupt);
  int cyls = f.u8(9) + 1, sides = f.u8(10) + 1;
  // The format knows one or two sides.
  if (sides > 2) return zx_disk_error(kCorrupt);

  uint64_t pos = 16;
  for (int i = 0; i < cyls * sides; i++) {
    if (!f.has(pos, 5)) return zx_disk_error(kCorrupt);
    if (f.u8(pos) == 0) {
      uint64_t len = f.u16(pos + 1);
      if (!f.has(pos + 3, len + 4)) return zx_disk_error(kCorrupt);
      pos += 3 + len + (len + 7) / 8;
      if (!f.has(pos, 4)) return zx_disk_error(kCorrupt);
    } else {
      uint64_t len = f.u32(pos + 1);
      if (!f.has(pos + 5, len)) return zx_disk_error(kCorrupt);
      pos += 5 + len;
    }
  }

  disk->max_cyl = static_cast<uint8_t>(cyls - 1);
  disk->max_side = static_cast<uint8_t>(sides - 1);
  pos = 16;
  for (int c = 0; c < cyls; c++) {
    for (int s = 0; s < sides; s++) {
      uint8_t* marks;
      if (f.u8(pos) == 0) {
        uint32_t len = f.u16(pos + 1);
        const uint8_t* src = f.p + pos + 3;
        const uint8_t* bitmap = src + len;
        if (len) {  // an empty track has nothing to search
          uint8_t* t = mfm_track_alloc(disk, c, s, len, &marks);
          memcpy(t, src, len);
          for (uint32_t k = 0; k < len; k++)
            if (bitmap[k / 8] & (1u << (k % 8))) marks[k] = 0xFF;
        }
        pos += 3 + len + (len + 7) / 8;
      } else {
        mfm_track_alloc(disk, c, s, kMfmTrackLen, &marks);
        pos += 5 + static_cast<uint64_t>(f.u32(pos + 1));
      }
    }
  }

  if (f.has(pos, 4)) {
    uint32_t v = 0xFFFFFFFFu;
    for (uint64_t i = 0; i < pos; i++) v = udi_crc32_step(v, f.p[i]);
    if (v != f.u32(pos)) zx_disk_error("Error: bad file CRC UDI!");
  }
  disk->image_type = kImgUdi;
  disk->loaded = 1;
}
