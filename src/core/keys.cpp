// Keys, mouse and joysticks to the core. The dispatch decides whether a
// key acts here (volume, backlight, the keyboard emulation mode), goes to
// the menu or goes to the core; the senders speak each core family's
// protocol; mouse motion is gathered here and sent by the poll routine.
#include "core/keys.h"

#include <cstdio>
#include <linux/input-event-codes.h>

#include "board/backlight.h"
#include "board/spi.h"
#include "board/timer.h"
#include "core/cfgstr.h"
#include "core/identity.h"
#include "core/iocmd.h"
#include "core/links.h"
#include "core/poll.h"
#include "input/keytables.h"
#include "input/routing.h"
#include "menu/menu.h"
#include "machines/amiga/amiga_hooks.h"
#include "machines/archie/archie_hooks.h"
#include "machines/st/st_hooks.h"
#include "storage/settings.h"

namespace {

// Routes each key event to a local action, the menu or the core, and turns it into the protocol of
// the core's family. Amiga key codes pass through a small ring that spaces them out, and mouse
// motion is summed up until a report routine finds its interval over. All state sits in one
// record, g_k, so the senders, the timers and the emulation mode see the same values. Event values
// follow Linux input: 0 release, 1 press, 2 repeat.
constexpr uint32_t kMenuKey = KEY_F12;
// Added to the key code given to the menu to mark a release; the bit lies above the range of key
// codes.
constexpr uint32_t kMenuRelease = 0x400000;
constexpr uint8_t kAmigaCapsLock = 0x62;
// Markers kept in Mouse::flags beside the three button bits, saying that a report is owed.
constexpr uint8_t kAmigaPending = 0x80, kPs2Pending = 0x08;

constexpr uint8_t kPauseSeq[] = {0xE1, 0x14, 0x77, 0xE1, 0xF0, 0x14, 0xF0, 0x77};
constexpr uint8_t kPrintMake[] = {0xE0, 0x12, 0xE0, 0x7C};
constexpr uint8_t kPrintBreak[] = {0xE0, 0xF0, 0x7C, 0xE0, 0xF0, 0x12};

// Reset combinations: the modifier byte (LCtrl 0x01 ... RGui 0x80) and
// bit 8 for the Delete key.
constexpr uint16_t ResetComboTable[3] = {0x045, 0x089, 0x105};

struct Mouse {
  // The pending marker and every button seen down since the last report, so a click shorter than
  // the interval is not lost.
  uint8_t flags = 0;
  int16_t dx = 0, dy = 0;
  uint8_t buttons = 0;  // buttons of the latest report
  // Earliest time of the next report; 0 means none has been set yet.
  uint32_t timer = 0;
};

struct Keys {
  uint32_t emu_mode = 0;
  // Empty when ring_w equals ring_r, so one slot stays unused and 15 codes fit.
  uint16_t ring[16] = {};
  uint8_t ring_w = 0, ring_r = 0;
  uint32_t amiga_timer = 0;
  uint8_t amiga_caps = 0;
  Mouse amiga, ps2;
};
Keys g_k;

// The sum arrives as 32 bits and is held at the limits instead of wrapping: 30000 + 5000 becomes
// 32767.
int16_t sat16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// A lock key acts here only outside PS/2 mode and not on the Archimedes core; otherwise the core
// gets it.
bool local_key(uint32_t entry) {
  if (entry == kNoKey) return false;
  if (entry & kPs2EmuKey) return true;
  return (entry & kPs2LockKey) && !core_ps2_mode() && !core_is_archie();
}

void send_bytes(const char* label, const uint8_t* bytes, size_t n) {
  io_cmd_open(CMD_KEYBOARD);
  printf("%s", label);
  for (size_t i = 0; i < n; i++) {
    spi_xfer(bytes[i]);
    printf("%x ", bytes[i]);
  }
  printf("\n");
  spi_release_io();
}

void amiga_queue(uint8_t code) {
  bool ready = !g_k.amiga_timer || timer_passed(g_k.amiga_timer);
  // Sending at once needs an empty ring as well as an elapsed interval, or a new key would
  // overtake those waiting.
  if (ready && g_k.ring_w == g_k.ring_r) {
    core_send_amiga_key(code);
    return;
  }
  uint8_t next = static_cast<uint8_t>((g_k.ring_w + 1) & 15);
  if (next == g_k.ring_r) return;  // full: the key is lost
  g_k.ring[g_k.ring_w] = code;
  g_k.ring_w = next;
}

void send_amiga(uint32_t code, int32_t value) {
  if (value == 2) return;
  uint32_t e = key_to_amiga(code);
  if (e == kNoKey) return;
  // This key sends one code per press and nothing on release: 0x62 and 0xE2 in turn, with the LED
  // following the stored state.
  if (e & kAmigaToggle) {
    if (value != 1) return;
    amiga_queue(g_k.amiga_caps ? (kAmigaCapsLock | 0x80) : kAmigaCapsLock);
    g_k.amiga_caps ^= 1;
    core_host_led_set(2, g_k.amiga_caps);
    return;
  }
  // Bit 7 marks a release: code 0x45 goes out as 0x45 when pressed and 0xC5 when released.
  uint8_t c = static_cast<uint8_t>(e & 0x7F);
  amiga_queue(value ? c : static_cast<uint8_t>(c | 0x80));
}

void send_ps2(uint32_t code, int32_t value) {
  uint32_t e = key_to_ps2(code);
  if (e == kNoKey) return;
  uint32_t low = e & 0xFF;
  // These two low bytes are markers for whole sequences, so they must be caught before the general
  // path sends the byte as a scan code.
  if (low == kPs2Pause) {
    if (value == 1) send_bytes("PS2 PAUSE CODE: ", kPauseSeq, sizeof kPauseSeq);
    return;
  }
  if (low == kPs2PrintScreen) {
    if (value == 2) return;
    if (value) send_bytes("PS2 PRINT CODE: ", kPrintMake, sizeof kPrintMake);
    else send_bytes("PS2 PRINT CODE: ", kPrintBreak, sizeof kPrintBreak);
    return;
  }
  if (value == 2 && !core_ps2_mode()) return;
  io_cmd_open(CMD_KEYBOARD);
  // The order of prefixes is fixed by PS/2: releasing an extended key with code 0x75 sends 0xE0,
  // 0xF0, 0x75.
  if (e & kPs2Ext) spi_xfer(0xE0);
  if (value == 0) spi_xfer(0xF0);
  spi_xfer(low);
  spi_release_io();
}

void send_archie(uint32_t code, int32_t value) {
  if (value == 2) return;
  uint32_t e = key_to_archie(code);
  if (e == kNoKey) return;
  uint16_t c = static_cast<uint16_t>(e & 0xFF);
  if (input_modifiers() & (kModLGui | kModRGui)) {
    if (c == 0x00) c = 0x0F;
    else if (c == 0x11) c = 0x73;
    else if (c == 0x12) c = 0x74;
    else if (c == 0x13) c = 0x25;
  }
  // Bit 15 marks a release and is added after the replacement above, whose comparisons expect the
  // bare code.
  if (value == 0) c |= 0x8000;
  archie_key(c);
}

void emu_mode_key(uint32_t entry) {
  uint32_t low = entry & 0xFF;
  uint32_t j1 = core_j1_lock();
  uint32_t& mode = g_k.emu_mode;
  // Values 1 to 4 pick modes 1, 2, 3 and 0 directly; any other value steps to the next mode. A J1
  // lock refuses modes 0 and 1, and stepping then swaps between 2 and 3.
  if (low == 1) {
    if (!j1) mode = 1;
  } else if (low == 2) {
    mode = 2;
  } else if (low == 3) {
    mode = 3;
  } else if (low == 4) {
    if (!j1) mode = 0;
  } else if (j1) {
    mode = mode == 2 ? 3 : 2;
  } else {
    // Steps 0, 1, 2, 3 and back to 0; with kbd_nomouse set, mode 1 is passed over.
    mode = (mode + 1) & 3;
    if (mode == 1 && system_settings().kbd_nomouse) mode = 2;
  }
  input_mouse_emu_reset();
  // The two LEDs together show the mode: both for 1, only the first for 2, only the other for 3,
  // none for 0.
  core_host_led_set(1, mode == 1 || mode == 2);
  core_host_led_set(4, mode == 1 || mode == 3);
  core_send_emu_mode();
}

void print_code(const char* kind, uint32_t entry) {
  printf("PS2 code(%s)%s for core: %d(0x%X)\n", kind, (entry & kPs2Ext) ? "(ext)" : "", entry & 0xFF,
         entry & 0xFF);
}

void accumulate(Mouse& m, uint8_t marker, uint8_t buttons, int32_t dx, int32_t dy) {
  m.flags = static_cast<uint8_t>(m.flags | marker | (buttons & 7));
  m.buttons = buttons & 7;
  m.dx = sat16(m.dx + dx);
  m.dy = sat16(m.dy + dy);
}

// After a report: buttons that changed within the interval (a fast click)
// still owe the core their present state.
void after_report(Mouse& m, uint8_t marker, uint8_t sent_buttons) {
  m.flags = 0;
  // With a click begun and ended within one interval, the report says 1 while the present state is
  // 0, so a second report carrying 0 is queued.
  if (sent_buttons != m.buttons) m.flags = static_cast<uint8_t>(marker | m.buttons);
}

// Starts the next 20 ms interval whether or not the caller then has anything to send.
bool report_due(Mouse& m) {
  if (m.timer && !timer_passed(m.timer)) return false;
  m.timer = timer_at(20);
  return true;
}

// Takes one report's worth out of v and leaves the rest: 300 gives 127 and leaves 173, then 127
// and 46, then 46 and 0.
uint8_t amiga_clamp(int16_t& v) {
  int32_t out;
  if (v < -128) out = -128;
  else if (v > 127) out = 127;
  else out = v;
  v = static_cast<int16_t>(v - out);
  return static_cast<uint8_t>(out);
}

// A PS/2 axis has nine bits, the sign being in the flag byte. Motion beyond 255 is cut and flagged
// as overflow, not carried over: 300 gives 255.
int32_t ps2_axis(int32_t v, uint8_t overflow_bit, uint8_t* flags) {
  if (v > 255) {
    *flags |= overflow_bit;
    v = 255;
  } else if (v < -255) {
    *flags |= overflow_bit;
    v = -255;
  }
  return v;
}

}  // namespace

void core_key_dispatch(uint32_t code, int32_t value) {
  if (code == KEY_MUTE || code == KEY_VOLUMEDOWN || code == KEY_VOLUMEUP) {
    // Volume keys repeat while held, but mute acts only on the press, or holding it would keep
    // toggling. Whether or not they act, these keys go no further.
    bool act = value == 1 || (value == 2 && code != KEY_MUTE);
    if (act && video_hdmi_present() && !core_osd_visible() && !core_is_menu())
      volume_step(code == KEY_MUTE ? 0 : code == KEY_VOLUMEDOWN ? -1 : 1);
    return;
  }
  if (code == KEY_F20 || code == KEY_F21) {
    if (value) backlight_set(code == KEY_F20 ? 2 : 1);
    return;
  }
  // Placed after the volume and backlight keys, which therefore work even when no served core is
  // loaded.
  if (!core_is_served() || code == 0) return;
  uint32_t entry = key_to_ps2(code);
  bool osd = core_osd_visible();
  if (value == 0) {
    if (core_is_menu()) print_code("break", entry);
    uint32_t c = code == KEY_MENU ? KEY_F12 : code;
    // While the OSD is shown the menu gets the release and so may the core below, so that a key
    // held down when the OSD opened does not stay pressed there.
    if (osd) menu_set_key(c | kMenuRelease);
    // A key that acted here was never pressed in the core.
    if (local_key(entry)) return;
    core_send_key(c, 0);
    return;
  }
  if (core_is_menu()) print_code("make", entry);
  if (code == KEY_F12 || code == KEY_MENU) {
    uint32_t mods = input_modifiers();
    if (core_menu_key_allowed() || osd || (mods & 0xCC00)) {
      // These two cores keep F12 for themselves unless a modifier in 0x8800 is held; KEY_MENU is
      // not kept. A kept F12 falls through to the checks below.
      bool keeps_f12 = (core_is_qx486() || core_is_archie()) && !(mods & 0x8800);
      if (code == KEY_MENU || !keeps_f12) {
        menu_set_key(kMenuKey);
        return;
      }
    }
  }
  if (osd) {
    // The OSD takes all remaining presses; repeats are dropped here.
    if (value == 1) menu_set_key(code);
    return;
  }
  if (local_key(entry)) {
    if (value == 1) emu_mode_key(entry);
    return;
  }
  core_send_key(code == KEY_MENU ? KEY_F12 : code, value);
}

void core_send_key(uint32_t code, int32_t value) {
  switch (core_get_type()) {
    case CORE_AMIGA: send_amiga(code, value); break;
    case CORE_ST: {
      if (value == 2) return;
      uint32_t e = key_to_st(code);
      if (e == kNoKey) return;
      // Bit 7 marks a release, so code 0x1E is sent as 0x9E when let go.
      ikbd_send_keycode(static_cast<uint8_t>((e & 0x7F) | (value ? 0 : 0x80)));
      break;
    }
    case CORE_8BIT: send_ps2(code, value); break;
    case CORE_ARCHIE: send_archie(code, value); break;
    default: break;
  }
}

void core_send_amiga_key(uint8_t byte) {
  io_cmd_arg(CMD_KEYBOARD, byte);
  // Every send restarts the 10 ms gap that both the queue and the service wait for.
  g_k.amiga_timer = timer_at(10);
}

// Sends at most one waiting code per call, so the ring drains at the pace of the timer.
void core_amiga_key_service() {
  if (g_k.ring_r == g_k.ring_w) return;
  if (g_k.amiga_timer && !timer_passed(g_k.amiga_timer)) return;
  uint8_t c = static_cast<uint8_t>(g_k.ring[g_k.ring_r]);
  g_k.ring_r = static_cast<uint8_t>((g_k.ring_r + 1) & 15);
  core_send_amiga_key(c);
}

void core_send_emu_mode() {
  static constexpr uint32_t kBits[4] = {0x00, 0x60, 0x20, 0x40};
  // Only the low byte depends on the mode: mode 2 sends 0x6020, mode 1 sends 0x6060.
  io_cmd_arg(CMD_EMU_MODE, 0x6000 | kBits[g_k.emu_mode & 3]);
}

uint32_t core_get_emu_mode() { return g_k.emu_mode; }
// Stores the mode without telling the core; core_send_emu_mode() must follow. The mask keeps it a
// valid index there.
void core_set_emu_mode(uint32_t mode) { g_k.emu_mode = mode & 3; }

void core_mouse_accumulate(uint8_t buttons, int16_t dx, int16_t dy) {
  switch (core_get_type()) {
    case CORE_AMIGA: accumulate(g_k.amiga, kAmigaPending, buttons, dx, dy); break;
    // The vertical axis is reversed for PS/2. Widening first matters because the negative of
    // -32768 does not fit in 16 bits.
    case CORE_8BIT: accumulate(g_k.ps2, kPs2Pending, buttons, dx, -static_cast<int32_t>(dy)); break;
    case CORE_ST: ikbd_mouse(buttons, dx, dy); break;
    case CORE_ARCHIE: archie_mouse_event(buttons, dx, dy); break;
    default: break;
  }
}

void core_amiga_mouse_report() {
  Mouse& m = g_k.amiga;
  if (!report_due(m) || !(m.flags & kAmigaPending)) return;
  if (core_osd_visible()) {
    // Motion made under the OSD is thrown away so that it cannot reach the core later; the buttons
    // and the interval are kept.
    m = Mouse{0, 0, 0, m.buttons, m.timer};
    return;
  }
  uint8_t sent = m.flags & 7;
  io_cmd_open(CMD_MOUSE);
  spi_xfer(amiga_clamp(m.dx));
  spi_xfer(amiga_clamp(m.dy));
  spi_xfer(sent);
  spi_release_io();
  // Must come before the check for leftover motion, because it clears the flags which that check
  // sets again.
  after_report(m, kAmigaPending, sent);
  // A movement beyond one report goes out with the next one.
  if (m.dx || m.dy) m.flags = static_cast<uint8_t>(kAmigaPending | m.buttons);
}

void core_ps2_mouse_report() {
  Mouse& m = g_k.ps2;
  if (!report_due(m) || !(m.flags & kPs2Pending)) return;
  // Bit 3, the pending marker, is also the bit that is always set in a PS/2 packet's first byte,
  // so it is sent along with the buttons.
  uint8_t b0 = static_cast<uint8_t>(m.flags & 0x0F);
  if (m.dx < 0) b0 |= 0x10;
  if (m.dy < 0) b0 |= 0x20;
  int32_t x = ps2_axis(m.dx, 0x40, &b0);
  int32_t y = ps2_axis(m.dy, 0x80, &b0);
  if (core_is_menu() && (m.dx || m.dy || b0 != 0x08)) printf("PS2 MOUSE: %x %d %d\n", b0, x, y);
  // With the OSD shown nothing is sent, but the motion is still cleared below as if it had been.
  if (!core_osd_visible()) {
    io_cmd_open(CMD_MOUSE);
    spi_xfer(b0);
    spi_xfer(static_cast<uint8_t>(x));
    spi_xfer(static_cast<uint8_t>(y));
    spi_release_io();
  }
  uint8_t sent = m.flags & 7;
  m.dx = m.dy = 0;
  after_report(m, kPs2Pending, sent);
}

void core_send_joystick(uint32_t n, uint16_t word) {
  if (n > 5) return;
  uint8_t type = core_get_type();
  if (type == CORE_AMIGA && n > 1) return;
  if (type == CORE_ST && n <= 1) {
    ikbd_joystick(static_cast<int>(n), static_cast<uint8_t>(word & 0xFF));
    return;
  }
  // Sticks 2 to 5 have consecutive codes: n = 4 gives 0x12.
  uint32_t cmd = n == 0 ? CMD_JOYSTICK_0 : n == 1 ? CMD_JOYSTICK_1 : CMD_JOYSTICK_2 + (n - 2);
  io_cmd_arg(cmd, word);
}

void core_send_analog_joy(uint32_t n, uint8_t x, uint8_t y) {
  if (core_get_type() != CORE_8BIT) return;
  io_cmd_open(CMD_ANALOG_JOYSTICK);
  spi_xfer(n);
  if (core_identity().iover) {
    // Newer I/O versions take both axes in one word, x in the low byte: x = 0x10, y = 0x20 gives
    // 0x2010.
    spi_xfer(static_cast<uint32_t>(x) | static_cast<uint32_t>(y) << 8);
  } else {
    spi_xfer(x);
    spi_xfer(y);
  }
  spi_release_io();
}

void core_reset_combo_check(uint32_t keys, uint32_t combo) {
  if (combo > 2) combo = 0;
  // Bit 0x02 is left out of the match and chooses the action. With combo 0, keys 0x047 set the
  // reset flag, while 0x045 goes on to the action by core type. Any other extra key breaks the
  // match and clears both flags.
  if ((keys & ~0x02u) != ResetComboTable[combo]) {
    core_reset_combo_flag_set(0);
    core_user_button_flag_set(0);
    return;
  }
  if (keys & 0x02) {
    core_reset_combo_flag_set(1);
    return;
  }
  uint8_t type = core_get_type();
  if (type == CORE_AMIGA) amiga_ide_reconfig();
  else if (type == CORE_8BIT || type == CORE_ARCHIE) core_user_button_flag_set(1);
}

void core_keys_reset() { g_k = Keys{}; }
