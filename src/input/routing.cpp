// Event routing: every event the device layer reads, and every axis key it
// makes, becomes a key for the core or the menu, a joystick bit, mouse
// motion, an analog value or a control of the mouse emulation. The output
// step sends the emulated mouse every 20 ms and the joystick words with
// autofire.
#include "input/routing.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "board/timer.h"
#include "core/links.h"
#include "core/identity.h"
#include "core/keys.h"
#include "input/input.h"
#include "input/keytables.h"
#include "input/maps.h"
#include "menu/menu.h"
#include "storage/settings.h"

namespace {

// Sorts each event by type and code in input_handle_event and passes it to the keyboard, button,
// axis or motion handler, all of which work on the one state object g_r. Mouse buttons and motion
// are reported at once, while joystick bits and emulated mouse speeds are only stored until
// input_emu_output is called, which therefore has to run regularly. Joystick buttons come together
// in joy_button_event, which in the menu turns them into key events and feeds those back into
// input_handle_event. The maps of a device are loaded before its keys, buttons and axes are
// handled.
constexpr uint16_t kHeld = 0x100;  // flag of the code held for a raw key

// The default values are the reset state. A zero timer means not started, and a first_joystick of
// -1 means no joystick button has been seen yet. In mouse_emu, bit 0 is set while the emulation
// button is held and bit 1 is the lock. fn_state is 0 with Fn up, 1 with Fn down alone and 3 once
// another key was used with it.
struct Routing {
  uint32_t modifiers = 0;
  uint8_t host_leds = 0;
  int32_t first_joystick = -1;
  uint16_t joy[2] = {};
  uint16_t autofire_mask[2] = {};
  uint32_t autofire_half[2] = {50, 50};
  uint32_t autofire_timer[2] = {};
  uint32_t autofire_phase[2] = {};
  // The word before autofire masking, so the pulses themselves do not count as a change.
  uint16_t joy_sent[2] = {};
  uint8_t mouse_buttons = 0;
  uint32_t mouse_emu = 0;
  uint32_t kbd_mouse_emu = 0;
  int32_t mouse_speed_x = 0, mouse_speed_y = 0;
  uint32_t mouse_sniper = 0;
  uint32_t mouse_timer = 0;
  // The speeds as stored, not as limited by the slow mode; a nonzero value means a closing zero
  // report is still due.
  int32_t mouse_sent_x = 0, mouse_sent_y = 0;
  int32_t analog_x[2] = {}, analog_y[2] = {};
  uint32_t fn_state = 0;
  uint32_t kbd_joy_suspended = 0;
  // Per device and raw key, the code the press was routed as (| kHeld), so
  // that its repeats and release go to the same code whatever changed
  // meanwhile (the Fn key, a modifier, a remap file).
  uint16_t held[kInputDevices][256] = {};
};
Routing g_r;

// Limits rather than truncates: 40000 becomes 32767, where a bare cast would turn the motion
// around.
int16_t clamp16(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

void show(const char* hdmi_text, const char* box_text) {
  if (video_hdmi_present()) menu_popup_message(hdmi_text, 2000);
  else menu_info_message(box_text, 2000);
}

void mouse_report(uint8_t buttons, int64_t dx, int64_t dy) { core_mouse_accumulate(buttons, clamp16(dx), clamp16(dy)); }

// Clears the shared button byte too, so buttons held on a real mouse are released along with the
// emulated ones.
void mouse_stop() {
  g_r.mouse_timer = 0;
  g_r.mouse_buttons = 0;
  g_r.mouse_speed_x = g_r.mouse_speed_y = 0;
  mouse_report(0, 0, 0);
}

// The mouse-emulation controls shared by the keyboard and button paths:
// generic slots 8-11 set the speeds, 12-14 the buttons. 1 when matched.
int mouse_emu_control(const InputDevice& dev, uint32_t code, int32_t v) {
  // The first matching slot wins. Slots 8 and 9 are x +10 and -10, slots 10 and 11 are y +10 and
  // -10, and slots 12, 13 and 14 give button bits 1, 2 and 4. A repeat (v of 2) counts as held and
  // sets the same value again.
  for (int s = 8; s <= 14; s++) {
    if (dev.generic_map[s] != code) continue;
    if (s <= 11) {
      int32_t speed = v ? ((s == 8 || s == 10) ? 10 : -10) : 0;
      if (s <= 9) g_r.mouse_speed_x = speed;
      else g_r.mouse_speed_y = speed;
    } else {
      uint8_t bit = static_cast<uint8_t>(1u << (s - 12));
      g_r.mouse_buttons = v ? (g_r.mouse_buttons | bit) : (g_r.mouse_buttons & ~bit);
      mouse_report(g_r.mouse_buttons, 0, 0);
    }
    return 1;
  }
  return 0;
}

// The stop matters when a direction key is held during the switch: its release no longer reaches
// mouse_emu_control, and the speed would stay set.
void kbd_mouse_toggle(int on) {
  g_r.kbd_mouse_emu = static_cast<uint32_t>(on);
  printf("kbd_mouse_emu = %d\n", on);
  mouse_stop();
}

// Works with two codes: r, the raw key, selects map slots and the held entry, while k, after
// remapping, is what the core or menu receives. r must be at most 255, which input_handle_event
// ensures.
void keyboard_path(const input_event& e, int d) {
  InputDevice& dev = input_device(d);
  uint32_t r = e.code;
  int32_t v = e.value;
  input_remap_ensure(d);
  uint32_t k = r;
  // A zero in the remap table means the key is not remapped.
  if (dev.remap[r]) k = dev.remap[r];
  const SystemSettings& set = system_settings();
  if (set.key_menu_as_rgui && k == KEY_MENU) k = KEY_RIGHTMETA;
  // The setting packs vendor and product into one number, so vendor 0x1234 with product 0x0002
  // matches 0x12340002; zero turns the adapter handling off.
  bool adapter = set.keyrah_mode != 0 && set.keyrah_mode == (static_cast<uint32_t>(dev.vendor) << 16 | dev.product);
  if (adapter) {
    if (k == KEY_NUMLOCK) k = KEY_F13;
    else if (k == KEY_SCROLLLOCK) k = KEY_F14;
    else if (k == KEY_INSERT) k = KEY_F16;
    if (k == KEY_102ND) {
      if (v == 1) g_r.fn_state = 1;
      else if (v == 2) g_r.fn_state |= 1;  // a repeat keeps "another key was used"
      else {
        // Still 1 only if no other key of the adapter sent an event while Fn was down, so a lone
        // tap of Fn acts as F12 for the menu.
        if (g_r.fn_state == 1) menu_set_key(KEY_F12);
        g_r.fn_state = 0;
      }
      k = 0;
    } else if (g_r.fn_state) {
      g_r.fn_state |= 2;
      k = fn_layer_key(k);
    }
  }
  // Repeats and the release go out as the code the press went out as.
  uint16_t& held = g_r.held[d][r];
  // Example: Fn+F1 stores 0x100 | 87, so F1 is still released as F11 if Fn goes up first. The flag
  // is needed because k can be 0, as it is for the Fn key itself.
  if (v == 1) held = static_cast<uint16_t>(kHeld | k);
  else if (held) k = held & 0xFF;
  if (v == 0) held = 0;

  uint32_t entry = key_to_ps2(k);
  // Right Shift has the entry 0x2059, which leaves 0x2000 here.
  uint32_t mods = entry & 0xFF00;
  if (v) g_r.modifiers |= mods;
  else g_r.modifiers &= ~mods;

  // Modifiers move down to bits 0-7 and Delete is bit 8, so left Control, left Alt and Delete
  // together give 0x105. This runs after the modifier update and before the menu test, so the
  // combination is checked with the menu open as well.
  uint32_t keys = ((g_r.modifiers >> 8) & 0xFF) | (k == KEY_DELETE ? 0x100u : 0u);
  uint32_t combo = set.reset_combo;
  if (adapter && combo == 0) combo = 1;
  core_reset_combo_check(keys, combo);

  if (core_osd_visible()) {
    // Any key used in the menu ends the suspension, so the keyboard joystick works again
    // afterwards.
    g_r.kbd_joy_suspended = 0;
    core_key_dispatch(k, v);
    return;
  }
  uint32_t mode = core_get_emu_mode();
  if (mode == 2 || mode == 3) {
    int player = static_cast<int>(mode - 2);
    // Modes 2 and 3 are players 0 and 1. A mapped key is consumed here, repeats included, and does
    // not reach the core as a key; while suspended, the slots are skipped and the key is typed.
    if (!g_r.kbd_joy_suspended) {
      for (int n = 0; n < 16; n++) {
        if (dev.map[n] != r) continue;
        if (v <= 1) joy_button_event(player, 1u << n, v, n);
        return;
      }
    }
    if (dev.map[kSlotKbdToggle] == r) {
      if (v <= 1) joy_button_event(player, 0, v, kSlotKbdToggle);
      return;
    }
    core_key_dispatch(k, v);
    return;
  }
  if (mode == 1) {
    bool toggle = dev.map[kSlotKbdToggle] == r;
    if (!g_r.kbd_mouse_emu) {
      if (!toggle) {
        core_key_dispatch(k, v);
      } else if (v == 1) {
        kbd_mouse_toggle(1);
      }
      // The toggle key is swallowed on release and repeat too, so the core does not see half a
      // keystroke.
      return;
    }
    if (mouse_emu_control(dev, r, v)) return;
    if (dev.generic_map[15] == r) {
      if (v <= 1) g_r.mouse_sniper = static_cast<uint32_t>(v);
      return;
    }
    if (toggle) {
      if (v == 1) kbd_mouse_toggle(0);
      return;
    }
    core_key_dispatch(k, v);
    return;
  }
  core_key_dispatch(k, v);
}

void button_path(const input_event& e, int d) {
  const InputDevice& dev = input_device(d);
  uint32_t c = e.code;
  int32_t v = e.value;
  if (g_r.first_joystick < 0) g_r.first_joystick = d;
  // The first device to send a joystick button becomes player 0, and all others share player 1.
  int p = d == g_r.first_joystick ? 0 : 1;
  bool emu_ran = g_r.mouse_emu && !core_osd_visible();
  // Tested before the joystick slots, so a button used as a mouse control does not press a
  // joystick bit as well.
  if (emu_ran && mouse_emu_control(dev, c, v)) return;
  // In the menu core the device map comes from the generic file, where slots 8 and up hold the
  // mouse controls and not joystick buttons.
  int last = core_is_menu() ? 8 : 16;
  for (int n = 0; n < last; n++) {
    if (dev.map[n] != c) continue;
    if (v <= 1) joy_button_event(p, 1u << n, v, n);
    return;
  }
  // With the emulation idle, the mouse direction buttons serve as joystick directions: slot 8
  // gives bit 1, slot 11 gives bit 8.
  if (!emu_ran) {
    for (int s = 8; s <= 11; s++) {
      if (dev.generic_map[s] != c) continue;
      if (v <= 1) joy_button_event(p, 1u << (s - 8), v, s - 8);
      return;
    }
  }
  if (dev.map[kSlotButtonOsd] == c) {
    if (v <= 1) joy_button_event(p, 0, v, kSlotButtonOsd);
    return;
  }
  if (dev.generic_map[15] == c) {
    // Drops repeats and events that would leave bit 0 as it is.
    if (v > 1 || (v != 0) == ((g_r.mouse_emu & 1) != 0)) return;
    g_r.mouse_emu = v ? (g_r.mouse_emu | 1) : (g_r.mouse_emu & ~1u);
    printf("mouse_emu = %d\n", g_r.mouse_emu);
    // Without the lock, press and release both start from rest. With the lock on, the emulation
    // stays active and the button selects the slow mode instead.
    if (!(g_r.mouse_emu & 2)) mouse_stop();
    else g_r.mouse_sniper = static_cast<uint32_t>(v);
  }
}

// An axis value about its centre 128, 0 in the dead band 127..129. A device
// may report any 32-bit value, so the difference is taken in 64 bits.
int64_t centred(int32_t v) { return (v >= 127 && v <= 129) ? 0 : static_cast<int64_t>(v) - 128; }

int32_t clamp32(int64_t v) { return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }

void axis_path(const input_event& e, int d) {
  if (core_osd_visible()) return;
  const InputDevice& dev = input_device(d);
  int32_t v = e.value;
  // This device reports signed 16-bit axes, brought to 0..255 here: -32768 becomes 0, 0 becomes
  // 128 and 32767 becomes 255.
  if (dev.vendor == 0x045e && dev.product == 0x028e)
    v = static_cast<int32_t>((static_cast<int64_t>(v) + 0x8000) >> 8);
  if (g_r.mouse_emu) {
    // Full deflection gives 127 / 12 = 10 or -128 / 12 = -10, the same speeds as the direction
    // buttons; a deflection under 12 gives none.
    int32_t speed = clamp32(centred(v) / 12);
    if (e.code == ABS_X) g_r.mouse_speed_x = speed;
    else if (e.code == ABS_Y) g_r.mouse_speed_y = speed;
    return;
  }
  if (g_r.first_joystick < 0) return;
  int p = d == g_r.first_joystick ? 0 : 1;
  if (e.code == ABS_X) g_r.analog_x[p] = clamp32(centred(v));
  else if (e.code == ABS_Y) g_r.analog_y[p] = clamp32(centred(v));
  else return;
  // One call carries both axes, so the stored value of the other one goes along. The cast keeps
  // the two's complement byte: -128 is sent as 0x80.
  core_send_analog_joy(static_cast<uint32_t>(p), static_cast<uint8_t>(g_r.analog_x[p]),
                       static_cast<uint8_t>(g_r.analog_y[p]));
}

void rel_motion(const input_event& e, int d) {
  InputDevice& dev = input_device(d);
  SystemSettings& set = system_settings();
  // Guards the division below, and writes the 1 back into the settings.
  if (set.mouse_throttle == 0) set.mouse_throttle = 1;
  int64_t t = set.mouse_throttle;
  int32_t& rest = e.code == REL_X ? dev.rel_x_rest : dev.rel_y_rest;
  int64_t s = static_cast<int64_t>(e.value) + rest;
  int64_t q = s / t;
  // Keeps what the division dropped, so slow motion is not lost. With a throttle of 3, three steps
  // of 1 leave 1, then 2, then report 1 and leave 0.
  rest = static_cast<int32_t>(s - q * t);
  if (e.code == REL_X) mouse_report(g_r.mouse_buttons, q, 0);
  else mouse_report(g_r.mouse_buttons, 0, q);
}

void mouse_output() {
  bool active = g_r.mouse_emu || (core_get_emu_mode() == 1 && g_r.kbd_mouse_emu);
  // The sent values keep this true once after the speeds return to zero, which sends a final
  // report without motion.
  if (active && (g_r.mouse_speed_x || g_r.mouse_speed_y || g_r.mouse_sent_x || g_r.mouse_sent_y)) {
    if (!g_r.mouse_timer || timer_passed(g_r.mouse_timer)) {
      g_r.mouse_timer = timer_at(20);
      int32_t dx = g_r.mouse_speed_x, dy = g_r.mouse_speed_y;
      if (g_r.mouse_sniper) {
        dx = dx < -2 ? -2 : dx > 2 ? 2 : dx;
        dy = dy < -2 ? -2 : dy > 2 ? 2 : dy;
      }
      mouse_report(g_r.mouse_buttons, dx, dy);
      g_r.mouse_sent_x = g_r.mouse_speed_x;
      g_r.mouse_sent_y = g_r.mouse_speed_y;
    }
  }
  // At rest the timer is cleared, so the next movement goes out at once instead of waiting for the
  // old 20 ms.
  if (!g_r.mouse_speed_x && !g_r.mouse_speed_y) g_r.mouse_timer = 0;
}

void joystick_output(int p) {
  if (!g_r.autofire_timer[p]) g_r.autofire_timer[p] = timer_at(g_r.autofire_half[p]);
  uint16_t word = g_r.joy[p];
  bool changed = word != g_r.joy_sent[p];
  // A change of an autofire button restarts its cycle in the pressed half. This comes before the
  // timer test, so a fresh press gets its full first half.
  if (changed && ((word ^ g_r.joy_sent[p]) & g_r.autofire_mask[p])) {
    g_r.autofire_timer[p] = timer_at(g_r.autofire_half[p]);
    g_r.autofire_phase[p] = 0;
  }
  if (changed) g_r.joy_sent[p] = word;
  bool send = changed;
  if (timer_passed(g_r.autofire_timer[p])) {
    g_r.autofire_timer[p] = timer_at(g_r.autofire_half[p]);
    g_r.autofire_phase[p] ^= 1;
    // Phases keep turning with no autofire button held, but nothing is sent for them.
    if (word & g_r.autofire_mask[p]) send = true;
  }
  if (!send) return;
  uint16_t w = word;
  // With 0x11 held and 0x10 on autofire, phase 0 sends 0x11 and phase 1 sends 0x01.
  if (g_r.autofire_phase[p]) w = static_cast<uint16_t>(w & ~g_r.autofire_mask[p]);
  core_send_joystick(static_cast<uint32_t>(p), w);
}

}  // namespace

void input_handle_event(input_event& e, int d) {
  if (d < 0 || d >= kInputDevices) return;
  // Eight codes fit the eight bits of the button byte. Mouse buttons and motion return before the
  // maps are loaded and are not offered to a running definition.
  if (e.type == EV_KEY && e.code >= BTN_LEFT && e.code <= BTN_TASK) {
    if (e.value > 1) return;
    uint8_t bit = static_cast<uint8_t>(1u << (e.code - BTN_LEFT));
    g_r.mouse_buttons = e.value ? (g_r.mouse_buttons | bit) : (g_r.mouse_buttons & ~bit);
    mouse_report(g_r.mouse_buttons, 0, 0);
    return;
  }
  if (e.type == EV_REL && (e.code == REL_X || e.code == REL_Y)) {
    rel_motion(e, d);
    return;
  }
  input_maps_ensure(d);
  if (e.type == EV_REL) return;
  if (input_define_active()) {
    if (input_define_capture(e, d)) return;
  }
  input_define_pending_clear();
  if (e.type == EV_KEY && e.code <= 255) keyboard_path(e, d);
  else if (e.type == EV_KEY) button_path(e, d);
  else if (e.type == EV_ABS) axis_path(e, d);
}

// Takes a bit mask m and its slot s; the two special slots come with m of 0. The order of the
// cases matters: the same button means autofire setup, mouse lock or menu depending on what else
// is held.
void joy_button_event(int p, uint32_t m, int32_t v, int s) {
  if (p < 0 || p > 1) return;
  bool osd = core_osd_visible();
  uint16_t& word = g_r.joy[p];
  if (osd && s == kSlotKbdToggle) {
    if (v) g_r.kbd_joy_suspended ^= 1;
    return;
  }
  if (!osd && (s == kSlotKbdToggle || s == kSlotButtonOsd) && word) {
    if (!v) return;
    if (word & 0xFFF0) {
      uint16_t f = word & 0xFFF0;
      // If any held button already has autofire, all held ones lose it; otherwise all gain it.
      // Mask 0x10 with 0x30 held becomes 0, and the next press makes it 0x30.
      if (g_r.autofire_mask[p] & f) g_r.autofire_mask[p] = static_cast<uint16_t>(g_r.autofire_mask[p] & ~f);
      else g_r.autofire_mask[p] |= f;
      bool on = (g_r.autofire_mask[p] & f) != 0;
      show(on ? "Auto fire: ON" : "Auto fire: OFF",
           on ? "\n\n          Auto fire\n             ON" : "\n\n          Auto fire\n             OFF");
    } else {
      // With only directions held, the lowest bit picks the half period; the message shows the
      // double, so bit 2 gives 100 and reads 200 ms.
      g_r.autofire_half[p] = (word & 1) ? 50 : (word & 2) ? 100 : (word & 4) ? 200 : 500;
      char a[64], b[64];
      snprintf(a, sizeof a, "Auto fire period: %d ms", static_cast<int>(g_r.autofire_half[p] * 2));
      snprintf(b, sizeof b, "\n\n       Auto fire period\n            %dms", static_cast<int>(g_r.autofire_half[p] * 2));
      show(a, b);
    }
    return;
  }
  if (!osd && s == kSlotKbdToggle) {
    if (v) g_r.kbd_joy_suspended ^= 1;
    return;
  }
  if (!osd && s == kSlotButtonOsd && (g_r.mouse_emu & 1)) {
    if (!v) return;
    g_r.mouse_sniper = 0;
    mouse_stop();
    g_r.mouse_emu ^= 2;
    bool on = (g_r.mouse_emu & 2) != 0;
    show(on ? "Mouse mode ON" : "Mouse mode OFF",
         on ? "\n\n       Mouse mode lock\n             ON" : "\n\n       Mouse mode lock\n             OFF");
    return;
  }
  if (osd || s == kSlotButtonOsd) {
    // Clears both players before the menu takes over, so the core does not keep a direction
    // pressed.
    g_r.joy[0] = g_r.joy[1] = 0;
    uint16_t key = s == kSlotButtonOsd ? KEY_MENU
                   : m == 1           ? KEY_RIGHT
                   : m == 2           ? KEY_LEFT
                   : m == 4           ? KEY_DOWN
                   : m == 8           ? KEY_UP
                   : m == 16          ? KEY_ENTER
                   : m == 32          ? KEY_ESC
                   : m == 64          ? KEY_BACKSPACE
                                      : 0;
    input_event ev{};
    ev.type = EV_KEY;
    ev.code = key;
    ev.value = v;
    // Sent as device 0, so that device's remap and held entries apply.
    input_handle_event(ev, 0);
    return;
  }
  word = v ? static_cast<uint16_t>(word | m) : static_cast<uint16_t>(word & ~m);
}

uint32_t input_modifiers() { return g_r.modifiers & 0xFF00; }

uint8_t input_led_set(uint32_t mask, int on) {
  uint8_t bits = static_cast<uint8_t>(mask & 7);
  g_r.host_leds = on ? (g_r.host_leds | bits) : static_cast<uint8_t>(g_r.host_leds & ~bits);
  return g_r.host_leds;
}

uint8_t input_host_leds() { return g_r.host_leds; }

// Turns keyboard mouse emulation on, unlike the default state, and leaves the joystick's mouse_emu
// as it is.
void input_mouse_emu_reset() {
  g_r.kbd_mouse_emu = 1;
  g_r.mouse_sniper = 0;
  mouse_stop();
}

uint32_t input_mouse_emu() { return g_r.mouse_emu; }

void input_emu_output() {
  mouse_output();
  joystick_output(0);
  joystick_output(1);
}

// Sends a release for each key still held, through the normal path, so modifiers and joystick bits
// are undone as well.
void input_release_device(int d) {
  if (d < 0 || d >= kInputDevices) return;
  for (int r = 0; r < 256; r++) {
    if (!g_r.held[d][r]) continue;
    input_event e{};
    e.type = EV_KEY;
    e.code = static_cast<uint16_t>(r);
    e.value = 0;
    input_handle_event(e, d);
    // keyboard_path clears the entry itself, but a running definition may take the event first.
    g_r.held[d][r] = 0;
  }
}

void input_release_shared() {
  g_r.joy[0] = g_r.joy[1] = 0;
  // Only the held bit goes; the lock in bit 1 survives.
  g_r.mouse_emu &= ~1u;
  g_r.mouse_speed_x = g_r.mouse_speed_y = 0;
  if (g_r.mouse_buttons) {
    g_r.mouse_buttons = 0;
    mouse_report(0, 0, 0);
  }
}

// Sends nothing to the core; only the stored state returns to its defaults.
void input_routing_reset() { g_r = Routing{}; }
