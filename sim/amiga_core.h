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

// One sector found in a stream by the simulator's own MFM decoder.
struct AmigaSector {
  int track = -1, sector = -1, gap = -1;
  bool header_ok = false, data_ok = false;
  std::vector<uint8_t> data;  // 512 bytes
};

// A floppy request raised by a scenario step (or a test), its course fixed
// when it is raised: a read streams for `sectors` sector selections, then
// ends or (then_track >= 0) the head moves; a write holds MFM words that the
// program takes `chunk` more at every request-word read.
struct AmigaFloppyRequest {
  bool active = false, write = false;
  int drive = 0, track = 0;
  uint64_t sectors = 0, sent = 0;  // read: selections to serve, served so far
  uint16_t sync = 0;               // word 2 during a read
  int then_track = -1;
  std::vector<uint16_t> held;  // write: the words the Amiga wrote
  size_t taken = 0, ready = 0, chunk = 0;
  std::vector<uint16_t> stream;  // read: the words the program sent
  std::string ended;
};

// An ATA command raised by a scenario step (or a test): its task file, the
// sectors the Amiga writes, and after how many request-word reads the
// request bits of the waits come up (-1: never).
struct AmigaIdeRequest {
  bool active = false;
  uint8_t regs[8] = {};
  std::vector<uint8_t> data;  // write: the bytes the Amiga sends
  size_t data_taken = 0;
  int ready = 0;
  uint64_t reads = 0;     // request-word reads since it was raised
  uint64_t block = 0;     // the Amiga's block of the next sector out or in
  uint32_t sectors = 0;   // sectors the command moves (count, 0 = 256)
  uint32_t out = 0, in = 0;
};

struct AmigaIdeGeometry {
  uint32_t cylinders = 0, heads = 0, sectors = 0;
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
  AmigaFloppyRequest floppy;              // the request now up (or the last one)
  std::vector<std::string> floppy_log;    // a line per request, as amiga/floppy.txt holds
  std::vector<AmigaSector> floppy_read;   // the sectors of the last read, in stream order
  int streams = 0;                        // raw streams written so far
  AmigaIdeRequest ide;                    // the ATA command now up
  AmigaIdeGeometry ide_geometry[2];       // per unit, from a step or the last IDENTIFY
  std::vector<std::string> ide_log;       // amiga/ide.txt
  std::vector<uint8_t> identify;          // the last IDENTIFY block, in transfer order
  std::map<uint64_t, std::vector<uint8_t>> ide_sectors[2];  // sectors sent to the Amiga, by block
};

// Raises an ATA command with this task file (registers 1 to 7: features,
// count, sector, cylinder low and high, drive/head, command).
void amiga_ide_command(const uint8_t regs[8], std::vector<uint8_t> data, int ready);

// The simulator's own Amiga track format: the MFM words of one sector as
// the Amiga's disk controller writes them (real clock bits), and a decoder
// of a stream of words into its sectors.
std::vector<uint16_t> amiga_mfm_sector(const uint8_t* data, int track, int sector, int gap);
std::vector<AmigaSector> amiga_mfm_decode(const std::vector<uint16_t>& words, uint16_t sync = 0x4489);
// Raises a read request: drive, track, sector selections, sync word (word
// 2), and the track the head moves to afterwards (-1: the read just ends).
void amiga_floppy_read(int drive, int track, uint64_t sectors, uint16_t sync, int then_track);
// Raises a write request of the given MFM words, `chunk` more held at every
// request-word read.
void amiga_floppy_write(int drive, int track, std::vector<uint16_t> words, size_t chunk);
// Closes the request now up, logging it.
void amiga_floppy_end(const std::string& how);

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

// Scenario steps: "amiga drives N", "amiga dump ADDR LEN NAME",
// "amiga read ...", "amiga write ...", "amiga ide ..." (with run false
// only checked).
bool amiga_core_knows(const std::string& op);
std::string amiga_core_step(const std::string& op, const std::vector<std::string>& args, bool run = true);

}  // namespace sim
