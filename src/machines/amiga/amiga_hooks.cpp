// The Amiga support is not built yet: its start-up and services do nothing.
#include "machines/amiga/amiga_hooks.h"

void amiga_setup() {}
void amiga_fdd_service(uint8_t, uint8_t) {}
void amiga_hdd_service(uint8_t, uint8_t) {}
void amiga_fdd_send_status() {}
void amiga_ide_reconfig() {}
