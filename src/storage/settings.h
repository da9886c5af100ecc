// The system settings: one record for the process, read from "Ostrel.ini"
// (or "config/Ostrel.ini") below the root; the program never writes it.
#pragma once

#include <cstdint>

#include "storage/ini.h"

struct SystemSettings {
  uint32_t keyrah_mode;  // USB vendor and product of a keyboard adapter with an Fn layer
  uint8_t forced_scandoubler;
  uint8_t key_menu_as_rgui;
  uint8_t reset_combo;
  uint8_t ypbpr;
  uint8_t composite_sync;
  uint8_t vga_scaler;
  uint8_t hdmi_audio_96k;
  uint8_t dvi_mode;
  uint8_t video_kind;  // set by the video-mode set-up, no key
  uint8_t video_info;
  uint8_t vsync_adjust;
  uint8_t kbd_nomouse;
  uint8_t mouse_throttle;
  char video_mode[1024];
};

// The table of the fourteen keys of section "Ostrel".
extern const IniConfig SystemIniTable;

SystemSettings& system_settings();
// Zeroes the record and reads the file into it.
void system_ini_load();
