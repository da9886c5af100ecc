// Stand-ins for the modules of links.h that are not in the tree yet. The
// host LED byte is kept, so that what the start-up sets can be read back;
// everything else does nothing. Each goes when its module lands.
#include <cstdio>

#include "core/links.h"

namespace {
uint8_t g_host_leds;
}  // namespace

void menu_popup_message(const char*, int32_t) {}

uint8_t input_led_set(uint32_t mask, int on) {
  g_host_leds = static_cast<uint8_t>(on ? (g_host_leds | (mask & 7)) : (g_host_leds & ~(mask & 7)));
  return g_host_leds;
}
uint8_t input_host_leds() { return g_host_leds; }
void input_mouse_emu_reset() {}

void video_mode_apply() {}
void video_vsync_adjust() {}
