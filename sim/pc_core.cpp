// The simulated PC core: the register commands over its sparse address
// space, the IDENTIFY ports, the sector requests and their acknowledgement,
// and what it keeps in the board folder (pc.txt, pc-reads/, pc-space/).
#include "pc_core.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <strings.h>

#include "sim.h"

namespace sim {
namespace {

// The core's side, written out here rather than taken from the program.
constexpr uint16_t kWrite = 0x61, kRead = 0x62, kRequest = 0x63;
// The index is the disk number, so port_writes[0] collects what goes to 0x8840 and port_writes[1]
// what goes to 0x9840.
constexpr uint32_t kPorts[2] = {0x8840, 0x9840};
constexpr uint32_t kRequestAt = 0xA10;
constexpr uint32_t kBios1 = 0x80C0000, kBios0 = 0x80F0000, kBiosEnd = 0x8100000;
constexpr uint32_t kCmos = 0x8C00, kCmosEnd = 0x8E00;
constexpr uint32_t kSectorAreasEnd = 0x1800;
constexpr uint64_t kSummaryValues = 16;  // longer transfers are summarised in the transcript

// Shared by the command handlers, the steps and the flush. pc_core_attach assigns over it in
// place, so a reference from pc_core() stays valid but its contents start afresh.
PcCore g_pc;

// The command being decoded: its address, the low half of the value under
// way, how many values it carried and their hash.
struct Xfer {
  // Has to outlive one call, because the handlers get a command word by word. The begin handlers
  // of both register commands reset it, so nothing carries over from the command before.
  uint32_t address = 0;
  uint32_t low = 0;
  uint64_t values = 0;
  // The FNV-1a starting value; hash() multiplies by the matching 32-bit prime.
  uint32_t fnv = 2166136261u;
};
Xfer g_x;

uint32_t fpga_key(uint16_t code) { return static_cast<uint32_t>(kFpga) << 16 | code; }

// Takes the low byte first, so the result is the FNV-1a of the values as little-endian bytes.
void hash(uint32_t v) {
  for (int i = 0; i < 4; i++) g_x.fnv = (g_x.fnv ^ ((v >> (8 * i)) & 0xFF)) * 16777619u;
}

// Returns true for the words that carry the address.
bool address_word(uint64_t i, uint16_t w) {
  // Word 0 assigns and word 1 ORs in the high half: 0x0000 then 0x080C gives 0x080C0000.
  if (i == 0) g_x.address = w;
  else if (i == 1) g_x.address |= static_cast<uint32_t>(w) << 16;
  return i < 2;
}

// Leaves the summary alone up to and including 16 values; the seventeenth brings in the address,
// count and hash.
void summarise(Command& c) {
  if (g_x.values <= kSummaryValues) return;
  char buf[96];
  snprintf(buf, sizeof buf, "@%08x x%llu fnv %08x", g_x.address, static_cast<unsigned long long>(g_x.values), g_x.fnv);
  c.summary = buf;
}

// Only the exact port address counts as a port: a second value in the same command goes to port +
// 4 and lands in the space. Port values never enter the space, so load() does not return them.
void store(uint32_t address, uint32_t v) {
  for (int d = 0; d < 2; d++)
    if (address == kPorts[d]) {
      g_pc.port_writes[d].push_back(v);
      return;
    }
  g_pc.space[address] = v;
}

// Uses find rather than [], which would insert a zero word. Such an entry would show up in
// registers.txt and could close a gap that area() stops at.
uint32_t load(uint32_t address) {
  auto it = g_pc.space.find(address);
  return it == g_pc.space.end() ? 0 : it->second;
}

void log_line(const std::string& line) {
  if (board().dir.empty()) return;
  FILE* f = fopen(board_path("pc.txt").c_str(), "a");
  if (!f) return;
  fprintf(f, "%s\n", line.c_str());
  fclose(f);
}

// Raw is tested first because a raw request may carry reply 1 or 2 as well.
std::string describe(const PcRequest& r) {
  char buf[128];
  const char* kind = r.raw ? "raw" : r.reply == 1 ? "read" : "write";
  snprintf(buf, sizeof buf, "%s sel %#x block %u count %u (reply %u)", kind, r.selector, r.block, r.count, r.reply);
  return buf;
}

// Caps a transfer at four blocks: a count of 10 moves 4, a count of 0 moves none. The program
// still sees the full count in the request registers.
uint32_t blocks_of(const PcRequest& r) { return r.count < 4 ? r.count : 4; }

// Puts selector, block and count at 0xA10, 0xA14 and 0xA18 before request_word returns the reply,
// so the program finds them in place when it learns of the request.
void report(const PcRequest& r) {
  g_pc.space[kRequestAt] = r.selector;
  g_pc.space[kRequestAt + 4] = r.block;
  g_pc.space[kRequestAt + 8] = r.count;
  if (r.fill) {
    // Repeats the byte in all four lanes, so 0x5A becomes 0x5A5A5A5A. A block is 128 such words,
    // 512 bytes.
    uint32_t v = r.byte * 0x01010101u;
    for (uint32_t i = 0; i < blocks_of(r) * 128; i++) g_pc.space[r.selector + 4 * i] = v;
  }
  log_line(describe(r));
}

// Every acknowledgement is recorded, even one with nothing pending; its request is then whatever
// current last held and its data stays empty.
void acknowledge(uint16_t word) {
  PcAck a;
  a.request = g_pc.current;
  a.word = word;
  std::string line = "  ack " + std::to_string(word);
  if (!g_pc.pending) {
    line += " without a request";
  } else if (word == 1 && g_pc.current.reply == 1) {
    // Copied now, since later commands may overwrite the same addresses.
    a.data = pc_space_bytes(g_pc.current.selector, blocks_of(g_pc.current) * 512);
    if (!board().dir.empty()) {
      char name[32];
      // The counter goes up before use, so the first file is 001.bin.
      snprintf(name, sizeof name, "pc-reads/%03d.bin", ++g_pc.reads_saved);
      std::error_code ec;
      std::filesystem::create_directories(board_path("pc-reads"), ec);
      if (FILE* f = fopen(board_path(name).c_str(), "wb")) {
        fwrite(a.data.data(), 1, a.data.size(), f);
        fclose(f);
      }
      line += std::string(", data ") + name;
    }
  }
  log_line(line);
  g_pc.acks.push_back(std::move(a));
  // Lets the next ask take another request from the queue.
  g_pc.pending = false;
}

// Only the first word of the command acts: 0 asks for a request, 1 and 2 acknowledge the current
// one. Later words answer 0.
uint16_t request_word(Command& c, uint64_t i, uint16_t w) {
  if (i != 0) return 0;
  c.idle = false;
  if (w == 1 || w == 2) {
    acknowledge(w);
    return 0;
  }
  if (w != 0) return 0;
  // One request at a time: the queue waits while current is unacknowledged. A raw reply such as 7
  // is returned once and does not block the next request.
  if (!g_pc.pending && !g_pc.requests.empty()) {
    g_pc.current = g_pc.requests.front();
    g_pc.requests.pop_front();
    report(g_pc.current);
    // Only a read or a write waits for its acknowledgement.
    g_pc.pending = g_pc.current.reply == 1 || g_pc.current.reply == 2;
    return g_pc.current.reply;
  }
  // Asking again before the acknowledgement repeats the reply without reporting again, so a
  // write's data is not filled in a second time.
  if (g_pc.pending) return g_pc.current.reply;
  c.idle = true;  // the ask of every main-loop turn that finds nothing
  return 0;
}

void install() {
  Board& b = board();
  b.handlers[fpga_key(kWrite)] = Handler{
      [](Command&) { g_x = Xfer(); },
      [](Command&, uint64_t i, uint16_t w) -> uint16_t {
        if (address_word(i, w)) return 0;
        // The address took words 0 and 1, so even words are low halves and odd words complete a
        // value. A last low half without its partner is not stored.
        if (i % 2 == 0) {
          g_x.low = w;
        } else {
          uint32_t v = g_x.low | static_cast<uint32_t>(w) << 16;
          // values is the index of this value, so it may be incremented only after the store.
          store(g_x.address + static_cast<uint32_t>(4 * g_x.values), v);
          hash(v);
          g_x.values++;
        }
        return 0;
      },
      summarise};
  b.handlers[fpga_key(kRead)] = Handler{
      [](Command&) { g_x = Xfer(); },
      [](Command&, uint64_t i, uint16_t w) -> uint16_t {
        if (address_word(i, w)) return 0;
        // Words 2 and 3 both give offset 0, words 4 and 5 offset 4: each value is loaded once per
        // half. It is hashed and counted on the high half alone.
        uint32_t v = load(g_x.address + static_cast<uint32_t>(4 * ((i - 2) / 2)));
        if (i % 2 == 0) return static_cast<uint16_t>(v);
        hash(v);
        g_x.values++;
        return static_cast<uint16_t>(v >> 16);
      },
      summarise};
  b.handlers[fpga_key(kRequest)].word = request_word;
}

bool is_pc_core() {
  const CoreDesc& c = board().core;
  if (!c.present || c.type != 0xA4) return false;
  // Without a semicolon find returns npos and the whole string is the name.
  std::string name = c.cfgstr.substr(0, c.cfgstr.find(';'));
  return strcasecmp(name.c_str(), "QX486") == 0;
}

// Base 0 takes decimal, 0x hex and octal with a leading zero, so "010" is 8. On failure *v keeps
// its value.
bool number(const std::string& s, unsigned long max, uint32_t* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  unsigned long x = strtoul(s.c_str(), &end, 0);
  if (*end || x > max) return false;
  *v = static_cast<uint32_t>(x);
  return true;
}

void write_bytes(const std::string& rel, const std::vector<uint8_t>& data) {
  if (FILE* f = fopen(board_path(rel).c_str(), "wb")) {
    if (!data.empty()) fwrite(data.data(), 1, data.size(), f);
    fclose(f);
  }
}

// The words written from start on without a gap, below end.
std::vector<uint8_t> area(uint32_t start, uint32_t end) {
  std::vector<uint8_t> out;
  // Starts only if a word sits exactly at start; otherwise the result is empty.
  for (auto it = g_pc.space.find(start); it != g_pc.space.end() && it->first < end; ++it) {
    // The map is in address order and out.size() is the bytes so far, so a mismatch is a gap:
    // words at +0, +4 and +12 give 8 bytes.
    if (it->first != start + out.size()) break;
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(it->second >> (8 * i)));
  }
  return out;
}

}  // namespace

PcCore& pc_core() { return g_pc; }

void pc_core_attach() {
  // Comes before the core check, so another core also starts with no requests and installed false.
  // Requests raised before attaching are dropped.
  g_pc = PcCore();
  if (!is_pc_core()) return;
  g_pc.installed = true;
  install();
  board().on_save.push_back(pc_core_flush);
}

void pc_raise(const PcRequest& r) { g_pc.requests.push_back(r); }

std::vector<uint8_t> pc_space_bytes(uint32_t address, size_t n) {
  std::vector<uint8_t> out(n);
  // The offset is rounded down to a word, not the address, which matches how report() fills from
  // the selector. Offset 5 reads bits 8 to 15 of the word at address + 4.
  for (size_t i = 0; i < n; i++) out[i] = static_cast<uint8_t>(load(address + static_cast<uint32_t>(i & ~size_t{3})) >> (8 * (i & 3)));
  return out;
}

std::vector<uint16_t> pc_identify_words(int disk) {
  const std::vector<uint32_t>& w = g_pc.port_writes[disk & 1];
  std::vector<uint16_t> out;
  // Each write holds two words, so the last 128 writes make 256. After 130 writes the first two
  // are skipped; with fewer than 128 all are returned.
  size_t from = w.size() >= 128 ? w.size() - 128 : 0;
  for (size_t i = from; i < w.size(); i++) {
    out.push_back(static_cast<uint16_t>(w[i]));
    out.push_back(static_cast<uint16_t>(w[i] >> 16));
  }
  return out;
}

void pc_core_flush() {
  if (board().dir.empty() || !g_pc.installed) return;
  std::error_code ec;
  std::filesystem::create_directories(board_path("pc-space"), ec);
  write_bytes("pc-space/bios0.bin", area(kBios0, kBiosEnd));
  write_bytes("pc-space/bios1.bin", area(kBios1, kBios0));
  std::vector<uint8_t> cmos;
  // Each CMOS byte has its own 4-byte register and only the low 8 bits are kept: byte 1 comes from
  // 0x8C04.
  for (uint32_t i = 0; i < 128; i++) cmos.push_back(static_cast<uint8_t>(load(kCmos + 4 * i)));
  write_bytes("pc-space/cmos.bin", cmos);
  for (int d = 0; d < 2; d++) {
    // The form hdparm --Istdin reads: hex words, eight a line.
    std::vector<uint16_t> w = pc_identify_words(d);
    std::string text;
    for (size_t i = 0; i < w.size(); i++) {
      char buf[8];
      snprintf(buf, sizeof buf, "%04x%c", w[i], i % 8 == 7 ? '\n' : ' ');
      text += buf;
    }
    write_bytes("pc-space/identify" + std::to_string(d) + ".txt", std::vector<uint8_t>(text.begin(), text.end()));
  }
  std::string regs;
  for (const auto& [a, v] : g_pc.space) {
    // Leaves out what has its own file, the request registers and the sector areas.
    bool elsewhere = a < kSectorAreasEnd || (a >= kBios1 && a < kBiosEnd) || (a >= kCmos && a < kCmosEnd) ||
                     (a >= kRequestAt && a < kRequestAt + 12);
    if (elsewhere) continue;
    char buf[32];
    snprintf(buf, sizeof buf, "%08x %08x\n", a, v);
    regs += buf;
  }
  write_bytes("pc-space/registers.txt", std::vector<uint8_t>(regs.begin(), regs.end()));
}

bool pc_core_knows(const std::string& op) { return op == "pc"; }

std::string pc_core_step(const std::string&, const std::vector<std::string>& a, bool run) {
  const char* usage = "pc read SEL BLOCK COUNT | pc write SEL BLOCK COUNT BYTE | pc raw REPLY SEL BLOCK COUNT";
  PcRequest r;
  // Index of the selector: 1 for read and write, 2 for raw, where the reply word comes first. The
  // size checks below guarantee that block and count follow it.
  size_t at = 1;
  if (a.empty()) return usage;
  if (a[0] == "read" && a.size() == 4) {
    r.reply = 1;
  } else if (a[0] == "write" && a.size() == 5) {
    r.reply = 2;
    r.fill = true;
    uint32_t byte;
    if (!number(a[4], 0xFF, &byte)) return "pc write fills the data with a byte 0 to 0xff";
    r.byte = static_cast<uint8_t>(byte);
  } else if (a[0] == "raw" && a.size() == 5) {
    uint32_t reply;
    if (!number(a[1], 0xFFFF, &reply)) return "pc raw takes a reply word 0 to 0xffff";
    r.reply = static_cast<uint16_t>(reply);
    r.raw = true;
    at = 2;
  } else {
    return usage;
  }
  if (!number(a[at], 0xFFFFFFFF, &r.selector) || !number(a[at + 1], 0xFFFFFFFF, &r.block) ||
      !number(a[at + 2], 0xFFFFFFFF, &r.count))
    return "pc takes a selector, a block and a count (numbers)";
  if (!run) return "";  // which core runs by then is known only when the step runs
  if (!g_pc.installed) return "pc steps need the PC core (an 8-bit core named QX486)";
  pc_raise(r);
  return "";
}

}  // namespace sim
