// Cost of one menu turn while nothing happens: the OSD hidden on an 8-bit
// core (the turn every main-loop pass pays), and the core selector open on
// the menu core with no key held over a listing whose selected name is too
// long for its line (so the marquee runs). Reports time and command-channel
// transfers per turn, so that a turn that starts drawing shows at once.
// Instructions per turn: run under valgrind --tool=callgrind
// --toggle-collect='menu_step()' and divide by the iterations reported.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/identity.h"
#include "menu/menu.h"
#include "sim/sim.h"

namespace {

// A root of 20 bitstreams below the menu core, the first with a long name.
const std::string& board_dir() {
  static const std::string dir = [] {
    char templ[] = "/tmp/ostrel-bench-menu-XXXXXX";
    std::string d = mkdtemp(templ) ? templ : "/tmp/ostrel-bench-menu";
    std::filesystem::create_directories(d + "/media/fat");
    std::ofstream(d + "/media/fat/A core whose name is far too long for one line.rbf") << "x";
    for (int i = 0; i < 19; i++) std::ofstream(d + "/media/fat/Core" + std::to_string(i) + ".rbf") << "x";
    return d;
  }();
  static const bool removed_at_exit = [] {
    return atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }) == 0;
  }();
  (void)removed_at_exit;
  return dir;
}

void fresh_board(uint8_t type, const char* name) {
  sim::board_reset();
  sim::board().dir = board_dir();
  sim::board().keep_transcript = false;
  // Virtual time, a millisecond per turn as on the board, so the marquee's
  // and the date line's deadlines come round as often as they would there.
  sim::board().virtual_time = true;
  sim::board_load_core(type);
  CoreIdentity& id = core_identity();
  id = CoreIdentity{};
  id.type = type;
  snprintf(id.name, sizeof id.name, "%s", name);
  menu_context() = MenuContext{};
}

void run_turns(benchmark::State& state) {
  uint64_t before = sim::board().transfers;
  for (auto _ : state) {
    sim::board().vclock_ns += 1000000ull;
    menu_step();
  }
  state.counters["transfers/turn"] = benchmark::Counter(
      double(sim::board().transfers - before) / double(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}

void BM_MenuTurnHidden(benchmark::State& state) {
  fresh_board(CORE_8BIT, "GAME");
  menu_step();  // MENU_HIDE -> MENU_IDLE
  run_turns(state);
}
BENCHMARK(BM_MenuTurnHidden);

void BM_MenuTurnSelectorOpen(benchmark::State& state) {
  fresh_board(CORE_8BIT, "MENU");
  for (int i = 0; i < 4; i++) menu_step();  // opens the core selector and draws it
  sim::board().vclock_ns += 2000000000ull;   // past the marquee's first second
  run_turns(state);
}
BENCHMARK(BM_MenuTurnSelectorOpen);

}  // namespace

BENCHMARK_MAIN();
