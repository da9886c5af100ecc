// Reading a 64 KB settings file: the whole INI pass (block reads, lexer,
// sections, assignments and the log, sent to /dev/null) per file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "core/identity.h"
#include "sim/sim.h"
#include "storage/settings.h"

namespace {

// Per-core sections of the kind a user keeps, repeated to 64 KB.
std::string make_ini(size_t size) {
  std::string text;
  int n = 0;
  while (text.size() < size) {
    text += "; settings for core " + std::to_string(n) + "\r\n";
    text += n % 2 ? "[Ostrel]\n" : "[CORE" + std::to_string(n) + "]\n";
    text += "YPBPR = 0\nCOMPOSITE_SYNC=1\nFORCED_SCANDOUBLER=0\nVGA_SCALER=1 ; scaler on\n";
    text += "KEYRAH_MODE=0x18D80002\nRESET_COMBO=1\nVIDEO_MODE=1280,720,60\nMOUSE_THROTTLE=10\n";
    text += "UNKNOWN_KEY=5\n\n";
    n++;
  }
  text.resize(size);
  return text;
}

void BM_IniParse64K(benchmark::State& state) {
  char templ[] = "/tmp/ostrel-bench-ini-XXXXXX";
  if (!mkdtemp(templ)) abort();
  sim::board_reset();
  sim::board().dir = templ;
  std::filesystem::create_directories(std::string(templ) + "/media/fat");
  const std::string text = make_ini(64 * 1024);
  std::ofstream(std::string(templ) + "/media/fat/Ostrel.ini", std::ios::binary) << text;
  core_identity().type = CORE_8BIT;

  fflush(stdout);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  for (auto _ : state) {
    system_ini_load();
    benchmark::DoNotOptimize(system_settings().mouse_throttle);
  }
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(null);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  std::filesystem::remove_all(templ);
}
BENCHMARK(BM_IniParse64K)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
