// Cost of redrawing a whole OSD page on the simulated board: microseconds
// per page and command-channel transfers per page, which must be exactly
// what the layout needs (one code transfer, the line number on the Amiga
// core, and 256 columns for each line).
#include <benchmark/benchmark.h>

#include <string>

#include "board/fpga.h"
#include "board/osd.h"
#include "core/identity.h"
#include "sim/sim.h"

namespace {

void fresh_core(uint8_t type) {
  sim::board_reset();
  sim::board().keep_transcript = false;
  sim::board_load_core(type);
  core_identity().type = type;
  fpga_gpo_set(0x80000000u);
}

const char* const kPage[16] = {
    "",        "   Load *.ROM",       "   Mount *.DSK", "   Scanlines: Off", "   Joystick swap: On", "",
    "   Video: HDMI 1280x720", "   Aspect: 4:3", "   Stereo mix: 50%", "", "   Reset", "   Save settings", "",
    "   Core: Spectrum 128",   "", "<<<      Exit"};

// Draws a page of `lines` lines and reports the transfers it took.
void redraw(benchmark::State& state, uint8_t type, int lines) {
  fresh_core(type);
  osd_set_lines(lines);
  osd_set_title("Spectrum", kOsdArrowLeft | kOsdArrowRight);
  const uint64_t per_line = 1 + (type == CORE_AMIGA ? 4 : 0) + 256;
  const uint64_t need = per_line * static_cast<uint64_t>(lines);
  uint64_t pages = 0, transfers = 0;
  for (auto _ : state) {
    const uint64_t before = sim::board().transfers;
    for (int n = 0; n < lines; n++) osd_print(n, kPage[n], n == 1, n == 12);
    transfers += sim::board().transfers - before;
    pages++;
  }
  const double per_page = static_cast<double>(transfers) / static_cast<double>(pages);
  if (transfers != need * pages) state.SkipWithError("a page cost more transfers than its layout needs");
  state.counters["transfers_per_page"] = per_page;
  state.counters["layout_needs"] = static_cast<double>(need);
}

void BM_PageRedraw16(benchmark::State& state) { redraw(state, CORE_8BIT, 16); }
void BM_PageRedraw8(benchmark::State& state) { redraw(state, CORE_8BIT, 8); }
void BM_PageRedrawAmiga16(benchmark::State& state) { redraw(state, CORE_AMIGA, 16); }
BENCHMARK(BM_PageRedraw16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageRedraw8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageRedrawAmiga16)->Unit(benchmark::kMicrosecond);

// Clearing a 16-line OSD: one line command of 4096 columns.
void BM_Clear16(benchmark::State& state) {
  fresh_core(CORE_8BIT);
  osd_set_lines(16);
  uint64_t pages = 0, transfers = 0;
  for (auto _ : state) {
    const uint64_t before = sim::board().transfers;
    osd_clear();
    transfers += sim::board().transfers - before;
    pages++;
  }
  if (transfers != (1 + 4096) * pages) state.SkipWithError("a clear cost more transfers than it needs");
  state.counters["transfers_per_clear"] = static_cast<double>(transfers) / static_cast<double>(pages);
}
BENCHMARK(BM_Clear16)->Unit(benchmark::kMicrosecond);

// The About page's moving background: a star step and six bands.
void BM_StarBackground16(benchmark::State& state) {
  fresh_core(CORE_8BIT);
  osd_set_lines(16);
  osd_stars_init();
  for (auto _ : state) {
    osd_stars_step();
    for (int i = 0; i < 6; i++) osd_print_background(i, i);
  }
}
BENCHMARK(BM_StarBackground16)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
