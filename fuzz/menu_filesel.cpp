// The file selector over names found on the card: the input gives the
// extension list and options, then file and directory names (separated by
// 0x00 bytes; a first byte of 0x01 makes a directory), then after an empty
// name the keys pressed, one byte each.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "menu/filesel.h"
#include "menu_fuzz.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kKeys[] = {menukey::kDown,     menukey::kUp,        menukey::kEnter,
                              menukey::kPageDown, menukey::kPageUp,    menukey::kLeft,
                              menukey::kRight,    menukey::kHome,      menukey::kBackspace,
                              30 /* A */,         48 /* B */,          menukey::kEsc | kMenuKeyRelease};

// A name the file system takes: no '/', no NUL, not "." or "..".
std::string clean_name(const std::string& raw) {
  std::string n;
  for (char c : raw)
    if (c != '/' && n.size() < 255) n.push_back(c);
  if (n.empty() || n == "." || n == "..") return "";
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t options = data[0];
  std::vector<std::string> parts;
  std::string cur;
  size_t i = 1;
  for (; i < size; i++) {
    if (data[i] == 0) {
      if (cur.empty()) break;
      parts.push_back(cur);
      cur.clear();
      if (parts.size() > 24) return 0;
    } else {
      cur.push_back(char(data[i]));
    }
  }
  if (parts.empty()) return 0;
  const std::string list = parts[0].substr(0, 40);

  const std::string& dir = menufuzz::board_dir("ostrel-fuzz-filesel");
  const std::string root = dir + "/media/fat";
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root + "/GAME", ec);
  for (size_t p = 1; p < parts.size(); p++) {
    const bool directory = parts[p][0] == 1;
    const std::string name = clean_name(directory ? parts[p].substr(1) : parts[p]);
    if (name.empty()) continue;
    const std::string where = root + (p % 2 ? "/" : "/GAME/") + name;
    if (directory) {
      fs::create_directories(where, ec);
    } else if (FILE* f = fopen(where.c_str(), "w")) {
      fclose(f);
    }
  }

  menufuzz::fresh_board(dir, "GAME", "");
  menufuzz::turn();
  menu_set_key(menukey::kF12);
  menufuzz::turn();
  filesel_open(list.c_str(), options, MENU_8BIT_FILE_CHOSEN, MENU_8BIT_MAIN, options & 0x80);
  menufuzz::turn();
  const size_t keys = size > i + 1 ? std::min<size_t>(size - i - 1, 32) : 0;
  menufuzz::press_keys(data + i + 1, keys, kKeys, sizeof kKeys / sizeof kKeys[0]);
  return 0;
}
