// The simulated Archimedes core (type 0xA6): the computer's end of the
// keyboard link (IO 0x04/0x05) with an automatic partner, the floppy
// controller (FPGA 0x55-0x57) and the core's own upload framing (FPGA
// 0x53/0x54: started by a file id, two bytes per transfer). Installed only
// for that core type, over the generic handlers whose codes mean other
// things there.
//
// What it saw goes into the board folder: kbd.txt (the link's bytes both
// ways with the millisecond, the decoded keys and mouse moves, protocol
// errors), fdc.txt and fdc/NNN-fdD-tT-hH-sS.bin (each sector served), and
// uploads/ (the ROM).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace sim {

constexpr uint8_t kArchieCoreType = 0xA6;

struct ArchieSector {
  bool requested = false;  // false: data arrived with no request raised
  int drive = 0, track = 0, side = 0, sector = 0;
  std::vector<uint8_t> data;
};

struct ArchieCore {
  // The partner: automatic (answers the handshake, asks for the identity,
  // acknowledges every byte, enables `enable`: bit 0 keys, bit 1 mouse),
  // each answer `delay_ms` late; silent when not automatic.
  bool keep_files = true;  // false: nothing written to the board folder (fuzzing)
  bool automatic = true;
  uint8_t enable = 3;
  uint32_t delay_ms = 0;

  // Bytes for the keyboard, each with the time it may be read.
  struct Pending {
    uint64_t ready_ns;
    uint8_t byte;
  };
  std::deque<Pending> to_keyboard;
  bool rx_offered = false;  // this IO 0x04 said a byte waits

  // The computer's view of the link.
  enum class Link { kWaitReset, kSentRak1, kSentRak2, kUp } link = Link::kWaitReset;
  bool identity_asked = false;
  uint8_t flags = 0;          // scanning (bit 0) and mouse (bit 1) as the keyboard last read them
  int owed = 0;               // 1 the first byte's acknowledge, 2 the second's; 0 none
  bool in_pair = false;
  uint8_t first = 0;

  std::vector<uint8_t> from_keyboard;  // every byte the keyboard sent
  std::vector<std::string> events;     // "key down r3 c5", "mouse dx 63 dy -10"
  std::vector<std::string> errors;

  // The floppy controller.
  uint8_t status[4] = {};
  uint8_t reported[4] = {};  // what the last status read returned
  uint8_t request_seq = 0;
  bool pending = false;
  ArchieSector request;
  std::vector<ArchieSector> served;
  bool keep_sectors = true;  // false: no files, nothing kept (benchmarks)

  int slots[4] = {-1, -1, -1, -1};  // the last slot states received (-1: none yet)
};

ArchieCore& archie_core();
// Fresh state, and the core's handlers on the board when it is the
// Archimedes core.
void archie_core_attach();

// The computer sends these bytes to the keyboard now.
void archie_kbd_send(const std::vector<uint8_t>& bytes);
// The controller asks for a sector of drive 0-3 (side 0 or 1).
void archie_fdc_read(int drive, int track, int side, int sector);
void archie_fdc_set_status(const uint8_t s[4]);

// Scenario steps "kbd ..." and "fdc ..." (with run false only checked).
bool archie_core_knows(const std::string& op);
std::string archie_core_step(const std::string& op, const std::vector<std::string>& args, bool run = true);

}  // namespace sim
