// Map files and the definition capture. Maps are read lazily, the first
// time a device sends an event after the devices were opened, and written
// only when a definition is finished.
#include "input/maps.h"

#include <cstdio>
#include <cstring>

#include "board/bytes.h"
#include "core/core.h"
#include "core/identity.h"
#include "input/input.h"
#include "storage/file.h"

namespace {

struct Define {
  int32_t active = 0;
  int32_t device = -1;
  int32_t mode = 0;  // 0 keyboard as joystick, 1 joystick, 2 key remap
  int32_t entries = 0;
  int32_t wanted = 0;
  int32_t pending = 0;
  uint8_t remap_from = 0;
};
Define g_def;

// Slots 0-15 and one of the two toggles: no definition can fill more.
constexpr int kMaxWanted = 17;


// Loads a joystick map file; false (and an all-zero map) when it is missing.
bool load_map(const char* name, uint32_t (&map)[kMapSlots]) {
  uint8_t bytes[kMapBytes] = {};
  uint64_t got = FileLoadCfg(name, bytes, kMapBytes, sizeof bytes);
  int n = got <= kMapBytes ? static_cast<int>(got) : 0;
  input_map_decode(bytes, n, map);
  return n > 0;
}

// A core whose name is not a plain file name has no files named after it:
// no core-kind map is read or written for it.
bool kind_file_allowed() { return core_is_menu() || core_get_type() != CORE_8BIT || core_name_file_safe(); }

void save_map(int d) {
  if (!kind_file_allowed()) return;
  uint8_t bytes[kMapBytes];
  input_map_encode(input_device(d).map, bytes);
  FileSaveCfg(input_map_name(d, 0), bytes, kMapBytes);
}

void remap_name(int d, char* out, size_t cap) {
  const InputDevice& dev = input_device(d);
  snprintf(out, cap, "kbd_%04x_%04x.map", dev.vendor, dev.product);
}

void capture_remap(const input_event& e, int d) {
  if (e.value != 1 || e.code > 255) return;
  uint8_t code = static_cast<uint8_t>(e.code);
  if (g_def.device < 0) {
    g_def.device = d;
    // Pairs are added to what the keyboard already has.
    input_remap_ensure(d);
    g_def.remap_from = code;
  } else if (g_def.remap_from == 0) {
    g_def.remap_from = code;
  } else {
    input_device(g_def.device).remap[g_def.remap_from] = code;
    g_def.remap_from = 0;
  }
}

void capture_joystick(const input_event& e, int d) {
  if (g_def.device < 0) {
    g_def.device = d;
    g_def.mode = e.code > 255 ? 1 : 0;
  }
  bool other_kind = (e.code <= 255 && g_def.mode == 1) || (e.code > 255 && g_def.mode == 0);
  if (other_kind) {
    // The space bar skips an entry of a joystick definition.
    if (g_def.mode == 1 && e.code == KEY_SPACE && e.value == 1 && g_def.entries < g_def.wanted) g_def.entries++;
    return;
  }
  if (d != g_def.device || g_def.entries >= g_def.wanted) return;
  uint32_t* map = input_device(d).map;
  if (e.value == 1) {
    if (g_def.entries == 0) memset(map, 0, sizeof(uint32_t) * kMapSlots);
    int from = (core_is_menu() && g_def.entries >= 8) ? 8 : 0;
    for (int s = from; s < g_def.entries; s++)
      if (map[s] == e.code) return;
    g_def.pending = 1;
    int slot = g_def.entries == g_def.wanted - 1 ? kSlotKbdToggle + g_def.mode : g_def.entries;
    map[slot] = e.code;
  } else if (e.value == 0) {
    if (g_def.pending) g_def.entries++;
    g_def.pending = 0;
  }
}

}  // namespace

void input_map_decode(const uint8_t* bytes, int n, uint32_t (&map)[kMapSlots]) {
  memset(map, 0, sizeof map);
  for (int s = 0; s < kMapSlots && 4 * s + 4 <= n; s++) map[s] = load_le32(bytes + 4 * s);
  // A short file's last partial slot keeps the bytes it has.
  int s = n / 4;
  if (s < kMapSlots && n % 4) {
    uint8_t tail[4] = {};
    memcpy(tail, bytes + 4 * s, static_cast<size_t>(n % 4));
    map[s] = load_le32(tail);
  }
}

void input_map_encode(const uint32_t (&map)[kMapSlots], uint8_t* bytes) {
  for (int s = 0; s < kMapSlots; s++) store_le32(bytes + 4 * s, map[s]);
}

const char* input_map_name(int d, int generic) {
  const InputDevice& dev = input_device(d);
  char* buf = input_name_buffer();
  if (generic || core_is_menu())
    snprintf(buf, 128, "input_%04x_%04x.map", dev.vendor, dev.product);
  else
    snprintf(buf, 128, "%s_input_%04x_%04x.map", core_get_kind_name(), dev.vendor, dev.product);
  return buf;
}

void input_maps_ensure(int d) {
  InputDevice& dev = input_device(d);
  if (!dev.map_loaded) {
    if (!kind_file_allowed() || !load_map(input_map_name(d, 0), dev.map)) {
      if (!core_is_menu()) load_map(input_map_name(d, 1), dev.map);
      for (int s = 8; s < 16; s++) dev.map[s] = 0;
    }
    dev.map_loaded = 1;
  }
  if (!dev.generic_loaded) {
    load_map(input_map_name(d, 1), dev.generic_map);
    dev.generic_loaded = 1;
  }
}

void input_remap_ensure(int d) {
  InputDevice& dev = input_device(d);
  if (dev.remap_loaded) return;
  char name[40];
  remap_name(d, name, sizeof name);
  memset(dev.remap, 0, sizeof dev.remap);
  uint64_t n = FileLoadCfg(name, dev.remap, kRemapBytes, sizeof dev.remap);
  if (n == 0 || n > kRemapBytes) memset(dev.remap, 0, sizeof dev.remap);
  dev.remap_loaded = 1;
}

int input_define_capture(const input_event& e, int d) {
  if (g_def.device < 0 && e.value == 0) return 0;
  if (e.type == EV_KEY && (e.code == KEY_ENTER || e.code == KEY_ESC)) return 0;
  if (e.type != EV_KEY) return 1;
  if (g_def.mode == 2) capture_remap(e, d);
  else capture_joystick(e, d);
  return 1;
}

void input_define_pending_clear() { g_def.pending = 0; }
int input_define_active() { return g_def.active; }

void input_define_start(int n) {
  if (n < 0) n = 0;
  if (n > kMaxWanted) n = kMaxWanted;
  g_def.mode = n ? 1 : 2;
  g_def.entries = 0;
  g_def.wanted = n;
  g_def.active = 1;
  g_def.device = -1;
  g_def.pending = 0;
  g_def.remap_from = 0;
}

int input_define_progress() { return g_def.mode == 2 ? g_def.remap_from : g_def.entries; }
int input_define_mode() { return g_def.mode; }
uint16_t input_define_vid() { return g_def.device >= 0 ? input_device(g_def.device).vendor : 0; }
uint16_t input_define_pid() { return g_def.device >= 0 ? input_device(g_def.device).product : 0; }

void input_define_finish(int cancel) {
  g_def.active = 0;
  if (g_def.device < 0) return;
  int d = g_def.device;
  InputDevice& dev = input_device(d);
  if (g_def.mode == 2) {
    if (cancel) {
      dev.remap_loaded = 0;
    } else {
      char name[40];
      remap_name(d, name, sizeof name);
      FileSaveCfg(name, dev.remap, kRemapBytes);
    }
  } else {
    if (cancel) {
      dev.map_loaded = 0;
    } else {
      save_map(d);
      if (core_is_menu()) dev.generic_loaded = 0;
    }
  }
}
