// The Amiga core's settings: one record kept whole in a slot file below
// "config/", the settings commands that pass it to the core, loading with
// its checks and defaults, applying it (with a Kickstart reload when its
// ROM path changed), saving, and the IDE configuration command.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr size_t kAmigaPathSize = 1024;
constexpr size_t kAmigaConfigSize = 3100;
constexpr size_t kAmigaHardfileEntrySize = 1026;
constexpr int kAmigaConfigSlots = 9;

// Field offsets in the stored record (little-endian multi-byte fields).
namespace amiga_cfg_offset {
constexpr size_t kId = 0, kReserved = 8, kKickstart = 12, kVideoOpt1 = 1036, kVideoOpt2 = 1037,
                 kMemory = 1038, kChipset = 1039, kFloppySpeed = 1040, kFloppyDrives = 1041,
                 kReserved2 = 1042, kIdeEnable = 1043, kVideo = 1044, kStereoMix = 1045,
                 kHardfile0 = 1046, kHardfile1 = 2072, kCpu = 3098, kPorts = 3099;
}

struct AmigaHardfileEntry {
  uint8_t enabled = 0;  // 0 off, 1 hard file, 0x81 hard file behind a synthetic RDB
  uint8_t present = 0;  // set when the file was opened
  char path[kAmigaPathSize] = {};
};

struct AmigaConfig {
  char id[8] = {};
  uint32_t reserved = 0;
  char kickstart[kAmigaPathSize] = {};
  uint8_t video_opt1 = 0;
  uint8_t video_opt2 = 0;
  uint8_t memory = 0;        // bits 1:0 chip, 3:2 slow, 5:4 fast RAM, bit 6 HRTmon
  uint8_t chipset = 0;       // bit 0 turbo, bit 1 NTSC, bits 4:2 chipset kind
  uint8_t floppy_speed = 0;
  uint8_t floppy_drives = 0; // drives minus one
  uint8_t reserved2 = 0;
  uint8_t ide_enable = 0;
  uint8_t video = 0;         // bits 1:0 scanlines, bit 4 aspect, bit 6 video area
  uint8_t stereo_mix = 0;
  AmigaHardfileEntry hardfile[2];
  uint8_t cpu = 0;           // bits 1:0 CPU, bits 3:2 turbo
  uint8_t ports = 0;         // bit 2 CD32 pad, bit 3 joystick swap
};

// The process-wide record, edited in place by the menu.
AmigaConfig& amiga_config();

// The stored form, field by field.
void amiga_config_to_bytes(const AmigaConfig& c, uint8_t* out);
// Reads the stored form; every path comes out NUL-terminated.
void amiga_config_from_bytes(const uint8_t* in, AmigaConfig* c);
void amiga_config_defaults(AmigaConfig* c);

// The slot's file name below "config/" (0: "DORVALE.CFG").
const char* amiga_config_name(int slot);

// Name tables, indexed by the field's bits.
extern const std::array<const char*, 4> AmigaCpuNames;
extern const std::array<const char*, 4> AmigaTurboNames;
extern const std::array<const char*, 8> AmigaChipsetNames;
extern const std::array<const char*, 4> AmigaChipRamNames;
extern const std::array<const char*, 4> AmigaSlowRamNames;
extern const std::array<const char*, 4> AmigaFastRamNames;

// Settings commands on the OSD target.
constexpr uint32_t CMD_AMIGA_CHIPSET = 0x04, CMD_AMIGA_RESET = 0x08, CMD_AMIGA_CPU = 0x14,
                   CMD_AMIGA_MEMORY = 0x24, CMD_AMIGA_VIDEO = 0x34, CMD_AMIGA_FLOPPY = 0x44,
                   CMD_AMIGA_IDE = 0x54, CMD_AMIGA_PORTS = 0x64, CMD_AMIGA_AUDIO = 0x74;

void amiga_set_chipset(uint8_t chipset);
void amiga_set_cpu(uint8_t cpu);
void amiga_set_memory(uint8_t memory);
void amiga_set_video(uint8_t a, uint8_t b, uint8_t s);
void amiga_set_floppy(uint8_t drives, uint8_t speed);
void amiga_set_ports(uint8_t ports, uint8_t mask);
void amiga_set_audio(uint8_t mix);
// Sends the reset-control value and keeps it as the stored value.
void amiga_reset_control(uint8_t value);
uint8_t amiga_reset_value();

int amiga_config_exists(int slot);
int amiga_config_load(int slot);
int amiga_config_save(int slot);
void amiga_config_apply(int reload);
void amiga_ide_config();
// The record and the stored reset-control value as a fresh process has them.
void amiga_config_state_reset();
// amiga_ide_reconfig (inside a reset of the core) is declared in
// amiga_hooks.h, where core services find it.
