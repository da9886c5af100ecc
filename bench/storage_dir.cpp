// Scanning and sorting a directory for the file selector, next to `ls -f`
// piped into `sort` on the same directory in the same run: 50,000 files of
// which 1,000 match the extension list, and 1,000 files that all match.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "side_by_side.h"
#include "sim/sim.h"
#include "storage/dir.h"

namespace {

std::string g_root;  // the simulated SD card

void make_files(const std::string& dir, int total, int matching) {
  std::filesystem::create_directories(dir);
  char name[64];
  for (int i = 0; i < total; i++) {
    // Matching names spread through the directory, not in one run.
    bool match = i % (total / matching) == 0;
    snprintf(name, sizeof name, "/%s%05d.%s", match ? "Game " : "data_", i, match ? "rom" : "dat");
    int fd = open((dir + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) abort();
    close(fd);
  }
}

void setup() {
  static bool done = false;
  if (done) return;
  done = true;
  char templ[] = "/tmp/ostrel-bench-dir-XXXXXX";
  if (!mkdtemp(templ)) abort();
  sim::board_reset();
  sim::board().dir = templ;
  g_root = std::string(templ) + "/media/fat";
  make_files(g_root + "/big", 50000, 1000);
  make_files(g_root + "/small", 1000, 1000);
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(g_root).parent_path().parent_path(), ec);
  });
}

const char* dir_name(int64_t files) { return files == 1000 ? "small" : "big"; }

// Both sides are timed by the wall clock: `ls` and `sort` run in processes
// of their own.

// The scan prints two lines; keep them out of the report.
struct QuietStdout {
  int saved;
  QuietStdout() {
    fflush(stdout);
    saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
};

void BM_DirScanSort(benchmark::State& state) {
  setup();
  int count = 0;
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  {
    QuietStdout quiet;
    for (auto _ : state) {
      count = dir_scan(dir_name(state.range(0)), SCAN_INIT, "ROM", 0, nullptr);
      benchmark::DoNotOptimize(count);
    }
  }
  getrusage(RUSAGE_SELF, &after);
  state.counters["listed"] = count;
  // The table is static: repeated scans must not grow the process.
  state.counters["peak_rss_growth_kb"] = static_cast<double>(after.ru_maxrss - before.ru_maxrss);
  state.counters["table_bytes"] = sizeof(DirTable);
}
BENCHMARK(BM_DirScanSort)->Arg(50000)->Arg(1000)->ArgName("files")->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LsSort(benchmark::State& state) {
  setup();
  std::string cmd = "ls -f '" + g_root + "/" + dir_name(state.range(0)) + "' | sort > /dev/null";
  for (auto _ : state) {
    if (system(cmd.c_str()) != 0) state.SkipWithError("ls | sort failed");
  }
}
BENCHMARK(BM_LsSort)->Arg(50000)->Arg(1000)->ArgName("files")->Unit(benchmark::kMicrosecond)->UseRealTime();

// The scan against `ls -f | sort` on the same folder, by the wall clock.
void report_ratios() {
  setup();
  for (int files : {50000, 1000}) {
    const char* dir = dir_name(files);
    const std::string cmd = "ls -f '" + g_root + "/" + dir + "' | sort > /dev/null";
    bench::Ratio r = bench::side_by_side(
        11,
        [dir] {
          QuietStdout quiet;
          return bench::seconds([dir] { benchmark::DoNotOptimize(dir_scan(dir, SCAN_INIT, "ROM", 0, nullptr)); });
        },
        [&cmd] { return bench::seconds([&cmd] { (void)!system(cmd.c_str()); }); });
    bench::print_ratio(files == 1000 ? "directory scan and sort / ls -f | sort (1,000 files)"
                                     : "directory scan and sort / ls -f | sort (50,000 files)",
                       r);
  }
}

}  // namespace

int main(int argc, char** argv) { return bench::run(argc, argv, report_ratios); }
