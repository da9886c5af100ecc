// The MFM track model: CRC, the controller-like searches for ID and data
// fields on circular tracks, the gap-fitting track builder shared by the
// sector-list readers, the empty TR-DOS formatter and the image writer.
#include "zx/disk.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <unistd.h>

namespace {

// CRC-16 sixteen bytes at a time: table k gives a byte's share of the CRC
// when k more bytes follow it, so sixteen independent lookups replace
// sixteen dependent byte steps.
struct CrcTables {
  uint16_t t[16][256];
};
constexpr CrcTables make_crc_tables() {
  CrcTables s{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t v = i << 8;
    for (int b = 0; b < 8; b++) v = (v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1;
    s.t[0][i] = static_cast<uint16_t>(v);
  }
  for (int k = 1; k < 16; k++)
    for (int i = 0; i < 256; i++) {
      uint16_t prev = s.t[k - 1][i];
      s.t[k][i] = static_cast<uint16_t>((prev << 8) ^ s.t[0][prev >> 8]);
    }
  return s;
}
constexpr CrcTables kCrc = make_crc_tables();

inline uint16_t crc_byte(uint16_t crc, uint8_t b) {
  return static_cast<uint16_t>((crc << 8) ^ kCrc.t[0][((crc >> 8) ^ b) & 0xFF]);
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

// What a track's writers know of its CRC fields: for each field whose CRC
// the layout or a fix wrote, and none of whose bytes changed since, where
// its sync run starts, where its CRC lies and whether the CRC is good. The
// search then takes the answer instead of computing the same CRC again.
// Sorted by sync position; a track of the file's own (UDI) has none.
// While the noted fields are known not to overlap (a layout's fields never
// do), a write inside one field touches only its note.
enum : uint8_t { kCrcBad = 0, kCrcGood = 1, kCrcUnknown = 2 };
struct CrcNote {
  uint32_t sync, crc;
  uint8_t good;  // kCrcUnknown: the field's bytes changed since
};
struct TrackNotes {
  uint64_t track;  // which allocation this is (tracks_made)
  uint32_t gen;    // moves on when a write may change what a search finds
  uint32_t count, cap;
  bool apart = true;  // no two noted fields overlap
  CrcNote* list() { return reinterpret_cast<CrcNote*>(this + 1); }
};

namespace {

// A track's block: its data, its marks, then its notes.
size_t notes_offset(uint32_t len) { return (2 * static_cast<size_t>(len) + 7) & ~static_cast<size_t>(7); }
size_t block_bytes(uint32_t len, uint32_t cap) { return notes_offset(len) + sizeof(TrackNotes) + cap * sizeof(CrcNote); }
TrackNotes* notes_of(uint8_t* block, uint32_t len) { return reinterpret_cast<TrackNotes*>(block + notes_offset(len)); }

// A slot's block with room for `cap` notes and none taken; data and marks
// zeroed when asked (a writer that fills every byte need not pay for it).
uint8_t* track_block(DiskImage* disk, int slot, uint32_t len, uint32_t cap, bool zero) {
  const size_t n = block_bytes(len, cap);
  uint8_t* block = zero ? new uint8_t[n]() : new uint8_t[n];
  disk->track_data[slot].reset(block);
  disk->track_len[slot] = len;
  new (block + notes_offset(len)) TrackNotes{++disk->tracks_made, 0, 0, cap, true};
  return block;
}

// How far b lies after a on a circle of len positions (both below len).
inline uint32_t ahead(uint32_t a, uint32_t b, uint32_t len) { return b >= a ? b - a : b + len - a; }

// The bytes a note's field covers: from its sync run to its CRC's end.
uint64_t note_cover(const CrcNote& n, uint32_t len) { return ahead(n.sync, n.crc, len) + 2; }

bool ranges_meet(uint32_t len, uint32_t a, uint64_t la, uint32_t b, uint64_t lb) {
  if (!la || !lb) return false;
  if (la >= len || lb >= len) return true;
  return ahead(a, b, len) < la || ahead(b, a, len) < lb;
}

// Whether any of the n positions from `from` (circular) is a sync mark.
bool any_mark(const uint8_t* marks, uint32_t len, uint32_t from, uint64_t n) {
  if (n >= len) n = len;
  uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(n, len - from));
  if (memchr(marks + from, 0xFF, run)) return true;
  return n > run && memchr(marks, 0xFF, static_cast<size_t>(n - run));
}

// A write of n bytes of a sector's data from `from` can change what a
// search finds, or the ID bytes a walk keeps, only when it touches a sync
// mark, or lies within the six bytes that follow a run (its mark byte, and
// an ID field's four bytes and CRC). The sector's own run, from own_sync,
// is followed by its data mark, which the write does not touch.
void note_write(TrackNotes* tn, const uint8_t* marks, uint32_t len, uint32_t from, uint64_t n, uint32_t own_sync) {
  if (!tn || !len || !n) return;
  const uint32_t lead = ahead(own_sync, from, len);
  bool touched = any_mark(marks, len, from, n);
  if (!touched && lead < 6) {
    const uint32_t back = static_cast<uint32_t>((from + 6ull * len - 6) % len);
    touched = any_mark(marks, len, back, 6 - lead);
  }
  if (touched) tn->gen++;
}

// Drops the notes of every field that the `n` bytes written from `from`
// (circular) touch.
void notes_forget(TrackNotes* tn, uint32_t len, uint32_t from, uint64_t n) {
  if (!tn || !tn->count || !len) return;
  CrcNote* l = tn->list();
  uint32_t kept = 0;
  for (uint32_t i = 0; i < tn->count; i++)
    if (!ranges_meet(len, l[i].sync, note_cover(l[i], len), from, n)) l[kept++] = l[i];
  tn->count = kept;
}

CrcNote* notes_at(TrackNotes* tn, uint32_t sync, uint32_t crc) {
  if (!tn) return nullptr;
  CrcNote* l = tn->list();
  uint32_t lo = 0, hi = tn->count;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (l[mid].sync < sync) lo = mid + 1;
    else hi = mid;
  }
  return lo < tn->count && l[lo].sync == sync && l[lo].crc == crc ? &l[lo] : nullptr;
}

// A note that holds an answer.
const CrcNote* notes_find(TrackNotes* tn, uint32_t sync, uint32_t crc) {
  const CrcNote* n = notes_at(tn, sync, crc);
  return n && n->good != kCrcUnknown ? n : nullptr;
}

// Notes a field whose bytes and CRC were just written (`keeps_apart`: it is
// known to overlap no noted field); a track without room keeps no note and
// its CRC is computed when it is searched.
void notes_add(TrackNotes* tn, uint32_t sync, uint32_t crc, bool good, bool keeps_apart) {
  if (!tn) return;
  CrcNote* l = tn->list();
  uint32_t at = tn->count && l[tn->count - 1].sync < sync ? tn->count : 0;
  while (at < tn->count && l[at].sync < sync) at++;
  if (at < tn->count && l[at].sync == sync) {
    l[at] = CrcNote{sync, crc, static_cast<uint8_t>(good)};
    return;
  }
  if (tn->count == tn->cap) return;
  if (tn->count && !keeps_apart) tn->apart = false;
  memmove(l + at + 1, l + at, (tn->count - at) * sizeof *l);
  l[at] = CrcNote{sync, crc, static_cast<uint8_t>(good)};
  tn->count++;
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

uint16_t mfm_crc16_update(uint16_t crc, const uint8_t* p, size_t count) {
  const auto& t = kCrc.t;
  for (; count >= 16; count -= 16, p += 16) {
    crc = static_cast<uint16_t>(t[15][(crc >> 8) ^ p[0]] ^ t[14][(crc & 0xFF) ^ p[1]] ^ t[13][p[2]] ^ t[12][p[3]] ^
                                t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^
                                t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]]);
  }
  for (; count; count--) crc = crc_byte(crc, *p++);
  return crc;
}

uint16_t mfm_crc16(const uint8_t* bytes, size_t count) { return mfm_crc16_update(0xFFFF, bytes, count); }

namespace {

// Checks the ID CRC of the field that find_id_field found.
void check_id_crc(SectorSpot* spot) {
  const uint8_t* data = spot->track;
  uint32_t len = spot->track_len, p = spot->id_sync_pos, id_pos = spot->id_pos;
  uint32_t crc_pos = (id_pos + 4) % len;
  if (const CrcNote* n = notes_find(spot->notes, p, crc_pos)) {
    spot->id_crc_good = n->good;
    return;
  }
  uint64_t covered = (id_pos + len - p) % len + 4;
  if (covered == 4) covered += len;  // the field spans the whole track
  uint16_t crc = crc_circular(data, len, p, covered);
  spot->id_crc_good = data[crc_pos] == (crc >> 8) && data[(id_pos + 5) % len] == (crc & 0xFF);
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

// The track a search works on, in the spot.
void take_track(DiskImage* disk, int cyl, int side, SectorSpot* spot) {
  const int slot = cyl * 256 + side;
  spot->track = disk->track_data[slot].get();
  spot->marks = mfm_track_marks(disk, slot);
  spot->track_len = disk->track_len[slot];
  spot->notes = notes_of(disk->track_data[slot].get(), spot->track_len);
}

// mfm_find_id without the CRC check, which the sector search makes only for
// the field it settles on.
bool find_id_field(DiskImage* disk, int cyl, int side, uint32_t start, SectorSpot* spot) {
  clear_id(spot);
  if (!slot_usable(disk, cyl, side)) return false;
  int slot = cyl * 256 + side;
  const uint8_t* data = disk->track_data[slot].get();
  const uint8_t* marks = mfm_track_marks(disk, slot);
  uint32_t len = disk->track_len[slot];
  take_track(disk, cyl, side, spot);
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

// The walk round a track from position 0: every ID field the search meets
// until it comes back to the first, kept until the track is replaced or a
// write may change what it finds (note_write).
const IdWalk& id_walk(DiskImage* disk, int cyl, int side) {
  IdWalk& w = disk->walk;
  const int slot = cyl * 256 + side;
  const uint32_t len = disk->track_len[slot];
  const TrackNotes* tn = notes_of(disk->track_data[slot].get(), len);
  if (w.slot == slot && w.track == tn->track && w.gen == tn->gen) return w;
  w.slot = slot;
  w.track = tn->track;
  w.gen = tn->gen;
  w.ids.clear();
  w.ends_empty = false;
  SectorSpot s;
  auto entry = [&] { return IdSeen{s.id_sync_pos, s.id_pos, s.after_id_pos, {s.id[0], s.id[1], s.id[2], s.id[3]}}; };
  if (!find_id_field(disk, cyl, side, 0, &s)) {
    w.ends_empty = true;
    return w;
  }
  const uint32_t first_after = s.after_id_pos;
  w.ids.push_back(entry());
  w.closing = entry();
  // Each step moves on to a later field; a walk longer than the track has
  // positions cannot come back to the first and ends there.
  for (uint32_t steps = 0; steps <= len; steps++) {
    if (!find_id_field(disk, cyl, side, s.after_id_pos, &s)) {
      w.ends_empty = true;
      break;
    }
    if (s.after_id_pos == first_after) {
      w.closing = entry();
      break;
    }
    w.ids.push_back(entry());
  }
  return w;
}

// Puts an ID field of the walk into the spot as find_id_field leaves it.
void take_id(DiskImage* disk, int cyl, int side, const IdSeen& e, SectorSpot* spot) {
  clear_id(spot);
  take_track(disk, cyl, side, spot);
  spot->id_found = 1;
  spot->id_sync_pos = e.sync;
  spot->id_pos = e.id_pos;
  spot->after_id_pos = e.after;
  spot->id_len = 6;
  memcpy(spot->id, e.id, 4);
}

bool data_field(SectorSpot* spot, bool check);

// The sector search; `check` computes (or takes from the notes) the two
// CRC flags.
bool find_sector(DiskImage* disk, int cyl, int side, int sector, SectorSpot* spot, uint32_t start, bool check) {
  clear_data(spot);
  if (!slot_usable(disk, cyl, side)) {
    clear_id(spot);
    return false;
  }
  if (start == 0) {
    const IdWalk& w = id_walk(disk, cyl, side);
    for (const IdSeen& e : w.ids) {
      if (e.id[2] != sector) continue;
      take_id(disk, cyl, side, e, spot);
      return data_field(spot, check);
    }
    // Not there: the spot ends as the search leaves it, on the first field
    // met again or on none.
    if (w.ends_empty || w.ids.empty()) {
      clear_id(spot);
      take_track(disk, cyl, side, spot);
    } else {
      take_id(disk, cyl, side, w.closing, spot);
    }
    return false;
  }
  if (!find_id_field(disk, cyl, side, start, spot)) return false;
  uint32_t first_after = spot->after_id_pos;
  while (spot->id[2] != sector) {
    if (!find_id_field(disk, cyl, side, spot->after_id_pos, spot)) return false;
    if (spot->after_id_pos == first_after) return false;
  }
  return data_field(spot, check);
}

// The data field after the ID field in the spot.
bool data_field(SectorSpot* spot, bool check) {
  if (check) check_id_crc(spot);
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
  if (!check) return true;
  uint64_t head = (data_pos + len - p) % len;  // sync run and mark
  if (head == 0) head = len;
  uint64_t field = head + size + 2;
  if (field > len) {
    spot->data_crc_good = 0;
  } else if (const CrcNote* n = notes_find(spot->notes, p, spot->data_crc_pos)) {
    spot->data_crc_good = n->good;
  } else {
    uint16_t crc = crc_circular(data, len, p, head + size);
    uint32_t c = spot->data_crc_pos;
    spot->data_crc_good = data[c] == (crc >> 8) && data[(c + 1) % len] == (crc & 0xFF);
  }
  return true;
}

// Copies between a buffer and `n` bytes of a circular track from `pos`.
template <class Copy>
void circular_copy(uint32_t len, uint32_t pos, size_t n, Copy copy) {
  for (size_t done = 0; done < n;) {
    size_t run = len - pos < n - done ? len - pos : n - done;
    copy(pos, done, run);
    done += run;
    pos = 0;
  }
}

}  // namespace

bool mfm_find_id(DiskImage* disk, int cyl, int side, uint32_t start, SectorSpot* spot) {
  if (!find_id_field(disk, cyl, side, start, spot)) return false;
  check_id_crc(spot);
  return true;
}

bool mfm_find_sector(DiskImage* disk, int cyl, int side, int sector, SectorSpot* spot, uint32_t start) {
  return find_sector(disk, cyl, side, sector, spot, start, true);
}

bool mfm_locate_sector(DiskImage* disk, int cyl, int side, int sector, SectorSpot* spot, uint32_t start) {
  return find_sector(disk, cyl, side, sector, spot, start, false);
}

void mfm_fix_data_crc(SectorSpot* spot) {
  if (!spot->data_found || !spot->track_len) return;
  uint32_t len = spot->track_len;
  uint64_t count = (spot->data_crc_pos + len - spot->data_sync_pos) % len;
  uint16_t crc = crc_circular(spot->track, len, spot->data_sync_pos, count);
  uint8_t* track = const_cast<uint8_t*>(spot->track);
  track[spot->data_crc_pos] = static_cast<uint8_t>(crc >> 8);
  track[(spot->data_crc_pos + 1) % len] = static_cast<uint8_t>(crc);
  // The data bytes may have been changed through spot.data as well.
  note_write(spot->notes, spot->marks, len, spot->data_pos, ahead(spot->data_pos, spot->data_crc_pos, len) + 2,
             spot->data_sync_pos);
  // A noted field among fields that do not overlap: its CRC bytes are
  // its own.
  TrackNotes* tn = spot->notes;
  CrcNote* own = notes_at(tn, spot->data_sync_pos, spot->data_crc_pos);
  if (own && tn->apart && count && count + 2 <= len) {
    own->good = kCrcGood;
    return;
  }
  notes_forget(tn, len, spot->data_crc_pos, 2);
  // A field whose CRC runs onto its own start is not noted: its CRC
  // bytes changed what the CRC covers.
  if (count && count + 2 <= len) notes_add(tn, spot->data_sync_pos, spot->data_crc_pos, true, false);
}

void mfm_data_read(const SectorSpot& spot, uint8_t* out, size_t n) {
  circular_copy(spot.track_len, spot.data_pos, n,
                [&](uint32_t pos, size_t done, size_t run) { memcpy(out + done, spot.track + pos, run); });
}

void mfm_data_write(const SectorSpot& spot, const uint8_t* in, size_t n) {
  uint8_t* track = const_cast<uint8_t*>(spot.track);
  const uint32_t len = spot.track_len;
  TrackNotes* tn = spot.notes;
  CrcNote* own = notes_at(tn, spot.data_sync_pos, spot.data_crc_pos);
  if (own && tn->apart && ahead(own->sync, spot.data_pos, len) + n <= note_cover(*own, len)) {
    own->good = kCrcUnknown;  // inside its own field: no other note is touched
  } else {
    notes_forget(tn, len, spot.data_pos, n);
  }
  note_write(tn, spot.marks, len, spot.data_pos, n, spot.data_sync_pos);
  circular_copy(spot.track_len, spot.data_pos, n,
                [&](uint32_t pos, size_t done, size_t run) { memcpy(track + pos, in + done, run); });
}

uint8_t* mfm_track_alloc(DiskImage* disk, int cyl, int side, uint32_t len, uint8_t** marks) {
  int slot = cyl * 256 + side;
  uint8_t* data = track_block(disk, slot, len, 0, true);
  *marks = mfm_track_marks(disk, slot);
  return data;
}

void mfm_disk_free(DiskImage* disk) {
  for (int i = 0; i < kDiskSlots; i++) {
    if (!disk->track_len[i]) continue;
    disk->track_data[i].reset();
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
  uint32_t z = 1, b = 1, g2 = 1, g3 = 1;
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
  uint32_t s = 1;
  if (r > 2 * n + 10) {
    s = 2;
    r -= n;
  }
  if (r > 2 * n + 9) s++;

  // base <= 6250 bounds the sector count, so two notes a sector fit a u32.
  const int slot = cyl * 256 + side;
  uint8_t* t = track_block(disk, slot, kMfmTrackLen, static_cast<uint32_t>(2 * n), false);
  uint8_t* marks = mfm_track_marks(disk, slot);
  TrackNotes* notes = notes_of(t, kMfmTrackLen);
  uint32_t pos = 0;
  // Runs of bytes; what would land at 6250 or beyond is not part of the track.
  auto room = [&](uint32_t count) { return pos < kMfmTrackLen ? std::min(count, kMfmTrackLen - pos) : 0u; };
  // The marks start cleared; only the sync runs set theirs.
  memset(marks, 0, kMfmTrackLen);
  auto fill = [&](uint8_t v, uint32_t count, uint8_t mark = 0) {
    uint32_t k = room(count);
    memset(t + pos, v, k);
    if (mark) memset(marks + pos, mark, k);
    pos += count;
  };
  auto copy = [&](const uint8_t* src, uint32_t count) {
    uint32_t k = room(count);
    if (k) memcpy(t + pos, src, k);
    pos += count;
  };
  // Writes a CRC computed over the track from `from` and notes its field
  // when the whole field lies in the track.
  auto put_crc = [&](uint32_t from, uint16_t crc, bool invert) {
    const uint32_t at = pos;
    if (invert) crc = static_cast<uint16_t>(~crc);
    const uint8_t bytes[2] = {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    copy(bytes, 2);
    // The fields of a layout follow each other without overlapping.
    if (at + 2 <= kMfmTrackLen) notes_add(notes, from, at, !invert, true);
  };
  // Every field starts inside the track: base <= 6250 bounds the layout.
  auto crc_from = [&](uint32_t from) { return mfm_crc16(t + from, std::min(pos, kMfmTrackLen) - from); };
  // Sectors that repeat the one before in mark and data (an empty disk's
  // sectors) have its data CRC: it is computed once.
  const SectorDesc* prev = nullptr;
  uint16_t prev_crc = 0;
  for (const SectorDesc& sd : sectors) {
    fill(0x4E, b);
    fill(0x00, z);
    uint32_t from = pos;
    fill(0xA1, s, 0xFF);
    const uint8_t id[5] = {0xFE, sd.c, sd.h, sd.r, sd.n};
    copy(id, 5);
    put_crc(from, crc_from(from), false);
    fill(0x4E, g2);
    fill(0x00, z);
    if (sd.has_data) {
      from = pos;
      fill(0xA1, s, 0xFF);
      copy(&sd.mark, 1);
      const uint32_t size = mfm_sector_size(sd.n);
      const uint32_t given = static_cast<uint32_t>(std::min<size_t>(sd.avail, size));
      copy(sd.data, given);
      fill(0x00, size - given);
      const bool whole = pos <= kMfmTrackLen;
      const bool same = whole && prev && prev->data == sd.data && prev->avail == sd.avail && prev->n == sd.n &&
                        prev->mark == sd.mark;
      const uint16_t crc = same ? prev_crc : crc_from(from);
      put_crc(from, crc, sd.bad_crc);
      prev = whole ? &sd : nullptr;
      prev_crc = crc;
    }
    fill(0x4E, g3);
  }
  if (pos < kMfmTrackLen) fill(0x4E, kMfmTrackLen - pos);
  return true;
}

namespace {

// Where the formatter's fixed layout puts the fields of sector k (0-15):
// 10 x 4E, 12 x 00, the ID field from its sync run, 22 x 4E, 12 x 00, the
// data field from its sync run, 60 x 4E; 388 bytes a sector.
constexpr uint32_t kFmtSector = 388, kFmtIdSync = 22, kFmtDataSync = 66;
constexpr uint32_t kFmtIdCyl = kFmtIdSync + 4, kFmtIdCrc = kFmtIdSync + 8;
constexpr uint32_t kFmtData = kFmtDataSync + 4, kFmtDataCrc = kFmtData + 256;
constexpr uint32_t kFmtInfo = 8;  // sector 9 of logical track 0

void store_be16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

}  // namespace

void trdos_format(DiskImage* disk, int cylinders, int sides) {
  disk->max_cyl = static_cast<uint8_t>(cylinders - 1);
  disk->max_side = static_cast<uint8_t>(sides - 1);
  if (cylinders < 1 || sides < 1) return;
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
  // Cylinder 0 of empty sectors, laid out once; every other track is a
  // copy with its cylinder byte and ID CRCs changed (side 1 has the IDs of
  // side 0, H being 0 on both).
  std::vector<SectorDesc> list(16);
  for (int r = 0; r < 16; r++) {
    SectorDesc& d = list[static_cast<size_t>(r)];
    d.r = static_cast<uint8_t>(r + 1);
    d.n = 1;
    d.data = zero;
    d.avail = 256;
    d.reserve = 12 + 256;
  }
  mfm_track_layout(disk, 0, 0, list);
  const uint8_t* first = disk->track_data[0].get();
  const size_t bytes = block_bytes(kMfmTrackLen, 32);
  uint16_t id_crc[16];
  for (int c = 0; c < cylinders; c++) {
    for (int r = 0; c > 0 && r < 16; r++) {
      const uint8_t id[8] = {0xA1, 0xA1, 0xA1, 0xFE, static_cast<uint8_t>(c), 0, static_cast<uint8_t>(r + 1), 1};
      id_crc[r] = mfm_crc16(id, sizeof id);
    }
    for (int sd = 0; sd < sides; sd++) {
      if (c == 0 && sd == 0) continue;
      const int slot = c * 256 + sd;
      uint8_t* t = track_block(disk, slot, kMfmTrackLen, 32, false);
      memcpy(t, first, bytes);
      for (uint32_t r = 0; c > 0 && r < 16; r++) {
        t[r * kFmtSector + kFmtIdCyl] = static_cast<uint8_t>(c);
        store_be16(t + r * kFmtSector + kFmtIdCrc, id_crc[r]);
      }
    }
  }
  // The information sector, with the CRC of its own bytes (its note stays
  // true).
  uint8_t* t0 = disk->track_data[0].get();
  uint8_t* sector9 = t0 + kFmtInfo * kFmtSector;
  memcpy(sector9 + kFmtData, info, 256);
  store_be16(sector9 + kFmtDataCrc, mfm_crc16(sector9 + kFmtDataSync, kFmtDataCrc - kFmtDataSync));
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
