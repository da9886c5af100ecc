// The OSD menu.
#pragma once

// One step of the menu state machine; called once per main-loop turn.
void menu_step();

// ---- the menu key and the messages; placeholders in menu/pending.cpp
// until the menu framework lands.
#include <cstdint>
// Stores the menu key (a Linux key code, | 0x400000 for a release).
void menu_set_key(uint32_t key);
// The menu key last stored (0 for none).
uint32_t menu_get_key();
void menu_info_message(const char* text, int32_t timeout_ms);
// menu_popup_message: declared with core/links.h until the menu lands.
