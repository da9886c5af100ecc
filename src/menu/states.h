// The menu's state table: every page group lists the states it handles in
// a small table of its own, and the framework joins those lists into one
// handler per MenuState value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "menu/menu.h"

using MenuHandler = void (*)(const MenuKeys& keys);

struct MenuStateEntry {
  uint8_t state;
  MenuHandler run;
};

// The per-page lists, one per source file of src/menu/.
std::span<const MenuStateEntry> menu_framework_states();
std::span<const MenuStateEntry> menu_filesel_states();
std::span<const MenuStateEntry> menu_8bit_states();
std::span<const MenuStateEntry> menu_amiga_states();
std::span<const MenuStateEntry> menu_amiga_hdd_states();
std::span<const MenuStateEntry> menu_archie_states();
std::span<const MenuStateEntry> menu_system_states();
std::span<const MenuStateEntry> menu_status_states();
std::span<const MenuStateEntry> menu_st_states();

// All lists in the order the table is built from.
struct MenuStateList {
  const char* page;
  std::span<const MenuStateEntry> (*states)();
};
std::span<const MenuStateList> menu_state_lists();

// The handler of a state, or nullptr for the unused values.
MenuHandler menu_handler(uint8_t state);

// The character of a key in the Amiga key-code table the menu uses for
// auto-repeat and for jumping to a name: '0'-'9', 'A'-'Z', the four cursor
// keys as arrow glyphs; 0 for every other key and for releases.
char menu_key_ascii(uint32_t key);


// Text into a fixed buffer, cut to fit: texts from the core and from file
// names never run past their buffers.
inline void menu_copy(char* out, size_t cap, const char* text) {
  size_t n = 0;
  if (text)
    while (n + 1 < cap && text[n]) n++;
  for (size_t i = 0; i < n; i++) out[i] = text[i];
  out[n] = 0;
}
inline void menu_append(char* out, size_t cap, const char* text) {
  size_t used = 0;
  while (used < cap && out[used]) used++;
  if (used < cap) menu_copy(out + used, cap - used, text);
}
