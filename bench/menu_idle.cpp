// Cost of one menu turn while nothing happens: the OSD hidden on an 8-bit
// core (the turn every main-loop pass pays), and the core selector open on
// the menu core with no key held. Reports time and command-channel
// transfers per turn, so that a turn that starts drawing shows at once.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/identity.h"
#include "menu/menu.h"
#include "sim/sim.h"

namespace {

void fresh_board(uint8_t type, const char* name) {
  sim::board_reset();
  sim::board().keep_transcript = false;
  sim::board_load_core(type);
  CoreIdentity& id = core_identity();
  id = CoreIdentity{};
  id.type = type;
  snprintf(id.name, sizeof id.name, "%s", name);
  menu_context() = MenuContext{};
}

void run_turns(benchmark::State& state) {
  uint64_t before = sim::board().transfers;
  for (auto _ : state) menu_step();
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
  run_turns(state);
}
BENCHMARK(BM_MenuTurnSelectorOpen);

}  // namespace

BENCHMARK_MAIN();
