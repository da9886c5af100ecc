// Core services not built yet: start-up and the per-turn service do nothing.
#include "core/core.h"

void core_identify() {}
void core_poll() {}
