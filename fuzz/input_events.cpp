// Event records as a device may deliver them, and inotify records as the
// kernel may deliver them: the decoder and the routing must take anything.
#include <cstdint>
#include <cstring>
#include <linux/input.h>

#include "core/identity.h"
#include "input/input.h"
#include "input/routing.h"
#include "fresh_state.h"
#include "sim/sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    sim::board().virtual_time = true;
    if (!freopen("/dev/null", "w", stdout)) return false;
    return true;
  }();
  (void)once;
  if (size < 2) return 0;
  fuzzstate::fresh_program();
  // The first bytes choose the core and the OSD state.
  static const uint8_t kTypes[] = {CORE_8BIT, CORE_AMIGA, CORE_ST, CORE_ARCHIE, CORE_NO_UI};
  sim::board_load_core(kTypes[data[0] % 5]);
  core_identity().type = kTypes[data[0] % 5];
  core_identity().osd_visible = data[1] & 1;
  input_inotify_walk(data, size);
  data += 2;
  size -= 2;
  // Then records of the target's own size, each for device (byte 0 % 10).
  for (size_t off = 0; off + 1 + sizeof(input_event) <= size; off += 1 + sizeof(input_event)) {
    input_event e;
    memcpy(&e, data + off + 1, sizeof e);
    for (int i = 0; i < kInputDevices; i++) {
      InputDevice& d = input_device(i);
      d.map_loaded = d.generic_loaded = d.remap_loaded = 1;  // no files here
    }
    input_handle_event(e, data[off] % kInputDevices);
    input_emu_output();
  }
  sim::board().transcript.clear();
  return 0;
}
