// Test-side writers of ZX disk images, written from the formats' published
// notes and independent of the readers under test: TRD images with a
// pattern that names every sector, and their FDI, FDD, UDI, SCL, HOBETA and
// TD0 forms (with an LZHUF encoder for packed TD0).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zx/disk.h"

namespace zxfix {

using Bytes = std::vector<uint8_t>;

// Low byte first, and bits above 16 are dropped: 0x1234 is stored as 34 12.
inline void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
// Overwrites bytes in place for fields known only later; both positions must already exist.
inline void set16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void set32(Bytes& b, size_t at, uint32_t v) {
  set16(b, at, v & 0xFFFF);
  set16(b, at + 2, v >> 16);
}
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void append(Bytes& b, const char* s) {
  for (; *s; s++) b.push_back(static_cast<uint8_t>(*s));
}

// Bitwise CRC-16 with polynomial 0x1021, most significant bit first.
inline uint16_t crc_ccitt(const uint8_t* p, size_t n, uint16_t crc = 0xFFFF) {
  for (size_t i = 0; i < n; i++) {
    for (int b = 7; b >= 0; b--) {
      // The top bit has to be taken before the shift discards it. The polynomial is applied when
      // it differs from the incoming data bit.
      bool in = (p[i] >> b) & 1, top = crc & 0x8000;
      crc = static_cast<uint16_t>(crc << 1);
      if (in != top) crc ^= 0x1021;
    }
  }
  return crc;
}

// The bytes of sector r (1-16) of cylinder c, side s in a pattern image.
inline Bytes pattern_sector(int c, int s, int r, uint32_t size = 256) {
  Bytes d(size);
  // The sum wraps at 256: cylinder 1, side 1, sector 2 starts 134, 137, 140. Since i * 3 repeats
  // every 256 bytes, the i >> 8 term keeps the later parts of a longer sector from repeating the
  // first.
  for (uint32_t i = 0; i < size; i++) d[i] = static_cast<uint8_t>(c * 7 + s * 101 + r * 13 + i * 3 + (i >> 8));
  return d;
}

// Sectors run by cylinder, then side, then number, with no header, so 80 cylinders and 2 sides
// give 655360 bytes.
inline Bytes make_trd(int cyls, int sides) {
  Bytes trd;
  for (int c = 0; c < cyls; c++)
    for (int s = 0; s < sides; s++)
      for (int r = 1; r <= 16; r++) append(trd, pattern_sector(c, s, r));
  return trd;
}

// ---- FDI ------------------------------------------------------------------
struct FdiSector {
  uint8_t c, h, r, n, flags;
  Bytes data;
};
using FdiTrack = std::vector<FdiSector>;

// Headers and sector data grow in two buffers and are joined at the end, because the headers come
// first in the file but hold offsets into the data.
inline Bytes make_fdi(int cyls, int heads, const std::function<FdiTrack(int, int)>& track) {
  Bytes head, data;
  append(head, "FDI");
  head.push_back(0);
  put16(head, static_cast<uint32_t>(cyls));
  put16(head, static_cast<uint32_t>(heads));
  put16(head, 0);  // text offset, patched below
  put16(head, 0);  // data offset, patched below
  put16(head, 0);
  for (int c = 0; c < cyls; c++) {
    for (int h = 0; h < heads; h++) {
      FdiTrack t = track(c, h);
      // Track offsets count from the start of the data area, not of the file, so they stay valid
      // when the buffers are joined.
      put32(head, static_cast<uint32_t>(data.size()));
      put16(head, 0);
      head.push_back(static_cast<uint8_t>(t.size()));
      size_t track_start = data.size();
      for (const FdiSector& s : t) {
        head.insert(head.end(), {s.c, s.h, s.r, s.n, s.flags});
        // Sector offsets count from the track's own data: the third 256-byte sector gets 512.
        put16(head, static_cast<uint32_t>(data.size() - track_start));
        append(data, s.data);
      }
    }
  }
  // The header is complete only now, so its size is the position of the description. The data
  // offset is taken after the description's single byte, which makes it one higher.
  set16(head, 8, static_cast<uint32_t>(head.size()));
  head.push_back(0);  // an empty description
  set16(head, 10, static_cast<uint32_t>(head.size()));
  append(head, data);
  return head;
}

inline FdiTrack trdos_fdi_track(int c, int h) {
  FdiTrack t;
  // The head field is 0 on both sides, while the pattern uses the real side. Size code 1 stands
  // for 256 bytes.
  for (int r = 1; r <= 16; r++)
    t.push_back({static_cast<uint8_t>(c), 0, static_cast<uint8_t>(r), 1, 0x02, pattern_sector(c, h, r)});
  return t;
}

// ---- FDD ------------------------------------------------------------------
struct FddSector {
  uint8_t c, h, r, n;
  Bytes data;
};

inline Bytes make_fdd(int cyls, int sides, const std::function<std::vector<FddSector>(int, int)>& track) {
  // A 36-byte header is followed by room for 1024 four-byte track offsets; track records are
  // appended after them.
  Bytes f(36 + 4096, 0);
  memcpy(f.data(), "SPM DISK test image           ", 30);
  f[30] = static_cast<uint8_t>(cyls & 0xFF);
  f[31] = static_cast<uint8_t>(sides);
  // The count is stored in one byte, so 256 cylinders are written as 0, and passing 0 here also
  // builds 256.
  int cyl_count = cyls ? cyls : 256;
  for (int c = 0; c < cyl_count; c++) {
    for (int s = 0; s < sides; s++) {
      std::vector<FddSector> t = track(c, s);
      // Each table entry takes the current end of the file, where the record is about to start.
      // With two sides, cylinder 1, side 1 is entry 3, at byte 48.
      set32(f, 36 + 4 * static_cast<size_t>(c * sides + s), static_cast<uint32_t>(f.size()));
      size_t rec = f.size();
      f.push_back(0);
      f.push_back(static_cast<uint8_t>(t.size()));
      // Space for all sector entries is reserved before any data is appended, so the data follows
      // the whole list and each entry can be filled in with its absolute file offset.
      f.resize(f.size() + 8 * t.size());
      for (size_t k = 0; k < t.size(); k++) {
        size_t e = rec + 2 + 8 * k;
        f[e] = t[k].c;
        f[e + 1] = t[k].h;
        f[e + 2] = t[k].r;
        f[e + 3] = t[k].n;
        set32(f, e + 4, static_cast<uint32_t>(f.size()));
        append(f, t[k].data);
      }
    }
  }
  return f;
}

// ---- raw MFM tracks and UDI ------------------------------------------------
struct RawTrack {
  Bytes data;
  // Runs parallel to `data`, one flag per byte; true marks a sync byte as opposed to an ordinary
  // 0xA1.
  std::vector<bool> sync;
};

// A track laid out with the standard TR-DOS gaps, from the format notes.
inline RawTrack standard_track(int c, int s, uint32_t len = 6250) {
  // Each sector takes 388 bytes with its gaps, so sixteen take 6208 and the default length adds 42
  // filler bytes. A `len` below 6208 shortens nothing.
  RawTrack t;
  auto put = [&](uint8_t v, bool sync = false) {
    t.data.push_back(v);
    t.sync.push_back(sync);
  };
  for (int r = 1; r <= 16; r++) {
    for (int i = 0; i < 10; i++) put(0x4E);
    for (int i = 0; i < 12; i++) put(0);
    // The checksum starts at the three sync bytes and includes the mark that follows them. It is
    // stored high byte first, unlike the little-endian fields elsewhere.
    size_t from = t.data.size();
    for (int i = 0; i < 3; i++) put(0xA1, true);
    put(0xFE);
    put(static_cast<uint8_t>(c));
    put(0);
    put(static_cast<uint8_t>(r));
    put(1);
    uint16_t crc = crc_ccitt(t.data.data() + from, t.data.size() - from);
    put(static_cast<uint8_t>(crc >> 8));
    put(static_cast<uint8_t>(crc));
    for (int i = 0; i < 22; i++) put(0x4E);
    for (int i = 0; i < 12; i++) put(0);
    from = t.data.size();
    for (int i = 0; i < 3; i++) put(0xA1, true);
    put(0xFB);
    for (uint8_t b : pattern_sector(c, s, r)) put(b);
    crc = crc_ccitt(t.data.data() + from, t.data.size() - from);
    put(static_cast<uint8_t>(crc >> 8));
    put(static_cast<uint8_t>(crc));
    for (int i = 0; i < 60; i++) put(0x4E);
  }
  while (t.data.size() < len) put(0x4E);
  return t;
}

// Turns a track so that it starts `by` bytes later: fields cross the end.
inline RawTrack rotate(RawTrack t, size_t by) {
  // Data and flags turn by the same amount, or the sync marks would point at the wrong bytes. `by`
  // must not exceed the track length.
  std::rotate(t.data.begin(), t.data.begin() + static_cast<long>(by), t.data.end());
  std::rotate(t.sync.begin(), t.sync.begin() + static_cast<long>(by), t.sync.end());
  return t;
}

inline uint32_t udi_sum_step(uint32_t v, uint8_t b) {
  // The sum is kept inverted between steps: this undoes the inversion made by the previous return.
  v ^= 0xFFFFFFFFu ^ b;
  for (int k = 0; k < 8; k++) {
    bool low = v & 1;
    // The signed shift copies the top bit downwards, where the usual CRC-32 shifts in a zero:
    // 0x80000000 becomes 0xC0000000.
    v = static_cast<uint32_t>(static_cast<int32_t>(v) >> 1);
    if (low) v ^= 0xEDB88320u;
  }
  return v ^ 0xFFFFFFFFu;
}

// A UDI file; a track whose `data` is empty and `skip` set becomes a
// record of another type carrying `skip` bytes.
struct UdiTrack {
  RawTrack raw;
  uint32_t other_type_bytes = 0;
  // Selects the record type; when set, `raw` is ignored.
  bool other = false;
};

inline Bytes make_udi(int cyls, int sides, const std::function<UdiTrack(int, int)>& track) {
  Bytes f;
  append(f, "UDI!");
  put32(f, 0);
  // The header holds the highest cylinder and side numbers, not the counts, so both arguments must
  // be at least 1.
  f.insert(f.end(), {0, static_cast<uint8_t>(cyls - 1), static_cast<uint8_t>(sides - 1), 0});
  put32(f, 0);
  for (int c = 0; c < cyls; c++) {
    for (int s = 0; s < sides; s++) {
      UdiTrack t = track(c, s);
      if (t.other) {
        f.push_back(1);
        put32(f, t.other_type_bytes);
        f.resize(f.size() + t.other_type_bytes, 0x55);
        continue;
      }
      f.push_back(0);
      put16(f, static_cast<uint32_t>(t.raw.data.size()));
      append(f, t.raw.data);
      // One bit per track byte, rounded up to whole bytes: 6250 bytes need 782. Bits fill from the
      // lowest, so track byte 22 is bit 6 of bitmap byte 2.
      Bytes bitmap((t.raw.data.size() + 7) / 8, 0);
      for (size_t i = 0; i < t.raw.sync.size(); i++)
        if (t.raw.sync[i]) bitmap[i / 8] = static_cast<uint8_t>(bitmap[i / 8] | 1u << (i % 8));
      append(f, bitmap);
    }
  }
  // The stored size leaves out the four checksum bytes. It must be set before the loop below,
  // since the sum covers it.
  set32(f, 4, static_cast<uint32_t>(f.size()));
  uint32_t v = 0xFFFFFFFFu;
  for (uint8_t b : f) v = udi_sum_step(v, b);
  put32(f, v);
  return f;
}

// ---- SCL and HOBETA ---------------------------------------------------------
struct TrdFile {
  std::string name;  // 8 characters
  char type;
  uint16_t start, length;
  Bytes data;  // whole sectors
};

inline TrdFile trd_file(const std::string& name, char type, int sectors, uint8_t seed) {
  // The length field is 16 bits wide, so `sectors` must stay below 256 for it to match the data.
  TrdFile f{name, type, 0x8000, static_cast<uint16_t>(sectors * 256), Bytes(static_cast<size_t>(sectors) * 256)};
  // Pads short names with spaces and cuts long ones, as entry_head takes exactly eight characters.
  f.name.resize(8, ' ');
  // The i >> 8 term makes each sector start one higher than the one before: with seed 9 they start
  // 9, 10, 11.
  for (size_t i = 0; i < f.data.size(); i++) f.data[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return f;
}

// The 13 bytes that SCL and HOBETA entries share; each caller adds its own sector count.
inline Bytes entry_head(const TrdFile& f) {
  Bytes e(f.name.begin(), f.name.begin() + 8);
  e.push_back(static_cast<uint8_t>(f.type));
  put16(e, f.start);
  put16(e, f.length);
  return e;
}

inline Bytes make_scl(const std::vector<TrdFile>& files) {
  Bytes s;
  append(s, "SINCLAIR");
  s.push_back(static_cast<uint8_t>(files.size()));
  for (const TrdFile& f : files) {
    append(s, entry_head(f));
    s.push_back(static_cast<uint8_t>(f.data.size() / 256));
  }
  for (const TrdFile& f : files) append(s, f.data);
  uint32_t sum = 0;
  // Sums every byte before the checksum itself. An archive without files sums to 597, stored as 55
  // 02 00 00.
  for (uint8_t b : s) sum += b;
  put32(s, sum);
  return s;
}

inline Bytes make_hobeta(const TrdFile& f) {
  Bytes h = entry_head(f);
  h.push_back(0);
  h.push_back(static_cast<uint8_t>(f.data.size() / 256));
  uint32_t s = 0;
  for (uint8_t b : h) s += b;
  // Covers the 15 header bytes only, not the data. The 105 is the sum of their indexes 0 to 14,
  // which the checksum adds along with 257 times each byte.
  put16(h, ((s & 0xFFFF) * 257 + 105) & 0xFFFF);
  append(h, f.data);
  return h;
}

// ---- TD0 --------------------------------------------------------------------
inline uint16_t td0_crc(const uint8_t* p, size_t n) {
  // Works bit by bit as crc_ccitt does, but with another polynomial and starting from 0.
  uint16_t crc = 0;
  for (size_t i = 0; i < n; i++)
    for (int b = 7; b >= 0; b--) {
      bool in = (p[i] >> b) & 1, top = crc & 0x8000;
      crc = static_cast<uint16_t>(crc << 1);
      if (in != top) crc ^= 0xA097;
    }
  return crc;
}

// The LZHUF encoder: the same adaptive tree as the decoder must keep, and a
// greedy longest-match search over the last 1024 window bytes.
class LzhufEncoder {
 public:
  // Each round codes either one byte or a match, then copies what it covered into the window. The
  // window and the tree must change exactly as the decoder's do, or every later symbol decodes
  // wrongly.
  Bytes encode(const Bytes& in) {
    start();
    std::array<uint8_t, 4096> win;
    win.fill(0x20);
    int r = 4096 - 60;
    size_t pos = 0;
    while (pos < in.size()) {
      size_t best = 0, best_d = 0;
      size_t max = std::min<size_t>(60, in.size() - pos);
      for (size_t d = 1; d <= 1024; d++) {
        size_t k = 0;
        while (k < max) {
          // A match may run into the bytes it is producing. Those are not in the window yet, so
          // from k = d on they come from the input: at distance 1 a single byte can be repeated up
          // to 60 times.
          uint8_t src = k < d ? win[(static_cast<size_t>(r) + 4096 - d + k) & 4095] : in[pos + k - d];
          if (src != in[pos + k]) break;
          k++;
        }
        // The strict comparison keeps the nearest of equally long matches.
        if (k > best) {
          best = k;
          best_d = d;
        }
      }
      size_t take = 1;
      if (best >= 3) {
        // Symbols 0 to 255 are literal bytes and lengths 3 to 60 become 256 to 313. Shorter
        // matches are sent as a literal.
        encode_char(static_cast<int>(253 + best));
        encode_position(static_cast<int>(best_d - 1));
        take = best;
      } else {
        encode_char(in[pos]);
      }
      for (size_t k = 0; k < take; k++) {
        win[static_cast<size_t>(r)] = in[pos + k];
        r = (r + 1) & 4095;
      }
      pos += take;
    }
    while (nbits % 8) out_bit(0);
    for (int i = 0; i < 3; i++) out.push_back(0);  // the decoder reads ahead
    return out;
  }

 protected:
  // N symbols are 256 literals plus 58 match lengths. A tree with N leaves has T = 627 nodes, and
  // the root R is the last.
  static constexpr int N = 314, T = 2 * N - 1, R = T - 1;
  // Kept in non-decreasing order by node index, which update and rebuild both rely on. The extra
  // entry is a sentinel.
  uint16_t freq[T + 1];
  // Parent of each node; entries from T on give the node that now holds symbol index - T.
  int prnt[T + N];
  // A value of T or more is a leaf for symbol value - T; a smaller one is the first of two
  // adjacent children.
  int son[T];
  Bytes out;
  size_t nbits = 0;

  void out_bit(int b) {
    if (nbits % 8 == 0) out.push_back(0);
    // Bits fill each byte from the top down.
    if (b) out.back() = static_cast<uint8_t>(out.back() | 0x80 >> (nbits % 8));
    nbits++;
  }
  void start() {
    out.clear();
    nbits = 0;
    for (int i = 0; i < N; i++) {
      freq[i] = 1;
      son[i] = i + T;
      prnt[i + T] = i;
    }
    // Joins nodes two by two in index order. All leaves weigh 1, so the sums come out already
    // sorted.
    for (int i = 0, j = N; j <= R; i += 2, j++) {
      freq[j] = static_cast<uint16_t>(freq[i] + freq[i + 1]);
      son[j] = i;
      prnt[i] = prnt[i + 1] = j;
    }
    // No node's count reaches this value, so the scan in update stops here at the latest. The
    // root's parent of 0 ends the climb.
    freq[T] = 0xFFFF;
    prnt[R] = 0;
  }
  void rebuild() {
    int j = 0;
    for (int i = 0; i < T; i++)
      if (son[i] >= T) {
        // Halving rounds up so that no leaf drops to 0. The leaves are packed at the front in
        // their old order.
        freq[j] = static_cast<uint16_t>((freq[i] + 1) / 2);
        son[j] = son[i];
        j++;
      }
    for (int i = 0, k = N; k < T; i += 2, k++) {
      uint16_t f = static_cast<uint16_t>(freq[i] + freq[i + 1]);
      int at = k;
      // Inserts each new parent in sorted position. Its count exceeds both children's, so it lands
      // after them and pairs already joined don't move.
      while (at > 0 && f < freq[at - 1]) {
        freq[at] = freq[at - 1];
        son[at] = son[at - 1];
        at--;
      }
      freq[at] = f;
      son[at] = i;
    }
    // Nodes have moved, so all parent links are derived again from `son`.
    for (int i = 0; i < T; i++) {
      if (son[i] >= T)
        prnt[son[i]] = i;
      else
        prnt[son[i]] = prnt[son[i] + 1] = i;
    }
  }
  void update(int c) {
    // Counts are halved before the root's can pass 0x8000. Encoder and decoder share this code and
    // so rebuild at the same symbol.
    if (freq[R] == 0x8000) rebuild();
    c = prnt[c + T];
    do {
      uint16_t k = ++freq[c];
      int l = c + 1;
      if (k > freq[l]) {
        // Finds the last node whose count is still below the new one and swaps with it, which
        // restores the order. At the first update of symbol 0 its count becomes 2, nodes 1 to 313
        // hold 1 and node 314 holds 2, so it moves to 313.
        while (k > freq[++l]) {
        }
        l--;
        freq[c] = freq[l];
        freq[l] = k;
        int i = son[c];
        prnt[i] = l;
        // An inner node has two children to relink, a leaf just its one entry.
        if (i < T) prnt[i + 1] = l;
        int j = son[l];
        son[l] = i;
        prnt[j] = c;
        if (j < T) prnt[j + 1] = c;
        son[c] = j;
        // The climb goes on from the node's new place, so the ancestors counted are those it has
        // after the swap.
        c = l;
      }
    } while ((c = prnt[c]) != 0);
  }
  void encode_char(int c) {
    std::vector<int> bits;
    // Child pairs start at even indexes, so the low bit of a node tells which child it is. The
    // walk goes from leaf to root, hence the reversed output below.
    for (int k = prnt[c + T]; k != R; k = prnt[k]) bits.push_back(k & 1);
    for (size_t i = bits.size(); i-- > 0;) out_bit(bits[i]);
    // The tree changes only after the code is out, because the decoder learns the symbol only
    // after reading it.
    update(c);
  }
  void encode_position(int p) {
    // Upper six bits: lengths 3..8 for 1, 3, 8, 12, 24, 16 codes in order.
    static const int counts[] = {1, 3, 8, 12, 24, 16};
    int upper = p >> 6, sym = 0, code = 0, len = 3;
    // Codes count upwards and gain a zero bit with each longer group. For p = 100 the upper part
    // is 1, coded 0010, and the low six bits follow as 100100. The counts add up to 64, so every
    // upper value has a code.
    for (int g = 0; g < 6; g++, len++, code <<= 1)
      for (int i = 0; i < counts[g]; i++, sym++, code++)
        if (sym == upper) {
          for (int b = len - 1; b >= 0; b--) out_bit((code >> b) & 1);
          for (int b = 5; b >= 0; b--) out_bit((p >> b) & 1);
          return;
        }
  }
};

// A plain LZHUF decoder from the same notes: the encoder's tree, bits
// taken one at a time, every match copied byte by byte. It stops when no
// input byte is left unread before a symbol, as the stream has no length.
class LzhufDecoder : LzhufEncoder {
 public:
  Bytes decode(const Bytes& in) {
    start();
    std::array<uint8_t, 4096> win;
    win.fill(0x20);
    // This tail differs from the encoder's window, but matches reach back at most 1024 bytes, so
    // encoded data never refers to it before it is overwritten.
    std::fill(win.begin() + 4096 - 60, win.end(), 0);
    int r = 4096 - 60;
    size_t pos = 0;
    uint32_t buf = 0;
    int have = 0;
    auto fill = [&] {
      // Keeps at least nine bits ready at the top of a 16-bit buffer; past the end of the input it
      // feeds zeros.
      while (have <= 8) {
        uint32_t b = pos < in.size() ? in[pos++] : 0;
        buf |= b << (8 - have);
        have += 8;
      }
    };
    auto bit = [&] {
      fill();
      int b = (buf >> 15) & 1;
      buf = (buf << 1) & 0xFFFF;
      have--;
      return b;
    };
    Bytes out;
    // The encoder's padding and closing zeros also decode as symbols, so the result runs on past
    // the data that was encoded.
    while (pos < in.size()) {
      int c = son[R];
      while (c < T) c = son[c + bit()];
      c -= T;
      update(c);
      if (c < 256) {
        out.push_back(static_cast<uint8_t>(c));
        win[static_cast<size_t>(r)] = static_cast<uint8_t>(c);
        r = (r + 1) & 4095;
        continue;
      }
      int i = 0;
      // Eight bits cover the longest prefix code. After a shorter one the rest already belong to
      // the low six bits, so len - 2 more complete them: a 3-bit code leaves five and needs one.
      for (int k = 0; k < 8; k++) i = (i << 1) | bit();
      // Upper six bits from the prefix code: lengths 3 to 8 for 1, 3, 8,
      // 12, 24 and 16 codes, in increasing order.
      static const int counts[] = {1, 3, 8, 12, 24, 16};
      int upper = 0, len = 3, sym = 0, code = 0;
      for (int g = 0, found = 0; g < 6 && !found; g++, len++, code <<= 1)
        for (int n = 0; n < counts[g] && !found; n++, sym++, code++)
          if ((i >> (8 - len)) == code) {
            upper = sym;
            found = 1;
          }
      len--;  // the loop stepped past the code's length
      for (int k = 0; k < len - 2; k++) i = (i << 1) | bit();
      int p = upper << 6 | (i & 0x3F);
      // A position of 0 means the byte just written.
      int from = (r - p - 1) & 4095;
      for (int k = 0; k < c - 253; k++) {
        uint8_t b = win[static_cast<size_t>((from + k) & 4095)];
        out.push_back(b);
        win[static_cast<size_t>(r)] = b;
        r = (r + 1) & 4095;
      }
    }
    return out;
  }
};

struct Td0Sector {
  uint8_t c, h, r, n;
  // An encoding byte of 0 marks plain data, as td0_raw_sector builds it.
  Bytes block;  // encoding byte and encoded data
  uint8_t flags = 0;
};
struct Td0Track {
  uint8_t cyl, head;
  std::vector<Td0Sector> sectors;
};

inline Bytes td0_raw_sector(int c, int h, int r) {
  Bytes b{0};
  append(b, pattern_sector(c, h, r));
  return b;
}

inline Bytes make_td0(const std::vector<Td0Track>& tracks, bool packed, uint8_t version = 21,
                      const std::string& comment = "") {
  // The letter case of the signature tells packed from plain, and 0x80 announces a comment block.
  // The checksum that follows covers these ten bytes.
  Bytes h{static_cast<uint8_t>(packed ? 't' : 'T'), static_cast<uint8_t>(packed ? 'd' : 'D'), 0, 0, version, 0, 3,
          static_cast<uint8_t>(comment.empty() ? 0 : 0x80), 0, 2};
  put16(h, td0_crc(h.data(), 10));
  Bytes body;
  if (!comment.empty()) {
    Bytes c;
    put16(c, static_cast<uint32_t>(comment.size()));
    c.insert(c.end(), {26, 12, 21, 14, 0, 0});
    append(c, comment.c_str());
    // The checksum precedes the block it covers: length, six further bytes and text. The text must
    // hold no NUL, as copying stops there while the length counts the whole string.
    put16(body, td0_crc(c.data(), c.size()));
    append(body, c);
  }
  for (const Td0Track& t : tracks) {
    body.insert(body.end(), {static_cast<uint8_t>(t.sectors.size()), t.cyl, t.head, 0});
    for (const Td0Sector& s : t.sectors) {
      body.insert(body.end(), {s.c, s.h, s.r, s.n, s.flags, 0});
      // The size includes the encoding byte, so a plain 256-byte sector gives 257.
      put16(body, static_cast<uint32_t>(s.block.size()));
      append(body, s.block);
    }
  }
  // 0xFF in place of a sector count ends the track list.
  body.insert(body.end(), {0xFF, 0, 0, 0});
  // Only the body is packed; the 12-byte header stays readable.
  if (packed) body = LzhufEncoder().encode(body);
  append(h, body);
  return h;
}

// The sector IDs carry the real head number here, unlike in trdos_fdi_track.
inline Td0Track td0_trdos_track(int c, int h) {
  Td0Track t{static_cast<uint8_t>(c), static_cast<uint8_t>(h), {}};
  for (int r = 1; r <= 16; r++)
    t.sectors.push_back({static_cast<uint8_t>(c), static_cast<uint8_t>(h), static_cast<uint8_t>(r), 1,
                         td0_raw_sector(c, h, r)});
  return t;
}

}  // namespace zxfix
