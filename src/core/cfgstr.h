// The configuration string of an 8-bit (and the Archimedes) core: reading
// its items over the command channel, the option fields they give in the
// status word, the start-up parser, the status word itself and the
// extension sub-index of an upload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Room for the longest item kept (longer items are cut) and its NUL.
constexpr size_t kCfgItemMax = 129;
// The most bytes one reading of the string takes from the core: a core that
// never sends the end byte must not hold the program.
constexpr size_t kCfgStringMaxBytes = 16384;

// Item n (0-255) in the item buffer, or null when the core has no string,
// the string has fewer items or item n is empty. The buffer is overwritten
// by the next request.
char* cfgstr_get_item(int n);
// Every item of the string from one reading of it (the core restarts the
// string at every select): get(n) is what cfgstr_get_item(n) would give,
// and stays valid until the next reading into the same record.
struct CfgItems {
  std::string text;            // the items, each ended by a NUL
  std::vector<size_t> starts;  // where each item begins in text
  const char* get(size_t n) const { return n < starts.size() && text[starts[n]] ? &text[starts[n]] : nullptr; }
};
// False (and no item) when the core has no string.
bool cfgstr_read_items(CfgItems* out);
// Copies comma field n of the item into dest (cap bytes with the NUL, cut
// to fit) and returns the position of the NUL.
char* cfgstr_field_copy(char* dest, size_t cap, const char* item, int n);
// The value of the status field named by the two index characters after
// the item's letter (for an OX item pass the position of the 'X').
uint32_t cfgstr_get_status(const char* item, uint32_t status);
// The status word with that field replaced by value.
uint32_t cfgstr_set_status(const char* item, uint32_t status, uint32_t value);
// Acts on the items that need no menu: title, version, joystick button
// names, the X flag, the PC core's boot flag.
void cfgstr_parse();

// mask 0: returns the status word and sends nothing; otherwise replaces the
// bits of mask with those of value, sends the word and returns it.
uint32_t core_status_update(uint32_t value, uint32_t mask);
// Position of the three-letter group of a packed extension list that equals
// the path's last three characters (any case); 0 when none does.
int core_ext_subindex(const char* path, const char* list);

// 1 while a J1 item pins the keyboard to joystick emulation.
uint32_t core_j1_lock();

// The joystick button names of the definition page.
struct JoystickButtonNameTable {
  char names[12][32];
  int count;
};
extern JoystickButtonNameTable JoystickButtonNames;
// Back to the state at process start, for programs that run many
// independent inputs in one process (the fuzz targets).
void cfgstr_reset();
