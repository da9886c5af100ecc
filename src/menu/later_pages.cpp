// Pages that come with later work: the Atari ST pages.
// Their states stay reachable from the pages built here; until they are
// built each one only closes the menu.
//
// States of this file, each of them -> MENU_HIDE:
//   Atari ST pages: MENU_ST_MAIN(_KEYS), MENU_ST_FLOPPY_INSERT, MENU_ST_STORAGE(_KEYS),
//     MENU_ST_STORAGE_INSERT, MENU_ST_SYSTEM(_KEYS), MENU_ST_ROM_CHOSEN,
//     MENU_ST_VIDEO_AUDIO(_KEYS), MENU_ST_VIDEO_ADJUST(_KEYS)
#include "menu/states.h"

namespace {

void page_not_built(const MenuKeys&) { menu_context().state = MENU_HIDE; }

constexpr MenuStateEntry kStates[] = {
    {MENU_ST_MAIN, page_not_built},
    {MENU_ST_MAIN_KEYS, page_not_built},
    {MENU_ST_FLOPPY_INSERT, page_not_built},
    {MENU_ST_STORAGE, page_not_built},
    {MENU_ST_STORAGE_KEYS, page_not_built},
    {MENU_ST_STORAGE_INSERT, page_not_built},
    {MENU_ST_SYSTEM, page_not_built},
    {MENU_ST_SYSTEM_KEYS, page_not_built},
    {MENU_ST_ROM_CHOSEN, page_not_built},
    {MENU_ST_VIDEO_AUDIO, page_not_built},
    {MENU_ST_VIDEO_AUDIO_KEYS, page_not_built},
    {MENU_ST_VIDEO_ADJUST, page_not_built},
    {MENU_ST_VIDEO_ADJUST_KEYS, page_not_built},
};

}  // namespace

std::span<const MenuStateEntry> menu_later_states() { return kStates; }
