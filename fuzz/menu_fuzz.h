// What the menu's fuzz targets share: a board folder of their own, a fresh
// simulated board with an 8-bit core and the menu's record reset, a turn of
// virtual time, and keys pressed from the input's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/identity.h"
#include "menu/menu.h"
#include "fresh_state.h"
#include "sim/sim.h"

namespace menufuzz {

// Created once per process, so no path the menu builds reaches "/media".
inline const std::string& board_dir(const char* templ_name) {
  static const std::string dir = [templ_name] {
    std::string templ = std::string("/tmp/") + templ_name + "-XXXXXX";
    std::string d = mkdtemp(templ.data()) ? templ : "/tmp/" + std::string(templ_name);
    return d;
  }();
  // Removed when the fuzzer ends its run.
  static const bool removed_at_exit = atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }) == 0;
  (void)removed_at_exit;
  return dir;
}

inline void fresh_board(const std::string& dir, const char* name, const std::string& cfgstr) {
  static bool quiet = [] { return freopen("/dev/null", "w", stdout) != nullptr; }();
  (void)quiet;
  fuzzstate::fresh_program();
  sim::board_reset();
  sim::board().dir = dir;
  sim::board().keep_transcript = false;
  sim::board().virtual_time = true;
  sim::board_load_core(CORE_8BIT, false, 1, cfgstr);
  CoreIdentity& id = core_identity();
  id = CoreIdentity{};
  id.type = CORE_8BIT;
  snprintf(id.name, sizeof id.name, "%s", name);
  menu_context() = MenuContext{};
}

inline void turn() {
  sim::board().vclock_ns += 20000000ull;
  menu_step();
}

// One key per byte, from `keys` (n of them), each pressed for a turn.
inline void press_keys(const uint8_t* bytes, size_t count, const uint32_t* keys, size_t n) {
  for (size_t i = 0; i < count; i++) {
    menu_set_key(keys[bytes[i] % n]);
    turn();
    menu_set_key(0);
    turn();
  }
}

}  // namespace menufuzz
