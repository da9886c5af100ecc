// The PC core's configuration file through its load, the core's start-up
// over the images it names, one sector request of the core and the 8-bit
// core page that changes and saves the paths. The input: the bytes of
// "qx486sys.cfg" (all of it when shorter than a record), then a request
// (reply byte, selector byte, four block bytes, count byte), then the keys
// pressed on the page, one byte each.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "board/bytes.h"
#include "machines/pc/pc_hooks.h"
#include "machines/pc/qx486.h"
#include "menu_fuzz.h"
#include "sim/pc_core.h"

namespace {

constexpr uint32_t kKeys[] = {menukey::kDown, menukey::kUp, menukey::kEnter, menukey::kBackspace,
                              menukey::kF12,  menukey::kRight, menukey::kHome, menukey::kEsc | kMenuKeyRelease};
constexpr uint32_t kSelectors[] = {0x0, 0x800, 0x1000, 0x2000};

void put(const std::string& path, size_t size) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  if (FILE* f = fopen(path.c_str(), "w")) fclose(f);
  std::filesystem::resize_file(path, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    const std::string d = menufuzz::board_dir("ostrel-fuzz-pc");
    put(d + "/media/fat/PC/f.img", 737280);
    put(d + "/media/fat/PC/d.vhd", 1032192);
    put(d + "/media/fat/PC/short.img", 100);
    return d;
  }();
  menufuzz::fresh_board(dir, "QX486", "QX486;;S0,IMG,Floppy;S2,VHD,Disk 0;S3,VHD,Disk 1;OX2,Boot,A,B;R0,Reset");
  size_t cfg = std::min(size, kQx486ConfigSize);
  FILE* f = fopen((dir + "/media/fat/config/qx486sys.cfg").c_str(), "wb");
  if (!f) {
    std::filesystem::create_directories(dir + "/media/fat/config");
    f = fopen((dir + "/media/fat/config/qx486sys.cfg").c_str(), "wb");
  }
  if (!f) return 0;
  if (cfg) fwrite(data, 1, cfg, f);
  fclose(f);
  qx486_config_load();
  qx486_start();
  const uint8_t* rest = data + cfg;
  size_t left = size - cfg;
  if (left >= 7) {
    sim::PcRequest r;
    r.reply = rest[0] % 4;
    r.selector = kSelectors[rest[1] % 4];
    r.block = load_le32(rest + 2);
    r.count = rest[6];
    r.fill = r.reply == 2;
    r.byte = rest[1];
    sim::pc_raise(r);
    qx486_sector_service();
    rest += 7;
    left -= 7;
  }
  menufuzz::turn();
  menu_set_key(menukey::kF12);
  menufuzz::turn();
  menufuzz::turn();
  menufuzz::press_keys(rest, std::min<size_t>(left, 16), kKeys, sizeof kKeys / sizeof kKeys[0]);
  qx486_config_save();
  return 0;
}
