// The Archimedes support is not built yet: its start-up and service do nothing.
#include "machines/archie/archie_hooks.h"

void archie_start() {}
void archie_service() {}
void archie_key(uint16_t) {}
void archie_mouse_event(uint8_t, int16_t, int16_t) {}
void archie_config_save() {}
