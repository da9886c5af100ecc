// The keyboard end of the Archimedes keyboard link. The core passes on what
// the computer sends its keyboard (IO 0x04) and takes what the keyboard
// sends (IO 0x05); this module answers as the keyboard does.
//
// Key and mouse data go out as pairs: the first byte, then the second once
// the computer has acknowledged the first, then nothing more until the
// second is acknowledged. Bytes that cannot go out yet wait in a ring, in
// order; a pair enters the ring whole or not at all, so the computer never
// sees half of one.
#include "machines/archie/archie_kbd.h"

#include <cstdio>

#include "board/spi.h"
#include "board/timer.h"
#include "core/iocmd.h"
#include "machines/archie/archie_hooks.h"

namespace {

constexpr uint32_t kResetRetryMs = 20, kAckTimeoutMs = 10;
constexpr uint16_t kByteWaits = 0xA1;
constexpr int kMouseMin = -64, kMouseMax = 63;

struct Entry {
  uint32_t state;
  uint8_t byte;
};

struct ArchieKbdState {
  uint32_t state = KBD_RESET;
  uint32_t deadline = 0;
  Entry ring[kKbdRingSize] = {};
  unsigned wr = 0, rd = 0;  // 3-bit indices
  uint32_t flags = 0;       // bit 0 key scanning, bit 1 mouse
  int16_t x = 0, y = 0;     // mouse movement not yet sent, within -64..63
  uint8_t buttons = 0;      // the buttons last reported
};
ArchieKbdState g;

constexpr uint32_t kScan = 1, kMouse = 2;

void say(const char* text) { printf("\033[1;31mARCHIE: %s\033[0m\n", text); }

unsigned waiting() { return (g.wr - g.rd) & (kKbdRingSize - 1); }
unsigned room() { return kKbdRingSize - 1 - waiting(); }
bool awaiting_ack() { return g.state == KBD_WAIT_ACK1 || g.state == KBD_WAIT_ACK2; }

void archie_kbd_tx(uint32_t state, uint8_t byte) {
  io_cmd_arg(CMD_ARCHIE_KBD_TX, byte);
  g.state = state;
  g.deadline = timer_at(kAckTimeoutMs);
}

void push(uint32_t state, uint8_t byte) {
  g.ring[g.wr] = Entry{state, byte};
  g.wr = (g.wr + 1) & (kKbdRingSize - 1);
}

// Sends the oldest waiting byte, if any.
void archie_kbd_next() {
  if (!waiting()) return;
  Entry e = g.ring[g.rd];
  g.rd = (g.rd + 1) & (kKbdRingSize - 1);
  archie_kbd_tx(e.state, e.byte);
}

void empty_ring() { g.rd = g.wr = 0; }

// An acknowledge of the reset out of turn restarts the handshake. Bytes that
// wait would go out ahead of the next reset byte and reach a computer that
// has not enabled them: they are dropped.
void link_reset() {
  if (waiting()) printf("\033[1;31mARCHIE: KBD link reset: %u queued bytes dropped\033[0m\n", waiting());
  empty_ring();
  g.state = KBD_RESET;
}

void reset_step() {
  archie_kbd_queue(KBD_HRST_SENT, kKbdHrst);
  g.deadline = timer_at(kResetRetryMs);
}

void set_flag(uint32_t bit, bool on, const char* what) {
  if (bool(g.flags & bit) == on) return;
  g.flags = on ? g.flags | bit : g.flags & ~bit;
  printf("\033[1;31mARCHIE: KBD %s %s\033[0m\n", on ? "Enabling" : "Disabling", what);
}

void from_computer(uint8_t byte) {
  switch (byte) {
    case kKbdHrst:
      say("KBD reset");
      empty_ring();
      g.state = KBD_RESET;
      g.x = g.y = 0;
      g.flags = 0;
      reset_step();
      return;
    case kKbdRak1:
      if (g.state == KBD_HRST_SENT) {
        archie_kbd_queue(KBD_RAK1_SENT, kKbdRak1);
        g.deadline = timer_at(kResetRetryMs);
      } else {
        link_reset();
      }
      return;
    case kKbdRak2:
      if (g.state == KBD_RAK1_SENT) {
        archie_kbd_queue(KBD_IDLE, kKbdRak2);
        g.deadline = timer_at(kResetRetryMs);
      } else {
        link_reset();
      }
      return;
    case kKbdRqid:
      archie_kbd_queue(KBD_IDLE, kKbdId);
      return;
    case kKbdBack:
      if (g.state != KBD_WAIT_ACK1) say("KBD unexpected BACK");
      g.state = KBD_IDLE;
      archie_kbd_next();
      return;
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x33:
      set_flag(kScan, byte & 1, "key scanning");
      set_flag(kMouse, byte & 2, "mouse");
      g.state = KBD_IDLE;
      archie_kbd_next();
      return;
    default: return;  // other codes of the protocol are not acted on
  }
}

int16_t clamp_add(int16_t acc, int32_t delta) {
  int32_t v = int32_t(acc) + delta;
  if (v < kMouseMin) v = kMouseMin;
  if (v > kMouseMax) v = kMouseMax;
  return int16_t(v);
}

}  // namespace

void archie_kbd_start() {
  g = ArchieKbdState{};
  reset_step();
}

void archie_kbd_queue(uint32_t state, uint8_t byte) {
  if (!room()) {
    say("KBD tx queue overflow");
    return;
  }
  // Behind whatever waits, so no byte overtakes an older one.
  push(state, byte);
  if (!awaiting_ack()) archie_kbd_next();
}

int archie_kbd_queue_pair(uint8_t first, uint8_t second) {
  if (room() < 2) {
    say("KBD tx queue overflow");
    return 0;
  }
  push(KBD_WAIT_ACK1, first);
  push(KBD_WAIT_ACK2, second);
  if (!awaiting_ack()) archie_kbd_next();
  return 1;
}

void archie_kbd_poll() {
  if (awaiting_ack()) {
    if (timer_passed(g.deadline)) {
      bool first = g.state == KBD_WAIT_ACK1;
      say(first ? ">>>> KBD ACK TIMEOUT 1ST BYTE <<<<" : ">>>> KBD ACK TIMEOUT 2ND BYTE <<<<");
      // The second byte of a pair whose first went unacknowledged would be
      // read as the first of a new pair: it goes.
      if (first && waiting() && g.ring[g.rd].state == KBD_WAIT_ACK2) g.rd = (g.rd + 1) & (kKbdRingSize - 1);
      g.state = KBD_IDLE;
    }
  } else if (g.state < KBD_IDLE && timer_passed(g.deadline)) {
    reset_step();
  }

  io_cmd_open(CMD_ARCHIE_KBD_RX);
  if ((spi_xfer(0) & 0xFF) != kByteWaits) {
    spi_release_io();
    return;
  }
  uint8_t byte = spi_read8();
  spi_release_io();
  from_computer(byte);
}

uint32_t archie_kbd_state() { return g.state; }
unsigned archie_kbd_waiting() { return waiting(); }
uint32_t archie_kbd_flags() { return g.flags; }

void archie_key(ArchieKeyCode code) {
  if (g.state < KBD_IDLE) {
    say("KBD still in reset");
    return;
  }
  if (!(g.flags & kScan)) {
    say("KBD keyboard scan is disabled!");
    return;
  }
  uint8_t prefix = (code & 0x8000) ? 0xD0 : 0xC0;
  archie_kbd_queue_pair(uint8_t(prefix | ((code >> 4) & 0x0F)), uint8_t(prefix | (code & 0x0F)));
}

void archie_mouse_event(uint8_t buttons, int16_t dx, int16_t dy) {
  // Added in 32 bits: a large report must not wrap to a move the other way.
  g.x = clamp_add(g.x, dx);
  g.y = clamp_add(g.y, -int32_t(dy));  // the computer's y axis points up
  if (g.state < KBD_IDLE) {
    say("KBD still in reset");
    return;
  }
  // What does not fit the ring stays to be sent with a later report: the
  // movement accumulated, a button change not yet counted as reported.
  if ((g.flags & kMouse) && (g.x || g.y) && g.state == KBD_IDLE &&
      archie_kbd_queue_pair(uint8_t(g.x & 0x7F), uint8_t(g.y & 0x7F)))
    g.x = g.y = 0;
  if (!(g.flags & kScan)) return;
  // Left, right and middle are keys of row 7, columns 0, 2 and 1.
  static constexpr uint8_t kColumn[3] = {0, 2, 1};
  for (int b = 0; b < 3; b++) {
    uint8_t bit = uint8_t(1u << b);
    if (!((buttons ^ g.buttons) & bit)) continue;
    uint8_t prefix = (buttons & bit) ? 0xC0 : 0xD0;
    if (archie_kbd_queue_pair(uint8_t(prefix | 7), uint8_t(prefix | kColumn[b]))) g.buttons ^= bit;
  }
}
