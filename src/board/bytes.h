// Little- and big-endian field access over byte buffers, byte by byte so that
// unaligned fields are safe on the 32-bit ARM board.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint16_t load_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t load_le24(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}
inline uint32_t load_le32(const uint8_t* p) {
  return load_le24(p) | static_cast<uint32_t>(p[3]) << 24;
}
inline void store_le16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void store_le32(uint8_t* p, uint32_t v) {
  store_le16(p, v);
  store_le16(p + 2, v >> 16);
}

// Big-endian: the SCSI fields of hard-disk commands and answers.
inline uint16_t load_be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t load_be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}
inline void store_be24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 16);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v);
}
inline void store_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  store_be24(p + 1, v);
}

// A read-only view of outside bytes: every access is checked against the
// end, and fields past it read as 0 (callers that must refuse check `has`).
struct ByteView {
  const uint8_t* p = nullptr;
  size_t n = 0;

  bool has(uint64_t off, uint64_t count) const { return off <= n && count <= n - off; }
  uint8_t u8(uint64_t off) const { return off < n ? p[off] : 0; }
  uint16_t u16(uint64_t off) const { return has(off, 2) ? load_le16(p + off) : 0; }
  uint32_t u24(uint64_t off) const { return has(off, 3) ? load_le24(p + off) : 0; }
  uint32_t u32(uint64_t off) const { return has(off, 4) ? load_le32(p + off) : 0; }
  // Bytes available from off, at most want.
  size_t avail(uint64_t off, uint64_t want) const {
    if (off >= n) return 0;
    uint64_t left = n - off;
    return static_cast<size_t>(want < left ? want : left);
  }
};
