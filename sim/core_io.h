// The simulated core's side of the IO command set, the SD card it reads and
// writes through the program, and the uploads it receives: the state a test
// or a scenario step raises requests into and reads results from.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace sim {

struct SdRequest {
  uint16_t word = 0;           // the request word as the core reports it
  uint32_t block = 0;
  int slot = 0;
  std::vector<uint8_t> data;   // a write's 512 bytes
};

struct SdServed {
  int slot = 0;
  uint32_t block = 0;
  std::vector<uint8_t> data;   // what CMD_SD_SECTOR_IN delivered
};

struct Upload {
  uint8_t index = 0;
  std::vector<uint8_t> data;
  bool ended = false;
};

struct CoreIo {
  // configuration string: endless = the core never sends the end byte
  bool cfg_endless = false;
  uint64_t cfg_bytes_read = 0;
  // status word as the core last received it
  uint32_t status = 0;
  int status_words = 0;        // CMD_STATUS_WORD commands seen
  // PS/2 host commands waiting for the program
  std::deque<uint8_t> ps2_kbd, ps2_mouse;
  // SD card
  std::deque<SdRequest> sd_requests;
  SdRequest sd_current;
  std::vector<SdServed> sd_served;
  std::vector<uint8_t> sd_identity;  // CID and CSD of the last CMD_SD_CONFIG
  uint64_t image_size[4] = {};
  uint8_t mount_flags[4] = {};       // the CMD_MOUNT byte per slot (0x80 read-only)
  uint64_t pending_size = 0;
  // uploads
  uint8_t upload_index = 0;
  std::vector<Upload> uploads;
  bool keep_uploads = true;          // false: count the bytes only, keep no file (benchmarks)
  uint64_t upload_bytes = 0;
  // The last uploads, mounts and ejects in words, for the interactive view.
  std::deque<std::string> received;
  uint64_t received_count = 0;
};

CoreIo& core_io();
// Installs the core's command services on the board with fresh state (done
// whenever a core comes up).
void core_io_attach();

// The simulated core's own files install their services through these.
void sd_install();
void upload_install();
// Notes something the core received for the interactive view (the last few kept).
void core_io_note(const std::string& what);
// Keeps a finished upload as a file in the board folder's uploads/ (and
// notes it for the interactive view).
void upload_keep(const Upload& u);
// Appends the bytes one word carries: two (low first) on a wide core.
void append_word_bytes(std::vector<uint8_t>* out, uint16_t word, bool wide);

// The request words for a slot (0-3).
uint16_t sd_read_word(int slot);
uint16_t sd_write_word(int slot);
// Queues a request the core raises on its next CMD_SD_REQUEST.
void sd_raise_read(int slot, uint32_t block);
void sd_raise_write(int slot, uint32_t block, const std::vector<uint8_t>& data);
void sd_raise_raw(uint16_t word, uint32_t block);

// The platform's shell commands: recorded; "uartmode N" also sets the marker
// files of the platform's /tmp below the board folder.
int platform_command(const char* command);

// A scenario step's number (base 0) up to max.
bool step_uint(const std::string& s, unsigned long max, unsigned long* v);

// Scenario steps of the core's requests ("sd ...", "ps2 ...", "video ...").
bool core_io_knows(const std::string& op);
// Runs one (or, with run false, only checks it); returns "" or what is
// wrong with it.
std::string core_io_step(const std::string& op, const std::vector<std::string>& args, bool run = true);

}  // namespace sim
