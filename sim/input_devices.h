// Simulated input devices: keyboards, mice and pads as node files in the
// board folder's "dev/input" with their ids and capabilities in
// "sys/class/input", so that the program's inotify watch and poll() run for
// real. Opening a node gives the program its end of a SOCK_SEQPACKET socket
// pair (one event record per packet); the events a test injects go in at the
// other end. ioctls and LED writes are answered here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <linux/input.h>
#include <string>
#include <vector>

namespace sim {

enum class DevKind { kKeyboard, kMouse, kPad };

struct SimInputDevice {
  std::string name;
  DevKind kind = DevKind::kKeyboard;
  uint16_t vendor = 0, product = 0;
  int node = -1;                     // eventN
  uint32_t ev_bits = 0;              // event types offered (EVIOCGBIT 0)
  bool fail_ioctl = false;           // make every ioctl fail
  uint8_t keys[KEY_MAX / 8 + 1] = {};  // keys held, for EVIOCGKEY
  std::vector<input_event> leds;     // EV_LED records the program wrote
  int sim_fd = -1;                   // our end of the open node's socket pair
  int prog_fd = -1;                  // the program's end
};

// The event types each kind offers.
uint32_t input_kind_bits(DevKind kind);
bool input_parse_kind(const std::string& text, DevKind* kind);

// Plugs a device in at the lowest free node number (or `node` when not -1).
// Returns the node number, or -1 when all ten are taken or the name is in use.
int input_plug(const std::string& name, DevKind kind, uint16_t vendor, uint16_t product, int node = -1);
// Pulls it out: the files go (inotify sees it) and the program's end hangs up.
bool input_pull(const std::string& name);
SimInputDevice* input_find(const std::string& name);
// Sends one event (false when the program has not opened the node).
bool input_send(const std::string& name, uint16_t type, uint16_t code, int32_t value);
// A key event followed by EV_SYN, as a real device sends it.
bool input_key(const std::string& name, uint16_t code, int32_t value);
// Forgets every device (tests start from here); the files stay.
void input_reset();

// Key names of the kernel ("KEY_A", "BTN_LEFT", "ABS_X", "REL_X") or numbers.
bool input_code_from_name(const std::string& text, uint16_t* code);

// The seam's calls (see platform.h).
int input_open(const char* path, int flags);
long input_read(int fd, void* buf, size_t n);
int input_get_bits(int fd, unsigned type, void* buf, size_t len);
int input_get_keys(int fd, void* buf, size_t len);
long input_write(int fd, const void* buf, size_t n);
void input_close(int fd);

}  // namespace sim
