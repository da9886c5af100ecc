// Stand-ins for the modules of links.h that are not in the tree yet: each
// does nothing, and goes when its module lands.
#include "core/links.h"

void menu_popup_message(const char*, int32_t) {}

void video_mode_apply() {}
void video_vsync_adjust() {}
int video_hdmi_present() { return 0; }

void backlight_set(int) {}
