// Stand-ins for the modules the menu uses that are not in the tree yet;
// each goes when its module lands.
#include "menu/links.h"

void osd_set_title(const char*, int) {}
void osd_print_ex(int, const char*, int, int, int, int) {}
void osd_print(int, const char*, int, int) {}
void osd_scroll_line(int, const char*, int, int, int, int) {}
void osd_scroll_reset() {}
void osd_popup_fill(const char*, int* w, int* h) { *w = *h = 0; }
void osd_popup_show(int, int, int, int) {}
void osd_clear() {}
void osd_show(int flags) { core_set_osd_visible(uint32_t(flags) & 2u); }
void osd_hide() { core_set_osd_visible(0); }

int storage_get(int) { return 0; }

uint32_t input_modifiers() { return 0; }
uint32_t key_to_amiga(uint32_t) { return 0xFF; }

