// Stand-ins for the modules of links.h that are not in the tree yet: each
// does nothing, and goes when its module lands.
#include "core/links.h"

void video_mode_apply() {}
void video_vsync_adjust() {}
int video_hdmi_present() { return 0; }
