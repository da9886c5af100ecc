// Core services: identification and start-up of the loaded core, and the
// service run on every main-loop turn.
#pragma once

// Identifies the loaded core and runs its start-up.
void core_identify();
// Serves the running core; called once per main-loop turn.
void core_poll();

// ---- used by the key path; placeholders in core/pending.cpp until the
// poll routine, the video set-up, the backlight and the machine supports land.
#include <cstdint>
// Volume keys: 0 toggles mute, <0 quieter, >0 louder.
void volume_step(int direction);
// Host LED kinds 1 Num Lock, 2 Caps Lock, 4 Scroll Lock.
void core_host_led_set(uint32_t kinds, uint32_t value);
// 1 once the core has reported that it speaks the PS/2 protocol.
int core_ps2_mode();
// The reset-combination flag and the user-button flag of the poll routine.
void core_reset_combo_flag_set(uint32_t on);
void core_user_button_flag_set(uint8_t on);
// 1 while a J1 item pins the keyboard emulation to the joystick modes.
uint32_t core_j1_lock();
// Until the poll routine and the configuration-string parser land, these
// set and read the flags above directly.
void core_ps2_mode_set(int on);
void core_j1_lock_set(uint32_t on);
uint32_t core_reset_combo_flag();
uint8_t core_user_button_flag();
int video_hdmi_present();
void backlight_set(int command);
void ikbd_send_keycode(uint8_t code);
void ikbd_mouse(uint8_t buttons, uint8_t dx, uint8_t dy);
void ikbd_joystick(int index, uint8_t word);
void archie_key(uint16_t code);
void archie_mouse_event(uint8_t buttons, int16_t dx, int16_t dy);
void amiga_ide_reconfig();
