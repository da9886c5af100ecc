// What core services call in modules that are being built beside them: the
// menu's pop-up and the video set-up (with its HDMI-present flag). Each
// declaration goes when its module's own header lands; the stand-ins are in
// links_pending.cpp.
#pragma once

#include <cstdint>

#include "board/osd.h"

// Menu: a frameless pop-up while the OSD is hidden.
#include "menu/menu.h"

// Video mode: parses VIDEO_MODE and sends the HDMI parameters; the poll
// routine's vertical-sync adjustment step.
void video_mode_apply();
void video_vsync_adjust();
// The HDMI-present flag of the video set-up.
int video_hdmi_present();

