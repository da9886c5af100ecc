// Cost of the command channel and of bitstream programming on the
// simulated board, each next to the bare work underneath it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/fpga.h"
#include "board/spi.h"
#include "platform/platform.h"
#include "sim/sim.h"

namespace {

constexpr uint32_t kGpo = 0xFF706010u, kGpi = 0xFF706014u;

void fresh_core() {
  sim::board_reset();
  sim::board().keep_transcript = false;
  sim::board_load_core(0xA4);
  fpga_gpo_set(0x80000000u);
}

// The same register traffic as one transfer, without the protocol logic.
inline uint16_t bare_transfer(uint32_t base, uint32_t v) {
  plat_reg_write(kGpo, base | v);
  plat_reg_write(kGpo, base | v | (1u << 17));
  while (!(plat_reg_read(kGpi) & (1u << 17))) {
  }
  plat_reg_write(kGpo, base | v);
  uint32_t g;
  while ((g = plat_reg_read(kGpi)) & (1u << 17)) {
  }
  return static_cast<uint16_t>(g);
}

void BM_SpiXfer(benchmark::State& state) {
  fresh_core();
  io_cmd_open(0x42);
  uint32_t v = 0;
  for (auto _ : state) benchmark::DoNotOptimize(spi_xfer(v++ & 0xFFFF));
  spi_release_io();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpiXfer);

void BM_BareRegisterSequence(benchmark::State& state) {
  fresh_core();
  io_cmd_open(0x42);
  uint32_t base = fpga_gpo_get() & ~((1u << 17) | 0xFFFFu);
  uint32_t v = 0;
  for (auto _ : state) benchmark::DoNotOptimize(bare_transfer(base, v++ & 0xFFFF));
  spi_release_io();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareRegisterSequence);

std::string g_board_dir;
constexpr size_t kBitstreamBytes = 7u << 20;

void make_bitstream() {
  if (!g_board_dir.empty()) return;
  g_board_dir = (std::filesystem::temp_directory_path() / "ostrel-bench-board").string();
  std::filesystem::create_directories(g_board_dir + "/media/fat");
  std::vector<char> data(kBitstreamBytes);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 13);
  std::ofstream(g_board_dir + "/media/fat/big.rbf", std::ios::binary).write(data.data(), static_cast<long>(data.size()));
}

void BM_ProgramBitstream7MB(benchmark::State& state) {
  make_bitstream();
  for (auto _ : state) {
    fresh_core();
    sim::board().dir = g_board_dir;
    sim::board().throw_on_end = true;
    sim::board().fm.data.reserve(kBitstreamBytes);
    sim::board().fm.data_offsets.reserve(kBitstreamBytes / 4);
    FILE* saved = stdout;
    stdout = fopen("/dev/null", "w");
    try {
      fpga_program_rbf("big.rbf", nullptr);
    } catch (const sim::Ended&) {
    }
    fclose(stdout);
    stdout = saved;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBitstreamBytes));
}
BENCHMARK(BM_ProgramBitstream7MB)->Unit(benchmark::kMillisecond);

void BM_Memcpy7MB(benchmark::State& state) {
  std::vector<char> a(kBitstreamBytes, 1), b(kBitstreamBytes);
  for (auto _ : state) {
    memcpy(b.data(), a.data(), a.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBitstreamBytes));
}
BENCHMARK(BM_Memcpy7MB)->Unit(benchmark::kMillisecond);

// The ratio the channel is held to: spi_xfer against the bare sequence,
// measured back to back over the same number of transfers.
void report_ratio() {
  constexpr int kN = 2000000;
  double best = 1e9;
  for (int round = 0; round < 5; round++) {
    fresh_core();
    io_cmd_open(0x42);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kN; i++) benchmark::DoNotOptimize(spi_xfer(static_cast<uint32_t>(i) & 0xFFFF));
    auto t1 = std::chrono::steady_clock::now();
    spi_release_io();
    fresh_core();
    io_cmd_open(0x42);
    uint32_t base = fpga_gpo_get() & ~((1u << 17) | 0xFFFFu);
    auto t2 = std::chrono::steady_clock::now();
    for (int i = 0; i < kN; i++) benchmark::DoNotOptimize(bare_transfer(base, static_cast<uint32_t>(i) & 0xFFFF));
    auto t3 = std::chrono::steady_clock::now();
    spi_release_io();
    double r = std::chrono::duration<double>(t1 - t0).count() / std::chrono::duration<double>(t3 - t2).count();
    if (r < best) best = r;
  }
  printf("spi_xfer / bare register sequence: %.3f (limit 1.2)\n", best);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report_ratio();
  std::error_code ec;
  if (!g_board_dir.empty()) std::filesystem::remove_all(g_board_dir, ec);
  return 0;
}
