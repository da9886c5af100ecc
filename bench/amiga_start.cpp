// Cost of the Amiga start-up on the simulated board: a 512 KB Kickstart
// upload (1024 memory-write commands of 512 bytes each way), next to the
// bare channel transfers it needs, and the whole start-up with its boot
// screen, HRTmon and the Kickstart.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/spi.h"
#include "core/identity.h"
#include "machines/amiga/amiga_hooks.h"
#include "machines/amiga/boot.h"
#include "machines/amiga/config.h"
#include "side_by_side.h"
#include "sim/sim.h"

namespace {

std::string g_dir;

void write_file(const std::string& name, size_t n) {
  std::vector<char> data(n);
  for (size_t i = 0; i < n; i++) data[i] = static_cast<char>(i * 13 + (i >> 9));
  std::filesystem::create_directories(std::filesystem::path(g_dir + "/media/fat/" + name).parent_path());
  std::ofstream(g_dir + "/media/fat/" + name, std::ios::binary).write(data.data(), static_cast<long>(n));
}

void fresh_amiga() {
  if (g_dir.empty()) {
    g_dir = (std::filesystem::temp_directory_path() / "ostrel-bench-amiga").string();
    write_file("Amiga/KICK.ROM", 524288);
    write_file("Amiga/HRTMON.ROM", 200000);
    write_file("Amiga/DORVALE.BAL", 16384);
    write_file("Amiga/DORVALE.ART", 1664);
    std::filesystem::create_directories(g_dir + "/media/fat/config");
  }
  sim::board_reset();
  sim::board().keep_transcript = false;
  sim::board().virtual_time = true;
  sim::board().read_step_ns = 1000000;
  sim::board().dir = g_dir;
  sim::board_load_core(CORE_AMIGA, false, 1, "");
  core_identity().type = CORE_AMIGA;
}

void BM_KickstartUpload512K(benchmark::State& state) {
  fresh_amiga();
  for (auto _ : state) benchmark::DoNotOptimize(amiga_load_kickstart("Amiga/KICK.ROM"));
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * 524288);
}
BENCHMARK(BM_KickstartUpload512K)->Unit(benchmark::kMillisecond);

// The same number of byte transfers on the OSD target with no file behind them.
void BM_BareTransfers512Kx2(benchmark::State& state) {
  fresh_amiga();
  for (auto _ : state) {
    for (int cmd = 0; cmd < 2048; cmd++) {
      osd_cmd_open_le32(CMD_AMIGA_MEM_WRITE, 0xF80000);
      for (int i = 0; i < 512; i++) spi_xfer(0);
      spi_release_osd();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * 524288);
}
BENCHMARK(BM_BareTransfers512Kx2)->Unit(benchmark::kMillisecond);

void BM_WholeStartUp(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    fresh_amiga();
    state.ResumeTiming();
    benchmark::DoNotOptimize(amiga_setup());
  }
}
BENCHMARK(BM_WholeStartUp)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The start-up logs every step: the report goes to standard error.
  return bench::run_quiet(argc, argv, [] {
    std::error_code ec;
    if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ec);
  });
}
