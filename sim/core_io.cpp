// The simulated core's IO command services: the configuration string, the
// status word, the PS/2 host commands, the platform's shell commands and
// the scenario steps that raise the core's requests.
#include "core_io.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "archie_core.h"
#include "pc_core.h"
#include "sim.h"
#include "video_info.h"

namespace sim {
namespace {

// Replaced as a whole whenever a core comes up, so queued PS/2 bytes and counters do not carry
// over to the next core.
CoreIo g_io;

constexpr uint16_t kConfigString = 0x14, kStatusWord = 0x1E, kPs2Host = 0x21;

// Must build the same number as key() in board.cpp, or find_handler would not find these entries.
uint32_t io_key(uint16_t code) { return static_cast<uint32_t>(kIo) << 16 | code; }

// "AB" reads as A, B and then zeros. An empty string gives 0xFF once, then zeros. In the endless
// mode the text repeats and the zero never comes. The casts keep bytes above 0x7F from being
// sign-extended into the upper half of the word.
uint16_t config_string_byte(uint64_t index) {
  const std::string& s = board().core.cfgstr;
  g_io.cfg_bytes_read++;
  if (g_io.cfg_endless) return s.empty() ? 'A' : static_cast<uint8_t>(s[index % s.size()]);
  if (s.empty()) return index == 0 ? 0xFF : 0;
  return index < s.size() ? static_cast<uint8_t>(s[index]) : 0;
}

void install_io() {
  Board& b = board();
  // Every select restarts the string from its first byte.
  b.handlers[io_key(kConfigString)].word = [](Command&, uint64_t i, uint16_t) { return config_string_byte(i); };
  // Assembled only when the command ends, from the words kept. With iover set, 0x5678 and 0x1234
  // give 0x12345678; otherwise four words supply one byte each, lowest first. Missing words count
  // as zero.
  b.handlers[io_key(kStatusWord)].end = [](Command& c) {
    uint32_t v = 0;
    if (board().core.iover)
      for (size_t i = 0; i < c.sent.size() && i < 2; i++) v |= static_cast<uint32_t>(c.sent[i]) << (16 * i);
    else
      for (size_t i = 0; i < c.sent.size() && i < 4; i++) v |= static_cast<uint32_t>(c.sent[i] & 0xFF) << (8 * i);
    g_io.status = v;
    g_io.status_words++;
  };
  b.handlers[io_key(kPs2Host)].word = [](Command&, uint64_t i, uint16_t) -> uint16_t {
    // Word 0 takes from the keyboard queue and word 1 from the mouse queue, so one select removes
    // at most one byte of each. Bit 8 marks a byte as present, which tells a queued 0x00 (0x100)
    // from an empty queue (0).
    std::deque<uint8_t>& q = i == 0 ? g_io.ps2_kbd : g_io.ps2_mouse;
    if (i > 1 || q.empty()) return 0;
    uint16_t r = static_cast<uint16_t>(0x100 | q.front());
    q.pop_front();
    return r;
  };
}

}  // namespace

CoreIo& core_io() { return g_io; }

// Base 0 accepts decimal, 0x hexadecimal and octal with a leading zero, so "010" is 8. Trailing
// characters are refused. The output may be overwritten even when the result is false.
bool step_uint(const std::string& s, unsigned long max, unsigned long* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = strtoul(s.c_str(), &end, 0);
  return *end == 0 && *v <= max;
}

// The state is reset first, so the services installed after it start from empty queues and
// counters.
void core_io_attach() {
  g_io = CoreIo();
  install_io();
  sd_install();
  upload_install();
  video_install();
}

// Keeps the last eight notes while the count goes on: after nine, the first is gone and
// received_count is 9.
void core_io_note(const std::string& what) {
  g_io.received.push_back(what);
  while (g_io.received.size() > 8) g_io.received.pop_front();
  g_io.received_count++;
}

// The low byte goes first: 0x4241 appends 41 42 when wide, and only 41 when narrow.
void append_word_bytes(std::vector<uint8_t>* out, uint16_t word, bool wide) {
  out->push_back(static_cast<uint8_t>(word));
  if (wide) out->push_back(static_cast<uint8_t>(word >> 8));
}

int platform_command(const char* command) {
  Board& b = board();
  b.commands_run.emplace_back(command);
  int mode;
  if (sscanf(command, "uartmode %d", &mode) == 1 && !b.dir.empty()) {
    // The platform's script leaves a marker of the mode in its /tmp.
    std::error_code ec;
    std::filesystem::create_directories(board_path("tmp"), ec);
    // At most one of the two markers remains; a mode other than 1 or 2 removes both. The
    // error_code forms keep a missing file or folder from throwing.
    for (int m : {1, 2}) {
      std::string marker = board_path("tmp/uartmode" + std::to_string(m));
      if (m == mode) {
        FILE* f = fopen(marker.c_str(), "w");
        if (f) fclose(f);
      } else {
        std::filesystem::remove(marker, ec);
      }
    }
  }
  return 0;
}

bool core_io_knows(const std::string& op) {
  return op == "sd" || op == "ps2" || op == "video" || pc_core_knows(op) || archie_core_knows(op);
}

// Returns an empty string on success, otherwise the message to show. With run false the arguments
// are checked but nothing is queued or raised. An operation not matched above is treated as "sd",
// so callers should ask core_io_knows first.
std::string core_io_step(const std::string& op, const std::vector<std::string>& a, bool run) {
  unsigned long v1 = 0, v2 = 0;
  if (op == "video") return video_step(a, run);
  if (pc_core_knows(op)) return pc_core_step(op, a, run);
  if (archie_core_knows(op)) return archie_core_step(op, a, run);
  if (op == "ps2") {
    if (a.size() < 2 || (a[0] != "kbd" && a[0] != "mouse")) return "ps2 takes kbd|mouse and bytes";
    for (size_t i = 1; i < a.size(); i++) {
      if (!step_uint(a[i], 0xFF, &v1)) return "ps2 bytes are 0 to 0xff";
      if (run) (a[0] == "kbd" ? g_io.ps2_kbd : g_io.ps2_mouse).push_back(static_cast<uint8_t>(v1));
    }
    return "";
  }
  if (a.empty()) return "sd takes read, write, config or raw";
  if (a[0] == "config" && a.size() == 1) {
    if (run) sd_raise_raw(0x58, 0);
    return "";
  }
  if (a[0] == "raw") {
    if (a.size() != 3 || !step_uint(a[1], 0xFFFF, &v1) || !step_uint(a[2], 0xFFFFFFFF, &v2))
      return "sd raw takes a request word and a block";
    if (run) sd_raise_raw(static_cast<uint16_t>(v1), static_cast<uint32_t>(v2));
    return "";
  }
  if ((a[0] == "read" && a.size() == 3) || (a[0] == "write" && a.size() == 4)) {
    if (!step_uint(a[1], 3, &v1) || !step_uint(a[2], 0xFFFFFFFF, &v2)) return "sd takes a slot 0-3 and a block";
    if (a[0] == "read") {
      if (run) sd_raise_read(static_cast<int>(v1), static_cast<uint32_t>(v2));
      return "";
    }
    unsigned long fill;
    if (!step_uint(a[3], 0xFF, &fill)) return "sd write fills the block with a byte 0 to 0xff";
    // The single byte given is repeated over a 512-byte block, so 0xAA writes 512 times 0xAA.
    if (run) sd_raise_write(static_cast<int>(v1), static_cast<uint32_t>(v2), std::vector<uint8_t>(512, static_cast<uint8_t>(fill)));
    return "";
  }
  return "sd read SLOT BLOCK | sd write SLOT BLOCK BYTE | sd config | sd raw WORD BLOCK";
}

}  // namespace sim
