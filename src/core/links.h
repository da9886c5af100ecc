// What core services call in modules that are being built beside them: the
// menu's pop-up, the video set-up (with its HDMI-present flag) and the
// backlight. Each declaration goes when its module's own header lands; the
// stand-ins are in links_pending.cpp.
#pragma once

#include <cstdint>

#include "board/osd.h"

// Menu: a frameless pop-up while the OSD is hidden.
#include "menu/menu.h"

// Video mode, the vertical-sync step and the HDMI-present flag.
#include "core/video.h"

// Backlight: 1 one level brighter, 2 one level darker.
void backlight_set(int command);

