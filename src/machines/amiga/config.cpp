// The Amiga core's settings record, its nine slot files and the commands
// that pass it to the core. The record is stored field by field in
// little-endian order, so the file reads the same on every build.
#include "machines/amiga/config.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "board/bytes.h"
#include "board/spi.h"
#include "board/timer.h"
#include "core/poll.h"
#include "input/input.h"
#include "machines/amiga/amiga_hooks.h"
#include "machines/amiga/boot.h"
#include "machines/amiga/hardfile.h"
#include "storage/file.h"

// Holds the one live settings record and moves it between three forms: the struct edited in place,
// a 3100-byte slot file, and commands to the core. Loading checks the file's size, id and drive
// count, decodes it into a temporary, falls back to defaults on failure, then applies the result.
// Applying sends the settings, opens the hard files, and either uploads a Kickstart under reset or
// just pulses the reset. The last reset value is kept beside the record, because later resets
// build on it and the IDE reconfiguration restores it.
const std::array<const char*, 4> AmigaCpuNames = {"68000", "68010", "-----", "68020"};
const std::array<const char*, 4> AmigaTurboNames = {"none", "CHIPRAM", "KICK", "BOTH"};
const std::array<const char*, 8> AmigaChipsetNames = {"OCS-A500", "OCS-A1000", "ECS", "---",
                                                      "---",      "---",       "AGA", "---"};
const std::array<const char*, 4> AmigaChipRamNames = {"512kb", "1mb", "1.5mb", "2mb"};
const std::array<const char*, 4> AmigaSlowRamNames = {"none", "512kb", "1mb", "1.5mb"};
const std::array<const char*, 4> AmigaFastRamNames = {"none", "2mb", "4mb", "24mb"};

namespace {

// Eight characters fill the id field exactly; the literal's terminating NUL is neither stored nor
// compared.
constexpr char kConfigId[] = "DRVLCFG0";
constexpr char kDefaultKickstart[] = "Amiga/KICK.ROM";
constexpr char kRootKickstart[] = "KICK.ROM";

// reset_value is the last value sent through amiga_reset_control, not necessarily the last reset
// command: amiga_ide_reconfig sends its own without recording it. load_buffer holds raw file bytes
// between read_slot_file and the decoding in amiga_config_load.
struct State {
  AmigaConfig config;
  uint8_t reset_value = 0;
  uint8_t load_buffer[kAmigaConfigSize] = {};
};
State g;

// A path field copied from stored bytes, always NUL-terminated.
void path_from(const uint8_t* in, char* out) {
  memcpy(out, in, kAmigaPathSize);
  out[kAmigaPathSize - 1] = 0;
}

// Two flag bytes and then the path, 2 + 1024 = 1026 bytes, so the entry at 1046 ends where the
// next begins, at 2072, and that one ends at kCpu, 3098.
void entry_to(const AmigaHardfileEntry& e, uint8_t* out) {
  out[0] = e.enabled;
  out[1] = e.present;
  memcpy(out + 2, e.path, kAmigaPathSize);
}

void entry_from(const uint8_t* in, AmigaHardfileEntry* e) {
  e->enabled = in[0];
  e->present = in[1];
  path_from(in + 2, e->path);
}

void copy_path(char* field, const char* text) {
  // A caller may hand the field back to itself.
  if (field == text) return;
  // Text longer than 1023 characters is cut to fit with its NUL. The source must not overlap the
  // field, which snprintf does not allow.
  snprintf(field, kAmigaPathSize, "%s", text);
}

const char* name_of(bool on, const char* yes, const char* no) { return on ? yes : no; }

// Presence is tested first, so an enabled drive without an opened file reads "not present". Any
// nonzero enabled value, 0x81 included, counts as enabled.
const char* drive_state(const AmigaHardfileEntry& e) {
  if (!e.present) return "not present";
  return e.enabled ? "enabled" : "disabled";
}

// The masks keep each table index in range whatever the record holds. The default memory value
// 0x11 gives chip index 1 (1mb), slow index 0 (none) and fast index 1 (2mb).
void print_summary(const AmigaConfig& c) {
  printf("CPU clock     : %s\n", name_of(c.chipset & 1, "turbo", "normal"));
  printf("Chip RAM size : %s\n", AmigaChipRamNames[c.memory & 3]);
  printf("Slow RAM size : %s\n", AmigaSlowRamNames[(c.memory >> 2) & 3]);
  printf("Fast RAM size : %s\n", AmigaFastRamNames[(c.memory >> 4) & 3]);
  printf("Floppy drives : %u\n", static_cast<unsigned>(c.floppy_drives) + 1);
  printf("Floppy speed  : %s\n", name_of(c.floppy_speed, "fast", "normal"));
  printf("\n");
  printf("\nA600/A1200 IDE HDC is %s.\n", name_of(c.ide_enable, "enabled", "disabled"));
  printf("Master HDD is %s.\n", drive_state(c.hardfile[0]));
  printf("Slave HDD is %s.\n", drive_state(c.hardfile[1]));
  puts("\nExiting bootloader...");
}

// The first Kickstart that loads of the stored path and the two fallback
// names; the name that worked stays in the record.
int load_kickstart_with_fallbacks(AmigaConfig& c) {
  if (amiga_load_kickstart(c.kickstart)) return 1;
  copy_path(c.kickstart, kDefaultKickstart);
  if (amiga_load_kickstart(c.kickstart)) return 1;
  copy_path(c.kickstart, kRootKickstart);
  return amiga_load_kickstart(c.kickstart);
}

// The checks of a stored file; 1 when the load buffer holds a usable record.
int read_slot_file(const char* name, uint64_t size) {
  printf("Opened configuration file\n");
  printf("Configuration file size: %s, %" PRIu64 "\n", name, size);
  if (size != kAmigaConfigSize) {
    printf("Wrong configuration file size: %" PRIu64 " (expected: %zu)\n", size, kAmigaConfigSize);
    return 0;
  }
  memset(g.load_buffer, 0, sizeof g.load_buffer);
  // The file may have changed since its size was taken: only a read of
  // exactly one record counts.
  if (FileLoadCfg(name, g.load_buffer, kAmigaConfigSize, kAmigaConfigSize) != kAmigaConfigSize) {
    puts("Cannot load configuration file");
    return 0;
  }
  if (memcmp(g.load_buffer, kConfigId, 8) != 0) {
    printf("Wrong configuration file format!\n");
    return 0;
  }
  if (g.load_buffer[amiga_cfg_offset::kFloppyDrives] > 4) {
    printf("Config file sanity check failed!\n");
    return 0;
  }
  return 1;
}

}  // namespace

AmigaConfig& amiga_config() { return g.config; }

// out must have room for kAmigaConfigSize bytes. Paths are copied at full width, including
// whatever follows their NUL.
void amiga_config_to_bytes(const AmigaConfig& c, uint8_t* out) {
  namespace o = amiga_cfg_offset;
  memset(out, 0, kAmigaConfigSize);
  memcpy(out + o::kId, c.id, 8);
  store_le32(out + o::kReserved, c.reserved);
  memcpy(out + o::kKickstart, c.kickstart, kAmigaPathSize);
  out[o::kVideoOpt1] = c.video_opt1;
  out[o::kVideoOpt2] = c.video_opt2;
  out[o::kMemory] = c.memory;
  out[o::kChipset] = c.chipset;
  out[o::kFloppySpeed] = c.floppy_speed;
  out[o::kFloppyDrives] = c.floppy_drives;
  out[o::kReserved2] = c.reserved2;
  out[o::kIdeEnable] = c.ide_enable;
  out[o::kVideo] = c.video;
  out[o::kStereoMix] = c.stereo_mix;
  entry_to(c.hardfile[0], out + o::kHardfile0);
  entry_to(c.hardfile[1], out + o::kHardfile1);
  out[o::kCpu] = c.cpu;
  out[o::kPorts] = c.ports;
}

void amiga_config_from_bytes(const uint8_t* in, AmigaConfig* c) {
  namespace o = amiga_cfg_offset;
  memcpy(c->id, in + o::kId, 8);
  c->reserved = load_le32(in + o::kReserved);
  path_from(in + o::kKickstart, c->kickstart);
  c->video_opt1 = in[o::kVideoOpt1];
  c->video_opt2 = in[o::kVideoOpt2];
  c->memory = in[o::kMemory];
  c->chipset = in[o::kChipset];
  c->floppy_speed = in[o::kFloppySpeed];
  c->floppy_drives = in[o::kFloppyDrives];
  c->reserved2 = in[o::kReserved2];
  c->ide_enable = in[o::kIdeEnable];
  c->video = in[o::kVideo];
  c->stereo_mix = in[o::kStereoMix];
  entry_from(in + o::kHardfile0, &c->hardfile[0]);
  entry_from(in + o::kHardfile1, &c->hardfile[1]);
  c->cpu = in[o::kCpu];
  c->ports = in[o::kPorts];
}

void amiga_config_defaults(AmigaConfig* c) {
  *c = AmigaConfig{};
  memcpy(c->id, kConfigId, 8);
  c->memory = 0x11;
  c->floppy_speed = 1;
  c->floppy_drives = 1;
  c->hardfile[0].enabled = 1;
  c->hardfile[1].enabled = 1;
  copy_path(c->kickstart, kDefaultKickstart);
}

// Slots 1 to 8 get a numbered name; 0 and anything out of range share the unnumbered one. The
// result points to a static buffer that the next call overwrites.
const char* amiga_config_name(int slot) {
  static char name[32];
  if (slot <= 0 || slot >= kAmigaConfigSlots)
    snprintf(name, sizeof name, "DORVALE.CFG");
  else
    snprintf(name, sizeof name, "DORVALE%d.CFG", slot);
  return name;
}

// ---- settings commands ------------------------------------------------------

void amiga_set_chipset(uint8_t chipset) { osd_cmd_arg(CMD_AMIGA_CHIPSET, chipset & 0x1Fu); }
void amiga_set_cpu(uint8_t cpu) { osd_cmd_arg(CMD_AMIGA_CPU, cpu & 0x0Fu); }
void amiga_set_memory(uint8_t memory) { osd_cmd_arg(CMD_AMIGA_MEMORY, memory); }
void amiga_set_video(uint8_t a, uint8_t b, uint8_t s) {
  // Packs s bits 1:0 at the bottom, b at bits 3:2, a at 5:4 and the rest of s from bit 6 up. With
  // a = b = 0 and s = 0x40, s >> 2 is 0x10 and the word is 0x400.
  uint32_t v = (s & 3u) | (b & 3u) << 2 | (a & 3u) << 4 | static_cast<uint32_t>(s >> 2) << 6;
  osd_cmd_arg(CMD_AMIGA_VIDEO, v);
}
void amiga_set_floppy(uint8_t drives, uint8_t speed) {
  // One drive above the first at fast speed, the defaults, gives 1 << 2 | 1 = 5.
  osd_cmd_arg(CMD_AMIGA_FLOPPY, (drives & 3u) << 2 | (speed & 3u));
}
void amiga_set_ports(uint8_t ports, uint8_t mask) {
  // The values go in the low byte and the mask in the high byte: ports 4 with mask 12 sends
  // 0x0C04.
  osd_cmd_arg(CMD_AMIGA_PORTS, ports | static_cast<uint32_t>(mask) << 8);
}
void amiga_set_audio(uint8_t mix) { osd_cmd_arg(CMD_AMIGA_AUDIO, mix); }

void amiga_reset_control(uint8_t value) {
  g.reset_value = value;
  osd_cmd_arg(CMD_AMIGA_RESET, value);
}
uint8_t amiga_reset_value() { return g.reset_value; }

// ---- slots ------------------------------------------------------------------

int amiga_config_exists(int slot) {
  static char path[48];
  // FileOpenRead is given the directory here, while the load and save calls take the bare slot
  // name.
  snprintf(path, sizeof path, "config/%s", amiga_config_name(slot));
  FileRecord f{};
  int ok = FileOpenRead(&f, path);
  FileRelease(&f);
  return ok ? 1 : 0;
}

// The record must have been loaded or defaulted before: its id bytes are written as they stand,
// and read_slot_file rejects a file whose id differs. Returns 1 on success, 0 on failure.
int amiga_config_save(int slot) {
  uint8_t bytes[kAmigaConfigSize];
  amiga_config_to_bytes(g.config, bytes);
  return FileSaveCfg(amiga_config_name(slot), bytes, sizeof bytes) != 0;
}

int amiga_config_load(int slot) {
  AmigaConfig& c = g.config;
  const char* name = amiga_config_name(slot);
  // With no buffer this call only asks for the size; 0 leads to the defaults.
  uint64_t size = FileLoadCfg(name, nullptr, 0, 0);
  int result = 0, reload = 1;
  if (size > 0 && read_slot_file(name, size)) {
    AmigaConfig loaded;
    amiga_config_from_bytes(g.load_buffer, &loaded);
    // Must come before the record is overwritten, as it compares the old path with the new.
    // amiga_setup empties the old path first, so a stored nonempty path forces an upload at
    // start-up.
    reload = strcmp(loaded.kickstart, c.kickstart) != 0;
    c = loaded;
    result = 1;
  }
  if (!result) {
    printf("Can not open configuration file!\n");
    printf("Setting config defaults\n");
    amiga_config_defaults(&c);
    amiga_boot_text(">>> No config found. Using defaults. <<<");
    reload = 1;
  }
  char line[128];
  snprintf(line, sizeof line, "CPU: %s, Chipset: %s, ChipRAM: %s, FastRAM: %s, SlowRAM: %s",
           AmigaCpuNames[c.cpu & 3], AmigaChipsetNames[(c.chipset >> 2) & 7], AmigaChipRamNames[c.memory & 3],
           AmigaFastRamNames[(c.memory >> 4) & 3], AmigaSlowRamNames[(c.memory >> 2) & 3]);
  amiga_boot_text(line);

  // Polls the input once so that the key tests below see current state. Key 59 wins if both are
  // held. The override changes the live record, not the slot file, but a later save would store
  // it.
  input_task(0);
  if (input_key_held(59)) {
    amiga_boot_text("Forcing NTSC video ...");
    c.chipset |= 2;
  } else if (input_key_held(60)) {
    amiga_boot_text("Forcing PAL video ...");
    c.chipset &= static_cast<uint8_t>(~2u);
  }
  amiga_config_apply(reload);
  return result;
}

void amiga_config_apply(int reload) {
  AmigaConfig& c = g.config;
  amiga_set_cpu(c.cpu);
  if (!reload) {
    amiga_set_chipset(c.chipset);
    amiga_set_floppy(c.floppy_drives, c.floppy_speed);
  }
  // Comes before the summary, which prints each drive's present flag.
  amiga_ide_config();
  print_summary(c);
  amiga_set_memory(c.memory);
  amiga_set_cpu(c.cpu);
  amiga_set_chipset(c.chipset);
  amiga_set_floppy(c.floppy_drives, c.floppy_speed);
  if (reload) {
    amiga_load_hrtmon();
    puts("Reloading kickstart ...");
    timer_sleep(1000);
    // Bits 1 and 2 are added to the stored value to hold the core during the upload. If no
    // Kickstart loads, the early return leaves that value stored and skips the video, audio and
    // port commands.
    amiga_reset_control(g.reset_value | 6);
    if (!load_kickstart_with_fallbacks(c)) {
      amiga_boot_text("No Kickstart loaded. Press F12 for settings.");
      amiga_boot_text("** Halted! **");
      return;
    }
    // From a stored 6 this sends 7, and the 0 after it releases the core.
    amiga_reset_control(g.reset_value | 3);
    amiga_reset_control(0);
  } else {
    puts("Resetting ...");
    amiga_reset_control(g.reset_value | 3);
    amiga_reset_control(0);
  }
  amiga_set_video(c.video_opt2, c.video_opt1, c.video);
  amiga_set_audio(c.stereo_mix);
  amiga_set_ports(c.ports, 12);
}

void amiga_ide_config() {
  AmigaConfig& c = g.config;
  amiga_hdd_open(0);
  amiga_hdd_open(1);
  // Bit 0 is the controller, bits 1 and 2 the two drives: all in use gives 7. The drive bits do
  // not depend on ide_enable.
  uint32_t v = c.ide_enable ? 1u : 0u;
  if (c.hardfile[0].present && c.hardfile[0].enabled) v |= 2;
  if (c.hardfile[1].present && c.hardfile[1].enabled) v |= 4;
  osd_cmd_arg(CMD_AMIGA_IDE, v);
}

void amiga_ide_reconfig() {
  // Sent directly, because amiga_reset_control would overwrite the stored value that is restored
  // below.
  osd_cmd_arg(CMD_AMIGA_RESET, 1);
  amiga_ide_config();
  // Back to the value the core was held with: a halted Amiga (no
  // Kickstart) must not be released without a ROM.
  osd_cmd_arg(CMD_AMIGA_RESET, g.reset_value);
  core_rtc_timer_reset();
}

// Clears memory only; no command goes to the core, which keeps its settings and reset state.
void amiga_config_state_reset() { g = State{}; }
