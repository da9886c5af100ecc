// Conversion of 80-track double-sided ZX disk images to TR-DOS images: time
// per image for each source format, the heap the conversion holds at its
// peak, what is still held after it (0: every work buffer freed), and each
// conversion against its floor (the source copied, the model's tracks
// filled and the image written out).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <unistd.h>

#include "../tests/support/sim_fixture.h"
#include "../tests/zx/zx_fixtures.h"
#include "storage/file.h"
#include "zx/readers.h"
#include "zx/x2trd.h"
#include "side_by_side.h"
#include "zx_alloc_count.h"

namespace {

using namespace zxfix;

int devnull() {
  static int fd = open("/dev/null", O_WRONLY);
  return fd;
}

std::vector<TrdFile> scl_files() {
  std::vector<TrdFile> files;
  for (int i = 0; i < 10; i++) files.push_back(trd_file("prog" + std::to_string(i), 'B', 245, static_cast<uint8_t>(i)));
  return files;
}

std::vector<Td0Track> td0_tracks() {
  std::vector<Td0Track> t;
  for (int c = 0; c < 80; c++)
    for (int h = 0; h < 2; h++) t.push_back(td0_trdos_track(c, h));
  return t;
}

const Bytes& source(int which) {
  static Bytes files[5] = {
      make_scl(scl_files()),
      make_fdi(80, 2, trdos_fdi_track),
      make_udi(80, 2, [](int c, int s) { return UdiTrack{standard_track(c, s)}; }),
      make_td0(td0_tracks(), false),
      make_td0(td0_tracks(), true),
  };
  return files[which];
}

void report(benchmark::State& state, size_t peak, size_t left) {
  state.counters["peak_heap_bytes"] = static_cast<double>(peak);
  state.counters["heap_left_after"] = static_cast<double>(left);
  state.counters["source_bytes"] = static_cast<double>(source(static_cast<int>(state.range(0))).size());
}

// One conversion of source `which` to /dev/null; false when it did not load.
bool convert_once(int which) {
  using Read = std::function<void(DiskImage*, const Bytes&)>;
  static const Read readers[5] = {scl_read, fdi_read, udi_read, [](DiskImage* d, const Bytes& b) { td0_read(d, b); },
                                  [](DiskImage* d, const Bytes& b) { td0_read(d, b); }};
  auto disk = std::make_unique<DiskImage>();
  readers[which](disk.get(), source(which));
  trd_write_all(disk.get(), devnull());
  return disk->loaded;
}

// The floor under a conversion: the source's bytes copied into a buffer of
// their own (as a reader takes them), the 160 tracks of the model filled
// (bytes and marks), and the 80 x 2 image written out from them.
void floor_once(int which) {
  const Bytes& file = source(which);
  std::unique_ptr<uint8_t[]> copy(new uint8_t[file.size()]);
  memcpy(copy.get(), file.data(), file.size());
  benchmark::DoNotOptimize(copy.get());
  static uint8_t tracks[160][2 * kMfmTrackLen];
  for (int t = 0; t < 160; t++) {
    memcpy(tracks[t], copy.get() + (static_cast<size_t>(t) * 4096) % (file.size() - 4096), 4096);
    memset(tracks[t] + 4096, 0x4E, 2 * kMfmTrackLen - 4096);
    if (write(devnull(), tracks[t], 4096) != 4096) abort();
  }
  benchmark::ClobberMemory();
}

void BM_ConvertToTrd(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  size_t peak = 0, left = 0;
  for (auto _ : state) {
    size_t before = alloc_count::live;
    alloc_count::reset_peak();
    if (!convert_once(which)) state.SkipWithError("the image did not load");
    peak = std::max(peak, alloc_count::peak - before);
    left = alloc_count::live - before;
  }
  report(state, peak, left);
}
BENCHMARK(BM_ConvertToTrd)->DenseRange(0, 4)->ArgName("scl_fdi_udi_td0_td0packed")->Unit(benchmark::kMillisecond);

// The whole mount path: the file read below the root, the conversion and the
// image in shared memory.
void BM_X2trd(benchmark::State& state) {
  sim::board_reset();
  std::string dir = testsupport::make_temp_dir();
  sim::board().dir = dir;
  const char* names[5] = {"d.scl", "d.fdi", "d.udi", "d.td0", "p.td0"};
  const char* name = names[state.range(0)];
  const Bytes& file = source(static_cast<int>(state.range(0)));
  testsupport::write_file(dir + "/media/fat/" + name, std::string(file.begin(), file.end()));
  FileRecord rec{};
  size_t peak = 0, left = 0;
  // The conversion's log goes nowhere while it is timed.
  fflush(stdout);
  int saved = dup(1);
  dup2(devnull(), 1);
  for (auto _ : state) {
    size_t before = alloc_count::live;
    alloc_count::reset_peak();
    if (!x2trd(name, &rec)) state.SkipWithError("x2trd failed");
    peak = std::max(peak, alloc_count::peak - before);
    left = alloc_count::live - before;
    FileRelease(&rec);
  }
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  report(state, peak, left);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_X2trd)->DenseRange(0, 4)->ArgName("scl_fdi_udi_td0_td0packed")->Unit(benchmark::kMillisecond);

// Each conversion against its floor, in alternating rounds.
void report_ratios() {
  const char* names[5] = {"SCL", "FDI", "UDI", "TD0", "packed TD0"};
  for (int which = 0; which < 5; which++) {
    source(which);
    constexpr int kBatch = 20;
    bench::Ratio r = bench::side_by_side(
        21, [which] { return bench::seconds([which] { for (int i = 0; i < kBatch; i++) convert_once(which); }); },
        [which] { return bench::seconds([which] { for (int i = 0; i < kBatch; i++) floor_once(which); }); });
    char what[96];
    snprintf(what, sizeof what, "%s 80 x 2 to TR-DOS / its floor (%.3f ms a conversion)", names[which],
             r.a * 1e3 / kBatch);
    bench::print_ratio(what, r);
  }
}

}  // namespace

int main(int argc, char** argv) { return bench::run(argc, argv, report_ratios); }
