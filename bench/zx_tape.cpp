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
#include "side_by_side.h"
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

// One conversion through the channel, its log sent nowhere; returns the
// CSW bytes it sent.
uint64_t convert_once() {
  const zxfix::Bytes& tape = long_tape();
  fflush(stdout);
  int saved = dup(1), null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  spi_select_fpga();
  uint64_t before = sim::board().transfers;
  spi_xfer(0x54);
  tzx_convert(tape.data(), tape.size());
  spi_release_fpga();
  uint64_t sent = sim::board().transfers - before - 1;
  fflush(stdout);
  dup2(saved, 1);
  close(null);
  close(saved);
  return sent;
}

// The same number of one-byte transfers with nothing to compute.
void bare_once(uint64_t n) {
  spi_select_fpga();
  spi_xfer(0x54);
  for (uint64_t i = 0; i < n; i++) spi_send(i & 0xFF);
  spi_release_fpga();
}

void BM_TzxToCsw(benchmark::State& state) {
  fresh_core();
  for (auto _ : state) g_stream_bytes = convert_once();
  state.SetBytesProcessed(static_cast<int64_t>(g_stream_bytes * state.iterations()));
  state.counters["tape_bytes"] = static_cast<double>(long_tape().size());
  state.counters["csw_bytes"] = static_cast<double>(g_stream_bytes);
}
BENCHMARK(BM_TzxToCsw)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BareTransfers(benchmark::State& state) {
  fresh_core();
  uint64_t n = g_stream_bytes ? g_stream_bytes : 1000000;
  for (auto _ : state) bare_once(n);
  state.SetBytesProcessed(static_cast<int64_t>(n * state.iterations()));
}
BENCHMARK(BM_BareTransfers)->Unit(benchmark::kMillisecond)->Iterations(3);

const char* const kTape2wav = "/usr/bin/tape2wav";

// Debian's tape2wav on the same tape, as a separate program; the command
// line for the tape written to `dir`.
std::string tape2wav_command(const std::string& dir) {
  const zxfix::Bytes& tape = long_tape();
  testsupport::write_file(dir + "/long.tzx", std::string(tape.begin(), tape.end()));
  return std::string(kTape2wav) + " -r 44100 " + dir + "/long.tzx " + dir + "/long.wav >/dev/null 2>&1";
}

void BM_Tape2wav(benchmark::State& state) {
  if (access(kTape2wav, X_OK) != 0) {
    state.SkipWithError("tape2wav (Debian's fuse-emulator-utils) is not installed");
    return;
  }
  std::string dir = testsupport::make_temp_dir();
  const std::string cmd = tape2wav_command(dir);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (system(cmd.c_str()) != 0) state.SkipWithError("tape2wav failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["wav_bytes"] = static_cast<double>(std::filesystem::file_size(dir + "/long.wav"));
  state.counters["tape_bytes"] = static_cast<double>(long_tape().size());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Tape2wav)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The conversion against the bare transfers it sends, and against
// tape2wav (a whole program, its start included) on the same tape.
void report_ratios() {
  fresh_core();
  const uint64_t n = convert_once();
  bench::Ratio bare = bench::side_by_side(3, [] { return bench::seconds([] { convert_once(); }); },
                                          [n] { return bench::seconds([n] { bare_once(n); }); });
  bench::print_ratio("TZX to CSW / bare transfers of its CSW bytes", bare);
  if (access(kTape2wav, X_OK) != 0) return;
  std::string dir = testsupport::make_temp_dir();
  const std::string cmd = tape2wav_command(dir);
  bench::Ratio ext = bench::side_by_side(3, [] { return bench::seconds([] { convert_once(); }); },
                                         [&cmd] { return bench::seconds([&cmd] { (void)!system(cmd.c_str()); }); });
  bench::print_ratio("TZX to CSW / tape2wav to WAV", ext);
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) { return bench::run(argc, argv, report_ratios); }
