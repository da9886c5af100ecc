// Core services not built yet: start-up and the per-turn service do nothing.
#include "core/core.h"
#include "core/identity.h"
#include "core/keys.h"

void core_identify() {}
// Until the poll routine lands, it runs only the key and mouse steps.
void core_poll() {
  switch (core_get_type()) {
    case CORE_AMIGA:
      core_amiga_key_service();
      core_amiga_mouse_report();
      break;
    case CORE_8BIT: core_ps2_mouse_report(); break;
    default: break;
  }
}

#include "input/routing.h"

namespace {
struct Pending {
  uint32_t reset_combo = 0;
  uint8_t user_button = 0;
  int ps2_mode = 0;
  uint32_t j1_lock = 0;
} g_pending;
}  // namespace

void volume_step(int) {}
// Until the LED ownership of the poll routine lands the core owns no LED.
void core_host_led_set(uint32_t kinds, uint32_t value) { input_led_set(kinds, static_cast<int>(value)); }
int core_ps2_mode() { return g_pending.ps2_mode; }
void core_ps2_mode_set(int on) { g_pending.ps2_mode = on; }
void core_j1_lock_set(uint32_t on) { g_pending.j1_lock = on; }
uint32_t core_reset_combo_flag() { return g_pending.reset_combo; }
uint8_t core_user_button_flag() { return g_pending.user_button; }
void core_reset_combo_flag_set(uint32_t on) { g_pending.reset_combo = on; }
void core_user_button_flag_set(uint8_t on) { g_pending.user_button = on; }
uint32_t core_j1_lock() { return g_pending.j1_lock; }
int video_hdmi_present() { return 0; }
void backlight_set(int) {}
void ikbd_send_keycode(uint8_t) {}
void ikbd_mouse(uint8_t, uint8_t, uint8_t) {}
void ikbd_joystick(int, uint8_t) {}
void archie_key(uint16_t) {}
void archie_mouse_event(uint8_t, int16_t, int16_t) {}
void amiga_ide_reconfig() {}
