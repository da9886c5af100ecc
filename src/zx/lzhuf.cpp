// LZHUF decoding: a 4096-byte window, matches of 3 to 60 bytes, an adaptive
// Huffman tree over 314 symbols, and the fixed prefix code for the upper six
// bits of a match position. The stream has no length in front: decoding
// stops once every input byte has been taken into the bit buffer.
#include "zx/lzhuf.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int kWindow = 4096;
constexpr int kLookahead = 60;
constexpr int kThreshold = 2;
constexpr int kSymbols = 256 - kThreshold + kLookahead;  // 314
constexpr int kNodes = 2 * kSymbols - 1;                  // 627
constexpr int kRoot = kNodes - 1;
constexpr uint16_t kMaxFreq = 0x8000;

// The position prefix code: 1 code of 3 bits, 3 of 4, 8 of 5, 12 of 6,
// 24 of 7 and 16 of 8, assigned in increasing order. For every 8-bit value
// the tables give the upper six position bits and the code's length.
struct PosTables {
  std::array<uint8_t, 256> code{};
  std::array<uint8_t, 256> len{};
};
constexpr PosTables make_pos_tables() {
  PosTables t;
  constexpr int counts[] = {1, 3, 8, 12, 24, 16};
  uint32_t code = 0, sym = 0;
  for (int l = 3, g = 0; l <= 8; l++, g++) {
    for (int i = 0; i < counts[g]; i++, sym++, code++) {
      uint32_t first = code << (8 - l), span = 1u << (8 - l);
      for (uint32_t v = first; v < first + span; v++) {
        t.code[v] = static_cast<uint8_t>(sym);
        t.len[v] = static_cast<uint8_t>(l);
      }
    }
    code <<= 1;
  }
  return t;
}
constexpr PosTables kPos = make_pos_tables();

struct Lzh {
  uint8_t window[kWindow];
  int r;
  uint16_t freq[kNodes + 1];
  int16_t prnt[kNodes + kSymbols];
  int16_t son[kNodes];
  uint16_t getbuf;
  int getlen;
  const uint8_t* in;
  size_t pos, end;
};
Lzh g;

void lzh_init(const uint8_t* in, size_t n) {
  memset(g.window, 0x20, kWindow - kLookahead);
  memset(g.window + kWindow - kLookahead, 0, kLookahead);
  g.r = kWindow - kLookahead;
  for (int i = 0; i < kSymbols; i++) {
    g.freq[i] = 1;
    g.son[i] = static_cast<int16_t>(i + kNodes);
    g.prnt[i + kNodes] = static_cast<int16_t>(i);
  }
  for (int i = 0, j = kSymbols; j <= kRoot; i += 2, j++) {
    g.freq[j] = static_cast<uint16_t>(g.freq[i] + g.freq[i + 1]);
    g.son[j] = static_cast<int16_t>(i);
    g.prnt[i] = g.prnt[i + 1] = static_cast<int16_t>(j);
  }
  g.freq[kNodes] = 0xFFFF;  // stops the sibling scan of lzh_update
  g.prnt[kRoot] = 0;
  g.getbuf = 0;
  g.getlen = 0;
  g.in = in;
  g.pos = 0;
  g.end = n;
}

void fill_bits() {
  while (g.getlen <= 8) {
    unsigned byte = g.pos < g.end ? g.in[g.pos++] : 0;
    g.getbuf = static_cast<uint16_t>(g.getbuf | byte << (8 - g.getlen));
    g.getlen += 8;
  }
}

int lzh_getbit() {
  fill_bits();
  int bit = g.getbuf >> 15;
  g.getbuf = static_cast<uint16_t>(g.getbuf << 1);
  g.getlen--;
  return bit;
}

int lzh_getbyte() {
  fill_bits();
  int byte = g.getbuf >> 8;
  g.getbuf = static_cast<uint16_t>(g.getbuf << 8);
  g.getlen -= 8;
  return byte;
}

// Halves every leaf frequency (rounding up) and rebuilds the tree in order.
void lzh_rebuild() {
  int j = 0;
  for (int i = 0; i < kNodes; i++) {
    if (g.son[i] >= kNodes) {
      g.freq[j] = static_cast<uint16_t>((g.freq[i] + 1) / 2);
      g.son[j] = g.son[i];
      j++;
    }
  }
  for (int i = 0, k2 = kSymbols; k2 < kNodes; i += 2, k2++) {
    uint16_t f = static_cast<uint16_t>(g.freq[i] + g.freq[i + 1]);
    g.freq[k2] = f;
    int k = k2 - 1;
    while (f < g.freq[k]) k--;
    k++;
    size_t moved = static_cast<size_t>(k2 - k);
    memmove(&g.freq[k + 1], &g.freq[k], moved * sizeof g.freq[0]);
    g.freq[k] = f;
    memmove(&g.son[k + 1], &g.son[k], moved * sizeof g.son[0]);
    g.son[k] = static_cast<int16_t>(i);
  }
  for (int i = 0; i < kNodes; i++) {
    int k = g.son[i];
    if (k >= kNodes)
      g.prnt[k] = static_cast<int16_t>(i);
    else
      g.prnt[k] = g.prnt[k + 1] = static_cast<int16_t>(i);
  }
}

void lzh_update(int c) {
  if (g.freq[kRoot] == kMaxFreq) lzh_rebuild();
  c = g.prnt[c + kNodes];
  do {
    uint16_t k = ++g.freq[c];
    int l = c + 1;
    if (k > g.freq[l]) {
      // The last node before the first whose frequency reaches k. The
      // frequencies run in order from node c + 1 on (the tree keeps them
      // so, and node 627 holds 0xFFFF), so a binary search finds it.
      l = static_cast<int>(std::lower_bound(g.freq + l + 1, g.freq + kNodes + 1, k) - g.freq) - 1;
      g.freq[c] = g.freq[l];
      g.freq[l] = k;
      int i = g.son[c];
      g.prnt[i] = static_cast<int16_t>(l);
      if (i < kNodes) g.prnt[i + 1] = static_cast<int16_t>(l);
      int j = g.son[l];
      g.son[l] = static_cast<int16_t>(i);
      g.prnt[j] = static_cast<int16_t>(c);
      if (j < kNodes) g.prnt[j + 1] = static_cast<int16_t>(c);
      g.son[c] = static_cast<int16_t>(j);
      c = l;
    }
    c = g.prnt[c];
  } while (c != 0);
}

int lzh_decode_char() {
  int c = g.son[kRoot];
  // lzh_getbit with the bit buffer in locals for the walk down the tree.
  uint32_t buf = g.getbuf;
  int have = g.getlen;
  while (c < kNodes) {
    if (have <= 8) {
      g.getbuf = static_cast<uint16_t>(buf);
      g.getlen = have;
      fill_bits();
      buf = g.getbuf;
      have = g.getlen;
    }
    c = g.son[c + static_cast<int>(buf >> 15)];
    buf = (buf << 1) & 0xFFFF;
    have--;
  }
  g.getbuf = static_cast<uint16_t>(buf);
  g.getlen = have;
  c -= kNodes;
  lzh_update(c);
  return c;
}

int lzh_decode_pos() {
  int i = lzh_getbyte();
  int c = kPos.code[static_cast<size_t>(i)] << 6;
  int more = kPos.len[static_cast<size_t>(i)] - 2;
  while (more--) i = (i << 1) + lzh_getbit();
  return c | (i & 0x3F);
}

}  // namespace

int64_t lzh_unpack(const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
  lzh_init(in, n);
  size_t count = 0;
  while (g.pos < g.end) {
    int c = lzh_decode_char();
    if (c < 256) {
      if (count == cap) return -1;
      out[count++] = static_cast<uint8_t>(c);
      g.window[g.r] = static_cast<uint8_t>(c);
      g.r = (g.r + 1) & (kWindow - 1);
      continue;
    }
    const int dist = lzh_decode_pos() + 1;
    const int from = (g.r - dist) & (kWindow - 1);
    const int len = c - 255 + kThreshold;
    // A match that does not fit the output fails the stream, as its first
    // byte past the end would.
    if (cap - count < static_cast<size_t>(len)) return -1;
    if (from + len <= kWindow && g.r + len <= kWindow && (from + len <= g.r || g.r + len <= from)) {
      // Source and destination apart and neither wrapping: whole copies.
      memcpy(out + count, g.window + from, static_cast<size_t>(len));
      memcpy(g.window + g.r, g.window + from, static_cast<size_t>(len));
      count += static_cast<size_t>(len);
      g.r = (g.r + len) & (kWindow - 1);
      continue;
    }
    for (int k = 0; k < len; k++) {
      uint8_t b = g.window[(from + k) & (kWindow - 1)];
      out[count++] = b;
      g.window[g.r] = b;
      g.r = (g.r + 1) & (kWindow - 1);
    }
  }
  return static_cast<int64_t>(count);
}
