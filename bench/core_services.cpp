// Cost of the core services on the simulated board, each next to the bare
// command-channel transfers underneath it: SD sectors served (narrow and
// wide), an 8 MB upload, and the transfers the start-up parser of the
// configuration string needs as the string grows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "board/spi.h"
#include "core/cfgstr.h"
#include "core/identity.h"
#include "core/iocmd.h"
#include "core/sdcard.h"
#include "sim/core_io.h"
#include "sim/sim.h"
#include "side_by_side.h"

namespace {

std::string g_dir;
constexpr uint32_t kImageBlocks = 4096;  // 2 MB
constexpr size_t kRomBytes = 8u << 20;

void write_file(const std::string& name, size_t n) {
  std::vector<char> data(n);
  for (size_t i = 0; i < n; i++) data[i] = static_cast<char>(i * 7 + (i >> 9));
  std::ofstream(g_dir + "/media/fat/" + name, std::ios::binary).write(data.data(), static_cast<long>(n));
}

void board_with_files() {
  if (!g_dir.empty()) return;
  g_dir = (std::filesystem::temp_directory_path() / "ostrel-bench-core").string();
  std::filesystem::create_directories(g_dir + "/media/fat");
  write_file("disk.img", kImageBlocks * 512ull);
  write_file("rom.bin", kRomBytes);
}

void fresh_core(bool wide, const std::string& cfgstr = "") {
  board_with_files();
  sim::board_reset();
  sim::board().keep_transcript = false;
  sim::board().dir = g_dir;
  sim::board_load_core(CORE_8BIT, wide, 1, cfgstr);
  sim::board().dir.clear();  // nothing kept on disk from here on
  CoreIdentity& id = core_identity();
  id.type = CORE_8BIT;
  id.wide = wide;
  id.iover = 1;
}

void mount_disk() {
  sim::board().dir = g_dir;
  core_mount_image(0, "disk.img");
  sim::board().dir.clear();
}

// One sector read as the service does it, sequential blocks (the usual case,
// served from the read-ahead).
void serve_sequential(uint32_t* block) {
  sim::sd_raise_read(0, *block);
  *block = (*block + 1) % kImageBlocks;
  sd_service();
  sim::core_io().sd_served.clear();
}

// The same command-channel traffic without the service: the request and a
// sector sent from a buffer.
void bare_sector(uint32_t* block, const uint8_t* buf, int wide) {
  sim::sd_raise_read(0, *block);
  *block = (*block + 1) % kImageBlocks;
  uint32_t lba;
  sd_read_request(&lba);
  io_cmd_open(CMD_SD_SECTOR_IN);
  spi_write_block(buf, 512, wide);
  spi_release_io();
  sim::core_io().sd_served.clear();
}

void BM_SdSectorService(benchmark::State& state) {
  bool wide = state.range(0) != 0;
  fresh_core(wide);
  mount_disk();
  uint32_t block = 0;
  for (auto _ : state) serve_sequential(&block);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(wide ? "wide, 256 transfers" : "narrow, 512 transfers");
}
BENCHMARK(BM_SdSectorService)->Arg(0)->Arg(1);

void BM_SdSectorBareTransfers(benchmark::State& state) {
  bool wide = state.range(0) != 0;
  fresh_core(wide);
  uint8_t buf[512] = {1, 2, 3};
  uint32_t block = 0;
  for (auto _ : state) bare_sector(&block, buf, wide);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(wide ? "wide, 256 transfers" : "narrow, 512 transfers");
}
BENCHMARK(BM_SdSectorBareTransfers)->Arg(0)->Arg(1);

void upload_rom() {
  sim::board().dir = g_dir;  // the file layer's root
  core_upload_file("rom.bin", 1);
  sim::board().dir.clear();
}

// The upload's command-channel traffic from a buffer, without the file.
void bare_upload(bool wide) {
  static const std::vector<uint8_t> buf(512, 0x5A);
  for (size_t done = 0; done < kRomBytes; done += 512) {
    spi_select_fpga();
    spi_xfer(CMD_UPLOAD_DATA);
    spi_write_block(buf.data(), 512, wide);
    spi_release_fpga();
  }
}

void BM_Upload8MB(benchmark::State& state) {
  bool wide = state.range(0) != 0;
  fresh_core(wide);
  sim::core_io().keep_uploads = false;
  for (auto _ : state) upload_rom();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRomBytes));
}
BENCHMARK(BM_Upload8MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Upload8MBBareTransfers(benchmark::State& state) {
  bool wide = state.range(0) != 0;
  fresh_core(wide);
  sim::core_io().keep_uploads = false;
  for (auto _ : state) bare_upload(wide);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRomBytes));
}
BENCHMARK(BM_Upload8MBBareTransfers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

std::string config_string(int items) {
  std::string s = "BENCH;ROM";
  for (int i = 2; i < items; i++) s += ";O" + std::to_string(i % 10) + ",Option " + std::to_string(i) + ",Off,On";
  return s;
}

void BM_CfgstrParse(benchmark::State& state) {
  std::string s = config_string(static_cast<int>(state.range(0)));
  fresh_core(false, s);
  uint64_t before = sim::board().transfers;
  for (auto _ : state) cfgstr_parse();
  double per_parse = static_cast<double>(sim::board().transfers - before) / static_cast<double>(state.iterations());
  state.counters["transfers"] = per_parse;
  state.counters["string_bytes"] = static_cast<double>(s.size());
  state.counters["transfers_per_byte"] = per_parse / static_cast<double>(s.size() + 1);
}
BENCHMARK(BM_CfgstrParse)->Arg(10)->Arg(40)->Arg(160);

// The limit the SD service is held to: at most 20 % over the bare transfers.
void report_sd_ratio() {
  constexpr int kBatch = 500, kRounds = 21;
  for (int wide : {0, 1}) {
    fresh_core(wide != 0);
    mount_disk();
    uint8_t buf[512] = {};
    uint32_t served_block = 0, bare_block = 0;
    bench::Ratio r = bench::side_by_side(
        kRounds,
        [&] { return bench::seconds([&] { for (int i = 0; i < kBatch; i++) serve_sequential(&served_block); }); },
        [&] { return bench::seconds([&] { for (int i = 0; i < kBatch; i++) bare_sector(&bare_block, buf, wide); }); });
    bench::print_ratio(wide ? "SD sector service / bare transfers (wide, 500 sectors)"
                            : "SD sector service / bare transfers (narrow, 500 sectors)",
                       r, 1.2);
  }
}

// An upload against the same number of bare data transfers.
void report_upload_ratio() {
  constexpr int kRounds = 7;
  for (int wide : {0, 1}) {
    fresh_core(wide != 0);
    sim::core_io().keep_uploads = false;
    bench::Ratio r = bench::side_by_side(kRounds, [&] { return bench::seconds([&] { upload_rom(); }); },
                                         [&] { return bench::seconds([&] { bare_upload(wide != 0); }); });
    bench::print_ratio(wide ? "8 MB upload / bare data transfers (wide)" : "8 MB upload / bare data transfers (narrow)",
                       r);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The services log every sector, dot and item: keep the report readable.
  return bench::run_quiet(argc, argv, [] {
    report_sd_ratio();
    report_upload_ratio();
    std::error_code ec;
    if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ec);
  });
}
