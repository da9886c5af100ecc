// A small table-driven INI reader: every key is a row that names the field
// it fills, its type and its limits. A section named after the running core
// is read like the first section, so one file can hold per-core settings.
#pragma once

#include <cstdint>

enum IniVarType : uint8_t {
  INI_UINT8 = 0,
  INI_INT8 = 1,
  INI_UINT16 = 2,
  INI_INT16 = 3,
  INI_UINT32 = 4,
  INI_INT32 = 5,
  INI_FLOAT = 6,
  INI_STRING = 7,   // target holds max characters and a terminator
  INI_HANDLER = 8,  // handler is called with the value text
};

struct IniSection {
  int id;  // non-zero
  const char* name;
};

struct IniVar {
  const char* name;
  void* target;
  IniVarType type;
  int32_t min;
  int32_t max;  // read as unsigned for INI_UINT32
  int section_id;
  void (*handler)(const char* value);
};

struct IniConfig {
  const char* filename;
  const char* filename_alt;
  const IniSection* sections;
  const IniVar* vars;
  int nsections;
  int nvars;
};

// Line buffer of the lexer: at most 255 characters are kept.
constexpr int kIniLineMax = 256;
// ini_line results.
constexpr int kIniLineEnd = 0;
constexpr int kIniFileEnd = 4;

// Reads the file of a config and assigns its variables; failures only print.
void ini_read_file(const IniConfig* config);
// The next byte of the open file (1 to 255), or 0 at its end.
int ini_next_byte();
// Reads one line into buffer (kIniLineMax bytes), keeping only the accepted
// characters; kIniLineEnd after a line feed, kIniFileEnd at the end.
int ini_line(char* buffer);
// The section id a header line selects, or 0. Cuts and upper-cases it.
int ini_section_id(const IniConfig* config, char* line);
// Assigns a NAME=VALUE line of the current section.
void ini_assign(const IniConfig* config, int section, char* line);

// Number conversions with the board's 32-bit `long` (strtoul and strtol
// with base 0, saturating), the same on every host.
uint32_t ini_strtoul32(const char* text);
// The same, and *end past the number (text itself when it holds none).
uint32_t ini_strtoul32_end(const char* text, const char** end);
int32_t ini_strtol32(const char* text);
