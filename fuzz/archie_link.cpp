// Fuzzes the keyboard end of the Archimedes keyboard link with what the
// computer may send: the input is a stream of (operation, value) byte pairs
// that send the computer's bytes, let virtual milliseconds pass, press and
// release keys and move the mouse, against a computer that answers nothing
// by itself. The link must keep its ring and state within their ranges.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "archie_fuzz.h"
#include "machines/archie/archie_hooks.h"
#include "machines/archie/archie_kbd.h"
#include "sim/archie_core.h"
#include "sim/sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  archiefuzz::fresh_board("");
  // Start anywhere on the 32-bit millisecond count, the wrap included.
  sim::board().vclock_ns = uint64_t(size ? data[0] : 0) * 16843009ull * 1000000ull;
  sim::archie_core().automatic = false;
  archie_kbd_start();
  for (size_t i = 0; i + 1 < size; i += 2) {
    uint8_t op = data[i], v = data[i + 1];
    switch (op & 3) {
      case 0: sim::archie_kbd_send({v}); break;
      case 1: sim::board().vclock_ns += uint64_t(v) * 1000000ull; break;
      case 2: archie_key(uint16_t(((op & 4) ? 0x8000 : 0) | v)); break;
      default: archie_mouse_event(uint8_t(op >> 2), int16_t(int8_t(v) * 300), int16_t(-int8_t(v) * 257)); break;
    }
    archie_service();
    if (archie_kbd_state() > KBD_WAIT_ACK2 || archie_kbd_waiting() >= kKbdRingSize) abort();
  }
  return 0;
}
