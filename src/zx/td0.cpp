// Teledisk TD0 images, plain or with advanced compression: the header and
// comment checks, the expansion into a form where every sector's data is
// stored whole, and the track layout from that form.
//
// The expanded form keeps the file's layout but gives each sector a 32-bit
// length (its size + 1) followed by the byte 0 and exactly `size` data
// bytes, so that no sector size can wrap the field.
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "board/bytes.h"
#include "zx/lzhuf.h"
#include "zx/readers.h"

namespace {

constexpr size_t kExpandRoom = 5120000;

constexpr std::array<uint16_t, 256> make_td0_crc_table() {
  std::array<uint16_t, 256> t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t v = i << 8;
    for (int b = 0; b < 8; b++) v = (v & 0x8000) ? (v << 1) ^ 0xA097 : v << 1;
    t[i] = static_cast<uint16_t>(v);
  }
  return t;
}
constexpr auto kTd0Crc = make_td0_crc_table();

uint16_t td0_crc16(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; i++) crc = static_cast<uint16_t>((crc << 8) ^ kTd0Crc[((crc >> 8) ^ p[i]) & 0xFF]);
  return crc;
}

bool header_crc_ok(const uint8_t* p) { return td0_crc16(p, 10) == load_le16(p + 10); }
bool signature(const uint8_t* p, const char* s) { return p[0] == s[0] && p[1] == s[1]; }

// The expansion's input and output.
struct Expansion {
  const uint8_t* in;
  size_t in_pos, in_end;
  uint8_t* out;
  size_t out_pos, out_cap;
};
Expansion x;

bool td0_take(size_t count) {
  if (count > x.in_end - x.in_pos || count > x.out_cap - x.out_pos) return false;
  memcpy(x.out + x.out_pos, x.in + x.in_pos, count);
  x.in_pos += count;
  x.out_pos += count;
  return true;
}

// Writes `n` bytes of a run into the sector at *o, dropping what passes its
// size.
void put_bytes(uint8_t* sector, size_t size, size_t* o, const uint8_t* src, size_t n) {
  size_t k = n < size - *o ? n : size - *o;
  memcpy(sector + *o, src, k);
  *o += k;
}

void put_pattern(uint8_t* sector, size_t size, size_t* o, const uint8_t pat[2], uint32_t times) {
  for (uint32_t i = 0; i < times && *o < size; i++) put_bytes(sector, size, o, pat, 2);
}

// Decodes one sector's block of L bytes (encoding byte first).
bool decode_sector(const uint8_t* d, size_t L, uint8_t* sector, size_t size) {
  size_t o = 0;
  if (L == 0) return true;  // no data at all: an empty sector
  switch (d[0]) {
    case 0:
      put_bytes(sector, size, &o, d + 1, L - 1);
      return true;
    case 1:
      if (L < 5) return false;
      put_pattern(sector, size, &o, d + 3, load_le16(d + 1));
      return true;
    case 2:
      for (size_t q = 1; q < L;) {
        if (L - q < 2) return false;
        uint32_t n = d[q + 1];
        if (d[q] == 0) {
          if (L - q - 2 < n) return false;
          put_bytes(sector, size, &o, d + q + 2, n);
          q += 2 + n;
        } else if (d[q] == 1) {
          if (L - q < 4) return false;
          put_pattern(sector, size, &o, d + q + 2, n);
          q += 4;
        } else {
          return false;
        }
      }
      return true;
    default:
      return false;
  }
}

// True when the whole track record at pos lies in the input.
bool track_complete(size_t pos) {
  uint32_t count = x.in[pos];
  size_t p = pos + 4;
  for (uint32_t s = 0; s < count; s++) {
    if (x.in_end - p < 8) return false;
    size_t L = load_le16(x.in + p + 6);
    if (x.in_end - p - 8 < L) return false;
    p += 8 + L;
  }
  return true;
}

bool expand_tracks() {
  for (;;) {
    if (x.in_end - x.in_pos < 4) {
      // A cut track header still ends the image when it says so.
      if (x.in_pos < x.in_end && x.in[x.in_pos] == 0xFF) td0_take(x.in_end - x.in_pos);
      return true;
    }
    uint32_t count = x.in[x.in_pos];
    if (count == 0xFF) return td0_take(4);
    if (!track_complete(x.in_pos)) return true;  // the input ends before this track
    if (x.in[x.in_pos + 2] > 1) return false;   // a disk has two sides at most
    if (!td0_take(4)) return false;
    for (uint32_t s = 0; s < count; s++) {
      uint8_t n = x.in[x.in_pos + 3];
      size_t size = mfm_sector_size(n);
      if (!td0_take(6) || x.out_cap - x.out_pos < 5 || x.out_cap - x.out_pos - 5 < size) return false;
      size_t L = load_le16(x.in + x.in_pos);
      store_le32(x.out + x.out_pos, static_cast<uint32_t>(size + 1));
      x.out[x.out_pos + 4] = 0;
      uint8_t* sector = x.out + x.out_pos + 5;
      memset(sector, 0, size);
      if (!decode_sector(x.in + x.in_pos + 2, L, sector, size)) return false;
      x.in_pos += 2 + L;
      x.out_pos += 5 + size;
    }
  }
}

}  // namespace

// A buffer that is not cleared when it is made: the expansion writes every
// byte it later reads.
struct RawBuffer {
  std::unique_ptr<uint8_t[]> p;
  size_t size = 0;
  bool make(size_t n) {
    p.reset(new (std::nothrow) uint8_t[n]);
    size = p ? n : 0;
    return p != nullptr;
  }
};

// Expands the file's bytes into `out` (`length` bytes of it are the
// image); false when the image is invalid.
bool td0_expand(const std::vector<uint8_t>& file, RawBuffer* out, size_t* length) {
  const size_t n = file.size();
  if (n <= 11) return false;
  const uint8_t* p = file.data();
  bool packed = signature(p, "td");
  if (!packed && !signature(p, "TD")) return false;
  if (!header_crc_ok(p) || p[4] > 21) return false;
  if (packed && p[4] < 20) return false;

  RawBuffer work;
  if (!work.make(packed ? 2 * n + 1500000 : n) || !out->make(n + kExpandRoom)) return false;
  memcpy(work.p.get(), p, packed ? 12 : n);
  size_t work_len = n;
  if (packed) {
    int64_t got = lzh_unpack(p + 12, n - 12, work.p.get() + 12, work.size - 12);
    if (got < 0) return false;
    work_len = 12 + static_cast<size_t>(got);
    work.p[0] = 'T';
    work.p[1] = 'D';
  }
  x = Expansion{work.p.get(), 0, work_len, out->p.get(), 0, out->size};
  if (!td0_take(12)) return false;
  if (work.p[7] & 0x80) {
    if (x.in_end - x.in_pos < 10) return false;
    size_t text = load_le16(x.in + 14);
    if (x.in_end - x.in_pos - 10 < text) return false;
    if (td0_crc16(x.in + 14, 8 + text) != load_le16(x.in + 12)) return false;
    if (!td0_take(10 + text)) return false;
  }
  if (!expand_tracks()) return false;
  *length = x.out_pos;
  return true;
}

void td0_load(DiskImage* disk, int fd) { zx_load_source(disk, fd, td0_read); }

void td0_read(DiskImage* disk, std::vector<uint8_t> file) {
  if (file.size() <= 11) return zx_disk_error("Error: source file is corrupted!");
  const uint8_t* h = file.data();
  if (!signature(h, "TD") && !signature(h, "td")) return zx_disk_error("Error: incorrect format TD0!");
  if (!header_crc_ok(h)) return zx_disk_error("Error: bad file CRC TD0!");
  if (h[4] < 10 || h[4] > 21) return zx_disk_error("Error: unknown version of TD0!");
  if (h[8] != 0) return zx_disk_error("Error: files TD0 in 'DOS Allocated sectors were copied' format not supported!");
  RawBuffer expanded;
  size_t length = 0;
  if (!td0_expand(file, &expanded, &length)) return zx_disk_error("Error: incorrect format TD0!");
  // The file's own bytes are not needed any more.
  std::vector<uint8_t>().swap(file);

  ByteView f{expanded.p.get(), length};
  disk->max_cyl = 0;
  disk->max_side = 0;
  uint64_t pos = 12;
  if (f.u8(7) & 0x80) pos += 10 + static_cast<uint64_t>(f.u16(14));
  std::vector<SectorDesc> list;
  while (f.has(pos, 5) && f.u8(pos) != 0xFF) {
    uint32_t count = f.u8(pos);
    uint8_t cyl = f.u8(pos + 1), head = f.u8(pos + 2);
    pos += 4;
    list.assign(count, SectorDesc());
    for (uint32_t s = 0; s < count; s++) {
      SectorDesc& d = list[s];
      if (!f.has(pos, 11)) return zx_disk_error("Error: incorrect format TD0!");
      d.c = f.u8(pos);
      d.h = f.u8(pos + 1);
      d.r = f.u8(pos + 2);
      d.n = f.u8(pos + 3);
      uint64_t L = f.u32(pos + 6);
      d.has_data = L != 1;
      d.data = f.p + pos + 11;
      d.avail = f.avail(pos + 11, L - 1);
      d.reserve = L + 11;
      pos += 10 + L;
    }
    if (!mfm_track_layout(disk, cyl, head, list)) return;
    if (cyl > disk->max_cyl) disk->max_cyl = cyl;
    if (head > disk->max_side) disk->max_side = head;
  }
  disk->image_type = kImgTd0;
  disk->loaded = 1;
}
