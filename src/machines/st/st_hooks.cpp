// The ST's per-turn disk service is not built yet: it does nothing.
#include "machines/st/st_hooks.h"

void tos_poll() {}
