// Pages that come with later work: the Amiga and Atari ST pages.
// Their states stay reachable from the pages built here; until they are
// built each one only closes the menu.
//
// States of this file, each of them -> MENU_HIDE:
//   Amiga pages: MENU_AMIGA_MAIN(_KEYS), MENU_AMIGA_FLOPPY_INSERT,
//     MENU_KICKSTART_CHOSEN, MENU_KICKSTART_CONFIRM(_KEYS), MENU_AMIGA_VIDEO(_KEYS),
//     MENU_AMIGA_MEMORY(_KEYS), MENU_AMIGA_CHIPSET(_KEYS), MENU_AMIGA_LOAD_CONFIG(_KEYS),
//     MENU_AMIGA_SAVE_CONFIG(_KEYS)
//   Amiga hard-disk pages: MENU_AMIGA_HARDDISK(_KEYS), MENU_AMIGA_HARDFILE_PROBE,
//     MENU_AMIGA_HARDDISK_CHANGED, MENU_AMIGA_HARDDISK_RESET(_KEYS),
//     MENU_AMIGA_NO_PARTITION, MENU_AMIGA_WARNING_KEYS, MENU_AMIGA_NO_FILESYSTEM
//   Atari ST pages: MENU_ST_MAIN(_KEYS), MENU_ST_FLOPPY_INSERT, MENU_ST_STORAGE(_KEYS),
//     MENU_ST_STORAGE_INSERT, MENU_ST_SYSTEM(_KEYS), MENU_ST_ROM_CHOSEN,
//     MENU_ST_VIDEO_AUDIO(_KEYS), MENU_ST_VIDEO_ADJUST(_KEYS)
#include "menu/states.h"

namespace {

void page_not_built(const MenuKeys&) { menu_context().state = MENU_HIDE; }

constexpr MenuStateEntry kStates[] = {
    {MENU_AMIGA_MAIN, page_not_built},
    {MENU_AMIGA_MAIN_KEYS, page_not_built},
    {MENU_AMIGA_FLOPPY_INSERT, page_not_built},
    {MENU_KICKSTART_CHOSEN, page_not_built},
    {MENU_KICKSTART_CONFIRM, page_not_built},
    {MENU_KICKSTART_CONFIRM_KEYS, page_not_built},
    {MENU_AMIGA_VIDEO, page_not_built},
    {MENU_AMIGA_VIDEO_KEYS, page_not_built},
    {MENU_AMIGA_MEMORY, page_not_built},
    {MENU_AMIGA_MEMORY_KEYS, page_not_built},
    {MENU_AMIGA_CHIPSET, page_not_built},
    {MENU_AMIGA_CHIPSET_KEYS, page_not_built},
    {MENU_AMIGA_LOAD_CONFIG, page_not_built},
    {MENU_AMIGA_LOAD_CONFIG_KEYS, page_not_built},
    {MENU_AMIGA_SAVE_CONFIG, page_not_built},
    {MENU_AMIGA_SAVE_CONFIG_KEYS, page_not_built},
    {MENU_AMIGA_HARDDISK, page_not_built},
    {MENU_AMIGA_HARDDISK_KEYS, page_not_built},
    {MENU_AMIGA_HARDFILE_PROBE, page_not_built},
    {MENU_AMIGA_HARDDISK_CHANGED, page_not_built},
    {MENU_AMIGA_HARDDISK_RESET, page_not_built},
    {MENU_AMIGA_HARDDISK_RESET_KEYS, page_not_built},
    {MENU_AMIGA_NO_PARTITION, page_not_built},
    {MENU_AMIGA_WARNING_KEYS, page_not_built},
    {MENU_AMIGA_NO_FILESYSTEM, page_not_built},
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
