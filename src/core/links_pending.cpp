// Stand-ins for the modules of links.h that are not in the tree yet: each
// does nothing, and goes when its module lands.
#include "core/links.h"

void backlight_set(int) {}
