// Test-side TZX tapes, block by block from the format's published notes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "zx_fixtures.h"

namespace tapefix {

using zxfix::Bytes;
using zxfix::put16;
using zxfix::put32;

// The low word goes first through put16, then the third byte. The cast drops bits above 23, so the
// value must stay below 16777216.
inline void put24(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  b.push_back(static_cast<uint8_t>(v >> 16));
}

// Samples at 44100 Hz for a length in T-states of the 3.5 MHz clock.
inline uint32_t samples(uint32_t t) { return static_cast<uint32_t>(0.5 + t * (44100.0 / 3500000.0)); }

// Each block method appends to b and returns the same Tape, so a chained expression lists the
// blocks in tape order, numbered from 1 as in the listing.
struct Tape {
  Bytes b;
  explicit Tape(uint8_t major = 1, uint8_t minor = 20, uint8_t eof = 0x1A) {
    zxfix::append(b, "ZXTape!");
    b.insert(b.end(), {eof, major, minor});
  }
  // The other block methods end here. The body is written as given, with no length added, so the
  // caller must include whatever length fields the block type has.
  Tape& raw(uint8_t id, const Bytes& body) {
    b.push_back(id);
    zxfix::append(b, body);
    return *this;
  }
  Tape& standard(uint16_t pause, const Bytes& data) {
    Bytes x;
    put16(x, pause);
    put16(x, static_cast<uint32_t>(data.size()));
    zxfix::append(x, data);
    return raw(0x10, x);
  }
  Tape& turbo(uint16_t pilot, uint16_t s1, uint16_t s2, uint16_t zero, uint16_t one, uint16_t count, uint8_t used,
              uint16_t pause, const Bytes& data) {
    Bytes x;
    for (uint16_t v : {pilot, s1, s2, zero, one, count}) put16(x, v);
    x.push_back(used);
    put16(x, pause);
    put24(x, static_cast<uint32_t>(data.size()));
    zxfix::append(x, data);
    return raw(0x11, x);
  }
  Tape& tone(uint16_t t, uint16_t count) {
    Bytes x;
    put16(x, t);
    put16(x, count);
    return raw(0x12, x);
  }
  Tape& pulses(const std::vector<uint16_t>& ts) {
    // Braces make a one-element vector holding the count. The count is one byte, so at most 255
    // pulses fit.
    Bytes x{static_cast<uint8_t>(ts.size())};
    for (uint16_t t : ts) put16(x, t);
    return raw(0x13, x);
  }
  Tape& pure(uint16_t zero, uint16_t one, uint8_t used, uint16_t pause, const Bytes& data) {
    Bytes x;
    put16(x, zero);
    put16(x, one);
    x.push_back(used);
    put16(x, pause);
    put24(x, static_cast<uint32_t>(data.size()));
    zxfix::append(x, data);
    return raw(0x14, x);
  }
  Tape& direct(uint16_t t, uint16_t pause, uint8_t used, const Bytes& data) {
    Bytes x;
    put16(x, t);
    put16(x, pause);
    x.push_back(used);
    put24(x, static_cast<uint32_t>(data.size()));
    zxfix::append(x, data);
    return raw(0x15, x);
  }
  Tape& pause(uint16_t ms) {
    Bytes x;
    put16(x, ms);
    return raw(0x20, x);
  }
  Tape& text_block(uint8_t id, const std::string& s) {
    Bytes x{static_cast<uint8_t>(s.size())};
    zxfix::append(x, s.c_str());
    return raw(id, x);
  }
  Tape& group(const std::string& name) { return text_block(0x21, name); }
  Tape& group_end() { return raw(0x22, {}); }
  Tape& jump(int16_t rel) {
    Bytes x;
    // The cast keeps the two's complement bits: -2 is written as 0xFFFE.
    put16(x, static_cast<uint16_t>(rel));
    return raw(0x23, x);
  }
  Tape& loop(uint16_t n) {
    Bytes x;
    put16(x, n);
    return raw(0x24, x);
  }
  Tape& loop_end() { return raw(0x25, {}); }
  Tape& call(const std::vector<int16_t>& offs) {
    Bytes x;
    put16(x, static_cast<uint32_t>(offs.size()));
    for (int16_t o : offs) put16(x, static_cast<uint16_t>(o));
    return raw(0x26, x);
  }
  Tape& ret() { return raw(0x27, {}); }
  Tape& select(const std::vector<std::pair<int16_t, std::string>>& choices) {
    Bytes x{static_cast<uint8_t>(choices.size())};
    for (const auto& c : choices) {
      put16(x, static_cast<uint16_t>(c.first));
      x.push_back(static_cast<uint8_t>(c.second.size()));
      zxfix::append(x, c.second.c_str());
    }
    Bytes body;
    // The leading length covers the count byte and the entries, so x must be complete first. For
    // the choices "first" and "second" it is 1 + (2 + 1 + 5) + (2 + 1 + 6) = 18.
    put16(body, static_cast<uint32_t>(x.size()));
    zxfix::append(body, x);
    return raw(0x28, body);
  }
  Tape& stop48k() { return raw(0x2A, {0, 0, 0, 0}); }
};

// A ZX file header: flag 0, type, ten name bytes, length, two parameters.
inline Bytes zx_header(uint8_t type, const std::string& name) {
  Bytes h{0, type};
  std::string n = name;
  // Pads a short name with spaces and cuts a long one to ten, so the result is 19 bytes whatever
  // the name.
  n.resize(10, ' ');
  zxfix::append(h, n.c_str());
  put16(h, 6912);
  put16(h, 16384);
  put16(h, 32768);
  h.push_back(0);  // checksum, not looked at
  return h;
}

// The CSW entries after the 32-byte header.
inline std::vector<uint32_t> parse_pulses(const Bytes& s, bool* cut) {
  std::vector<uint32_t> out;
  *cut = false;
  // No step in the loop header: an entry takes one byte or five. A stream no longer than the
  // 32-byte header gives no entries.
  for (size_t i = 32; i < s.size();) {
    if (s[i]) {
      out.push_back(s[i++]);
      continue;
    }
    if (s.size() - i < 5) {
      *cut = true;
      break;
    }
    // Least significant byte first: 00 2C 01 00 00 gives 0x12C = 300. The top byte is cast before
    // its shift, since as an int a value of 0x80 or more would run into the sign bit.
    out.push_back(static_cast<uint32_t>(s[i + 1] | s[i + 2] << 8 | s[i + 3] << 16) |
                  static_cast<uint32_t>(s[i + 4]) << 24);
    i += 5;
  }
  return out;
}

}  // namespace tapefix
