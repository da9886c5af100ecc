// The 8-bit core page and the file selector driven by a configuration
// string from the core: the input is the string, then (after a 0x00 byte)
// the keys pressed on the page, one byte each.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/identity.h"
#include "menu/menu.h"
#include "sim/sim.h"

namespace {

constexpr uint32_t kKeys[] = {menukey::kDown, menukey::kUp,    menukey::kEnter,
                              menukey::kRight, menukey::kLeft, menukey::kBackspace,
                              menukey::kHome, menukey::kF12,   menukey::kEsc | kMenuKeyRelease,
                              30 /* A */,     menukey::kPageDown, menukey::kPageUp};

// A board folder of its own, so that no path the page builds reaches the
// machine's own "/media".
const std::string& board_dir() {
  static const std::string dir = [] {
    char templ[] = "/tmp/ostrel-fuzz-menu-XXXXXX";
    std::string d = mkdtemp(templ) ? templ : "/tmp/ostrel-fuzz-menu";
    std::filesystem::create_directories(d + "/media/fat/FUZZ");
    FILE* f = fopen((d + "/media/fat/FUZZ/game.bin").c_str(), "w");
    if (f) {
      fputs("program", f);
      fclose(f);
    }
    return d;
  }();
  return dir;
}

void turn() {
  sim::board().vclock_ns += 20000000ull;
  menu_step();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] { return freopen("/dev/null", "w", stdout) != nullptr; }();
  (void)quiet;
  size_t split = 0;
  while (split < size && data[split]) split++;
  // Each item read goes through the whole string again: keep runs quick.
  if (split > 2048) return 0;
  std::string cfgstr(reinterpret_cast<const char*>(data), split);

  sim::board_reset();
  sim::board().dir = board_dir();
  sim::board().keep_transcript = false;
  sim::board().virtual_time = true;
  sim::CoreDesc desc;
  desc.present = true;
  desc.type = CORE_8BIT;
  desc.iover = 1;
  desc.cfgstr = cfgstr;
  sim::board_load_core(desc);
  CoreIdentity& id = core_identity();
  id = CoreIdentity{};
  id.type = CORE_8BIT;
  snprintf(id.name, sizeof id.name, "FUZZ");
  menu_context() = MenuContext{};

  turn();
  menu_set_key(menukey::kF12);
  turn();
  turn();
  for (size_t i = split + 1; i < size && i < split + 25; i++) {
    menu_set_key(kKeys[data[i] % (sizeof kKeys / sizeof kKeys[0])]);
    turn();
    menu_set_key(0);
    turn();
  }
  return 0;
}
