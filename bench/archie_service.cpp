// Cost of the Archimedes support on the simulated board: the service turn
// when nothing happens (the keyboard-port read and the floppy status read),
// a floppy sector served, and a 2 MB OS ROM upload.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/identity.h"
#include "machines/archie/archie.h"
#include "machines/archie/archie_hooks.h"
#include "side_by_side.h"
#include "sim/archie_core.h"
#include "sim/core_io.h"
#include "sim/sim.h"

namespace {

std::string g_dir;
constexpr size_t kRomBytes = 2u << 20;
constexpr size_t kFloppyBytes = 819200;

void write_file(const std::string& name, size_t n) {
  std::filesystem::create_directories(std::filesystem::path(g_dir + "/media/fat/" + name).parent_path());
  std::vector<char> data(n);
  for (size_t i = 0; i < n; i++) data[i] = static_cast<char>(i * 7 + (i >> 10));
  std::ofstream(g_dir + "/media/fat/" + name, std::ios::binary).write(data.data(), static_cast<long>(n));
}

// The Archimedes core with a floppy in slot 0 and no ROM: the start-up's
// upload is left to the benchmark that measures it.
void fresh_core() {
  if (g_dir.empty()) {
    g_dir = (std::filesystem::temp_directory_path() / "ostrel-bench-archie").string();
    write_file("Archie/FLOPPY0.ADF", kFloppyBytes);
    write_file("rom.bin", kRomBytes);
  }
  sim::board_reset();
  sim::board().keep_transcript = false;
  sim::board().dir = g_dir;
  sim::board_load_core(CORE_ARCHIE, false, 1, "ARCHIE;;");
  CoreIdentity& id = core_identity();
  id.type = CORE_ARCHIE;
  id.iover = 1;
  sim::archie_core().automatic = false;
  sim::archie_core().keep_sectors = false;
  sim::archie_core().keep_files = false;
  sim::core_io().keep_uploads = false;
  archie_start();
}

void BM_ArchieIdleTurn(benchmark::State& state) {
  fresh_core();
  for (auto _ : state) archie_service();
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("two command-channel exchanges");
}
BENCHMARK(BM_ArchieIdleTurn);

void BM_ArchieSectorServed(benchmark::State& state) {
  fresh_core();
  int sector = 0;
  for (auto _ : state) {
    sim::archie_fdc_read(0, (sector / 10) % 80, (sector / 5) % 2, sector % 5);
    sector++;
    archie_service();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 1024));
  state.SetLabel("1024 transfers");
}
BENCHMARK(BM_ArchieSectorServed);

void BM_ArchieRomUpload2MB(benchmark::State& state) {
  fresh_core();
  for (auto _ : state) archie_set_rom("rom.bin");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRomBytes));
}
BENCHMARK(BM_ArchieRomUpload2MB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The support logs as it works: the report goes to standard error, and
  // the board folder goes when the run ends.
  return bench::run_quiet(argc, argv, [] {
    std::error_code ec;
    if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ec);
  });
}
