// What core services call in the modules beside them: the menu's pop-up and
// the video set-up (with its HDMI-present flag).
#pragma once

#include <cstdint>

#include "board/osd.h"

// Menu: a frameless pop-up while the OSD is hidden.
#include "menu/menu.h"

// Video mode, the vertical-sync step and the HDMI-present flag.
#include "core/video.h"

