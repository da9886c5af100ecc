// The system settings record and the table that fills it from the INI file.
#include "storage/settings.h"

#include <cstring>
#include <iterator>

namespace {

SystemSettings g_settings;

constexpr int kMainSection = 1;
// The id is non-zero because ini_section_id returns 0 when a header selects no section.
constexpr IniSection kSections[] = {{kMainSection, "Ostrel"}};

constexpr IniVar u8(const char* name, uint8_t* field, int32_t min, int32_t max) {
  return {name, field, INI_UINT8, min, max, kMainSection, nullptr};
}

// Rows point straight into g_settings, so a read fills the record in place. KEYRAH_MODE's upper
// limit is stored as -1 and read as 4294967295; VIDEO_MODE's is 1023, leaving one of its 1024
// bytes for the terminator.
const IniVar kVars[] = {
    u8("YPBPR", &g_settings.ypbpr, 0, 1),
    u8("COMPOSITE_SYNC", &g_settings.composite_sync, 0, 1),
    u8("FORCED_SCANDOUBLER", &g_settings.forced_scandoubler, 0, 1),
    u8("VGA_SCALER", &g_settings.vga_scaler, 0, 1),
    {"KEYRAH_MODE", &g_settings.keyrah_mode, INI_UINT32, 0, static_cast<int32_t>(0xFFFFFFFFu), kMainSection, nullptr},
    u8("RESET_COMBO", &g_settings.reset_combo, 0, 3),
    u8("KEY_MENU_AS_RGUI", &g_settings.key_menu_as_rgui, 0, 1),
    {"VIDEO_MODE", g_settings.video_mode, INI_STRING, 0, sizeof g_settings.video_mode - 1, kMainSection, nullptr},
    u8("VIDEO_INFO", &g_settings.video_info, 0, 10),
    u8("VSYNC_ADJUST", &g_settings.vsync_adjust, 0, 1),
    u8("HDMI_AUDIO_96K", &g_settings.hdmi_audio_96k, 0, 1),
    u8("DVI_MODE", &g_settings.dvi_mode, 0, 1),
    u8("KBD_NOMOUSE", &g_settings.kbd_nomouse, 0, 1),
    u8("MOUSE_THROTTLE", &g_settings.mouse_throttle, 1, 100),
};

}  // namespace

const IniConfig SystemIniTable = {
    "Ostrel.ini", "config/Ostrel.ini", kSections, kVars,
    static_cast<int>(std::size(kSections)), static_cast<int>(std::size(kVars)),
};

SystemSettings& system_settings() { return g_settings; }

void system_ini_load() {
  // A key absent from the file ends as 0, not as its value from an earlier load: mouse_throttle
  // can be 0 although its row starts at 1, and video_kind, which has no row, is reset too.
  memset(&g_settings, 0, sizeof g_settings);
  ini_read_file(&SystemIniTable);
}
