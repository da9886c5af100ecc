// The Amiga hard files over file sizes and contents: the input's first
// eight bytes are the file size (the file is sparse), the ninth its kind,
// the rest the image's first bytes. The geometry found must describe no
// more blocks than the file holds (plus the synthetic RDB's cylinder), and
// the probe reads only what is there.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "machines/amiga/config.h"
#include "machines/amiga/hardfile.h"
#include "menu_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9 || size > 16 * 512 + 9) return 0;
  static const std::string dir = [] {
    const std::string d = menufuzz::board_dir("ostrel-fuzz-amiga-hdf");
    std::filesystem::create_directories(d + "/media/fat/hdf");
    return d;
  }();
  menufuzz::fresh_board(dir, "", "");
  uint64_t file_size = 0;
  for (int i = 0; i < 8; i++) file_size |= uint64_t(data[i]) << (8 * i);
  file_size &= (1ull << 40) - 1;  // up to 1 TiB, sparse
  const std::string path = dir + "/media/fat/hdf/f.hdf";
  if (FILE* f = fopen(path.c_str(), "wb")) {
    size_t head = size - 9;
    if (head > file_size) head = size_t(file_size);
    if (head) fwrite(data + 9, 1, head, f);
    fclose(f);
  }
  std::error_code ec;
  std::filesystem::resize_file(path, file_size, ec);
  if (ec) return 0;

  AmigaHardfileEntry& e = amiga_config().hardfile[0];
  e.enabled = data[8] & 1 ? 0x81 : data[8] & 2 ? 1 : data[8];
  strcpy(e.path, "hdf/f.hdf");
  const int opened = amiga_hdd_open(0);
  const AmigaHardfileUnit& u = amiga_hdd_unit(0);
  const uint64_t blocks = file_size / 512;
  const uint64_t chs = uint64_t(u.cylinders) * u.heads * u.sectors;
  if (opened) {
    if (!u.heads || !u.sectors) abort();
    const uint64_t rdb = u.type == 0x81 ? uint64_t(u.heads) * u.sectors : 0;
    if (chs > blocks + rdb) abort();
    if (u.type == 0x81 && (u.offset != -int32_t(rdb) || u.cylinders < 2)) abort();
  } else if (u.type != 0 || e.present) {
    abort();
  }
  const int probe = amiga_hdd_probe("hdf/f.hdf");
  if (probe < 0 || probe > 3) abort();
  return 0;
}
