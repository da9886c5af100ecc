// What the tape listing says about a block: the names of ZX, CPC, SAM and
// C64 file headers, and the lines of the information blocks. Nothing here
// changes the stream.
#include <array>
#include <cstdio>
#include <cstring>

#include "board/console_text.h"
#include "zx/tzx_state.h"

namespace {

// The index is the ID byte that tzx_block_hardware reads, so the order is fixed: 9 is the Sam
// Coupe and 21 to 25 are the CPC models it tests by number.
constexpr std::array<const char*, 30> TzxHardwareNames = {
    "ZX Spectrum 16k", "ZX Spectrum 48k, Plus", "ZX Spectrum 48k Issue 1", "ZX Spectrum 128k (Sinclair)",
    "ZX Spectrum 128k +2 (Grey case)", "ZX Spectrum 128k +2A, +3", "Timex Sinclair TC-2048",
    "Timex Sinclair TS-2068", "Pentagon 128", "Sam Coupe", "Didaktik M", "Didaktik Gama", "ZX-81 with 1k RAM",
    "ZX-81 with 16k RAM or more", "ZX Spectrum 128k, Spanish version", "ZX Spectrum, Arabic version", "TK 90-X",
    "TK 95", "Byte", "Elwro", "ZS Scorpion", "Amstrad CPC 464", "Amstrad CPC 664", "Amstrad CPC 6128",
    "Amstrad CPC 464+", "Amstrad CPC 6128+", "Jupiter ACE", "Enterprise", "Commodore 64", "Commodore 128"};

// Indexed by header type 0 to 3. Each prefix is 14 characters, so with a 10-character name the
// column is 24 wide, like the dashed fillers below.
constexpr const char* kZxPrefix[4] = {"    Program : ", " Num. Array : ", "Char. Array : ", "      Bytes : "};
constexpr const char kNoName[] = "    --------------------";
constexpr const char kNoC64Name[] = "------------------------";

TzxState& st() { return tzx_state(); }

// Gates printing only; the block functions still set names and machine flags when it is off.
bool on() { return st().lines_on; }

// Appends `count` bytes of data from `from`, each outside [0x20, last] (and
// each byte past the data) as a blank.
void put_printable(char* out, ByteView data, size_t from, size_t count, uint8_t last) {
  for (size_t i = 0; i < count; i++) {
    uint8_t c = data.u8(from + i);
    out[i] = from + i < data.n && c >= 0x20 && c <= last ? static_cast<char>(c) : ' ';
  }
  // The terminator goes at out[count], so `out` needs count + 1 bytes.
  out[count] = 0;
}

void set_name(const char* text) { snprintf(st().name, sizeof st().name, "%s", text); }

void set_prefixed(const char* prefix, ByteView data, size_t from, size_t count, uint8_t last) {
  size_t n = strlen(prefix);
  // The prefix is copied without its terminator; put_printable ends the string after the name.
  memcpy(st().name, prefix, n);
  put_printable(st().name + n, data, from, count, last);
}

// "text" padded or cut to 52 characters, then the hint.
void print_summary(const char* text) {
  printf("%-52.52s (-v for more)\n", text);
}

// True when the first nine bytes run top, top - 1, ... top - 8: 0x89 down to 0x81, or 9 down to 1.
// Data shorter than nine bytes fails.
bool counts_down(ByteView data, uint8_t top) {
  for (int i = 0; i < 9; i++)
    if (data.u8(static_cast<size_t>(i)) != top - i || static_cast<size_t>(i) >= data.n) return false;
  return true;
}

}  // namespace

void tzx_name_zx_block(uint32_t length, ByteView data) {
  uint8_t flag = data.u8(0), type = data.u8(1);
  // The CPC flag is tested first, so it wins when both machine flags are set.
  if (st().cpc_only) {
    if (data.n && flag == 0x2C) {
      char* out = st().name;
      memcpy(out, "    ", 4);
      put_printable(out + 4, data, 1, 16, 0x7E);
      // Five bytes take the literal's terminator along, replacing the one put_printable left at
      // out + 20.
      memcpy(out + 20, "    ", 5);
    } else {
      set_name("    ------------------  ");
    }
  } else if (st().sam_only) {
    // The data.n test keeps an empty block from matching, and the type range keeps the index
    // within the four prefixes.
    if (data.n && flag == 1 && length >= 81 && length <= 83 && type >= 0x10 && type <= 0x13)
      set_prefixed(kZxPrefix[type - 0x10], data, 2, 10, 0x7E);
    else
      set_name(kNoName);
  } else if (data.n && flag == 0 && (length == 19 || length == 20) && type <= 3) {
    set_prefixed(kZxPrefix[type], data, 2, 10, 0x7E);
  } else {
    set_name(kNoName);
  }
}

void tzx_name_c64rom_block(uint32_t length, ByteView data) {
  const TzxC64Raw& r = st().c64;
  // st().c64 must already hold this block's timings; a single differing value makes it plain C64
  // data.
  bool rom = r.pilot == 616 && r.sync1 == 1176 && r.sync2 == 896 && r.zero1 == 616 && r.zero2 == 896 &&
             r.one1 == 896 && r.one2 == 616 && r.checksum_start == 1;
  if (!rom) {
    snprintf(st().kind, sizeof st().kind, "C64 Data     ");
    return set_name(kNoC64Name);
  }
  snprintf(st().kind, sizeof st().kind, "C64 ROM Data ");
  if (!counts_down(data, 0x89))
    set_name(kNoC64Name);
  else if (length == 202)
    set_prefixed("Header: ", data, 14, 16, 0x7D);
  else
    set_name("Data Block              ");
}

void tzx_name_c64turbo_block(uint32_t length, ByteView data) {
  const TzxC64Raw& r = st().c64;
  if (!(r.t_zero == 426 && r.t_one == 596 && r.lead_in_byte == 2)) {
    snprintf(st().kind, sizeof st().kind, "C64 Data     ");
    return set_name(kNoC64Name);
  }
  snprintf(st().kind, sizeof st().kind, "C64 Turbo    ");
  // After the countdown, a nonzero byte 9 and a length of 32 mark a header, whose name is bytes 15
  // to 30.
  if (counts_down(data, 9) && length == 32 && data.u8(9) != 0)
    set_prefixed("Header: ", data, 15, 16, 0x7D);
  else
    set_name(kNoC64Name);
}

namespace {

// Copies the text of `len` bytes at `at` of the body into the text buffer.
const char* body_text(uint64_t at, uint64_t len) {
  ByteView b = st().body;
  size_t n = b.avail(at, len);
  // Leaves room for the terminator, so at most 255 bytes are copied. The result points into the
  // shared buffer and lasts only until the next call.
  if (n > sizeof st().text - 1) n = sizeof st().text - 1;
  if (n) memcpy(st().text, b.p + at, n);
  st().text[n] = 0;
  return st().text;
}

}  // namespace

void tzx_block_text() {
  const char* text = body_text(1, st().body.u8(0));
  if (on()) printf("    Description: %s\n", ConsoleText(text).c_str());
}

void tzx_block_message() {
  const char* text = body_text(2, st().body.u8(1));
  if (on()) printf("    Message: %s\n", ConsoleText(text).c_str());
}

void tzx_print_archive_info() {
  ByteView b = st().body;
  // The first entry: type at 3, length at 4, text from 5; a block without
  // entries has none to show.
  bool title = b.u8(2) > 0 && b.has(3, 2) && b.u8(3) == 0;
  if (title) {
    const char* text = body_text(5, b.u8(4));
    // Cut to the name buffer on purpose.
    if (snprintf(st().name, sizeof st().name, "    Title: %s", text) < 0) st().name[0] = 0;
  } else {
    set_name("    Archive Info");
  }
  if (on()) print_summary(st().name);
}

void tzx_block_hardware() {
  ByteView b = st().body;
  // Byte 0 counts the entries and each takes three bytes; only the first is looked at.
  bool entry = b.u8(0) > 0 && b.has(1, 3);
  uint8_t type = b.u8(1), id = b.u8(2), info = b.u8(3);
  bool only_this = entry && type == 0 && info == 1;
  // Set before the line switch is checked, because tzx_name_zx_block depends on these flags even
  // when nothing is printed. Nothing here clears them.
  if (only_this && id >= 21 && id <= 25) st().cpc_only = true;
  if (only_this && id == 9) st().sam_only = true;
  if (!on()) return;
  if (only_this && id < TzxHardwareNames.size())
    printf("    This tape is made for %s !\n", TzxHardwareNames[id]);
  else
    print_summary("    Hardware Type");
}

void tzx_block_custom() {
  const char* id = body_text(0, 16);
  if (snprintf(st().name, sizeof st().name, "    Custom Info: %s", id) < 0) st().name[0] = 0;
  if (!on()) return;
  // The comparison covers all 16 ID characters, including the trailing blanks, so an ID cut short
  // by the body's end does not match.
  if (!strcmp(id, "POKEs           "))
    print_summary(st().name);
  else
    printf("%s\n", ConsoleText(st().name).c_str());
}
