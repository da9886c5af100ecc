// The Archimedes support as core services call it (the menu's accessors
// and the settings' save are in archie.h).
#pragma once

#include <cstdint>

void archie_start();
void archie_service();
// A key as the Archimedes keyboard numbers it: bits 7-4 row, bits 3-0
// column, bit 15 set for a release.
using ArchieKeyCode = uint16_t;

// The key path's hooks: a key and a mouse report.
void archie_key(ArchieKeyCode code);
void archie_mouse_event(uint8_t buttons, int16_t dx, int16_t dy);
