// The simulated PC core: its sparse 32-bit address space that the register
// commands fill and read, the IDENTIFY ports that keep every write, and the
// sector requests a test or a scenario step raises. Installed only when the
// loaded core is the PC core (an 8-bit core named QX486).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace sim {

struct PcRequest {
  uint16_t reply = 0;      // what the core answers to the program's ask (1 read, 2 write)
  uint32_t selector = 0, block = 0, count = 0;
  bool fill = false;       // a write: the data placed at the selector's address first
  uint8_t byte = 0;
  bool raw = false;        // raised as it stands by a `pc raw` step
};

struct PcAck {
  PcRequest request;
  uint16_t word = 0;             // 1 done, 2 error
  std::vector<uint8_t> data;     // a read's data as the core holds it when acknowledged
};

struct PcCore {
  bool installed = false;
  std::map<uint32_t, uint32_t> space;      // by byte address
  std::vector<uint32_t> port_writes[2];    // the IDENTIFY ports, every write in order
  std::deque<PcRequest> requests;          // raised, not yet reported
  PcRequest current;
  bool pending = false;                    // current reported, not yet acknowledged
  std::vector<PcAck> acks;
  int reads_saved = 0;
};

PcCore& pc_core();
// Installs the PC core's services when the board's core is the PC core.
void pc_core_attach();
// Queues a request the core reports on its next ask.
void pc_raise(const PcRequest& r);
// Bytes of the space from address on (words not written read as 0).
std::vector<uint8_t> pc_space_bytes(uint32_t address, size_t n);
// The 256 IDENTIFY words the last set-up of disk 0 or 1 sent.
std::vector<uint16_t> pc_identify_words(int disk);
// Writes pc-space/ into the board folder: the BIOS areas, the CMOS bytes,
// the IDENTIFY words of each disk and every other register written.
void pc_core_flush();

// Scenario steps "pc read|write|raw ..." (with run false only checked).
bool pc_core_knows(const std::string& op);
std::string pc_core_step(const std::string& op, const std::vector<std::string>& args, bool run = true);

}  // namespace sim
