// UDI disk images: raw decoded MFM tracks with their sync bitmaps, taken as
// they stand.
#include <cstring>

#include "board/bytes.h"
#include "zx/readers.h"

namespace {

constexpr const char kCorrupt[] = "Error: source file is corrupted!";

// The checksum's eight shifts of one byte step, bit by bit: the shift keeps
// bit 31. The step is linear in the register's bits, so tables of its
// powers give it a byte, or eight bytes, at a time.
constexpr uint32_t shift8(uint32_t v) {
  for (int k = 0; k < 8; k++) {
    uint32_t out = v & 1;
    v = (v >> 1) | (v & 0x80000000u);
    if (out) v ^= 0xEDB88320u;
  }
  return v;
}

// Kept in the complement of the checksum, a byte step is r = shift8(r ^ b).
// t[k - 1][x] is shift8 applied k times to the byte x; sign is shift8
// applied seven times to 0xFF000000, the share of a set bit 31 that the
// kept-bit shift copies downwards over eight bytes.
struct UdiTables {
  uint32_t t[8][256];
  uint32_t sign;
};
constexpr UdiTables make_udi_tables() {
  UdiTables u{};
  for (uint32_t x = 0; x < 256; x++) {
    uint32_t v = x;
    for (int k = 0; k < 8; k++) u.t[k][x] = v = shift8(v);
  }
  uint32_t v = 0xFF000000u;
  for (int k = 0; k < 7; k++) v = shift8(v);
  u.sign = v;
  return u;
}
constexpr UdiTables kUdi = make_udi_tables();

// shift8 of any register: the low byte by the table, the rest shifted
// down with bit 31 copied (no bit that is shifted out is then set).
inline uint32_t step(uint32_t r) {
  return kUdi.t[0][r & 0xFF] ^ static_cast<uint32_t>(static_cast<int32_t>(r & 0xFFFFFF00u) >> 8);
}

}  // namespace

uint32_t udi_crc32_step(uint32_t v, uint8_t b) { return ~step(~v ^ b); }

namespace {

// Eight byte steps at once.
inline uint32_t eight(uint32_t r, const uint8_t* p) {
  const auto& t = kUdi.t;
  const uint32_t x = r ^ load_le32(p);
  return t[7][x & 0xFF] ^ t[6][(x >> 8) & 0xFF] ^ t[5][(x >> 16) & 0xFF] ^ t[4][x >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^
         t[1][p[6]] ^ t[0][p[7]] ^ (kUdi.sign & (0u - (r >> 31)));
}

uint32_t run(uint32_t r, const uint8_t* p, size_t n) {
  for (; n >= 8; n -= 8, p += 8) r = eight(r, p);
  for (; n; n--) r = step(r ^ *p++);
  return r;
}

// A linear map of the register, as the images of its 32 bits.
struct BitMap {
  uint32_t col[32];
};
uint32_t apply(const BitMap& m, uint32_t v) {
  uint32_t out = 0;
  for (int i = 0; v; i++, v >>= 1)
    if (v & 1) out ^= m.col[i];
  return out;
}
BitMap after(const BitMap& a, const BitMap& b) {
  BitMap m;
  for (int i = 0; i < 32; i++) m.col[i] = apply(a, b.col[i]);
  return m;
}
// The register's change over n bytes of zeros.
BitMap over(size_t n) {
  BitMap result, base;
  for (int i = 0; i < 32; i++) {
    result.col[i] = 1u << i;
    base.col[i] = step(1u << i);
  }
  for (; n; n >>= 1) {
    if (n & 1) result = after(base, result);
    base = after(base, base);
  }
  return result;
}

}  // namespace

// A long buffer is summed as two halves side by side, each from 0: the
// step has no constant part, so the whole is the first half's register
// carried over the second half's length, plus the second half's.
uint32_t udi_checksum(const uint8_t* p, size_t n) {
  if (n < 4096) return ~run(0, p, n);
  const size_t half = n / 2 & ~static_cast<size_t>(7);
  const uint8_t* a = p;
  const uint8_t* b = p + half;
  uint32_t ra = 0, rb = 0;
  for (size_t i = 0; i < half / 8; i++, a += 8, b += 8) {
    ra = eight(ra, a);
    rb = eight(rb, b);
  }
  rb = run(rb, b, n - 2 * half);
  return ~(apply(over(n - half), ra) ^ rb);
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
          for (uint32_t i = 0; i < (len + 7) / 8; i++) {
            for (uint32_t bits = bitmap[i], k = 8 * i; bits && k < len; bits >>= 1, k++)
              if (bits & 1) marks[k] = 0xFF;
          }
        }
        pos += 3 + len + (len + 7) / 8;
      } else {
        mfm_track_alloc(disk, c, s, kMfmTrackLen, &marks);
        pos += 5 + static_cast<uint64_t>(f.u32(pos + 1));
      }
    }
  }

  if (f.has(pos, 4)) {
    if (udi_checksum(f.p, pos) != f.u32(pos)) zx_disk_error("Error: bad file CRC UDI!");
  }
  disk->image_type = kImgUdi;
  disk->loaded = 1;
}
