// The root storage: the SD card or a USB drive.
#pragma once

// Chooses the root storage at start-up and creates its "config" folder.
void storage_init();

// ---- the file API's "config/" calls and the system settings; placeholders
// in storage/pending.cpp until the file layer and the INI reader land.
#include <cstdint>
// Bytes read (up to n; 0 on failure or an empty file) of "config/" + name.
int FileLoadCfg(const char* name, void* buffer, int n);
// Bytes written (0 on failure) of "config/" + name.
int FileSaveCfg(const char* name, const void* buffer, int n);

struct SystemSettings {
  uint32_t keyrah_mode;
  uint8_t forced_scandoubler;
  uint8_t key_menu_as_rgui;
  uint8_t reset_combo;
  uint8_t ypbpr;
  uint8_t composite_sync;
  uint8_t vga_scaler;
  uint8_t hdmi_audio_96k;
  uint8_t dvi_mode;
  uint8_t video_kind;
  uint8_t video_info;
  uint8_t vsync_adjust;
  uint8_t kbd_nomouse;
  uint8_t mouse_throttle;
  char video_mode[1024];
};
SystemSettings& system_settings();
