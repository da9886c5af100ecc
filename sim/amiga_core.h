// The simulated Amiga core (type 0xA5): its 24-bit memory filled by the
// memory-write command, the settings it was last sent, its reset-control
// history, the IDE and floppy status it was told, and its floppy drive
// count as its request word reports it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

constexpr uint32_t kAmigaMemSize = 1u << 24;

struct AmigaWrite {
  uint32_t start = 0;
  uint64_t length = 0;  // bytes written (those past 0xFFFFFF included)
  uint32_t hash = 0;    // FNV-1a of the bytes
  int reset = -1;       // the reset-control value at the time (-1: none sent yet)
  uint64_t past_end = 0;  // bytes that fell past 0xFFFFFF
};

struct AmigaCore {
  std::vector<uint8_t> memory;            // kAmigaMemSize bytes
  std::vector<AmigaWrite> writes;
  std::map<uint16_t, uint16_t> settings;  // OSD code -> last value
  std::vector<uint16_t> resets;           // every reset-control value, in order
  std::vector<uint16_t> fdd_status;       // floppy status words, each change
  std::vector<uint16_t> ide_status;       // IDE status codes (0xF0xx), in order
  uint8_t drives = 0;                     // floppy drives minus one
  int pending_drives = -1;                // from the last floppy command, taken at the next release
  uint16_t request_extra = 0;             // more request-word bits a test raises
};

AmigaCore& amiga_core();
// Installs the Amiga core's services when the loaded core is one (and
// removes them otherwise); the board calls it whenever a core comes up.
void amiga_core_attach();
// Writes amiga/memory.txt and amiga/settings.txt into the board folder.
void amiga_core_save();
// The boot screen (bitplane 1 read back through the boot font) as text.
std::string amiga_boot_screen_text();
// NAME-boot.txt and NAME-boot.png beside an OSD snapshot.
bool amiga_core_snapshot(const std::string& name, std::string* err);

// Scenario steps: "amiga drives N", "amiga dump ADDR LEN NAME" (with run
// false only checked).
bool amiga_core_knows(const std::string& op);
std::string amiga_core_step(const std::string& op, const std::vector<std::string>& args, bool run = true);

}  // namespace sim
