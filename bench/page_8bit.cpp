// The 8-bit core page over configuration strings of 10, 40 and 160 items:
// command-channel transfers for one draw of the page, and for one key (a
// move down with the redraw it brings, Enter on an option with its redraw).
// Each must grow with the string's length, not with items x length: the
// string is read once per draw and once per key that looks up an item.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "../fuzz/menu_fuzz.h"
#include "side_by_side.h"

namespace {

std::string config_string(int items) {
  std::string s = "BENCH;ROM";
  for (int i = 2; i < items; i++) s += ";O" + std::to_string(i % 10) + ",Option " + std::to_string(i) + ",Off,On";
  return s;
}

// The fuzz targets' fresh board: an 8-bit core with that string and the
// menu's record reset; no file is read, so the board needs no folder.
void open_page(const std::string& cfgstr) {
  menufuzz::fresh_board("", "BENCH", cfgstr);
  menu_step();  // MENU_HIDE -> MENU_IDLE
  menu_set_key(menukey::kF12);
  menu_step();  // opens the page
  menu_step();  // draws it
}

void turn() {
  sim::board().vclock_ns += 10000000ull;
  menu_step();
}

// One key pressed for a turn, released, and the turn that follows.
void key(uint32_t code) {
  menu_set_key(code);
  turn();
  menu_set_key(code | kMenuKeyRelease);
  turn();
}

struct Counts {
  double string_bytes, draw, move, enter;
};
std::map<int, Counts> g_counts;

void BM_Page8bit(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  const std::string s = config_string(items);
  open_page(s);
  uint64_t draws = 0, moves = 0, enters = 0, t_draw = 0, t_move = 0, t_enter = 0;
  for (auto _ : state) {
    uint64_t t0 = sim::board().transfers;
    menu_context().state = MENU_8BIT_MAIN;
    turn();
    uint64_t t1 = sim::board().transfers;
    key(menukey::kDown);
    uint64_t t2 = sim::board().transfers;
    // Back on the default load line's neighbour: the first option.
    menu_context().line = 1;
    key(menukey::kEnter);
    uint64_t t3 = sim::board().transfers;
    t_draw += t1 - t0;
    t_move += t2 - t1;
    t_enter += t3 - t2;
    draws++, moves++, enters++;
  }
  Counts c{static_cast<double>(s.size()), double(t_draw) / double(draws), double(t_move) / double(moves),
           double(t_enter) / double(enters)};
  g_counts[items] = c;
  state.counters["string_bytes"] = c.string_bytes;
  state.counters["transfers_per_draw"] = c.draw;
  state.counters["transfers_per_move"] = c.move;
  state.counters["transfers_per_enter"] = c.enter;
}
BENCHMARK(BM_Page8bit)->Arg(10)->Arg(40)->Arg(160)->ArgName("items")->Unit(benchmark::kMicrosecond);

// The counts side by side, and what each costs per byte of the string
// beyond the 10-item page: a page that reads the string once per draw
// pays about one transfer per added byte.
void report() {
  if (g_counts.count(10) == 0) return;
  const Counts& base = g_counts[10];
  fprintf(stderr, "8-bit page, transfers:    items  string bytes      draw      move     enter\n");
  for (const auto& [items, c] : g_counts) {
    fprintf(stderr, "                         %6d  %12.0f  %8.0f  %8.0f  %8.0f\n", items, c.string_bytes, c.draw,
            c.move, c.enter);
  }
  for (const auto& [items, c] : g_counts) {
    if (items == 10) continue;
    const double added = c.string_bytes - base.string_bytes;
    fprintf(stderr, "  %d items against 10: per added string byte %.2f (draw), %.2f (move), %.2f (enter)\n", items,
            (c.draw - base.draw) / added, (c.move - base.move) / added, (c.enter - base.enter) / added);
  }
}

}  // namespace

int main(int argc, char** argv) { return bench::run_quiet(argc, argv, report); }
