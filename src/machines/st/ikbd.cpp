// The ST's keyboard processor. Everything it sends the ST waits in one ring
// of 16 entries and goes out at most one byte a millisecond; a message goes
// into the ring whole or not at all, because the ST frames the stream by
// record lengths and a lost byte would misframe everything after it.
#include "machines/st/ikbd.h"

#include <cstdarg>
#include <cstdio>

#include "board/spi.h"
#include "board/timer.h"
#include "core/iocmd.h"
#include "machines/st/st_log.h"

namespace {

constexpr uint8_t kJoyEvents = 0x01, kYBottom = 0x02, kButtonKeys = 0x04, kMouseOff = 0x08,
                  kAbsolute = 0x10, kWaiting = 0x40, kPaused = 0x80;
// Bytes taken from the ST in one receive step: a flag that never drops
// must not hold the program inside one turn.
constexpr int kReceivePerStep = 32;
// A command whose next byte does not come within this time is dropped.
constexpr uint32_t kCommandGapMs = 50;

IkbdState g;

void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  st_vlog("IKBD: ", fmt, ap);
  va_end(ap);
}

// A deadline of 0 means "at once" at every uptime (the signed comparison
// alone reads it as far ahead once the count is past 2^31).
bool due(uint32_t deadline) { return !deadline || timer_passed(deadline); }

int ring_free() { return (g.read_index - g.write_index - 1) & (kIkbdRingSize - 1); }

// Queues a whole message, or nothing when it does not fit.
bool queue(const uint16_t* entries, int n) {
  if (ring_free() < n) return false;
  for (int i = 0; i < n; i++) {
    g.ring[g.write_index] = entries[i];
    g.write_index = static_cast<uint8_t>((g.write_index + 1) & (kIkbdRingSize - 1));
  }
  return true;
}

uint8_t to_bcd(uint8_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }
uint8_t from_bcd(uint8_t b) { return static_cast<uint8_t>((b >> 4) * 10 + (b & 0x0F)); }
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void reopen_receive() {
  spi_release_io();
  io_cmd_open(CMD_IKBD_RX);
}

// ---- command handlers ------------------------------------------------------

void ikbd_mouse_button_action() {
  log_line("mouse button action = %d", g.rx_buffer[1]);
  if (g.rx_buffer[1] & 4)
    g.flags |= kButtonKeys;
  else
    g.flags &= static_cast<uint8_t>(~kButtonKeys);
}

void ikbd_set_relative() {
  log_line("Set relative mouse positioning");
  g.flags &= static_cast<uint8_t>(~(kMouseOff | kAbsolute));
}

void ikbd_set_absolute() {
  g.max_x = be16(g.rx_buffer + 1);
  g.max_y = be16(g.rx_buffer + 3);
  log_line("Set absolute mouse positioning, max = %u/%u", g.max_x, g.max_y);
  g.button_events = 0x0A;
  g.flags = static_cast<uint8_t>((g.flags & ~kMouseOff) | kAbsolute);
}

void ikbd_set_keycode_mode() { log_line("Set mouse keycode mode dist %u/%u", g.rx_buffer[1], g.rx_buffer[2]); }
void ikbd_set_threshold() { log_line("Set mouse threshold %u/%u", g.rx_buffer[1], g.rx_buffer[2]); }

void ikbd_set_scale() {
  log_line("Set mouse scale %u/%u", g.rx_buffer[1], g.rx_buffer[2]);
  g.scale_x = g.rx_buffer[1];
  g.scale_y = g.rx_buffer[2];
}

void ikbd_mouse_interrogate() {
  if (!(g.flags & kAbsolute)) return;
  const uint16_t msg[] = {kIkbdPause | 3, 0xF7, g.button_events,
                          static_cast<uint16_t>(g.pos_x >> 8), static_cast<uint16_t>(g.pos_x & 0xFF),
                          static_cast<uint16_t>(g.pos_y >> 8), static_cast<uint16_t>(g.pos_y & 0xFF)};
  queue(msg, 7);
  g.button_events = 0;
}

void ikbd_load_position() {
  g.pos_x = be16(g.rx_buffer + 2);
  g.pos_y = be16(g.rx_buffer + 4);
  log_line("Load mouse position %u/%u", g.pos_x, g.pos_y);
}

void ikbd_y_bottom() {
  log_line("Set Y at bottom");
  g.flags |= kYBottom;
}

void ikbd_y_top() {
  log_line("Set Y at top");
  g.flags &= static_cast<uint8_t>(~kYBottom);
}

void ikbd_resume() { g.flags &= static_cast<uint8_t>(~kPaused); }

void ikbd_disable_mouse() {
  log_line("Disable mouse");
  g.flags |= kMouseOff;
}

void ikbd_pause() { g.flags |= kPaused; }

void ikbd_joystick_events() {
  log_line("Set Joystick event reporting");
  g.flags = static_cast<uint8_t>((g.flags | kJoyEvents) & ~kPaused);
}

void ikbd_joystick_interrogation_mode() {
  log_line("Set Joystick interrogation mode");
  g.flags &= static_cast<uint8_t>(~(kJoyEvents | kPaused));
}

void ikbd_joystick_interrogate() {
  const uint16_t msg[] = {0xFD,
                          static_cast<uint16_t>(g.joystick[0].state | (g.mouse_buttons & 1 ? 0x80 : 0)),
                          static_cast<uint16_t>(g.joystick[1].state | (g.mouse_buttons & 2 ? 0x80 : 0))};
  queue(msg, 3);
}

void ikbd_disable_joysticks() {
  log_line("Disable joysticks");
  g.flags &= static_cast<uint8_t>(~kJoyEvents);
}

void print_clock(const char* what) {
  log_line("%s %u:%02u:%02u %u.%u.%u", what, g.clock[3], g.clock[4], g.clock[5], g.clock[2], g.clock[1],
           g.clock[0] + 1900u);
}

void ikbd_read_clock() {
  reopen_receive();
  print_clock("Interrogate time of day");
  uint16_t msg[8] = {kIkbdPause | 64, 0xFC};
  for (int i = 0; i < 6; i++) msg[2 + i] = to_bcd(g.clock[i]);
  queue(msg, 8);
}

void ikbd_set_clock() {
  reopen_receive();
  for (int i = 0; i < 6; i++) g.clock[i] = from_bcd(g.rx_buffer[1 + i]);
  print_clock("Time of day clock set:");
}

void ikbd_reset() {
  log_line("Reset %x", g.rx_buffer[1]);
  if (g.rx_buffer[1] != 0x01) return;
  g.flags = kJoyEvents;
  const uint16_t msg[] = {kIkbdPause | 300, 0xF0};
  queue(msg, 2);
}

struct IkbdCommand {
  uint8_t code;
  uint8_t length;  // the code included; 0 ends the table
  void (*handler)();
};

constexpr IkbdCommand kCommands[] = {
    {0x07, 2, ikbd_mouse_button_action},
    {0x08, 1, ikbd_set_relative},
    {0x09, 5, ikbd_set_absolute},
    {0x0A, 3, ikbd_set_keycode_mode},
    {0x0B, 3, ikbd_set_threshold},
    {0x0C, 3, ikbd_set_scale},
    {0x0D, 1, ikbd_mouse_interrogate},
    {0x0E, 6, ikbd_load_position},
    {0x0F, 1, ikbd_y_bottom},
    {0x10, 1, ikbd_y_top},
    {0x11, 1, ikbd_resume},
    {0x12, 1, ikbd_disable_mouse},
    {0x13, 1, ikbd_pause},
    {0x14, 1, ikbd_joystick_events},
    {0x15, 1, ikbd_joystick_interrogation_mode},
    {0x16, 1, ikbd_joystick_interrogate},
    {0x1A, 1, ikbd_disable_joysticks},
    {0x1C, 1, ikbd_read_clock},
    {0x1B, 7, ikbd_set_clock},
    {0x80, 2, ikbd_reset},
    {0, 0, nullptr},
};

// Published commands this processor does not carry out. Their parameter
// bytes are read and ignored, so that none of them is taken for a command
// (a memory-load byte 0x13 would pause every report).
struct IgnoredCommand {
  uint8_t code;
  uint8_t length;  // the code included
};
constexpr IgnoredCommand kIgnored[] = {
    {0x17, 2},  // joystick monitoring: rate
    {0x19, 7},  // joystick keycode mode: six times
    {0x20, 4},  // memory load: address, count, then count data bytes
    {0x21, 3},  // memory read: address
    {0x22, 3},  // controller execute: address
};
constexpr uint8_t kMemoryLoad = 0x20;

const IkbdCommand* find_command(uint8_t code) {
  for (const IkbdCommand* c = kCommands; c->length; c++)
    if (c->code == code) return c;
  return nullptr;
}

int ignored_length(uint8_t code) {
  for (const IgnoredCommand& c : kIgnored)
    if (c.code == code) return c.length;
  return 0;
}

// ---- the steps of the service -------------------------------------------------

void tick_clock() {
  static constexpr uint8_t kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  uint8_t* c = g.clock;
  if (++c[5] < 60) return;
  c[5] = 0;
  if (++c[4] < 60) return;
  c[4] = 0;
  if (++c[3] < 24) return;
  c[3] = 0;
  unsigned year = c[0] + 1900u;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  bool known = c[1] >= 1 && c[1] <= 12;
  // A month the ST set outside 1 to 12 counts as 31 days long, and the
  // month after it is January of the next year.
  uint8_t days = known ? kDays[c[1] - 1] : 31;
  c[2]++;
  if (c[2] > days || (known && c[1] == 2 && !leap && c[2] == 29)) {
    c[2] = 1;
    if (!known || ++c[1] > 12) {
      c[1] = 1;
      c[0]++;
    }
  }
}

int16_t clamp8(int16_t v) { return static_cast<int16_t>(v < -128 ? -128 : v > 127 ? 127 : v); }

void report_joysticks() {
  for (int i = 0; i < 2; i++) {
    uint8_t button = i == 0 ? 2 : 1;  // joystick 0 pairs with the left button
    uint8_t value = static_cast<uint8_t>(g.joystick[i].state | (g.mouse_buttons & button ? 0x80 : 0));
    if (value == g.joystick[i].last) continue;
    const uint16_t msg[] = {static_cast<uint16_t>(i == 0 ? 0xFE : 0xFF), value};
    // Reported only once queued: a change that did not fit goes out later.
    if (queue(msg, 2)) g.joystick[i].last = value;
  }
}

void report_relative() {
  uint8_t b = g.mouse_buttons;
  if (g.joystick[0].state & 0x80) b |= 2;
  if (g.joystick[1].state & 0x80) b |= 1;
  if (!g.dx && !g.dy && b == g.last_buttons) return;
  bool sent = false;
  do {
    int16_t cx = clamp8(g.dx), cy = clamp8(g.dy);
    const uint16_t msg[] = {static_cast<uint16_t>(0xF8 | b), static_cast<uint16_t>(cx & 0xFF),
                            static_cast<uint16_t>(cy & 0xFF)};
    // Movement that does not fit stays in the accumulators for the next report.
    if (!queue(msg, 3)) break;
    sent = true;
    g.dx = static_cast<int16_t>(g.dx - cx);
    g.dy = static_cast<int16_t>(g.dy - cy);
  } while (g.dx || g.dy);
  if (!sent) return;
  if ((g.flags & kButtonKeys) && b != g.last_buttons) {
    uint8_t changed = b ^ g.last_buttons;
    if (changed & 2) ikbd_send_keycode(b & 2 ? 0x74 : 0xF4);
    if (changed & 1) ikbd_send_keycode(b & 1 ? 0x75 : 0xF5);
  }
  g.last_buttons = b;
}

void receive_step() {
  io_cmd_open(CMD_IKBD_RX);
  for (int i = 0; i < kReceivePerStep; i++) {
    if (!spi_read8()) break;
    ikbd_receive(spi_read8());
  }
  spi_release_io();
}

void transmit_step() {
  if (g.pausing) {
    if (!timer_passed(g.pause_deadline)) return;
    g.pausing = 0;
    g.pause_deadline = 0;
  }
  if (g.read_index == g.write_index) return;
  uint16_t e = g.ring[g.read_index];
  g.read_index = static_cast<uint8_t>((g.read_index + 1) & (kIkbdRingSize - 1));
  if (e & kIkbdPause) {
    g.pause_deadline = timer_at(e & 0x3FFF);
    g.pausing = 1;
    return;
  }
  io_cmd_open(CMD_IKBD_TX);
  spi_send(e & 0xFF);
  spi_release_io();
  g.sent_bytes++;
}

int32_t clamp_position(int32_t v, uint16_t max) { return v < 0 ? 0 : v > max ? max : v; }

}  // namespace

const IkbdState& ikbd_state() { return g; }

void ikbd_init() {
  g = IkbdState{};
  g.flags = kJoyEvents | kWaiting;
  g.max_x = g.max_y = 0xFFFF;
  g.scale_x = g.scale_y = 1;
  static constexpr uint8_t kStart[6] = {113, 7, 20, 20, 58, 0};
  for (int i = 0; i < 6; i++) g.clock[i] = kStart[i];
  g.report_deadline = timer_now();
  g.clock_deadline = timer_at(1000);
  log_line("Init");
}

void ikbd_hold() {
  g.flags |= kWaiting;
  g.sent_bytes = 0;
}

void ikbd_send_keycode(uint8_t code) {
  log_line("send keycode %x%s", code & 0x7F, code & 0x80 ? " BREAK" : "");
  const uint16_t msg[] = {code};
  queue(msg, 1);
}

void ikbd_joystick(int index, uint8_t word) {
  if (index < 0 || index > 1) return;
  uint8_t st = 0;
  if (word & 0x08) st |= 0x01;
  if (word & 0x04) st |= 0x02;
  if (word & 0x02) st |= 0x04;
  if (word & 0x01) st |= 0x08;
  if (word & 0x10) st |= 0x80;
  g.joystick[index].state = st;
}

void ikbd_mouse(uint8_t buttons, int16_t dx, int16_t dy) {
  int32_t mx = dx, my = dy;
  if (g.flags & kYBottom) my = -my;
  auto sat = [](int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
  // The accumulators hold at the 16-bit range instead of wrapping.
  g.dx = sat(g.dx + mx);
  g.dy = sat(g.dy + my);
  g.mouse_buttons = static_cast<uint8_t>((buttons & 1 ? 2 : 0) | (buttons & 2 ? 1 : 0));
  if (!(g.flags & kAbsolute)) return;
  bool right = (g.mouse_buttons & 1) || (g.joystick[0].state & 0x80);
  bool left = (g.mouse_buttons & 2) || (g.joystick[1].state & 0x80);
  g.button_events |= right ? 0x01 : 0x02;
  g.button_events |= left ? 0x04 : 0x08;
  // Computed in 32 bits, then kept inside 0 to the maximum.
  if (g.scale_x > 1) mx *= g.scale_x;
  if (g.scale_y > 1) my *= g.scale_y;
  if (mx) g.pos_x = static_cast<uint16_t>(clamp_position(g.pos_x + mx, g.max_x));
  if (my) g.pos_y = static_cast<uint16_t>(clamp_position(g.pos_y + my, g.max_y));
}

void ikbd_receive(uint8_t byte) {
  // A partial command whose next byte is late is dropped: the ST was reset
  // inside it, and its reset command must be read as a command.
  if ((g.rx_count || g.rx_skip) && timer_passed(g.rx_last + kCommandGapMs)) {
    log_line("dropped incomplete command %x", g.rx_buffer[0]);
    g.rx_count = 0;
    g.rx_skip = 0;
  }
  g.rx_last = timer_now();
  if (g.rx_skip) {
    g.rx_skip--;
    return;
  }
  g.rx_buffer[g.rx_count++] = byte;
  uint8_t code = g.rx_buffer[0];
  if (const IkbdCommand* c = find_command(code)) {
    if (g.rx_count < c->length) return;
    c->handler();
    g.rx_count = 0;
    return;
  }
  int ignored = ignored_length(code);
  if (ignored && g.rx_count < ignored) return;
  if (ignored && code == kMemoryLoad) g.rx_skip = g.rx_buffer[3];
  g.rx_count = 0;
}

void ikbd_poll() {
  if (due(g.log_deadline)) {
    g.log_deadline = timer_at(2000);
    if (g.sent_bytes != g.last_logged) {
      log_line("sent bytes: %d", static_cast<int>(g.sent_bytes));
      g.last_logged = g.sent_bytes;
    }
  }
  if (due(g.clock_deadline)) {
    g.clock_deadline = timer_at(1000);
    tick_clock();
  }
  if (due(g.report_deadline)) {
    g.report_deadline = timer_at(20);
    if (!(g.flags & (kWaiting | kPaused))) {
      if (g.flags & kJoyEvents) report_joysticks();
      if (!(g.flags & (kMouseOff | kAbsolute))) report_relative();
    }
  }
  if (due(g.receive_deadline)) {
    g.receive_deadline = timer_at(10);
    receive_step();
  }
  if (due(g.transmit_deadline)) {
    g.transmit_deadline = timer_at(1);
    transmit_step();
  }
}
