// The input path in the simulation: one key event from the device read to
// the command-channel transfers that carry it to the core, and an idle
// input turn with ten devices open. Instructions are counted in user space
// with the processor's counter where the kernel lets us ("instructions" per
// call); on a machine without one (a virtual machine), count them with
//   valgrind --tool=callgrind --toggle-collect='*measured_turn*'
//     bench_input_latency --benchmark_filter=NAME --benchmark_min_time=0.01
// and divide the Ir total by the calls that callgrind_annotate --tree=caller
// shows for measured_turn.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <linux/perf_event.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/identity.h"
#include "input/input.h"
#include "platform/platform.h"
#include "side_by_side.h"
#include "sim/input_devices.h"
#include "sim/sim.h"

namespace {

// The measured call, apart from the set-up's turns.
[[gnu::noinline]] void measured_turn() { input_task(0); }

// A user-space instruction counter for this thread (-1 when not allowed).
struct Instructions {
  int fd = -1;
  Instructions() {
    perf_event_attr a;
    memset(&a, 0, sizeof a);
    a.type = PERF_TYPE_HARDWARE;
    a.size = sizeof a;
    a.config = PERF_COUNT_HW_INSTRUCTIONS;
    a.exclude_kernel = 1;
    a.exclude_hv = 1;
    fd = static_cast<int>(syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
  }
  ~Instructions() {
    if (fd >= 0) close(fd);
  }
  uint64_t read_now() const {
    uint64_t v = 0;
    if (fd >= 0 && ::read(fd, &v, sizeof v) != sizeof v) v = 0;
    return v;
  }
};

// One board for every benchmark: ten devices open, the first a keyboard.
void make_board() {
  static bool done = false;
  if (done) return;
  done = true;
  char tmpl[] = "/tmp/ostrel-bench-input-XXXXXX";
  static std::string dir = mkdtemp(tmpl);
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  std::filesystem::create_directories(dir + "/dev/input");
  std::filesystem::create_directories(dir + "/media/fat/config");
  sim::Board& b = sim::board();
  b.dir = dir;
  b.virtual_time = true;
  b.keep_transcript = false;
  sim::board_load_core(CORE_8BIT);
  core_identity().type = CORE_8BIT;
  strcpy(core_identity().name, "GEN");
  // The first turn starts the watch; the plugs are seen and the nodes reopened.
  input_task(0);
  for (int i = 0; i < kInputDevices; i++) {
    sim::input_plug("dev" + std::to_string(i), i == 0 ? sim::DevKind::kKeyboard : sim::DevKind::kPad,
                    0x1000, static_cast<uint16_t>(i));
  }
  for (int i = 0; i < 4; i++) input_task(0);
  fflush(stdout);
}

void BM_KeyEventToCore(benchmark::State& state) {
  make_board();
  Instructions ins;
  uint64_t total = 0, events = 0;
  uint64_t before_transfers = sim::board().transfers;
  int32_t value = 1;
  for (auto _ : state) {
    state.PauseTiming();
    sim::input_send("dev0", EV_KEY, KEY_A, value);
    value ^= 1;
    state.ResumeTiming();
    uint64_t a = ins.read_now();
    measured_turn();
    total += ins.read_now() - a;
    events++;
  }
  // The command code and the bytes: 1C for a press, F0 1C for a release.
  state.counters["transfers_per_event"] =
      static_cast<double>(sim::board().transfers - before_transfers) / static_cast<double>(events);
  if (ins.fd >= 0) state.counters["instructions"] = static_cast<double>(total) / static_cast<double>(events);
}
BENCHMARK(BM_KeyEventToCore)->Unit(benchmark::kMicrosecond);

void BM_IdleTurnTenDevices(benchmark::State& state) {
  make_board();
  Instructions ins;
  uint64_t total = 0, turns = 0;
  for (auto _ : state) {
    uint64_t a = ins.read_now();
    measured_turn();
    total += ins.read_now() - a;
    turns++;
  }
  if (ins.fd >= 0) state.counters["instructions"] = static_cast<double>(total) / static_cast<double>(turns);
}
BENCHMARK(BM_IdleTurnTenDevices)->Unit(benchmark::kMicrosecond);

// The floor for the turn above: one poll() of eleven descriptors.
void BM_BarePoll(benchmark::State& state) {
  make_board();
  struct pollfd fds[kInputDevices + 1];
  for (int i = 0; i <= kInputDevices; i++) fds[i] = {-1, POLLIN, 0};
  // Eleven real descriptors that never become readable.
  int pipes[kInputDevices + 1][2];
  for (int i = 0; i <= kInputDevices; i++) {
    if (pipe(pipes[i]) == 0) fds[i].fd = pipes[i][0];
  }
  Instructions ins;
  uint64_t total = 0, n = 0;
  for (auto _ : state) {
    uint64_t a = ins.read_now();
    benchmark::DoNotOptimize(poll(fds, kInputDevices + 1, 0));
    total += ins.read_now() - a;
    n++;
  }
  if (ins.fd >= 0) state.counters["instructions"] = static_cast<double>(total) / static_cast<double>(n);
  for (auto& p : pipes) {
    close(p[0]);
    close(p[1]);
  }
}
BENCHMARK(BM_BarePoll)->Unit(benchmark::kMicrosecond);

// The idle turn with ten devices against one bare poll() of as many
// descriptors, over batches of calls.
void report_ratios() {
  make_board();
  struct pollfd fds[kInputDevices + 1];
  int pipes[kInputDevices + 1][2];
  for (int i = 0; i <= kInputDevices; i++) fds[i] = {pipe(pipes[i]) == 0 ? pipes[i][0] : -1, POLLIN, 0};
  constexpr int kCalls = 2000;
  bench::Ratio r = bench::side_by_side(
      21, [] { return bench::seconds([] { for (int i = 0; i < kCalls; i++) measured_turn(); }); },
      [&fds] {
        return bench::seconds([&fds] {
          for (int i = 0; i < kCalls; i++) benchmark::DoNotOptimize(poll(fds, kInputDevices + 1, 0));
        });
      });
  bench::print_ratio("idle input turn, ten devices / bare poll() of eleven descriptors", r);
  for (auto& p : pipes) {
    close(p[0]);
    close(p[1]);
  }
}

}  // namespace

int main(int argc, char** argv) { return bench::run(argc, argv, report_ratios); }
