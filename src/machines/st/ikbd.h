// The ST's keyboard processor, played on this side of the command channel:
// keys, mouse and joysticks become the processor's byte stream to the ST,
// and the commands the ST sends it (mouse and joystick modes, the clock,
// reset) are obeyed. One process-wide record holds its state.
#pragma once

#include <cstdint>

constexpr int kIkbdRingSize = 16;
// The longest command the table knows, code included.
constexpr int kIkbdCommandMax = 7;

struct IkbdJoystick {
  uint8_t state;   // ST order: bit 0 up, 1 down, 2 left, 3 right, 7 fire
  uint8_t last;    // the value last queued as an event
};

struct IkbdState {
  // bit 0 joystick events, 1 Y at bottom, 2 buttons as keys, 3 mouse off,
  // 4 absolute mode, 6 waiting for the ST's reset, 7 reports paused
  uint8_t flags;
  uint32_t report_deadline;
  uint32_t clock_deadline;
  IkbdJoystick joystick[2];
  uint8_t mouse_buttons;   // bit 1 left, bit 0 right
  uint8_t last_buttons;
  int16_t dx, dy;
  uint8_t button_events;
  uint16_t max_x, max_y;
  uint8_t scale_x, scale_y;
  uint16_t pos_x, pos_y;
  // year since 1900, month 1-12, day, hour, minute, second
  uint8_t clock[6];
  uint32_t sent_bytes;
  uint8_t rx_count;
  uint8_t rx_buffer[kIkbdCommandMax];
  uint8_t write_index, read_index;
  uint16_t ring[kIkbdRingSize];
  uint32_t log_deadline;
  uint32_t last_logged;
  uint32_t receive_deadline;
  uint32_t transmit_deadline;
  uint32_t pause_deadline;
  // Beside the fields above: a pause in progress (its deadline may
  // itself be 0), the bytes still to skip of a command that is read and
  // ignored, and when the last byte of a partial command arrived.
  uint8_t pausing;
  uint16_t rx_skip;
  uint32_t rx_last;
};

// Ring entries: a byte for the ST, or with bit 15 a pause in milliseconds.
constexpr uint16_t kIkbdPause = 0x8000;

void ikbd_init();
// The ST has been reset: reports wait for its reset command again.
void ikbd_hold();
void ikbd_poll();
// A scan code, bit 7 set for a release.
void ikbd_send_keycode(uint8_t code);
// Player 0 or 1's joystick byte: bit 0 right, 1 left, 2 down, 3 up, 4 fire.
void ikbd_joystick(int index, uint8_t word);
// buttons: bit 0 left, bit 1 right; movements as 16-bit signed values.
void ikbd_mouse(uint8_t buttons, int16_t dx, int16_t dy);
// One byte the ST sent (the receive step's).
void ikbd_receive(uint8_t byte);
// The record, for tests and the fuzz target.
const IkbdState& ikbd_state();
