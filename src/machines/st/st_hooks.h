// The Atari ST support as core services call it: the keyboard processor,
// the configuration file, TOS upload and the per-turn service.
#pragma once

#include <cstdint>

void ikbd_init();
void ikbd_poll();
void tos_config_load();
// Starts the ST; a null name is the first boot.
void tos_upload(const char* name);
void tos_poll();
// The key path's hooks: a scan code (bit 7 for a release), a mouse report
// (movements as two's-complement bytes) and player 0 or 1's joystick byte.
void ikbd_send_keycode(uint8_t code);
void ikbd_mouse(uint8_t buttons, uint8_t dx, uint8_t dy);
void ikbd_joystick(int index, uint8_t word);
