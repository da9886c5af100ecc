// TZX to CSW for a long tape (standard and turbo blocks, a few MB): bytes of
// CSW per second through the simulated command channel, against the bare
// cost of that many transfers, and next to Debian's tape2wav converting the
// same tape to a WAV file at the same rate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "../tests/support/sim_fixture.h"
#include "../tests/zx/tape_builder.h"
#include "board/fpga.h"
#include "board/spi.h"
#include "sim/sim.h"
#include "zx/tzx.h"

namespace {

using tapefix::Tape;

const zxfix::Bytes& long_tape() {
  static zxfix::Bytes tape = [] {
    Tape t;
    for (int i = 0; i < 64; i++) {
      zxfix::Bytes data(49152 + 2);
      for (size_t k = 0; k < data.size(); k++) data[k] = static_cast<uint8_t>(k * 37 + static_cast<size_t>(i));
      data[0] = 0xFF;
      if (i % 2)
        t.standard(1000, data);
      else
        t.turbo(1800, 600, 650, 600, 1200, 2000, 8, 1000, data);
    }
    return t.b;
  }();
  return tape;
}

void fresh_core() {
  sim::board_reset();
  sim::board().keep_transcript = false;
  sim::board_load_core(0xA4);
  fpga_gpo_set(kGpoBit31);
}

uint64_t g_stream_bytes = 0;

void BM_TzxToCsw(benchmark::State& state) {
  fresh_core();
  const zxfix::Bytes& tape = long_tape();
  fflush(stdout);
  int saved = dup(1), null = open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    dup2(null, 1);
    spi_select_fpga();
    uint64_t before = sim::board().transfers;
    spi_xfer(0x54);
    tzx_convert(tape.data(), tape.size());
    spi_release_fpga();
    g_stream_bytes = sim::board().transfers - before - 1;
    fflush(stdout);
    dup2(saved, 1);
  }
  close(null);
  close(saved);
  state.SetBytesProcessed(static_cast<int64_t>(g_stream_bytes * state.iterations()));
  state.counters["tape_bytes"] = static_cast<double>(tape.size());
  state.counters["csw_bytes"] = static_cast<double>(g_stream_bytes);
}
BENCHMARK(BM_TzxToCsw)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same number of one-byte transfers with nothing to compute.
void BM_BareTransfers(benchmark::State& state) {
  fresh_core();
  uint64_t n = g_stream_bytes ? g_stream_bytes : 1000000;
  for (auto _ : state) {
    spi_select_fpga();
    spi_xfer(0x54);
    for (uint64_t i = 0; i < n; i++) spi_send(i & 0xFF);
    spi_release_fpga();
  }
  state.SetBytesProcessed(static_cast<int64_t>(n * state.iterations()));
}
BENCHMARK(BM_BareTransfers)->Unit(benchmark::kMillisecond)->Iterations(3);

// Debian's tape2wav on the same tape, as a separate program.
void BM_Tape2wav(benchmark::State& state) {
  const char* tool = "/usr/bin/tape2wav";
  if (access(tool, X_OK) != 0) {
    state.SkipWithError("tape2wav (Debian's fuse-emulator-utils) is not installed");
    return;
  }
  std::string dir = testsupport::make_temp_dir();
  const zxfix::Bytes& tape = long_tape();
  testsupport::write_file(dir + "/long.tzx", std::string(tape.begin(), tape.end()));
  std::string cmd = std::string(tool) + " -r 44100 " + dir + "/long.tzx " + dir + "/long.wav >/dev/null 2>&1";
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (system(cmd.c_str()) != 0) state.SkipWithError("tape2wav failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["wav_bytes"] = static_cast<double>(std::filesystem::file_size(dir + "/long.wav"));
  state.counters["tape_bytes"] = static_cast<double>(tape.size());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Tape2wav)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
