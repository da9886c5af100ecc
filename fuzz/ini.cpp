// Fuzzes the INI reader: the input is the settings file on a simulated SD
// card, read with the system table and with a table of every value type.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/identity.h"
#include "sim/sim.h"
#include "storage/ini.h"
#include "storage/settings.h"

namespace {

struct AllTypes {
  uint8_t u8;
  int8_t s8;
  uint16_t u16;
  int16_t s16;
  uint32_t u32;
  int32_t s32;
  float f;
  char str[17];
} g_all;
size_t g_handled;

const IniSection kSections[] = {{1, "Ostrel"}, {2, "Other"}};
const IniVar kVars[] = {
    {"A", &g_all.u8, INI_UINT8, 1, 100, 1, nullptr},
    {"B", &g_all.s8, INI_INT8, -50, 50, 1, nullptr},
    {"C", &g_all.u16, INI_UINT16, 0, 1000, 2, nullptr},
    {"D", &g_all.s16, INI_INT16, -1000, 1000, 2, nullptr},
    {"E", &g_all.u32, INI_UINT32, 0, -1, 1, nullptr},
    {"F", &g_all.s32, INI_INT32, INT32_MIN, INT32_MAX, 1, nullptr},
    {"G", &g_all.f, INI_FLOAT, -10, 10, 1, nullptr},
    {"H", g_all.str, INI_STRING, 0, 16, 1, nullptr},
    {"I", nullptr, INI_HANDLER, 0, 0, 2, [](const char* v) { g_handled += std::string(v).size(); }},
};
const IniConfig kAll = {"Ostrel.ini", nullptr, kSections, kVars, 2, 9};

std::string g_file;
std::string g_dir;

void setup() {
  char templ[] = "/tmp/ostrel-fuzz-ini-XXXXXX";
  if (!mkdtemp(templ)) abort();
  sim::board_reset();
  sim::board().dir = templ;
  g_dir = templ;
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
  });
  std::filesystem::create_directories(std::string(templ) + "/media/fat");
  g_file = std::string(templ) + "/media/fat/Ostrel.ini";
  // The parser logs every line; the fuzzer needs none of it.
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup(), true);
  (void)ready;
  FILE* f = fopen(g_file.c_str(), "wb");
  if (!f) abort();
  if (size > 1) fwrite(data + 1, 1, size - 1, f);
  fclose(f);
  // Every input starts from the settings and records of a fresh process.
  system_settings() = SystemSettings{};
  g_all = {};
  g_handled = 0;
  core_identity() = CoreIdentity{};
  core_identity().type = size ? (data[0] & 1 ? CORE_8BIT : CORE_ST) : CORE_NO_UI;
  snprintf(core_identity().name, sizeof core_identity().name, "OTHER");
  system_ini_load();
  if (system_settings().video_mode[sizeof system_settings().video_mode - 1] != 0) abort();
  ini_read_file(&kAll);
  if (g_all.str[16] != 0) abort();
  return 0;
}
