// Fuzzes the ST's disk service with the core's status block: every input
// is one 32-byte block (cut or padded with zeros) that the simulated core
// shows, served from a small hard-disk image on target 0 and a one-sided
// floppy in drive A. No request may read or write past either image, so
// neither may ever change size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "machines/st/st_hooks.h"
#include "sim/sim.h"
#include "sim/st_core.h"
#include "st_fuzz.h"

namespace {

constexpr off_t kDiskSize = 16 * 512, kFloppySize = 368640;
std::string g_disk, g_floppy;

void make(const std::string& path, off_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  std::string data(static_cast<size_t>(size), 0);
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i / 512);
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

off_t size_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

void setup() {
  const std::string& dir = stfuzz::st_board("ostrel-fuzz-stdisk");
  g_disk = dir + "/media/fat/HD0.IMG";
  g_floppy = dir + "/media/fat/DISK_A.ST";
  std::filesystem::create_directories(dir + "/media/fat");
  make(g_disk, kDiskSize);
  make(g_floppy, kFloppySize);
  tos_select_acsi(0, "HD0.IMG");
  tos_insert_floppy(0, "DISK_A.ST");
  if (!tos_slot_loaded(0) || !tos_slot_loaded(2)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup(), true);
  (void)ready;
  uint8_t block[32] = {};
  memcpy(block, data, size < 32 ? size : 32);
  if (!sim::st_core_raise_raw(block)) abort();
  tos_poll();
  if (size_of(g_disk) != kDiskSize || size_of(g_floppy) != kFloppySize) abort();
  // What the simulated core kept of this run, so no run looks like a leak.
  sim::StCore& st = sim::st_core();
  st.requests.clear();
  st.log.clear();
  st.log.shrink_to_fit();
  st.errors.clear();
  st.errors.shrink_to_fit();
  st.controls.clear();
  st.controls.shrink_to_fit();
  return 0;
}
