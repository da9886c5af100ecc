// The 8-bit core page and the file selector driven by a configuration
// string from the core: the input is the string, then (after a 0x00 byte)
// the keys pressed on the page, one byte each.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "menu_fuzz.h"

namespace {

constexpr uint32_t kKeys[] = {menukey::kDown, menukey::kUp,    menukey::kEnter,
                              menukey::kRight, menukey::kLeft, menukey::kBackspace,
                              menukey::kHome, menukey::kF12,   menukey::kEsc | kMenuKeyRelease,
                              30 /* A */,     menukey::kPageDown, menukey::kPageUp};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t split = 0;
  while (split < size && data[split]) split++;
  // Each item read goes through the whole string again: keep runs quick.
  if (split > 2048) return 0;
  static const std::string dir = [] {
    const std::string d = menufuzz::board_dir("ostrel-fuzz-menu");
    std::filesystem::create_directories(d + "/media/fat/FUZZ");
    if (FILE* f = fopen((d + "/media/fat/FUZZ/game.bin").c_str(), "w")) {
      fputs("program", f);
      fclose(f);
    }
    return d;
  }();
  menufuzz::fresh_board(dir, "FUZZ", std::string(reinterpret_cast<const char*>(data), split));
  menufuzz::turn();
  menu_set_key(menukey::kF12);
  menufuzz::turn();
  menufuzz::turn();
  const size_t keys = size > split + 1 ? std::min<size_t>(size - split - 1, 24) : 0;
  menufuzz::press_keys(data + split + 1, keys, kKeys, sizeof kKeys / sizeof kKeys[0]);
  return 0;
}
