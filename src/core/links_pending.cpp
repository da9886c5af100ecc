// Stand-ins for the modules of links.h that are not in the tree yet. The
// OSD layer's core name is kept, so that what the start-up sets can be read
// back; everything else does nothing. Each goes when its module lands.
#include <cstdio>

#include "core/links.h"

namespace {
char g_osd_core_name[44];
}  // namespace

void osd_set_lines(int) {}
void osd_set_core_name(const char* text) { snprintf(g_osd_core_name, sizeof g_osd_core_name, "%s", text); }
const char* osd_get_core_name() { return g_osd_core_name; }

void menu_popup_message(const char*, int32_t) {}


void video_mode_apply() {}
void video_vsync_adjust() {}
int video_hdmi_present() { return 0; }

void backlight_set(int) {}
