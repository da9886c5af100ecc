// The menu's state table: the per-page lists joined into one handler per
// MenuState value, built once on first use.
#include <array>

#include "menu/states.h"

namespace {

constexpr MenuStateList kLists[] = {
    {"framework", menu_framework_states},
    {"file selector", menu_filesel_states},
    {"8-bit core page", menu_8bit_states},
    {"Amiga pages", menu_amiga_states},
    {"Amiga hard-disk pages", menu_amiga_hdd_states},
    {"Archimedes page", menu_archie_states},
    {"System and settings pages", menu_system_states},
    {"status box and About page", menu_status_states},
    {"Atari ST pages", menu_st_states},
};

struct Table {
  std::array<MenuHandler, 256> run{};
  Table() {
    for (const MenuStateList& list : kLists)
      for (const MenuStateEntry& e : list.states()) run[e.state] = e.run;
  }
};

}  // namespace

std::span<const MenuStateList> menu_state_lists() { return kLists; }

MenuHandler menu_handler(uint8_t state) {
  static const Table table;
  return state <= kMenuStateLast ? table.run[state] : nullptr;
}
