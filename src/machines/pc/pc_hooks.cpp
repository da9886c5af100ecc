// The PC core support is not built yet: its start-up and service do nothing.
#include "machines/pc/pc_hooks.h"

void qx486_config_load() {}
void qx486_start() {}
void qx486_sector_service() {}
void qx486_set_boot_flag(int) {}
void qx486_select_image(int, const char*) {}
void qx486_config_save() {}
