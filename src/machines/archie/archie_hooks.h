// The Archimedes support as core services call it.
#pragma once

#include <cstdint>

void archie_start();
void archie_service();
// The key path's hooks: a key number (bit 15 for a release) and a mouse report.
void archie_key(uint16_t code);
void archie_mouse_event(uint8_t buttons, int16_t dx, int16_t dy);
// Saves the Archimedes settings (the System page's save item).
void archie_config_save();
