// The MFM track model: CRC, the controller-like searches for ID and data
// fields on circular tracks, the gap-fitting track builder shared by the
// sector-list readers, the empty TR-DOS formatter and the image writer.
#include "zx/disk.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>

namespace {

constexpr std::array<uint16_t, 256> make_crc_table() {
  std::array<uint16_t, 256> t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t v = i << 8;
    for (int b = 0; b < 8; b++) v = (v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1;
    t[i] = static_cast<uint16_t>(v);
  }
  return t;
}
constexpr auto kCrcTable = make_crc_table();

inline uint16_t crc_byte(uint16_t crc, uint8_t b) {
  return static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ b) & 0xFF]);
}

// CRC over `count` bytes of a circular track from `pos`.
uint16_t crc_circular(const uint8_t* track, uint32_t len, uint32_t pos, uint64_t count) {
  uint16_t crc = 0xFFFF;
  pos %= len;
  while (count) {
    uint32_t run = len - pos;
    if (run > count) run = static_cast<uint32_t>(count);
    crc = mfm_crc16_update(crc, track + pos, run);
    count -= run;
    pos = 0;
  }
  return crc;
}

// Follows the run of 0xA1 bytes after the sync mark at p. Returns the
// position of the first byte after the run in *after; false when the run
// holds an unmarked 0xA1 or never ends (a track of nothing but syncs).
bool follow_sync_run(const uint8_t* data, const uint8_t* marks, uint32_t len, uint32_t p, uint32_t* after) {
  uint32_t q = p;
  for (uint32_t steps = 0; steps < len; steps++) {
    q = q + 1 == len ? 0 : q + 1;
    if (data[q] != 0xA1) {
      *after = q;
      return true;
    }
    if (!marks[q]) {
      *after = q;
      return false;
    }
  }
  *after = p;
  return false;
}

bool slot_usable(const DiskImage* disk, int cyl, int side) {
  if (cyl < 0 || side < 0 || cyl > disk->max_cyl || side > disk->max_side || !disk->loaded) return false;
  return disk->track_len[cyl * 256 + side] != 0;
}

void clear_id(SectorSpot* s) {
  SectorSpot fresh;
  s->track = fresh.track;
  s->marks = fresh.marks;
  s->track_len = 0;
  memset(s->id, 0, sizeof s->id);
  s->id_len = 0;
  s->id_sync_pos = s->id_pos = s->after_id_pos = 0;
  s->id_found = s->id_crc_good = 0;
}

void clear_data(SectorSpot* s) {
  s->data = nullptr;
  s->data_size = 0;
  s->data_sync_pos = s->data_pos = s->data_crc_pos = 0;
  s->data_found = s->data_crc_good = s->data_mark = 0;
}

}  // namespace

const uint8_t MissingSectorFiller[256] = {
#define F4(c) c, c, c, c
#define F16(c) F4(c), F4(c), F4(c), F4(c)
    'E', 'R', 'R', 'O', 'R', ':', ' ', 'T', 'H', 'I', 'S', ' ', 'S', 'E', 'C', 'T', 'O', 'R',
    ' ', 'N', 'O', 'T', ' ', 'F', 'O', 'U', 'N', 'D', ' ', 'O', 'R', ' ', 'I', 'N', ' ', 'N',
    'O', 'N', ' ', 'T', 'R', '-', 'D', 'O', 'S', ' ', 'F', 'O', 'R', 'M', 'A', 'T', '!', 0,
    // 202 bytes of '*'
    F16('*'), F16('*'), F16('*'), F16('*'), F16('*'), F16('*'), F16('*'), F16('*'),
    F16('*'), F16('*'), F16('*'), F16('*'), F4('*'), F4('*'), '*', '*',
#undef F16
#undef F4
};

uint16_t mfm_crc16_update(uint16_t crc, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; i++) crc = crc_byte(crc, bytes[i]);
  return crc;
}

uint16_t mfm_crc16(const uint8_t* bytes, size_t count) { return mfm_crc16_update(0xFFFF, bytes, count); }

namespace {

// Checks the ID CRC of the field that find_id_field found.
void check_id_crc(SectorSpot* spot) {
  const uint8_t* data = spot->track;
  uint32_t len = spot->track_len, p = spot->id_sync_pos, id_pos = spot->id_pos;
  uint64_t covered = (id_pos + len - p) % len + 4;
  if (covered == 4) covered += len;  // the field spans the whole track
  uint16_t crc = crc_circular(data, len, p, covered);
  spot->id_crc_good = data[(id_pos + 4) % len] == (crc >> 8) && data[(id_pos + 5) % len] == (crc & 0xFF);
}

// The next marked byte at or after p within `left` positions (wrapping), or
// len when there is none.
uint32_t next_mark(const uint8_t* marks, uint32_t len, uint32_t p, uint32_t left, uint32_t* skipped) {
  uint32_t run = len - p < left ? len - p : left;
  if (const void* m = memchr(marks + p, 0xFF, run)) {
    uint32_t q = static_cast<uint32_t>(static_cast<const uint8_t*>(m) - marks);
    *skipped = q - p;
    return q;
  }
  if (run < left) {
    if (const void* m = memchr(marks, 0xFF, left - run)) {
      uint32_t q = static_cast<uint32_t>(static_cast<const uint8_t*>(m) - marks);
      *skipped = run + q;
      return q;
    }
  }
  *skipped = left;
  return len;
}

// mfm_find_id without the CRC check, which the sector search makes only for
// the field it settles on.
bool find_id_field(DiskImage* disk, int cyl, int side, uint32_t start, SectorSpot* spot) {
  clear_id(spot);
  if (!slot_usable(disk, cyl, side)) return false;
  int slot = cyl * 256 + side;
  const uint8_t* data = disk->track_data[slot].get();
  const uint8_t* marks = disk->track_marks[slot].get();
  uint32_t len = disk->track_len[slot];
  spot->track = data;
  spot->marks = marks;
  spot->track_len = len;
  uint32_t p = start % len;
  for (uint32_t visited = 0; visited < len;) {
    uint32_t skipped;
    p = next_mark(marks, len, p, len - visited, &skipped);
    visited += skipped;
    if (p == len) return false;
    if (data[p] != 0xA1) {
      p = p + 1 == len ? 0 : p + 1;
      visited++;
      continue;
    }
    uint32_t after;
    bool run_ok = follow_sync_run(data, marks, len, p, &after);
    if (run_ok && data[after] == 0xFE) {
      uint32_t id_pos = after + 1 == len ? 0 : after + 1;
      spot->id_found = 1;
      spot->id_sync_pos = p;
      spot->id_pos = id_pos;
      spot->after_id_pos = id_pos + 6;
      spot->id_len = 6;
      for (uint32_t i = 0; i < 4; i++) spot->id[i] = data[(id_pos + i) % len];
      return true;
    }
    if (!run_ok && after == p) return false;  // nothing but sync marks
    // Every later start inside this run meets the same end: skip to it.
    uint32_t skip = (after + len - p) % len;
    if (skip == 0) skip = len;
    visited += skip;
    p = after;
  }
  return false;
}

}  // namespace

bool mfm_find_id(DiskImage* disk, int cyl, int side, uint32_t start, SectorSpot* spot) {
  if (!find_id_field(disk, cyl, side, start, spot)) return false;
  check_id_crc(spot);
  return true;
}

bool mfm_find_sector(DiskImage* disk, int cyl, int side, int sector, SectorSpot* spot, uint32_t start) {
  clear_data(spot);
  if (!slot_usable(disk, cyl, side)) {
    clear_id(spot);
    return false;
  }
  if (!find_id_field(disk, cyl, side, start, spot)) return false;
  uint32_t first_after = spot->after_id_pos;
  while (spot->id[2] != sector) {
    if (!find_id_field(disk, cyl, side, spot->after_id_pos, spot)) return false;
    if (spot->after_id_pos == first_after) return false;
  }
  check_id_crc(spot);
  const uint8_t* data = spot->track;
  const uint8_t* marks = spot->marks;
  uint32_t len = spot->track_len;
  // The positions after-ID up to twice the track length less one.
  uint64_t span = 2ull * len > spot->after_id_pos ? 2ull * len - spot->after_id_pos : 0;
  if (span > len) span = len;
  uint32_t p = spot->after_id_pos % len;
  bool found = false;
  for (uint32_t left = static_cast<uint32_t>(span); left;) {
    uint32_t skipped;
    uint32_t q = next_mark(marks, len, p, left, &skipped);
    if (q == len) break;
    left -= skipped;
    if (data[q] == 0xA1) {
      p = q;
      found = true;
      break;
    }
    p = q + 1 == len ? 0 : q + 1;
    left--;
  }
  if (!found) return false;
  uint32_t after;
  if (!follow_sync_run(data, marks, len, p, &after)) return false;
  uint8_t mark = data[after];
  if (mark < 0xF8 || mark > 0xFB) return false;
  uint32_t size = mfm_sector_size(spot->id[3]);
  uint32_t data_pos = after + 1 == len ? 0 : after + 1;
  spot->data_found = 1;
  spot->data_mark = mark;
  spot->data_size = size;
  spot->data_pos = data_pos;
  spot->data_crc_pos = static_cast<uint32_t>((static_cast<uint64_t>(data_pos) + size) % len);
  spot->data_sync_pos = p;
  spot->data = const_cast<uint8_t*>(data) + data_pos;
  uint64_t head = (data_pos + len - p) % len;  // sync run and mark
  if (head == 0) head = len;
  uint64_t field = head + size + 2;
  if (field > len) {
    spot->data_crc_good = 0;
  } else {
    uint16_t crc = crc_circular(data, len, p, head + size);
    uint32_t c = spot->data_crc_pos;
    spot->data_crc_good = data[c] == (crc >> 8) && data[(c + 1) % len] == (crc & 0xFF);
  }
  return true;
}

void mfm_fix_data_crc(SectorSpot* spot) {
  if (!spot->data_found || !spot->track_len) return;
  uint32_t len = spot->track_len;
  uint64_t count = (spot->data_crc_pos + len - spot->data_sync_pos) % len;
  uint16_t crc = crc_circular(spot->track, len, spot->data_sync_pos, count);
  uint8_t* track = const_cast<uint8_t*>(spot->track);
  track[spot->data_crc_pos] = static_cast<uint8_t>(crc >> 8);
  track[(spot->data_crc_pos + 1) % len] = static_cast<uint8_t>(crc);
}

void mfm_data_read(const SectorSpot& spot, uint8_t* out, size_t n) {
  uint32_t len = spot.track_len;
  uint32_t p = spot.data_pos;
  for (size_t i = 0; i < n; i++, p = p + 1 == len ? 0 : p + 1) out[i] = spot.track[p];
}

void mfm_data_write(const SectorSpot& spot, const uint8_t* in, size_t n) {
  uint32_t len = spot.track_len;
  uint32_t p = spot.data_pos;
  uint8_t* track = const_cast<uint8_t*>(spot.track);
  for (size_t i = 0; i < n; i++, p = p + 1 == len ? 0 : p + 1) track[p] = in[i];
}

uint8_t* mfm_track_alloc(DiskImage* disk, int cyl, int side, uint32_t len, uint8_t** marks) {
  int slot = cyl * 256 + side;
  disk->track_data[slot].reset(new uint8_t[len]());
  disk->track_marks[slot].reset(new uint8_t[len]());
  disk->track_len[slot] = len;
  *marks = disk->track_marks[slot].get();
  return disk->track_data[slot].get();
}

void mfm_disk_free(DiskImage* disk) {
  for (int i = 0; i < kDiskSlots; i++) {
    if (!disk->track_len[i]) continue;
    disk->track_data[i].reset();
    disk->track_marks[i].reset();
    disk->track_len[i] = 0;
  }
}

bool mfm_track_layout(DiskImage* disk, int cyl, int side, const std::vector<SectorDesc>& sectors) {
  const int64_t n = static_cast<int64_t>(sectors.size());
  uint64_t base = 5 * static_cast<uint64_t>(n);
  for (const SectorDesc& s : sectors) base += s.reserve;
  if (base > kMfmTrackLen) {
    mfm_disk_free(disk);
    zx_disk_error("Error: impossible format in opening source file!");
    return false;
  }
  int64_t r = base > 6246 ? 0 : 6246 - static_cast<int64_t>(base);
  int z = 1, b = 1, g2 = 1, g3 = 1;
  for (;;) {
    if (z <= 11 && r >= 2 * n) {
      z++;
      r -= 2 * n;
    }
    if (r < n) break;
    if (b <= 9) {
      b++;
      r -= n;
      if (r < n) break;
    }
    if (g2 <= 21) {
      g2++;
      r -= n;
      if (r < n) break;
    }
    if (g3 <= 59) {
      g3++;
      r -= n;
      if (r < n) break;
    }
    if (z == 12 && b == 10 && g2 == 22 && g3 == 60) break;
  }
  int s = 1;
  if (r > 2 * n + 10) {
    s = 2;
    r -= n;
  }
  if (r > 2 * n + 9) s++;

  uint8_t* marks;
  uint8_t* t = mfm_track_alloc(disk, cyl, side, kMfmTrackLen, &marks);
  uint32_t pos = 0;
  auto put = [&](uint8_t v, uint8_t mark = 0) {
    if (pos < kMfmTrackLen) {
      t[pos] = v;
      marks[pos] = mark;
    }
    pos++;
  };
  auto put_crc = [&](uint32_t from, bool invert) {
    // Every field starts inside the track: base <= 6250 bounds the layout.
    uint32_t end = pos < kMfmTrackLen ? pos : kMfmTrackLen;
    uint16_t crc = mfm_crc16(t + from, end - from);
    if (invert) crc = static_cast<uint16_t>(~crc);
    put(static_cast<uint8_t>(crc >> 8));
    put(static_cast<uint8_t>(crc));
  };
  for (const SectorDesc& sd : sectors) {
    for (int i = 0; i < b; i++) put(0x4E);
    for (int i = 0; i < z; i++) put(0x00);
    uint32_t from = pos;
    for (int i = 0; i < s; i++) put(0xA1, 0xFF);
    put(0xFE);
    put(sd.c);
    put(sd.h);
    put(sd.r);
    put(sd.n);
    put_crc(from, false);
    for (int i = 0; i < g2; i++) put(0x4E);
    for (int i = 0; i < z; i++) put(0x00);
    if (sd.has_data) {
      from = pos;
      for (int i = 0; i < s; i++) put(0xA1, 0xFF);
      put(sd.mark);
      uint32_t size = mfm_sector_size(sd.n);
      for (uint32_t i = 0; i < size; i++) put(i < sd.avail ? sd.data[i] : 0);
      put_crc(from, sd.bad_crc);
    }
    for (int i = 0; i < g3; i++) put(0x4E);
  }
  while (pos < kMfmTrackLen) put(0x4E);
  return true;
}

void trdos_format(DiskImage* disk, int cylinders, int sides) {
  disk->max_cyl = static_cast<uint8_t>(cylinders - 1);
  disk->max_side = static_cast<uint8_t>(sides - 1);
  static const uint8_t zero[256] = {};
  uint8_t info[256] = {};
  info[0xE1] = 0;
  info[0xE2] = 1;
  info[0xE3] = 0x16;
  info[0xE4] = 0;
  uint32_t free_sectors = static_cast<uint32_t>((cylinders * sides - 1) * 16) & 0xFFFF;
  info[0xE5] = static_cast<uint8_t>(free_sectors);
  info[0xE6] = static_cast<uint8_t>(free_sectors >> 8);
  info[0xE7] = 0x10;
  info[0xF4] = 0;
  memcpy(info + 0xF5, "Ostrel  ", 8);
  std::vector<SectorDesc> list(16);
  for (int c = 0; c < cylinders; c++) {
    for (int sd = 0; sd < sides; sd++) {
      for (int r = 0; r < 16; r++) {
        SectorDesc& d = list[static_cast<size_t>(r)];
        d.c = static_cast<uint8_t>(c);
        d.h = 0;
        d.r = static_cast<uint8_t>(r + 1);
        d.n = 1;
        d.data = (c == 0 && sd == 0 && r == 8) ? info : zero;
        d.avail = 256;
        d.reserve = 12 + 256;
      }
      mfm_track_layout(disk, c, sd, list);
    }
  }
}

bool trd_write_all(DiskImage* disk, int fd) {
  uint8_t track[16 * 256];
  for (int c = 0; c <= disk->max_cyl; c++) {
    for (int s = 0; s <= disk->max_side; s++) {
      for (int r = 1; r <= 16; r++) {
        uint8_t* out = track + (r - 1) * 256;
        SectorSpot spot;
        if (mfm_find_sector(disk, c, s, r, &spot, 0)) {
          mfm_data_read(spot, out, 256);
          if (!spot.id_crc_good || !spot.data_crc_good)
            printf("Warning: sector %d on track %d, side %d with BAD CRC!\n", r, c, s);
          if (spot.data_size != 256)
            printf("Warning: sector %d on track %d, side %d is non 256 bytes!\n", r, c, s);
        } else {
          memcpy(out, MissingSectorFiller, 256);
          printf("DANGER! Sector %d on track %d, side %d not found!\n", r, c, s);
        }
      }
      size_t done = 0;
      while (done < sizeof track) {
        ssize_t w = write(fd, track + done, sizeof track - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
      }
    }
  }
  return true;
}

void zx_disk_error(const char* text) { printf("DiskImage Error: %s\n", text); }

int64_t zx_file_size(int fd) {
  off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0) return -1;
  if (lseek(fd, 0, SEEK_SET) < 0) return -1;
  return end;
}

bool zx_read_source(int fd, std::vector<uint8_t>* out) {
  int64_t size = zx_file_size(fd);
  if (size < 0) {
    zx_disk_error("Error: can't get file length!");
    return false;
  }
  out->clear();
  if (static_cast<uint64_t>(size) > out->max_size()) {
    zx_disk_error("Error: not enough memory for the source file!");
    return false;
  }
  try {
    out->resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    zx_disk_error("Error: not enough memory for the source file!");
    return false;
  }
  size_t got = 0;
  while (got < out->size()) {
    ssize_t r = read(fd, out->data() + got, out->size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  out->resize(got);
  return true;
}
