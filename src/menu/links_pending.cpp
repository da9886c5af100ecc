// Stand-ins for the modules the menu uses that are not in the tree yet;
// each goes when its module lands.
#include "menu/links.h"

void osd_set_lines(int) {}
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
static char g_core_name[44] = "CORE";
void osd_set_core_name(const char*) {}
const char* osd_get_core_name() { return g_core_name; }

int storage_get(int) { return 0; }

uint32_t core_status_update(uint32_t, uint32_t) { return 0; }
char* cfgstr_get_item(int) { return nullptr; }
char* cfgstr_field_copy(char* dest, size_t, const char*, int) { *dest = 0; return dest; }
uint32_t cfgstr_get_status(const char*, uint32_t) { return 0; }
uint32_t cfgstr_set_status(const char*, uint32_t s, uint32_t) { return s; }
int core_ext_subindex(const char*, const char*) { return 0; }
int core_upload_file(const char*, uint8_t) { return 0; }
void core_send_file_index(uint8_t) {}
int core_mount_image(int, const char*) { return 0; }

uint32_t input_modifiers() { return 0; }
uint32_t key_to_amiga(uint32_t) { return 0xFF; }

JoystickButtonNameTable JoystickButtonNames;
