// A simulated board in a folder of its own for the input tests: virtual
// time, a core of the chosen type, and simulated devices.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/identity.h"
#include "input/input.h"
#include "input/routing.h"
#include "platform/platform.h"
#include "sim/input_devices.h"
#include "sim/sim.h"
#include "storage/settings.h"

namespace testfix {

// The board folders this process made, removed when it ends.
struct BoardFolders {
  std::vector<std::string> dirs;
  ~BoardFolders() {
    std::error_code ec;
    for (const std::string& d : dirs) std::filesystem::remove_all(d, ec);
  }
};

inline std::string make_board(uint8_t core_type, const char* core_name) {
  static BoardFolders folders;
  sim::board_reset();
  sim::input_reset();
  std::string tmpl = testing::TempDir() + "/ostrel-input-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  const char* dir = mkdtemp(buf.data());
  EXPECT_NE(dir, nullptr);
  if (dir) folders.dirs.push_back(dir);
  sim::Board& b = sim::board();
  b.dir = dir;
  b.virtual_time = true;
  std::filesystem::create_directories(b.dir + "/dev/input");
  std::filesystem::create_directories(b.dir + "/media/fat/config");
  sim::board_load_core(core_type);
  CoreIdentity& id = core_identity();
  id = CoreIdentity{};
  id.type = core_type;
  snprintf(id.name, sizeof id.name, "%s", core_name);
  return b.dir;
}

// One main-loop turn of the input service.
inline void turn(int n = 1) {
  for (int i = 0; i < n; i++) {
    plat_turn();
    input_task(0);
  }
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string config_path(const std::string& name) { return sim::board().dir + "/media/fat/config/" + name; }

// A 128-byte joystick map file with the given slots (little-endian).
inline std::vector<uint8_t> map_file(std::initializer_list<std::pair<int, uint32_t>> slots) {
  std::vector<uint8_t> b(128, 0);
  for (auto& [s, v] : slots)
    for (int k = 0; k < 4; k++) b[static_cast<size_t>(4 * s + k)] = static_cast<uint8_t>(v >> (8 * k));
  return b;
}

// The words of every completed IO-target command with that code.
inline std::vector<std::vector<uint16_t>> io_sent(uint16_t code) {
  std::vector<std::vector<uint16_t>> out;
  for (const sim::Command* c : sim::commands(sim::kIo, code)) out.push_back(c->sent);
  return out;
}

// Events handed straight to the routing, as device d's.
inline void ev(int d, uint16_t type, uint16_t code, int32_t value) {
  input_event e{};
  e.type = type;
  e.code = code;
  e.value = value;
  input_handle_event(e, d);
}
inline void key(int d, uint16_t code, int32_t value) { ev(d, EV_KEY, code, value); }
inline void tap(int d, uint16_t code) {
  key(d, code, 1);
  key(d, code, 0);
}
inline void device(int d, uint16_t vid, uint16_t pid) {
  input_device(d).vendor = vid;
  input_device(d).product = pid;
}
inline void advance_ms(uint32_t ms) { sim::board().vclock_ns += ms * 1000000ull; }

// Test names for tables of cases with a `what` text.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
  std::string n;
  for (const char* p = info.param.what; *p; p++) n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

}  // namespace testfix
