// What core services call in modules that are being built beside them: the
// menu's pop-up, the video set-up (with its HDMI-present flag) and the
// backlight. Each declaration goes when its module's own header lands; the
// stand-ins are in links_pending.cpp.
#pragma once

#include <cstdint>

#include "board/osd.h"

// Menu: a frameless pop-up while the OSD is hidden, shown for `timeout` ms.
void menu_popup_message(const char* text, int32_t timeout);

// Video mode: parses VIDEO_MODE and sends the HDMI parameters; the poll
// routine's vertical-sync adjustment step.
void video_mode_apply();
void video_vsync_adjust();
// The HDMI-present flag of the video set-up.
int video_hdmi_present();

// Backlight: 1 one level brighter, 2 one level darker.
void backlight_set(int command);

