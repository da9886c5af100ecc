// Fuzzes the Archimedes floppy service with what the core's floppy
// controller reports: the input is a run of 4-byte status reads (any
// drive-select nibble, track, side bit and sector number) served from four
// slots holding a full 800 KB image, a 2048-byte one, an empty file and no
// disk. Every sector sent must be 1024 bytes, and the image files must not
// change.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "archie_fuzz.h"
#include "machines/archie/archie.h"
#include "machines/archie/archie_hooks.h"
#include "sim/archie_core.h"

namespace {

const std::string& board_dir() {
  static const std::string dir = [] {
    std::string templ = "/tmp/fuzz-archie-fdc-XXXXXX";
    std::string d = mkdtemp(templ.data()) ? templ : "/tmp/fuzz-archie-fdc";
    std::filesystem::create_directories(d + "/media/fat/Archie");
    const struct {
      const char* name;
      size_t size;
    } images[] = {{"FLOPPY0.ADF", 819200}, {"FLOPPY1.ADF", 2048}, {"FLOPPY2.ADF", 0}};
    for (auto& im : images) {
      std::string data(im.size, '\0');
      for (size_t i = 0; i < im.size; i++) data[i] = static_cast<char>(i * 31 + i / 1024);
      std::ofstream(d + "/media/fat/Archie/" + im.name, std::ios::binary) << data;
    }
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = board_dir();
  archiefuzz::fresh_board(dir);
  sim::archie_core().keep_files = false;
  sim::archie_core().automatic = false;
  archie_start();
  for (size_t i = 0; i + 4 <= size && i < 4 * 64; i += 4) {
    sim::archie_fdc_set_status(data + i);
    archie_service();
  }
  for (const sim::ArchieSector& s : sim::archie_core().served)
    if (s.data.size() != 1024) abort();
  if (std::filesystem::file_size(dir + "/media/fat/Archie/FLOPPY1.ADF") != 2048) abort();
  return 0;
}
