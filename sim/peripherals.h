// The simulated board's small devices: a smart battery on i2c-1 (address
// 0x0B, SMBus words) and an LCD backlight on spidev32766.0. Each is a node
// file in the board folder's dev/ while it is there, so the program's open
// is a real open; the ioctls come here through the platform seam. Their
// settings are kept in the board folder (peripherals.txt) across restarts;
// every access is logged to i2c.txt and spi.txt.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace sim {

struct SimBattery {
  bool present = false;           // dev/i2c-1 exists
  bool answers = true;            // a device acknowledges at 0x0B
  std::map<int, int> words;       // register -> value (a signed 16-bit word)
  std::map<int, int> fails;       // register -> reads that fail before it answers (-1: all)
  // Forced results, one per SMBus transfer before the table is consulted
  // (a value, or kXferFails); the fuzz target feeds the gauge this way.
  std::deque<int> script;
  uint64_t transfers = 0;         // SMBus transfers the program made
};

struct SimBacklight {
  bool present = false;           // dev/spidev32766.0 exists
  int level = 5;                  // 0-15 as the device reports it
  bool off = false;
  int parity_errors = 0;          // replies still to come with bit 7 wrong
  int fail_transfers = 0;         // transfers still to come that fail (-1: all)
  bool frozen = false;            // takes no level written
  std::deque<int> script;         // forced replies (a byte, or kXferFails)
  uint8_t mode = 0xFF, bits = 0;  // as the program configured them
  uint32_t speed = 0;
  std::vector<uint8_t> written;   // every byte the program sent
  std::vector<uint32_t> xfer_speeds;
};

constexpr int kXferFails = 0x10000;

SimBattery& battery();
SimBacklight& backlight();
// Back to no devices, nothing logged (a fresh board).
void periph_reset();
// Makes the node files match the devices and keeps their settings.
void periph_save();

int periph_open(const char* path, int flags);
int periph_ioctl(int fd, unsigned long request, void* arg);
void periph_close(int fd);

// Scenario steps "battery ..." and "backlight ...".
bool periph_knows(const std::string& op);
// Runs one (or, with run false, only checks it); returns "" or what is
// wrong with it.
std::string periph_step(const std::string& op, const std::vector<std::string>& args, bool run = true);

}  // namespace sim
