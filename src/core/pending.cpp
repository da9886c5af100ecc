// The key path of core services is not built yet: the emulation mode, the
// Amiga key queue and the mouse reports that the poll routine and the
// configuration-string parser call do nothing.
#include "core/keys.h"

void core_set_emu_mode(uint32_t) {}
void core_send_emu_mode() {}
void core_amiga_key_service() {}
void core_amiga_mouse_report() {}
void core_ps2_mouse_report() {}
