// Whatever the battery gauge and the backlight answer: the gauge's fields
// stay inside their ranges (or -1), and the backlight is only ever sent the
// query or a valid level byte, a bounded number of times.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "board/backlight.h"
#include "board/battery.h"
#include "sim/peripherals.h"
#include "sim/sim.h"

namespace {

std::string g_dir;

void remove_dir() {
  std::error_code ec;
  if (!g_dir.empty()) std::filesystem::remove_all(g_dir, ec);
}

bool in(int v, int lo, int hi) { return v == -1 || (v >= lo && v <= hi); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    char templ[] = "/tmp/ostrel-fuzz-XXXXXX";
    if (!mkdtemp(templ)) abort();
    g_dir = templ;
    atexit(remove_dir);
    sim::board().dir = g_dir;
    sim::board().virtual_time = true;
    return freopen("/dev/null", "w", stdout) != nullptr;
  }();
  (void)once;
  if (size < 2) return 0;
  // The devices are always there, so the probe's once-only state is the
  // same for every input.
  sim::SimBattery& bat = sim::battery();
  sim::SimBacklight& bl = sim::backlight();
  bat.present = bl.present = true;
  bat.answers = true;
  bat.words.clear();
  bat.fails.clear();
  bl.parity_errors = bl.fail_transfers = 0;
  bl.frozen = false;
  bl.written.clear();
  sim::periph_save();
  // The logs are of no use here and would grow with every input.
  std::error_code ec;
  std::filesystem::remove(g_dir + "/i2c.txt", ec);
  std::filesystem::remove(g_dir + "/spi.txt", ec);

  // First byte: how many gauge answers follow (three bytes each); the rest
  // are backlight replies (two bytes each).
  size_t n = data[0] % 64;
  size_t off = 1;
  bat.script.clear();
  for (size_t i = 0; i < n && off + 3 <= size; i++, off += 3)
    bat.script.push_back(data[off] & 1 ? sim::kXferFails : data[off + 1] | data[off + 2] << 8);
  BatteryInfo info{};
  if (battery_status(&info)) {
    if (!in(info.current, -5000, 5000) || !in(info.charge, 0, 100) || !in(info.capacity, 0, 5000) ||
        !in(info.voltage, 5000, 20000))
      abort();
    if (info.current > 0 && !in(info.time, 1, 999)) abort();
    if (info.current < -1 && !in(info.time, 1, 960)) abort();
    if (info.current >= -1 && info.current <= 0 && info.time != 0) abort();
  }

  bl.script.clear();
  bl.level = data[1] & 0x0F;
  for (; off + 2 <= size; off += 2) bl.script.push_back(data[off] & 1 ? sim::kXferFails : data[off + 1]);
  backlight_set(data[1] & 0x10 ? 1 : 2);
  if (bl.written.size() > 22) abort();
  for (uint8_t b : bl.written) {
    if (b == 0xFF) continue;
    int level = (b >> 3) & 0x0F;
    bool parity = ((b >> 7) & 1) == (__builtin_popcount(b & 0x7F) & 1);
    if (!parity || level < 1 || level > 10 || (b & 0x07)) abort();
  }
  return 0;
}
