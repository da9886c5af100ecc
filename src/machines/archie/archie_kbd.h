// The keyboard end of the Archimedes keyboard link: the reset handshake,
// the identity, key and mouse pairs with their acknowledges, a small
// transmit ring and the time-outs. Inside the Archimedes support; the key
// and mouse hooks of archie_hooks.h feed it.
#pragma once

#include <cstdint>

enum ArchieKbdLink : uint32_t {
  KBD_RESET = 0,      // no handshake yet: a reset byte every 20 ms
  KBD_HRST_SENT = 1,  // reset byte sent, the first reset acknowledge awaited
  KBD_RAK1_SENT = 2,  // first acknowledge echoed, the second awaited
  KBD_IDLE = 3,       // handshake done
  KBD_WAIT_ACK1 = 4,  // first byte of a pair sent, its acknowledge awaited
  KBD_WAIT_ACK2 = 5,  // second byte sent, its acknowledge awaited
};

// Link bytes.
constexpr uint8_t kKbdHrst = 0xFF, kKbdRak1 = 0xFE, kKbdRak2 = 0xFD, kKbdRqid = 0x20, kKbdId = 0x81,
                  kKbdBack = 0x3F;

// The ring holds 8 entries of which at most 7 wait.
constexpr unsigned kKbdRingSize = 8;

// Starts the link afresh: empty ring, scanning and mouse off, and the first
// reset byte sent (the start-up's last step).
void archie_kbd_start();
// One turn: time-outs, reset retries, and a byte from the computer.
void archie_kbd_poll();

// Queues one byte that goes out with link state `state`; it is sent at once
// unless an acknowledge is awaited or older bytes wait.
void archie_kbd_queue(uint32_t state, uint8_t byte);
// Queues a key or mouse pair whole, or drops it whole when the ring has no
// room for it (0).
int archie_kbd_queue_pair(uint8_t first, uint8_t second);

uint32_t archie_kbd_state();
// Entries waiting in the ring.
unsigned archie_kbd_waiting();
// Bit 0 key scanning, bit 1 mouse.
uint32_t archie_kbd_flags();
