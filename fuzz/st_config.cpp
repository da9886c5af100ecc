// Fuzzes the ST configuration record: the input is "QUOR.CFG" on a
// simulated SD card (cut or padded to the record's size when its first byte
// is odd, so most inputs are taken), loaded, and its paths used as the
// start-up uses them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/identity.h"
#include "machines/st/tos.h"
#include "sim/sim.h"
#include "sim/st_core.h"
#include "st_fuzz.h"

namespace {

std::string g_file;

void setup() {
  const std::string& dir = stfuzz::st_board("ostrel-fuzz-stcfg");
  std::filesystem::create_directories(dir + "/media/fat/config");
  // Something for the stored paths to find.
  FILE* f = fopen((dir + "/media/fat/A").c_str(), "wb");
  if (f) {
    fwrite(std::string(737280, 0).data(), 1, 737280, f);
    fclose(f);
  }
  g_file = dir + "/media/fat/config/QUOR.CFG";
}

void check_path(const char* p) {
  if (strnlen(p, kStPathSize) >= kStPathSize) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup(), true);
  (void)ready;
  std::string body(reinterpret_cast<const char*>(data), size);
  if (size && (data[0] & 1)) body.resize(kStConfigSize, 0);
  FILE* f = fopen(g_file.c_str(), "wb");
  if (!f) abort();
  fwrite(body.data(), 1, body.size(), f);
  fclose(f);
  tos_config_load();
  const StConfig& c = tos_config();
  check_path(c.tos_img);
  check_path(c.cart_img);
  check_path(c.acsi_img[0]);
  check_path(c.acsi_img[1]);
  if (c.system_ctrl & st_ctrl::kLoadCleared) abort();
  if (c.sd_direct) abort();
  tos_select_acsi(0, c.acsi_img[0]);
  tos_select_acsi(1, c.acsi_img[1]);
  tos_insert_floppy(0, c.tos_img);
  tos_insert_floppy(1, c.cart_img);
  for (int slot = 0; slot < 4; slot++) check_path(tos_slot_name(slot));
  check_path(tos_image_name());
  check_path(tos_cart_name());
  for (int slot = 0; slot < 4; slot++) tos_insert_floppy(slot, nullptr);
  // What the simulated core kept of this run, so no run looks like a leak.
  sim::StCore& st = sim::st_core();
  st.log.clear();
  st.log.shrink_to_fit();
  st.controls.clear();
  st.controls.shrink_to_fit();
  return 0;
}
