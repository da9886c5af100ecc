// The menu is not built yet: a step does nothing.
#include "menu/menu.h"

void menu_step() {}
