// The ST's configuration, start-up and disk service are not built yet: they
// do nothing.
#include "machines/st/st_hooks.h"

void tos_config_load() {}
void tos_upload(const char*) {}
void tos_poll() {}
