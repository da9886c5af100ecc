// Hooks of later work that the menu calls: the status box's network query
// and the PC core's support. Each goes when its module is built.
#include "menu/links.h"

int net_status(unsigned) { return 0; }

void qx486_start() {}
void qx486_select_image(int, const char*) {}
void qx486_set_boot_flag(int) {}
