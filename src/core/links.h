// What core services call in modules that are being built beside them: the
// menu's pop-up, the input layer's LEDs and mouse emulation and the video
// set-up (and the OSD drawing layer, through its own header). Each declaration goes
// when its module's own header lands; the stand-ins are in links_pending.cpp.
#pragma once

#include <cstdint>

#include "board/osd.h"

// Menu: a frameless pop-up while the OSD is hidden, shown for `timeout` ms.
void menu_popup_message(const char* text, int32_t timeout);

// Input layer: sets (on) or clears the host LED bits mask & 7.
uint8_t input_led_set(uint32_t mask, int on);
uint8_t input_host_leds();
void input_mouse_emu_reset();

// Video mode: parses VIDEO_MODE and sends the HDMI parameters; the poll
// routine's vertical-sync adjustment step.
void video_mode_apply();
void video_vsync_adjust();

