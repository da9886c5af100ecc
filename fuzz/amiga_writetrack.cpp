// The Amiga floppy write path over any words the core may hold: the input
// is the held words (big-endian pairs), its first byte the size of the
// batches the core makes them available in. The image must keep its size,
// and only whole sectors of the drive's track may change.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "machines/amiga/amiga_hooks.h"
#include "machines/amiga/floppy.h"
#include "menu_fuzz.h"
#include "sim/amiga_core.h"

namespace {
constexpr size_t kTracks = 4, kTrackBytes = 11 * 512;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  static const std::string dir = [] {
    const std::string d = menufuzz::board_dir("ostrel-fuzz-amiga-write");
    std::filesystem::create_directories(d + "/media/fat");
    return d;
  }();
  menufuzz::fresh_board(dir, "", "");
  sim::board_load_core(CORE_AMIGA, false, 1, "");
  core_identity().type = CORE_AMIGA;
  const std::string path = dir + "/media/fat/w.adf";
  const std::string before(kTracks * kTrackBytes, '\x33');
  if (FILE* f = fopen(path.c_str(), "wb")) {
    fwrite(before.data(), 1, before.size(), f);
    fclose(f);
  }
  if (!amiga_fdd_insert(0, "w.adf")) abort();
  std::vector<uint16_t> words;
  for (size_t i = 1; i + 1 < size; i += 2) words.push_back(static_cast<uint16_t>(data[i] << 8 | data[i + 1]));
  const int track = data[0] & 3;
  sim::amiga_floppy_write(0, track, words, (data[0] >> 2) + 1);
  amiga_fdd_service(static_cast<uint8_t>(0x02), static_cast<uint8_t>(track));
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) != before.size()) abort();
  std::string after(before.size(), '\0');
  if (FILE* f = fopen(path.c_str(), "rb")) {
    if (fread(after.data(), 1, after.size(), f) != after.size()) abort();
    fclose(f);
  }
  for (size_t i = 0; i < before.size(); i++)
    if (after[i] != before[i] && i / kTrackBytes != static_cast<size_t>(track)) abort();
  return 0;
}
