// Fuzzes the ST keyboard processor: bytes the ST sends it, mouse and
// joystick reports and the passing of time (clock ticks included) in any
// order. Whatever happens, the stream the ST receives must frame into whole
// records by the published lengths once the processor has drained.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/identity.h"
#include "machines/st/ikbd.h"
#include "platform/platform.h"
#include "sim/sim.h"
#include "sim/st_core.h"
#include "st_fuzz.h"

namespace {

void setup() { stfuzz::st_board("ostrel-fuzz-ikbd"); }

void turns(int n) {
  for (int i = 0; i < n; i++) {
    plat_turn();
    ikbd_poll();
  }
}

size_t record_length(uint8_t h) {
  if (h == 0xF6) return 8;
  if (h == 0xF7) return 6;
  if (h >= 0xF8 && h <= 0xFB) return 3;
  if (h == 0xFC) return 7;
  if (h == 0xFD) return 3;
  if (h >= 0xFE) return 2;
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup(), true);
  (void)ready;
  sim::StCore& st = sim::st_core();
  st.link.clear();
  st.to_ikbd.clear();
  st.pace_us = 0;
  ikbd_init();
  for (size_t i = 0; i + 1 < size; i += 2) {
    uint8_t op = data[i], arg = data[i + 1];
    switch (op & 3) {
      case 0: st.to_ikbd.push_back(arg); break;
      case 1: {
        int16_t d = static_cast<int16_t>(static_cast<int8_t>(arg) * (op >> 2));
        ikbd_mouse(static_cast<uint8_t>(op >> 6), d, static_cast<int16_t>(-d / 2));
        break;
      }
      case 2: ikbd_joystick((op >> 2) & 1, arg); break;
      default:
        if (op & 0x80) sim::board().vclock_ns += 1000000000ull;  // a clock tick
        turns(arg & 0x3F);
        break;
    }
  }
  // Drain: no input for long enough that everything queued has gone.
  st.to_ikbd.clear();
  turns(1500);
  const IkbdState& s = ikbd_state();
  if (s.write_index >= kIkbdRingSize || s.read_index >= kIkbdRingSize) abort();
  size_t at = 0;
  std::vector<uint8_t> sent;
  for (const sim::StLinkEvent& e : st.link)
    if (e.to_st) sent.push_back(e.byte);
  while (at < sent.size()) at += record_length(sent[at]);
  if (at != sent.size()) abort();  // a record was cut
  st.link.clear();
  st.link.shrink_to_fit();
  st.to_ikbd.shrink_to_fit();
  return 0;
}
