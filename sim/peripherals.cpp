// The simulated smart battery and backlight (see peripherals.h).
#include "peripherals.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/spi/spidev.h>
#include <sstream>
#include <unistd.h>

#include "sim.h"

namespace sim {
namespace {

// Answers the opens, ioctls and closes of a simulated battery and backlight from one shared state.
// periph_open accepts a node path and remembers the descriptor, and periph_ioctl uses that
// descriptor to pick the device's handler. Each handler takes a forced result from its script
// first, then the counted failures, then the device's own values. Settings are read from the board
// folder once, on first use, and periph_save writes them back; periph_reset drops everything so
// the next use reads again.
struct Periph {
  SimBattery bat;
  SimBacklight bl;
  bool loaded = false;       // settings read from the board folder
  int bat_fd = -1, bl_fd = -1;
  unsigned slave = 0;        // the address the program selected
};
Periph g_p;

const char kBatteryNode[] = "/dev/i2c-1";
const char kBacklightNode[] = "/dev/spidev32766.0";

std::string node_path(const char* node) { return board().dir + node; }

void log_line(const char* file, const std::string& text) { board_append_line(file, text); }

// The digits are a minimum: a larger value is printed in full, not cut.
std::string hex(unsigned v, int digits) {
  char b[16];
  snprintf(b, sizeof b, "%0*X", digits, v);
  return b;
}

// Settings as "key value" lines: battery and backlight, the register table.
void load_settings() {
  if (g_p.loaded) return;
  // Set before reading, so a missing file or an empty board folder name also counts as loaded.
  // Later calls then cannot overwrite settings changed in memory.
  g_p.loaded = true;
  if (board().dir.empty()) return;
  std::ifstream in(board_path("peripherals.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string k;
    long a = 0, b = 0;
    // A missing number leaves 0. The second number is read only for the two per-register keys:
    // "battery_word 13 87" sets register 13 to 87. Unknown keys are skipped.
    ls >> k >> a;
    if (k == "battery_present") g_p.bat.present = a;
    else if (k == "battery_answers") g_p.bat.answers = a;
    else if (k == "battery_word" && (ls >> b)) g_p.bat.words[static_cast<int>(a)] = static_cast<int>(b);
    else if (k == "battery_fails" && (ls >> b)) g_p.bat.fails[static_cast<int>(a)] = static_cast<int>(b);
    else if (k == "backlight_present") g_p.bl.present = a;
    else if (k == "backlight_level") g_p.bl.level = static_cast<int>(a);
    else if (k == "backlight_off") g_p.bl.off = a;
    else if (k == "backlight_parity_errors") g_p.bl.parity_errors = static_cast<int>(a);
    else if (k == "backlight_fail_transfers") g_p.bl.fail_transfers = static_cast<int>(a);
    else if (k == "backlight_frozen") g_p.bl.frozen = a;
  }
}

void make_node(const char* node, bool present) {
  if (board().dir.empty()) return;
  std::string p = node_path(node);
  std::error_code ec;
  if (present) {
    std::filesystem::create_directories(std::filesystem::path(p).parent_path(), ec);
    // Opened without O_TRUNC and closed at once: the file only has to exist for the program's open
    // to succeed.
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) close(fd);
  } else {
    unlink(p.c_str());
  }
}

// Packs the level into bits 3 to 6 and off into bit 1, then sets bit 7 if needed to make the
// number of ones even. Level 5 gives 0x28, two ones; level 5 switched off gives 0x2A, three ones,
// so 0xAA.
uint8_t backlight_state() {
  const SimBacklight& d = g_p.bl;
  uint8_t b = static_cast<uint8_t>((d.level & 0x0F) << 3 | (d.off ? 2 : 0));
  if (__builtin_popcount(b & 0x7F) & 1) b |= 0x80;
  return b;
}

// Reports an error as a system call does. Callers log first and call this last, because the file
// work of logging may change errno.
int fail(int e) {
  errno = e;
  return -1;
}

int battery_ioctl(unsigned long request, void* arg) {
  SimBattery& d = g_p.bat;
  if (request == I2C_SLAVE) {
    // I2C_SLAVE carries the address in the argument itself, not behind a pointer.
    g_p.slave = static_cast<unsigned>(reinterpret_cast<uintptr_t>(arg));
    log_line("i2c.txt", "slave 0x" + hex(g_p.slave, 2));
    return 0;
  }
  if (request != I2C_SMBUS) return fail(ENOTTY);
  auto* a = static_cast<i2c_smbus_ioctl_data*>(arg);
  // Counted before any check, so refused and failed transfers are included.
  d.transfers++;
  // The slave address starts at 0, so a transfer before I2C_SLAVE has selected 0x0B finds no
  // device.
  if (g_p.slave != 0x0B || !d.answers) {
    log_line("i2c.txt", "no device at 0x" + hex(g_p.slave, 2));
    return fail(ENXIO);
  }
  // Returns before the script is looked at, so a probe does not use up a forced result.
  if (a->read_write == I2C_SMBUS_WRITE && a->size == I2C_SMBUS_QUICK) {
    log_line("i2c.txt", "quick write");
    return 0;
  }
  if (a->read_write != I2C_SMBUS_READ || a->size != I2C_SMBUS_WORD_DATA || !a->data) {
    log_line("i2c.txt", "unexpected transfer");
    return fail(EINVAL);
  }
  int reg = a->command;
  int value = 0;
  bool ok = true;
  if (!d.script.empty()) {
    value = d.script.front();
    d.script.pop_front();
    // kXferFails is 0x10000, one above the largest 16-bit value, so it cannot be mistaken for a
    // register word.
    ok = value != kXferFails;
  } else {
    auto f = d.fails.find(reg);
    if (f != d.fails.end() && f->second != 0) {
      ok = false;
      // A count of 2 fails two reads and the third answers; -1 is never counted down and fails
      // every time.
      if (f->second > 0) f->second--;
    } else {
      auto w = d.words.find(reg);
      // A register that was given no value fails with EIO rather than reading as 0.
      ok = w != d.words.end();
      if (ok) value = w->second;
    }
  }
  if (!ok) {
    log_line("i2c.txt", "read 0x" + hex(static_cast<unsigned>(reg), 2) + " fails");
    return fail(EIO);
  }
  // Keeps the low 16 bits, so -5 is sent as 0xFFFB. The log shows the word as signed, so 65535
  // appears there as -1.
  a->data->word = static_cast<uint16_t>(value);
  log_line("i2c.txt", "read 0x" + hex(static_cast<unsigned>(reg), 2) + " = " + std::to_string(static_cast<int16_t>(value)));
  return 0;
}

int backlight_ioctl(unsigned long request, void* arg) {
  SimBacklight& d = g_p.bl;
  if (request == SPI_IOC_WR_MODE) {
    d.mode = *static_cast<uint8_t*>(arg);
    log_line("spi.txt", "mode " + std::to_string(d.mode));
    return 0;
  }
  if (request == SPI_IOC_WR_BITS_PER_WORD) {
    d.bits = *static_cast<uint8_t*>(arg);
    log_line("spi.txt", "bits " + std::to_string(d.bits));
    return 0;
  }
  if (request == SPI_IOC_WR_MAX_SPEED_HZ) {
    d.speed = *static_cast<uint32_t*>(arg);
    log_line("spi.txt", "speed " + std::to_string(d.speed));
    return 0;
  }
  // Takes a message of exactly one transfer, and below that transfer must be one byte with both
  // buffers.
  if (request != SPI_IOC_MESSAGE(1)) return fail(ENOTTY);
  auto* t = static_cast<spi_ioc_transfer*>(arg);
  if (t->len != 1 || !t->tx_buf || !t->rx_buf) return fail(EINVAL);
  // spidev holds buffer addresses as 64-bit integers, hence the cast through uintptr_t.
  auto* tx = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(t->tx_buf));
  auto* rx = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(t->rx_buf));
  // Read before the reply is stored, as both buffers may be the same byte.
  uint8_t out = *tx;
  // Recorded before the outcome is known, so the bytes of failed transfers are kept too.
  d.written.push_back(out);
  d.xfer_speeds.push_back(t->speed_hz);
  // An int, because it may have to hold kXferFails, which does not fit a byte.
  int reply = backlight_state();
  if (!d.script.empty()) {
    reply = d.script.front();
    d.script.pop_front();
  } else if (d.fail_transfers) {
    if (d.fail_transfers > 0) d.fail_transfers--;
    reply = kXferFails;
  } else if (d.parity_errors > 0) {
    d.parity_errors--;
    // Flips only the parity bit: 0x28 goes out as 0xA8 with level and off bit unchanged.
    reply ^= 0x80;
  }
  // Leaves before the level is taken and before the receive buffer is written.
  if (reply == kXferFails) {
    log_line("spi.txt", "> " + hex(out, 2) + " fails");
    return fail(EIO);
  }
  // The device answers with the state it had when the byte came in, then
  // takes a valid byte naming a level it has (1 to 10) and switches on.
  bool valid = ((out >> 7) & 1) == (__builtin_popcount(out & 0x7F) & 1u);
  // For example 0xB8 has level bits 7 and four ones, so it is valid, sets level 7 and switches on.
  // 0x38 has three ones and changes nothing, though it still gets a reply.
  int lvl = (out >> 3) & 0x0F;
  if (valid && lvl >= 1 && lvl <= 10 && !d.frozen) {
    d.level = lvl;
    d.off = (out & 2) != 0;
  }
  *rx = static_cast<uint8_t>(reply);
  log_line("spi.txt", "> " + hex(out, 2) + " < " + hex(static_cast<unsigned>(reply & 0xFF), 2));
  // Keeps the new level and the error counts left for a restart.
  periph_save();
  // A spidev message returns the number of bytes transferred.
  return 1;
}

// Writes *v even when it returns false, so callers use the value only behind a true result. Base 0
// accepts hex such as 0x0D.
bool number(const std::string& s, long* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = strtol(s.c_str(), &end, 0);
  return *end == 0;
}

}  // namespace

// Loads before handing out the reference, so a later load cannot undo the caller's changes. Those
// changes reach the folder only through periph_save.
SimBattery& battery() {
  load_settings();
  return g_p.bat;
}

SimBacklight& backlight() {
  load_settings();
  return g_p.bl;
}

void periph_reset() {
  // The descriptors are closed first, since replacing g_p forgets their numbers. The settings file
  // stays in the folder.
  if (g_p.bat_fd >= 0) close(g_p.bat_fd);
  if (g_p.bl_fd >= 0) close(g_p.bl_fd);
  g_p = Periph();
}

void periph_save() {
  // Without this, a save as the first call would replace the stored settings with defaults.
  load_settings();
  make_node(kBatteryNode, g_p.bat.present);
  make_node(kBacklightNode, g_p.bl.present);
  if (board().dir.empty()) return;
  FILE* f = fopen(board_path("peripherals.txt").c_str(), "w");
  if (!f) return;
  const SimBattery& b = g_p.bat;
  const SimBacklight& l = g_p.bl;
  fprintf(f, "battery_present %d\nbattery_answers %d\n", b.present, b.answers);
  // Registers and values are written in decimal, which is how load_settings reads them. Scripts,
  // transfer records and the SPI configuration are not saved.
  for (auto& [r, v] : b.words) fprintf(f, "battery_word %d %d\n", r, v);
  for (auto& [r, v] : b.fails) fprintf(f, "battery_fails %d %d\n", r, v);
  fprintf(f, "backlight_present %d\nbacklight_level %d\nbacklight_off %d\n", l.present, l.level, l.off);
  fprintf(f, "backlight_parity_errors %d\nbacklight_fail_transfers %d\nbacklight_frozen %d\n", l.parity_errors,
          l.fail_transfers, l.frozen);
  fclose(f);
}

int periph_open(const char* path, int flags) {
  load_settings();
  std::string p = path;
  bool bat = p == node_path(kBatteryNode), bl = p == node_path(kBacklightNode);
  // The path must be the full one inside the board folder; any other path, or the node of an
  // absent device, gives ENOENT without touching the file.
  if ((bat && !g_p.bat.present) || (bl && !g_p.bl.present) || (!bat && !bl)) return fail(ENOENT);
  // A real descriptor, so its number cannot clash with the program's other files. Each device
  // remembers just the latest one.
  int fd = open(path, flags | O_CLOEXEC);
  if (fd < 0) return fd;
  (bat ? g_p.bat_fd : g_p.bl_fd) = fd;
  log_line(bat ? "i2c.txt" : "spi.txt", "open");
  return fd;
}

int periph_ioctl(int fd, unsigned long request, void* arg) {
  // The sign test matters because a closed device is stored as -1, which a failed open's -1 would
  // otherwise match.
  if (fd >= 0 && fd == g_p.bat_fd) return battery_ioctl(request, arg);
  if (fd >= 0 && fd == g_p.bl_fd) return backlight_ioctl(request, arg);
  return fail(EBADF);
}

void periph_close(int fd) {
  if (fd < 0) return;
  // Forgotten before the close, because the system may give the same number to another file.
  // Descriptors of neither device are closed as well.
  if (fd == g_p.bat_fd) {
    g_p.bat_fd = -1;
    log_line("i2c.txt", "close");
  } else if (fd == g_p.bl_fd) {
    g_p.bl_fd = -1;
    log_line("spi.txt", "close");
  }
  close(fd);
}

bool periph_knows(const std::string& op) { return op == "battery" || op == "backlight"; }

std::string periph_step(const std::string& op, const std::vector<std::string>& args, bool run) {
  // A check works on a scratch copy: nothing of the board changes.
  Periph scratch;
  // A check skips the load, so it neither reads the folder nor marks the settings as loaded.
  if (run) load_settings();
  Periph& p = run ? g_p : scratch;
  const std::string usage =
      op == "battery" ? "battery present|absent|silent | battery REG VALUE | battery REG fail N|always"
                      : "backlight present|absent|frozen | backlight level N [off] | backlight parity N | "
                        "backlight fail N|always";
  long v = 0, n = 0;
  if (args.empty()) return usage;
  const std::string& a = args[0];
  if (op == "battery") {
    SimBattery& d = p.bat;
    // Each branch assigns only once its whole condition holds, so a bad step changes nothing.
    // Values from -32768 to 65535 allow signed and unsigned spelling of a word. Setting a word
    // also clears that register's failures, so it answers at once.
    if (args.size() == 1 && (a == "present" || a == "absent")) d.present = a == "present";
    else if (args.size() == 1 && a == "silent") d.answers = false;
    else if (args.size() == 2 && number(a, &v) && v >= 0 && v <= 0xFF && number(args[1], &n) && n >= -32768 &&
             n <= 65535)
      d.words[static_cast<int>(v)] = static_cast<int>(n), d.fails.erase(static_cast<int>(v));
    else if (args.size() == 3 && number(a, &v) && v >= 0 && v <= 0xFF && args[1] == "fail" &&
             (args[2] == "always" || (number(args[2], &n) && n >= 0)))
      d.fails[static_cast<int>(v)] = args[2] == "always" ? -1 : static_cast<int>(n);
    else
      return usage;
  } else {
    SimBacklight& d = p.bl;
    // "level N" without "off" also switches the light on. A step may set any level from 0 to 15,
    // while a byte from the program is taken only for 1 to 10.
    if (args.size() == 1 && (a == "present" || a == "absent")) d.present = a == "present";
    else if (args.size() == 1 && a == "frozen") d.frozen = true;
    else if ((args.size() == 2 || (args.size() == 3 && args[2] == "off")) && a == "level" && number(args[1], &v) &&
             v >= 0 && v <= 15)
      d.level = static_cast<int>(v), d.off = args.size() == 3;
    else if (args.size() == 2 && a == "parity" && number(args[1], &v) && v >= 0) d.parity_errors = static_cast<int>(v);
    else if (args.size() == 2 && a == "fail" && (args[1] == "always" || (number(args[1], &v) && v >= 0)))
      d.fail_transfers = args[1] == "always" ? -1 : static_cast<int>(v);
    else
      return usage;
  }
  // Creates or removes the node files too, so "present" and "absent" take effect with the step.
  if (run) periph_save();
  return "";
}

}  // namespace sim
