// Cost of the command channel and of bitstream programming on the
// simulated board, each next to the bare work underneath it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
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
#include "board/bytes.h"
#include "sim/sim.h"
#include "side_by_side.h"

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

// A board ready to be programmed with the data port kept cheap: it counts
// the words and keeps none, so the figure is the program's own cost.
void board_for_programming() {
  fresh_core();
  sim::board().dir = g_board_dir;
  sim::board().throw_on_end = true;
  sim::board().fm.keep_data = false;
}

// Programming ends by rebooting the board, which the simulation throws.
void program_once() {
  FILE* saved = stdout;
  stdout = fopen("/dev/null", "w");
  try {
    fpga_program_rbf("big.rbf", nullptr);
  } catch (const sim::Ended&) {
  }
  fclose(stdout);
  stdout = saved;
}

// The floor under it: the file read into a fresh buffer and its words
// written to the data port, which takes them as during a configuration.
void bare_program_once() {
  const std::string path = g_board_dir + "/media/fat/big.rbf";
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) abort();
  std::unique_ptr<uint8_t[]> buf(new uint8_t[kBitstreamBytes]);
  size_t got = 0;
  while (got < kBitstreamBytes) {
    ssize_t r = read(fd, buf.get() + got, kBitstreamBytes - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  for (size_t w = 0; w < got / 4; w++) plat_reg_write(fpga_reg::kDataPort + 4 * (w % 8), load_le32(buf.get() + 4 * w));
}

void board_for_bare_writes() {
  fresh_core();
  sim::FpgaManager& fm = sim::board().fm;
  fm.keep_data = false;
  fm.mode = 2;                // configuring
  fm.control = 1u | 1u << 8;  // enabled, data taken
  fm.monitor_cleared = true;  // as the program clears it before its data
}

void BM_ProgramBitstream7MB(benchmark::State& state) {
  make_bitstream();
  for (auto _ : state) {
    state.PauseTiming();
    board_for_programming();
    state.ResumeTiming();
    program_once();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBitstreamBytes));
}
BENCHMARK(BM_ProgramBitstream7MB)->Unit(benchmark::kMillisecond);

void BM_BareProgram7MB(benchmark::State& state) {
  make_bitstream();
  for (auto _ : state) {
    state.PauseTiming();
    board_for_bare_writes();
    state.ResumeTiming();
    bare_program_once();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBitstreamBytes));
}
BENCHMARK(BM_BareProgram7MB)->Unit(benchmark::kMillisecond);

// The ratios the channel and the programming are held to, each from
// alternating rounds over the same work.
void report_ratios() {
  constexpr int kN = 200000;
  bench::Ratio spi = bench::side_by_side(
      21,
      [] {
        fresh_core();
        io_cmd_open(0x42);
        double t = bench::seconds([] {
          for (int i = 0; i < kN; i++) benchmark::DoNotOptimize(spi_xfer(static_cast<uint32_t>(i) & 0xFFFF));
        });
        spi_release_io();
        return t;
      },
      [] {
        fresh_core();
        io_cmd_open(0x42);
        uint32_t base = fpga_gpo_get() & ~((1u << 17) | 0xFFFFu);
        double t = bench::seconds([&] {
          for (int i = 0; i < kN; i++) benchmark::DoNotOptimize(bare_transfer(base, static_cast<uint32_t>(i) & 0xFFFF));
        });
        spi_release_io();
        return t;
      });
  bench::print_ratio("spi_xfer / bare register sequence (200,000 transfers)", spi, 1.2);

  make_bitstream();
  bench::Ratio prog = bench::side_by_side(
      7,
      [] {
        board_for_programming();
        return bench::seconds(program_once);
      },
      [] {
        board_for_bare_writes();
        return bench::seconds(bare_program_once);
      });
  bench::print_ratio("7 MB bitstream programmed / file read and data-port writes", prog);
}

}  // namespace

int main(int argc, char** argv) {
  return bench::run(argc, argv, [] {
    report_ratios();
    std::error_code ec;
    if (!g_board_dir.empty()) std::filesystem::remove_all(g_board_dir, ec);
  });
}
