// Fuzzes the Archimedes settings file: the input is the whole "ARCHIE.CFG"
// (any size, any bytes; when its first byte is odd, the rest padded or cut
// to the record's size, so the fuzzer reaches records that are taken), read
// by the support's start-up, which then uses the ROM path and the flags it
// took (titles, status bits, a second save).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "archie_fuzz.h"
#include "machines/archie/archie.h"
#include "machines/archie/archie_hooks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    std::string templ = "/tmp/fuzz-archie-cfg-XXXXXX";
    std::string d = mkdtemp(templ.data()) ? templ : "/tmp/fuzz-archie-cfg";
    std::filesystem::create_directories(d + "/media/fat/config");
    return d;
  }();
  archiefuzz::fresh_board(dir);
  std::string rec(reinterpret_cast<const char*>(data), size);
  if (size && (data[0] & 1)) {
    rec.erase(0, 1);
    rec.resize(kArchieCfgSize, '\0');
  }
  {
    std::ofstream f(dir + "/media/fat/config/ARCHIE.CFG", std::ios::binary | std::ios::trunc);
    f.write(rec.data(), static_cast<std::streamsize>(rec.size()));
  }
  archie_start();
  ArchieSettings s{};
  if (archie_settings_from_bytes(&s, reinterpret_cast<const uint8_t*>(rec.data()), rec.size()) &&
      s.rom_path[kArchieRomPathMax - 1] != 0)
    abort();
  const char* title = archie_rom_title();
  if (!title || std::string(title).size() >= kArchieRomPathMax) abort();
  archie_set_mix(archie_get_mix() + 1);
  archie_set_aspect(!archie_get_aspect());
  archie_config_save();
  return 0;
}
