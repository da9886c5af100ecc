// The INI reader: a byte reader over one file record in 512-byte blocks, a
// lexer that keeps only the characters keys and values may hold, section
// headers, and the typed assignment of NAME=VALUE lines.
#include "storage/ini.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "board/console_text.h"
#include "core/identity.h"
#include "storage/file.h"

namespace {

// Reads a settings file and stores its values through the variable table of an IniConfig.
// ini_read_file opens the file and loops over ini_line, which draws filtered characters from
// ini_next_byte; a line starting with '[' goes to ini_section_id, any other to ini_assign under
// the section found last. The byte reader works on the single static record below, so two parses
// cannot overlap, and the file must be open and position zero before the first byte is taken. The
// 32-bit number parsers use none of that state.
struct IniReader {
  // Bytes handed out so far. Its remainder by the block size indexes block, and a remainder of 0
  // means the next block must be loaded.
  uint64_t position;
  uint8_t block[kFileBlockSize];
  FileRecord file;
};
IniReader r;

// Every parser line is blue in the log.
[[gnu::format(printf, 1, 2)]] void ini_log(const char* fmt, ...) {
  char text[kIniLineMax + 128];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  printf("\033[1;34m%s\033[0m\n", ConsoleText(text).c_str());  // the arguments may be outside text
}

// Everything else vanishes from the line, blanks, quotes, slashes and carriage returns included,
// so "A = 5" arrives as "A=5".
bool accepted(int c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c == '[' || c == ']' || c == '_' || c == ',' || c == '-' || c == '.' || c == '=';
}

void upper(char* s) {
  for (; *s; s++) *s = static_cast<char>(toupper(static_cast<unsigned char>(*s)));
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than any base used here, so digit loops stop at the terminator and at punctuation.
  return 99;
}

// What strtoul and strtol with base 0 see: the sign and the magnitude, the
// magnitude saturated just above 32 bits (all a 32-bit long can tell apart).
struct Parsed {
  bool negative;
  uint64_t magnitude;
  const char* end;  // past the number; the text itself when it holds none
};

Parsed parse_base0(const char* text) {
  // Holding the magnitude at 2^33 keeps the next multiply by 16 far from 64-bit overflow, yet
  // still above every 32-bit limit the callers test.
  constexpr uint64_t kCap = 1ull << 33;
  Parsed p{false, 0, text};
  const char* s = text;
  while (isspace(static_cast<unsigned char>(*s))) s++;
  if (*s == '+' || *s == '-') p.negative = *s++ == '-';
  int base = 10;
  // The prefix counts only when a hex digit follows. "0x1F" gives 31, but "0xg" falls to the octal
  // case, reads the "0" and ends at the 'x'.
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && digit_value(s[2]) < 16) {
    base = 16;
    s += 2;
  } else if (s[0] == '0') {
    // The leading zero is not skipped: it counts as a digit, so a plain "0" is a valid number.
    // "010" gives 8.
    base = 8;
  }
  const char* digits = s;
  for (; digit_value(*s) < base; s++) {
    p.magnitude = p.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit_value(*s));
    if (p.magnitude > kCap) p.magnitude = kCap;
  }
  if (s != digits) p.end = s;
  return p;
}

template <typename T>
void store_limited(void* target, T v, T min, T max) {
  // The lower limit is applied last, so min wins if the two limits cross.
  if (v > max) v = max;
  if (v < min) v = min;
  // Copying bytes puts no alignment demand on the target, which must have room for sizeof(T).
  memcpy(target, &v, sizeof v);
}

void assign_value(const IniVar& var, const char* value) {
  switch (var.type) {
    case INI_UINT8:
      store_limited<uint8_t>(var.target, static_cast<uint8_t>(ini_strtoul32(value)), static_cast<uint8_t>(var.min),
                             static_cast<uint8_t>(var.max));
      break;
    case INI_INT8:
      store_limited<int8_t>(var.target, static_cast<int8_t>(ini_strtol32(value)), static_cast<int8_t>(var.min),
                            static_cast<int8_t>(var.max));
      break;
    case INI_UINT16:
      store_limited<uint16_t>(var.target, static_cast<uint16_t>(ini_strtoul32(value)),
                              static_cast<uint16_t>(var.min), static_cast<uint16_t>(var.max));
      break;
    case INI_INT16:
      store_limited<int16_t>(var.target, static_cast<int16_t>(ini_strtol32(value)), static_cast<int16_t>(var.min),
                             static_cast<int16_t>(var.max));
      break;
    case INI_UINT32:
      store_limited<uint32_t>(var.target, ini_strtoul32(value), static_cast<uint32_t>(var.min),
                              static_cast<uint32_t>(var.max));
      break;
    case INI_INT32:
      store_limited<int32_t>(var.target, ini_strtol32(value), var.min, var.max);
      break;
    case INI_FLOAT:
      store_limited<float>(var.target, strtof(value, nullptr), static_cast<float>(var.min),
                           static_cast<float>(var.max));
      break;
    case INI_STRING: {
      // For strings max is a length, and the target must hold max + 1 bytes. All of them are
      // cleared first, which removes the old text and terminates the new one.
      size_t max = var.max > 0 ? static_cast<size_t>(var.max) : 0;
      char* dst = static_cast<char*>(var.target);
      memset(dst, 0, max + 1);
      memcpy(dst, value, strnlen(value, max));
      break;
    }
    case INI_HANDLER:
      // value points into the caller's line buffer, which the next line overwrites, so a handler
      // must copy what it wants to keep.
      if (var.handler) var.handler(value);
      break;
  }
}

}  // namespace

uint32_t ini_strtoul32(const char* text) { return ini_strtoul32_end(text, nullptr); }

uint32_t ini_strtoul32_end(const char* text, const char** end) {
  Parsed p = parse_base0(text);
  if (end) *end = p.end;
  // Saturation is tested before the sign, so a negative number too large for 32 bits also gives
  // 0xFFFFFFFF.
  if (p.magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  uint32_t m = static_cast<uint32_t>(p.magnitude);
  // strtoul negates a negative number in the unsigned type.
  return p.negative ? static_cast<uint32_t>(0u - m) : m;
}

int32_t ini_strtol32(const char* text) {
  Parsed p = parse_base0(text);
  // The magnitude 0x80000000 is handled apart because it does not fit an int32_t before negation.
  if (p.negative) return p.magnitude >= 0x80000000ull ? INT32_MIN : -static_cast<int32_t>(p.magnitude);
  return p.magnitude > 0x7FFFFFFFull ? INT32_MAX : static_cast<int32_t>(p.magnitude);
}

// Returns 0 at the end of the file. A zero byte in the data looks the same and ends the parse
// there too.
int ini_next_byte() {
  if (r.position % kFileBlockSize == 0) {
    // Clearing first means a failed read leaves zeros, which the parser takes as the end of the
    // file.
    memset(r.block, 0, sizeof r.block);
    FileReadAdvBlock(&r.file, r.block);
  }
  if (r.position >= r.file.size) return 0;
  return r.block[r.position++ % kFileBlockSize];
}

int ini_line(char* buffer) {
  int n = 0;
  bool comment = false;
  for (;;) {
    int c = ini_next_byte();
    if (c == '\n' || c == 0) {
      buffer[n] = 0;
      return c == 0 ? kIniFileEnd : kIniLineEnd;
    }
    if (comment) continue;
    if (c == ';') {
      // After ';' the rest of the line is still consumed up to the newline, but not stored.
      // Characters beyond the buffer are dropped the same way.
      comment = true;
    } else if (accepted(c) && n < kIniLineMax - 1) {
      buffer[n++] = static_cast<char>(c);
    }
  }
}

// Expects line[0] to be '[' and changes the line in place. An unclosed or unknown header gives
// section 0, so the lines after it reach only variables registered under 0.
int ini_section_id(const IniConfig* config, char* line) {
  char* close = strchr(line, ']');
  if (!close) return 0;
  *close = 0;
  char* name = line + 1;
  upper(name);
  for (int i = 0; i < config->nsections; i++) {
    if (strcasecmp(name, config->sections[i].name) == 0) {
      ini_log("INI_PARSER : Got SECTION '%s' with ID %d", name, config->sections[i].id);
      return config->sections[i].id;
    }
  }
  // The core's own name also selects the first configured section, whatever that section is
  // called.
  if (config->nsections > 0 && strcasecmp(name, core_get_kind_name()) == 0) return config->sections[0].id;
  return 0;
}

void ini_assign(const IniConfig* config, int section, char* line) {
  // Splits at the first '=', so later ones stay in the value. Only the name is uppercased.
  char* eq = strchr(line, '=');
  if (!eq) return;
  *eq = 0;
  const char* value = eq + 1;
  upper(line);
  const IniVar* var = nullptr;
  for (int i = 0; i < config->nvars; i++) {
    const IniVar& v = config->vars[i];
    // No break here: when a name is registered twice in a section, the last entry wins.
    if (v.section_id == section && strcasecmp(line, v.name) == 0) var = &v;
  }
  if (!var) return;
  ini_log("INI_PARSER : Got VAR '%s' with VALUE %s", line, value);
  assign_value(*var, value);
}

void ini_read_file(const IniConfig* config) {
  ini_log("INI_PARSER : Start INI parser for core \"%s\".", core_get_kind_name());
  // A zeroed record counts as closed, so the release inside FileOpenRead has nothing to close.
  memset(&r.file, 0, sizeof r.file);
  const char* opened = config->filename;
  if (!FileOpenRead(&r.file, opened)) {
    opened = config->filename_alt;
    // With neither file available, the targets keep the values they had.
    if (!opened || !FileOpenRead(&r.file, opened)) return;
  }
  ini_log("INI_PARSER : Opened file %s with size %lld bytes.", opened, static_cast<long long>(r.file.size));
  r.position = 0;
  int section = 0;
  char line[kIniLineMax];
  int result;
  // The end is tested after the line is handled, because a last line without a newline arrives
  // together with kIniFileEnd.
  do {
    result = ini_line(line);
    ini_log("INI_PARSER : line(%d): \"%s\".", result, line);
    if (line[0] == '[')
      section = ini_section_id(config, line);
    else
      ini_assign(config, section, line);
  } while (result != kIniFileEnd);
  FileRelease(&r.file);
}
