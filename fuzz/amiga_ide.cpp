// The Amiga IDE service over any task file: the input's first byte picks
// the unit's kind (plain hard file or one with a synthetic RDB) and how
// soon the waits' bits come up, then come the seven registers, a SET
// MULTIPLE count, and the bytes the Amiga writes. Every command must end
// and the hard file must keep its size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "machines/amiga/amiga_hooks.h"
#include "machines/amiga/config.h"
#include "machines/amiga/hardfile.h"
#include "menu_fuzz.h"
#include "sim/amiga_core.h"

namespace {

constexpr size_t kFileBytes = 40 * 512;

void serve(const uint8_t regs[8], std::vector<uint8_t> data, int ready) {
  sim::amiga_ide_command(regs, std::move(data), ready);
  amiga_hdd_service(0x04, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9 || size > 4096) return 0;
  static const std::string dir = [] {
    const std::string d = menufuzz::board_dir("ostrel-fuzz-amiga-ide");
    std::filesystem::create_directories(d + "/media/fat/hdf");
    return d;
  }();
  menufuzz::fresh_board(dir, "", "");
  sim::board_load_core(CORE_AMIGA, false, 1, "");
  core_identity().type = CORE_AMIGA;
  const std::string path = dir + "/media/fat/hdf/f.hdf";
  if (FILE* f = fopen(path.c_str(), "wb")) {
    const std::string zeros(kFileBytes, '\0');
    fwrite(zeros.data(), 1, zeros.size(), f);
    fclose(f);
  }
  AmigaHardfileEntry& e = amiga_config().hardfile[0];
  e.enabled = data[0] & 1 ? 0x81 : 1;
  strcpy(e.path, "hdf/f.hdf");
  if (!amiga_hdd_open(0)) abort();
  // Ready after 0 to 7 reads of the request word.
  const int ready = (data[0] >> 1) & 7;
  uint8_t set_multiple[8] = {0, 0, data[8], 1, 0, 0, 0xA0, 0xC6};
  serve(set_multiple, {}, ready);
  uint8_t regs[8] = {0};
  memcpy(regs + 1, data + 1, 7);
  serve(regs, std::vector<uint8_t>(data + 9, data + size), ready);
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) != kFileBytes) abort();
  return 0;
}
