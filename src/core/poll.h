// The running core's per-turn service and what has no other home: the
// buttons word, the volume and its pop-up, the keyboard LEDs shared between
// host and core, the PS/2 host side, the clock, the reset combination and
// the disk-activity LED.
#pragma once

#include <cstdint>
#include <ctime>

// Builds the buttons word and sends it when it changed or force != 0.
void core_send_buttons(int force);
// 0 toggles mute, < 0 quieter, > 0 louder; sends it, shows a pop-up and
// saves it a second after the last change.
void volume_step(int direction);
// The volume pop-up's text for a volume byte (out holds at least 12 bytes).
void volume_popup_text(uint8_t volume, char* out);
// Start-up: loads "Volume.dat" (it keeps its value when unreadable) and
// sends the volume.
void volume_load_and_send();
uint8_t volume_get();

// Host LED kinds: 1 Num Lock, 2 Caps Lock, 4 Scroll Lock. Sets the LEDs the
// core does not own, and records the host's value in every case.
void core_host_led_set(uint32_t kinds, uint32_t value);
// The CMD_LED_STATE reply (LED request in the low byte, bit 8 PS/2 mode).
uint16_t core_read_led_state();
// Reads the keyboard's and the mouse's host-command words; bit 0 of the
// result: a keyboard command is pending, bit 1: a mouse command.
int ps2_read_host_cmds(uint8_t* kbd, uint8_t* mouse);
// 1 once the core has reported that it speaks the PS/2 protocol.
int core_ps2_mode();

// bit 0: the date and time in BCD; bit 1: local seconds since 1970.
void core_send_rtc(int what);
// The same for the instant t (the clock commands of a given time).
void core_send_rtc_at(int what, time_t t);
// Local seconds since 1970 at instant t (its UTC offset at that instant).
int64_t core_local_seconds(time_t t);
// The next poll sends the Amiga core the clock at once.
void core_rtc_timer_reset();
int core_debug_switch();
// Lights the disk-activity LED; the poll switches it off 50 ms later.
void disk_led_pulse();

// The key path's flags: the reset combination (held with left Shift) and
// the user button (held without it).
void core_reset_combo_flag_set(uint32_t on);
uint32_t core_reset_combo_flag();
void core_user_button_flag_set(uint8_t on);
uint8_t core_user_button_flag();
// Back to the state at process start, for programs that run many
// independent inputs in one process (the fuzz targets).
void core_poll_reset();
