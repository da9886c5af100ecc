// The Archimedes support as the menu and the System page use it: the
// settings record "ARCHIE.CFG" (aspect ratio, stereo mix, OS ROM path), the
// floppy slots and the OS ROM upload.
//
// The System page saves the settings with archie_config_save on this core;
// nothing else writes "ARCHIE.CFG".
#pragma once

#include <cstddef>
#include <cstdint>

// The settings file in "config/" and its exact size: a u32 of flags (bit 0
// aspect 16:9, bits 2-1 stereo mix) and the NUL-terminated ROM path.
constexpr char kArchieCfgName[] = "ARCHIE.CFG";
constexpr size_t kArchieRomPathMax = 1024;
constexpr size_t kArchieCfgSize = 4 + kArchieRomPathMax;
constexpr char kArchieDefaultRom[] = "Archie/RISCOS.ROM";

struct ArchieSettings {
  uint32_t flags;
  char rom_path[kArchieRomPathMax];
};

// Floppy drive slots the core knows; the menu shows the first two.
constexpr int kArchieFloppies = 4;

// Takes a settings record from the bytes of a file: 1 when `size` is exactly
// the record's size (the ROM path is then NUL-terminated in `out`), else 0
// and `out` is left as it was.
int archie_settings_from_bytes(ArchieSettings* out, const uint8_t* data, size_t size);
// The settings as they are now (for tests and the fuzz target).
const ArchieSettings& archie_settings();

// Writes the settings whole as "config/ARCHIE.CFG"; 1 on success.
int archie_config_save();

// The part of the ROM path after its last '/' (the whole path without one).
const char* archie_rom_title();
// "* no disk *" for an empty slot, else the slot's file name after its last '/'.
const char* archie_floppy_title(int n);
int archie_get_aspect();
void archie_set_aspect(int on);
int archie_get_mix();
void archie_set_mix(int mix);
// 1 when slot n holds a disk.
int archie_floppy_in(int n);
// Inserts the named image into slot n, or ejects it when name is null or
// empty; the core is told the new slot states.
void archie_floppy_change(int n, const char* name);
// Stores the ROM path and uploads the ROM at once; no path: nothing (0).
int archie_set_rom(const char* path);
