// The simulated Atari ST core (type 0xA3): 16 MiB of ST memory behind a
// DMA engine, the control words and video offsets it receives, and the
// serial link to its keyboard processor, with files a person or a tool can
// read in the board folder (ikbd.txt, st.txt, st-mem/, the ST screen).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace sim {

constexpr uint32_t kStMemSize = 16u << 20;
constexpr uint8_t kStMemPattern = 0xA5;  // what memory holds before the program writes it

struct StLinkEvent {
  uint64_t ms;
  bool to_st;   // true: the program sent it to the ST; false: taken from the ST
  uint8_t byte;
};

// A request of the ST's hard-disk port or floppy controller, shown in the
// status block from the time it is raised until the program answers it (or
// the core withdraws it).
struct StRequest {
  uint64_t number = 0;
  uint8_t block[32] = {};
  std::string what;          // the request as st.txt names it
  uint32_t dma_address = 0;  // where the ST programmed its DMA
  uint64_t dma_blocks = 0;
  bool shown = false;        // the program has read it
  bool reported = false;     // st.txt already lists it as unanswered
  uint64_t to_st = 0, from_st = 0;
  uint64_t to_hash = 0xcbf29ce484222325ull, from_hash = 0xcbf29ce484222325ull;
};

struct StCore {
  std::vector<uint8_t> mem;
  // The DMA engine: where the next byte goes and how many the count allows.
  uint32_t dma_address = 0;
  uint64_t dma_allowed = 0;
  uint64_t dma_moved = 0;
  bool dma_set = false;
  // What the core received, in order.
  std::vector<uint32_t> controls;
  std::vector<std::pair<uint8_t, uint8_t>> video;
  std::vector<std::string> errors;      // protocol errors
  std::vector<std::string> log;         // st.txt, one line each
  // The keyboard link: bytes the ST sends its keyboard processor, paced.
  std::deque<uint8_t> to_ikbd;
  uint64_t pace_us = 0;
  uint64_t next_ns = 0;
  bool flag_given = false;              // a flag 1 was read; the byte is next
  std::vector<StLinkEvent> link;
  // Disk requests waiting to be answered: the first is the one shown.
  std::deque<StRequest> requests;
  uint64_t requests_raised = 0;
  // How much of log and link the files already hold.
  size_t log_written = 0, link_written = 0;
  // A DMA write range still growing (st.txt lists whole ranges).
  uint32_t range_start = 0;
  uint64_t range_len = 0;
  uint64_t range_hash = 0;
};

StCore& st_core();
// Installs the ST core's services (called when a core of type 0xA3 comes up).
void st_core_attach();
// Appends what is new to ikbd.txt and st.txt.
void st_core_save();
// Writes the ST screen (32000 bytes at 0x10000, 640 x 400) as NAME-st.pbm.
bool st_core_snapshot(const std::string& name, std::string* err);

// Scenario steps: "ikbd BYTE...", "ikbd pace US", "stmem fill|load|save ...",
// "acsi TARGET BYTE... [dma ADDR COUNT]", "fdc A|B|none|both SIDE TRACK
// SECTOR COUNT CMD [dma ADDR]", "st raw HEX..." and "st drop" (with run false only checked).
bool st_core_knows(const std::string& op);
std::string st_core_step(const std::string& op, const std::vector<std::string>& args, bool run = true);

// Raises a request as a whole status block (bytes 0-3 where the ST's DMA
// points); false when the ST core is not loaded.
bool st_core_raise_raw(const uint8_t block[32]);

// FNV-1a over bytes, for the summaries.
uint64_t st_hash(const uint8_t* p, size_t n, uint64_t h = 0xcbf29ce484222325ull);

}  // namespace sim
