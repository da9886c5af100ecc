// The Amiga settings file as it comes from the card, loaded and applied,
// and then every Amiga page drawn from the record it left with a few keys
// pressed. An input whose first byte is odd is the file as it stands (any
// size); otherwise the rest becomes the fields of a record of the right
// size and identification, so that most runs pass the file checks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <string>

#include "machines/amiga/config.h"
#include "machines/amiga/floppy.h"
#include "menu/page_amiga.h"
#include "menu_fuzz.h"

namespace {

constexpr uint8_t kPages[] = {MENU_AMIGA_MAIN,     MENU_AMIGA_VIDEO,       MENU_AMIGA_MEMORY,
                              MENU_AMIGA_CHIPSET,  MENU_AMIGA_HARDDISK,    MENU_AMIGA_LOAD_CONFIG,
                              MENU_AMIGA_SAVE_CONFIG};
constexpr uint32_t kKeys[] = {menukey::kDown, menukey::kUp, menukey::kEnter, menukey::kKpPlus, menukey::kKpMinus};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  static const std::string dir = [] {
    const std::string d = menufuzz::board_dir("ostrel-fuzz-amiga-config");
    std::filesystem::create_directories(d + "/media/fat/config");
    return d;
  }();
  menufuzz::fresh_board(dir, "", "");
  sim::board_load_core(CORE_AMIGA, false, 1, "");
  core_identity().type = CORE_AMIGA;
  sim::board().read_step_ns = 1000000;  // the reload's one-second wait ends quickly
  std::string file;
  if (size && (data[0] & 1)) {
    file.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  } else {
    file = "DRVLCFG0";
    if (size > 1) file.append(reinterpret_cast<const char*>(data + 1), std::min<size_t>(size - 1, 3092));
    file.resize(3100, '\0');
  }
  if (FILE* f = fopen((dir + "/media/fat/config/DORVALE.CFG").c_str(), "wb")) {
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
  }
  amiga_config_load(0);
  amiga_hdd_page_backup();
  amiga_fdd_set_core_drives(data && size ? data[0] & 3 : 0);
  for (uint8_t page : kPages) {
    menu_context().state = page;
    menu_context().redraw_state = MENU_HIDE;
    menufuzz::turn();
    // Bytes past the record are the keys.
    const size_t keys = size > 3093 ? std::min<size_t>(size - 3093, 8) : 0;
    menufuzz::press_keys(data + (size > 3093 ? 3093 : 0), keys, kKeys, sizeof kKeys / sizeof kKeys[0]);
  }
  return 0;
}
