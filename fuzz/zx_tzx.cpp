// Fuzzes the tape converter over the simulated command channel, with small
// limits so that endless tapes end quickly. The stream is checked for the
// lone 0x00 or the long pulse of no length that would mean a pulse of
// no length.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "board/fpga.h"
#include "board/spi.h"
#include "sim/sim.h"
#include "zx/tzx.h"
#include "zx/tzx_state.h"

namespace {
std::vector<uint8_t> g_stream;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  sim::board_reset();
  sim::board().keep_transcript = false;
  sim::board_load_core(0xA4);
  fpga_gpo_set(kGpoBit31);
  sim::board().handlers[(sim::kFpga << 16) | 0x54] =
      sim::Handler{nullptr, [](sim::Command&, uint64_t, uint16_t w) {
                     g_stream.push_back(static_cast<uint8_t>(w));
                     return uint16_t{0};
                   },
                   nullptr};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_stream.clear();
  // The line switch and the declared machines outlive a tape in the
  // program; here every input starts as a fresh process would.
  tzx_state() = TzxState{};
  TzxLimits limits;
  limits.played = 20000;
  limits.stream = 1 << 20;
  spi_select_fpga();
  spi_xfer(0x54);
  tzx_convert(data, size, limits);
  spi_release_fpga();
  for (size_t i = 32; i < g_stream.size();) {
    if (g_stream[i]) {
      i++;
    } else if (g_stream.size() - i >= 5 && (g_stream[i + 1] | g_stream[i + 2] | g_stream[i + 3] | g_stream[i + 4])) {
      i += 5;
    } else {
      abort();  // a lone 0x00, or a long pulse of no length
    }
  }
  return 0;
}
