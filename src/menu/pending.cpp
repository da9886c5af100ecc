// The menu is not built yet: a step does nothing.
#include "menu/menu.h"

void menu_step() {}

namespace {
uint32_t g_menu_key = 0;
}
void menu_set_key(uint32_t key) { g_menu_key = key; }
uint32_t menu_get_key() { return g_menu_key; }
void menu_info_message(const char*, int32_t) {}
