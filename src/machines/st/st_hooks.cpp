// The Atari ST support is not built yet: its start-up and service do nothing.
#include "machines/st/st_hooks.h"

void ikbd_init() {}
void ikbd_poll() {}
void tos_config_load() {}
void tos_upload(const char*) {}
void tos_poll() {}
void ikbd_send_keycode(uint8_t) {}
void ikbd_mouse(uint8_t, uint8_t, uint8_t) {}
void ikbd_joystick(int, uint8_t) {}
