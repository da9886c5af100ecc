// Map files as they may be found in "config/": any length, any bytes,
// through the loaders into a device record, then routed events that read
// the loaded slots.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/identity.h"
#include "input/input.h"
#include "input/maps.h"
#include "input/routing.h"
#include "fresh_state.h"
#include "sim/sim.h"

namespace {
std::string g_dir;

void put(const char* name, const uint8_t* data, size_t n) {
  std::string p = g_dir + "/media/fat/config/" + name;
  int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (write(fd, data, n) < 0) {
  }
  close(fd);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_dir.empty()) {
    char tmpl[] = "/tmp/ostrel-fuzz-maps-XXXXXX";
    g_dir = mkdtemp(tmpl);
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(g_dir, ec);
    });
    std::filesystem::create_directories(g_dir + "/media/fat/config");
    sim::board().dir = g_dir;
    sim::board().virtual_time = true;
    if (!freopen("/dev/null", "w", stdout)) return 0;
    sim::board_load_core(CORE_8BIT);
  }
  fuzzstate::fresh_program();
  core_identity().type = CORE_8BIT;
  strcpy(core_identity().name, "GEN");
  uint32_t map[kMapSlots];
  input_map_decode(data, static_cast<int>(size < kMapBytes ? size : kMapBytes), map);

  // The same bytes as the remap, the kind map and the generic map.
  size_t third = size / 3;
  put("kbd_0001_0002.map", data, third);
  put("GEN_input_0001_0002.map", data + third, third);
  put("input_0001_0002.map", data + 2 * third, size - 2 * third);
  InputDevice& d = input_device(0);
  d = InputDevice();
  d.vendor = 1;
  d.product = 2;
  input_maps_ensure(0);
  input_remap_ensure(0);
  // Route a few events that look the loaded slots up.
  for (size_t i = 0; i + 3 <= size && i < 96; i += 3) {
    input_event e{};
    e.type = EV_KEY;
    e.code = static_cast<uint16_t>(data[i] | (data[i + 1] & 3) << 8);
    e.value = data[i + 2] % 3;
    input_handle_event(e, 0);
    input_emu_output();
  }
  sim::board().transcript.clear();
  return 0;
}
