// Event routing and emulation: what each input event becomes (a key for
// the core or the menu, a joystick bit, mouse motion, an analog value).
#pragma once

#include <cstdint>
#include <linux/input.h>

// Routes one event of device d (the record may be changed by the routing).
void input_handle_event(input_event& e, int d);
// One joystick control changed (players above 1 are ignored).
void joy_button_event(int player, uint32_t mask, int32_t value, int slot);
// The modifier word & 0xFF00.
uint32_t input_modifiers();
// Sets (on) or clears the host LED bits mask & 7; returns the new byte.
uint8_t input_led_set(uint32_t mask, int on);
uint8_t input_host_leds();
void input_mouse_emu_reset();
// The joystick mouse-emulation flags (0 when off).
uint32_t input_mouse_emu();
// The per-turn output: emulated mouse every 20 ms, joystick words, autofire.
void input_emu_output();
// Releases everything device d holds (keys, and with d = -1 the joystick
// words and mouse buttons of all devices), before the devices are reopened.
void input_release_device(int d);
void input_release_shared();
// Back to the state at process start, for programs that run many
// independent inputs in one process (the fuzz targets).
void input_routing_reset();
