// The simulated input devices behind the evdev seam (see input_devices.h).
#include "input_devices.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <unistd.h>

#include "sim.h"

namespace fs = std::filesystem;

namespace sim {
namespace {

// Simulates evdev devices with two matching records: files below the board folder, which the
// program can watch and which outlive a process, and the entries of g_dev, which hold key state
// and sockets. input_plug writes both, and input_find and input_open rebuild a missing entry from
// the files. input_open links the program to a device through a socket pair, after which
// input_send feeds events in at sim_fd and the program reads them at prog_fd. The ioctl-like calls
// find their device by that descriptor.
constexpr int kNodes = 10;

struct Devices {
  std::vector<SimInputDevice> list;
};
// Lookups return pointers into this vector, so a pointer holds only until the next plug, pull,
// reset or rebuild from files.
Devices g_dev;

struct Name {
  const char* name;
  int code;
};
constexpr Name kNames[] = {
#include "input_names.inc"
};

std::string node_file(int n) { return board_path("dev/input/event" + std::to_string(n)); }
std::string sys_dir(int n) { return board_path("sys/class/input/event" + std::to_string(n) + "/device"); }

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// Reads the first line without its newline. A missing file gives an empty string, which the
// callers' strtoul turns into 0.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  std::getline(in, s);
  return s;
}

SimInputDevice* by_node(int n) {
  for (auto& d : g_dev.list)
    if (d.node == n) return &d;
  return nullptr;
}

// Unopened devices have prog_fd -1, so without the fd >= 0 test a descriptor of -1 would match the
// first of them.
SimInputDevice* by_fd(int fd) {
  for (auto& d : g_dev.list)
    if (d.prog_fd == fd && fd >= 0) return &d;
  return nullptr;
}

// A device plugged in by an earlier process on this board (the program
// re-executes itself): read back what the files say.
SimInputDevice* from_files(int n) {
  std::error_code ec;
  if (!fs::exists(node_file(n), ec)) return nullptr;
  SimInputDevice d;
  d.node = n;
  d.name = read_text(sys_dir(n) + "/name");
  if (d.name.empty()) d.name = "event" + std::to_string(n);
  d.vendor = static_cast<uint16_t>(strtoul(read_text(sys_dir(n) + "/id/vendor").c_str(), nullptr, 16));
  d.product = static_cast<uint16_t>(strtoul(read_text(sys_dir(n) + "/id/product").c_str(), nullptr, 16));
  d.ev_bits = static_cast<uint32_t>(strtoul(read_text(sys_dir(n) + "/capabilities/ev").c_str(), nullptr, 16));
  // The kind is not stored in the files but follows from the event types: b (a pad) has the EV_ABS
  // bit, 17 (a mouse) has EV_REL without EV_ABS, and 120013 has neither and is a keyboard.
  d.kind = (d.ev_bits & (1u << EV_ABS)) ? DevKind::kPad : (d.ev_bits & (1u << EV_REL)) ? DevKind::kMouse
                                                                                       : DevKind::kKeyboard;
  g_dev.list.push_back(d);
  return &g_dev.list.back();
}

// Closing this end lets the program read what is still queued and then see the end of the stream.
// prog_fd is not closed, since that descriptor belongs to the program.
void hang_up(SimInputDevice& d) {
  if (d.sim_fd >= 0) close(d.sim_fd);
  d.sim_fd = -1;
}

}  // namespace

// One bit per event type, numbered as in the kernel: a mouse has types 0, 1, 2 and 4, which makes
// 0x17. from_files works the kind out of these bits, so a change here must keep the kinds
// distinguishable there.
uint32_t input_kind_bits(DevKind kind) {
  switch (kind) {
    case DevKind::kKeyboard:
      return 1u << EV_SYN | 1u << EV_KEY | 1u << EV_MSC | 1u << EV_LED | 1u << EV_REP;
    case DevKind::kMouse:
      return 1u << EV_SYN | 1u << EV_KEY | 1u << EV_REL | 1u << EV_MSC;
    case DevKind::kPad:
      return 1u << EV_SYN | 1u << EV_KEY | 1u << EV_ABS;
  }
  return 0;
}

bool input_parse_kind(const std::string& text, DevKind* kind) {
  if (text == "kbd") *kind = DevKind::kKeyboard;
  else if (text == "mouse") *kind = DevKind::kMouse;
  else if (text == "pad") *kind = DevKind::kPad;
  else return false;
  return true;
}

int input_plug(const std::string& name, DevKind kind, uint16_t vendor, uint16_t product, int node) {
  // input_find also looks through the files, so a name left by an earlier process counts as in
  // use.
  if (input_find(name)) return -1;
  std::error_code ec;
  if (node < 0) {
    // A number is free only when neither the list nor the board folder has it. If all ten are
    // taken, node stays -1 and the next check refuses.
    for (int n = 0; n < kNodes && node < 0; n++)
      if (!by_node(n) && !fs::exists(node_file(n), ec)) node = n;
  }
  if (node < 0 || node >= kNodes || by_node(node)) return -1;
  SimInputDevice d;
  d.name = name;
  d.kind = kind;
  d.vendor = vendor;
  d.product = product;
  d.node = node;
  d.ev_bits = input_kind_bits(kind);
  // The sysfs side first, so the program finds the ids once the node appears.
  fs::create_directories(sys_dir(node) + "/id", ec);
  fs::create_directories(sys_dir(node) + "/capabilities", ec);
  char hex[16];
  // Hex without a prefix, the form from_files reads back in base 16.
  snprintf(hex, sizeof hex, "%04x\n", vendor);
  write_text(sys_dir(node) + "/id/vendor", hex);
  snprintf(hex, sizeof hex, "%04x\n", product);
  write_text(sys_dir(node) + "/id/product", hex);
  snprintf(hex, sizeof hex, "%x\n", d.ev_bits);
  write_text(sys_dir(node) + "/capabilities/ev", hex);
  write_text(sys_dir(node) + "/name", name + "\n");
  fs::create_directories(board_path("dev/input"), ec);
  write_text(node_file(node), "");
  g_dev.list.push_back(d);
  return node;
}

bool input_pull(const std::string& name) {
  for (size_t i = 0; i < g_dev.list.size(); i++) {
    SimInputDevice& d = g_dev.list[i];
    if (d.name != name) continue;
    std::error_code ec;
    // The node goes first, so the program's watch reports the removal before the ids vanish and
    // the socket hangs up.
    fs::remove(node_file(d.node), ec);
    fs::remove_all(board_path("sys/class/input/event" + std::to_string(d.node)), ec);
    hang_up(d);
    g_dev.list.erase(g_dev.list.begin() + static_cast<long>(i));
    return true;
  }
  return false;
}

SimInputDevice* input_find(const std::string& name) {
  for (auto& d : g_dev.list)
    if (d.name == name) return &d;
  // A device of an earlier process on this board.
  for (int n = 0; n < kNodes; n++)
    if (!by_node(n) && read_text(sys_dir(n) + "/name") == name) return from_files(n);
  return nullptr;
}

// Key state is updated before the check for an open node. A key pressed while nobody listens
// therefore returns false here but still shows as held in input_get_keys.
bool input_send(const std::string& name, uint16_t type, uint16_t code, int32_t value) {
  SimInputDevice* d = input_find(name);
  if (!d) return false;
  if (type == EV_KEY && code <= KEY_MAX) {
    // One bit per key code: KEY_A is 30, so byte 3, bit 6. Both press (1) and repeat (2) set the
    // bit; 0 clears it.
    uint8_t bit = static_cast<uint8_t>(1u << (code % 8));
    if (value) d->keys[code / 8] |= bit;
    else d->keys[code / 8] &= static_cast<uint8_t>(~bit);
  }
  if (d->sim_fd < 0) return false;
  input_event ev{};
  ev.type = type;
  ev.code = code;
  ev.value = value;
  // A full queue drops the event, as the kernel's buffer does.
  return send(d->sim_fd, &ev, sizeof ev, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof ev);
}

// The result is that of the key event alone; a dropped EV_SYN is not reported.
bool input_key(const std::string& name, uint16_t code, int32_t value) {
  bool ok = input_send(name, EV_KEY, code, value);
  input_send(name, EV_SYN, SYN_REPORT, 0);
  return ok;
}

void input_reset() {
  // The program's ends are the program's to close.
  for (auto& d : g_dev.list) hang_up(d);
  g_dev.list.clear();
}

bool input_code_from_name(const std::string& text, uint16_t* code) {
  for (const Name& n : kNames)
    if (text == n.name) {
      *code = static_cast<uint16_t>(n.code);
      return true;
    }
  char* end = nullptr;
  // Base 0 takes decimal, 0x hex and octal with a leading 0, so "30" and "0x1e" both give KEY_A.
  unsigned long v = strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end || v > 0xFFFF) return false;
  *code = static_cast<uint16_t>(v);
  return true;
}

int input_open(const char* path, int flags) {
  std::string prefix = board_path("dev/input/event");
  std::string p = path;
  if (p.compare(0, prefix.size(), prefix) != 0) {
    errno = ENOENT;
    return -1;
  }
  char* end = nullptr;
  long n = strtol(p.c_str() + prefix.size(), &end, 10);
  // Text after the number or a number outside 0 to 9 is answered like a node that does not exist.
  if (*end || n < 0 || n >= kNodes) {
    errno = ENOENT;
    return -1;
  }
  int node = static_cast<int>(n);
  std::error_code ec;
  SimInputDevice* d = by_node(node);
  // The node file decides: a listed device whose file is gone cannot be opened, and a file without
  // an entry gets one from from_files.
  if (!d || !fs::exists(node_file(node), ec)) d = fs::exists(node_file(node), ec) ? from_files(node) : nullptr;
  if (!d) {
    errno = ENOENT;
    return -1;
  }
  // One open at a time is all the program makes; a second one replaces it.
  hang_up(*d);
  int sv[2];
  // SEQPACKET keeps record boundaries, so a read returns one whole input_event and never parts of
  // two.
  int type = SOCK_SEQPACKET | ((flags & O_CLOEXEC) ? SOCK_CLOEXEC : 0);
  if (socketpair(AF_UNIX, type, 0, sv) != 0) return -1;
  // This end must not survive an exec: a copy in the restarted program would keep the old
  // connection alive, and its reader would see no hang-up.
  fcntl(sv[0], F_SETFD, FD_CLOEXEC);
  d->sim_fd = sv[0];
  d->prog_fd = sv[1];
  return sv[1];
}

long input_read(int fd, void* buf, size_t n) { return read(fd, buf, n); }

// Type 0 asks for the event types, and other types get a zeroed buffer, meaning no codes. An
// unknown descriptor fails with ENOTTY, as an ioctl on something that is no device would, and
// fail_ioctl gives EIO.
int input_get_bits(int fd, unsigned type, void* buf, size_t len) {
  SimInputDevice* d = by_fd(fd);
  if (!d || d->fail_ioctl) {
    errno = d ? EIO : ENOTTY;
    return -1;
  }
  memset(buf, 0, len);
  if (type != 0) return static_cast<int>(len);
  // Lowest byte first, so that bit n is found in byte n / 8: a pad's 0xb becomes 0b 00 00 00. A
  // short buffer gets only the first bytes.
  uint8_t bits[4] = {static_cast<uint8_t>(d->ev_bits), static_cast<uint8_t>(d->ev_bits >> 8),
                     static_cast<uint8_t>(d->ev_bits >> 16), static_cast<uint8_t>(d->ev_bits >> 24)};
  size_t k = len < sizeof bits ? len : sizeof bits;
  memcpy(buf, bits, k);
  return static_cast<int>(k);
}

// Hands out the bitmap that input_send maintains, cut to the caller's buffer; the return value is
// the number of bytes copied, and bytes beyond it are left alone.
int input_get_keys(int fd, void* buf, size_t len) {
  SimInputDevice* d = by_fd(fd);
  if (!d || d->fail_ioctl) {
    errno = d ? EIO : ENOTTY;
    return -1;
  }
  size_t k = len < sizeof d->keys ? len : sizeof d->keys;
  memcpy(buf, d->keys, k);
  return static_cast<int>(k);
}

// Keeps the EV_LED records for tests to inspect and drops the others, such as EV_SYN. The full
// length is reported as written, even when an incomplete record at the end was skipped.
long input_write(int fd, const void* buf, size_t n) {
  SimInputDevice* d = by_fd(fd);
  if (!d) {
    errno = EBADF;
    return -1;
  }
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  for (size_t off = 0; off + sizeof(input_event) <= n; off += sizeof(input_event)) {
    input_event ev;
    // The caller's buffer need not be aligned for an input_event, hence the copy.
    memcpy(&ev, p + off, sizeof ev);
    if (ev.type == EV_LED) d->leds.push_back(ev);
  }
  return static_cast<long>(n);
}

// After a pull or reset no entry has this descriptor any more, but the program still owns it, so
// it is closed in either case.
void input_close(int fd) {
  SimInputDevice* d = by_fd(fd);
  if (d) {
    d->prog_fd = -1;
    hang_up(*d);
  }
  close(fd);
}

}  // namespace sim
