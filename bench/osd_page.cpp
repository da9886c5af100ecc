// Cost of redrawing a whole OSD page on the simulated board: microseconds
// per page, and command-channel transfers per page against the least the
// protocol allows: one line command (its code, and on the Amiga core the
// line number in four transfers) and 256 columns for every line, since
// columns past the end of a line run on into the next one. The menu draws
// line by line, one command each, which is within 2 % of that.
#include <benchmark/benchmark.h>

#include <string>

#include "board/fpga.h"
#include "board/osd.h"
#include "core/identity.h"
#include "board/spi.h"
#include "sim/sim.h"
#include "side_by_side.h"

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

uint64_t protocol_minimum(uint8_t type, int lines) {
  return 1 + (type == CORE_AMIGA ? 4 : 0) + 256ull * static_cast<uint64_t>(lines);
}

void draw_page(int lines) {
  for (int n = 0; n < lines; n++) osd_print(n, kPage[n], n == 1, n == 12);
}

// The protocol's least: one command from line 0 and every column after it.
void bare_page(uint8_t type, int lines) {
  if (type == CORE_AMIGA)
    osd_cmd_open_be32(0x0C, 0);
  else
    osd_cmd_open(0x20);
  spi_fill(0x55, static_cast<uint16_t>(256 * lines));
  spi_release_osd();
}

// Draws a page of `lines` lines and reports the transfers it took.
void redraw(benchmark::State& state, uint8_t type, int lines) {
  fresh_core(type);
  osd_set_lines(lines);
  osd_set_title("Spectrum", kOsdArrowLeft | kOsdArrowRight);
  const uint64_t least = protocol_minimum(type, lines);
  uint64_t pages = 0, transfers = 0;
  for (auto _ : state) {
    const uint64_t before = sim::board().transfers;
    draw_page(lines);
    transfers += sim::board().transfers - before;
    pages++;
  }
  const double per_page = static_cast<double>(transfers) / static_cast<double>(pages);
  if (per_page > 1.02 * static_cast<double>(least))
    state.SkipWithError("a page cost more than 2 % over the protocol's least transfers");
  state.counters["transfers_per_page"] = per_page;
  state.counters["protocol_minimum"] = static_cast<double>(least);
  state.counters["over_minimum"] = per_page / static_cast<double>(least);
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

// A page drawn against the protocol's least transfers sent bare.
void report_ratios() {
  for (uint8_t type : {static_cast<uint8_t>(CORE_8BIT), static_cast<uint8_t>(CORE_AMIGA)}) {
    fresh_core(type);
    osd_set_lines(16);
    osd_set_title("Spectrum", kOsdArrowLeft | kOsdArrowRight);
    constexpr int kPages = 50;
    bench::Ratio r = bench::side_by_side(
        21, [] { return bench::seconds([] { for (int i = 0; i < kPages; i++) draw_page(16); }); },
        [type] { return bench::seconds([type] { for (int i = 0; i < kPages; i++) bare_page(type, 16); }); });
    bench::print_ratio(type == CORE_AMIGA ? "16-line page drawn / protocol's least transfers sent bare (Amiga)"
                                          : "16-line page drawn / protocol's least transfers sent bare",
                       r);
  }
}

}  // namespace

int main(int argc, char** argv) { return bench::run(argc, argv, report_ratios); }
