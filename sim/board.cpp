// The simulated board's registers, the core behind the command channel and
// the board folder.
#include "sim.h"
#include "osd.h"
#include "peripherals.h"

#include "amiga_core.h"
#include "archie_core.h"
#include "core_io.h"
#include "pc_core.h"
#include "st_core.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <time.h>
#include <unistd.h>

namespace sim {
namespace {

// Register addresses, written out here rather than taken from the program:
// the model stands for the hardware, not for the code under test.
constexpr uint32_t kStatus = 0xFF706000u, kControl = 0xFF706004u, kDclkCount = 0xFF706008u,
                   kDclkStatus = 0xFF70600Cu, kGpo = 0xFF706010u, kGpi = 0xFF706014u,
                   kMonEoi = 0xFF70684Cu, kMonExt = 0xFF706850u, kDataPort = 0xFFB90000u,
                   kSdram = 0xFFC25080u, kRstCtrl = 0xFFD05004u, kRstBridges = 0xFFD0501Cu,
                   kRstScratch = 0xFFD05054u, kSysFpgaIf = 0xFFD08028u, kL3Remap = 0xFF800000u,
                   kBootPage = 0x1FFFF000u;
// Both flags use bit 17, but of different registers: the strobe is read from what the program
// writes to GPO, the acknowledge is returned in GPI. Bit 31 of GPI stays 0 as long as a core
// answers.
constexpr uint32_t kStrobe = 1u << 17, kAck = 1u << 17, kNoCore = 1u << 31;

Board* g_board = new Board();  // never destroyed: atexit handlers use it

// The target goes in the upper half and the code in the lower, so target 2 with code 0x14 gives
// 0x00020014.
uint32_t key(int target, uint16_t code) { return static_cast<uint32_t>(target) << 16 | code; }

// An exact code wins over its family, which is found by the high byte alone: 0x6123 falls back to
// the entry for 0x6100. The pointer leads into maps that attach_core_services clears, so callers
// look it up again at each stage instead of keeping it.
const Handler* find_handler(int target, uint16_t code) {
  Board& b = *g_board;
  auto h = b.handlers.find(key(target, code));
  if (h != b.handlers.end()) return &h->second;
  auto f = b.family_handlers.find(key(target, static_cast<uint16_t>(code & 0xFF00)));
  return f != b.family_handlers.end() ? &f->second : nullptr;
}

}  // namespace
void flush_transcript();
namespace {
size_t transcript_saved();

// The idle poll that this one repeats: one alike (target, code, words and
// replies) in the run of idle polls at the end of the transcript, so that
// polls of several kinds taking turns still fold into one line each.
Command* folds_into(Board& b, const Command& c) {
  if (!c.idle) return nullptr;
  // The walk stops at entries already written to transcript.txt, whose repeat count can no longer
  // change on disk. It also stops at the first command that is not idle, so A B A B folds into two
  // lines, but polls on either side of real work stay apart.
  for (size_t i = b.transcript.size(); i > transcript_saved(); i--) {
    Command& last = b.transcript[i - 1];
    if (!last.idle) return nullptr;
    if (last.target == c.target && last.code == c.code && last.sent == c.sent && last.replies == c.replies)
      return &last;
  }
  return nullptr;
}

// The services of the simulated core (IO commands, SD card, uploads, the
// OSD frame, the machine cores' own), installed whenever a core comes up;
// each machine core's file installs its services only for its own core.
void attach_core_services() {
  g_board->handlers.clear();
  g_board->on_save.clear();
  g_board->on_snapshot = nullptr;
  core_io_attach();
  osd_frame_install();
  // These two maps are cleared after core_io_attach and osd_frame_install, so only the machine
  // cores attached below can leave entries in them. Those cores come last because they replace
  // generic handlers under the same codes.
  g_board->family_handlers.clear();
  g_board->first_word.clear();
  pc_core_attach();
  archie_core_attach();
  st_core_attach();
  amiga_core_attach();
}

// The handler's end runs before the comparison with earlier polls, so whatever it sets in the
// command counts for folding. A target that was selected and released without a single word leaves
// no entry.
void end_command() {
  Board& b = *g_board;
  Command& c = b.cur;
  if (b.code_seen) {
    const Handler* h = find_handler(c.target, c.code);
    if (h && h->end) h->end(c);
    Command* same = b.keep_transcript ? folds_into(b, c) : nullptr;
    if (same)
      same->repeats++;
    else if (b.keep_transcript)
      b.transcript.push_back(std::move(c));
    if (b.spill_transcript && b.transcript.size() >= 1024) flush_transcript();
  }
  b.cur = Command();
  b.target = kNone;
  b.code_seen = false;
}

// The first word after a select is the command code, and its reply comes from first_word if there
// is an entry. Later words are data, numbered from 0. A handler's word function takes precedence
// over the core's scripted replies; past the end of a scripted list the reply is 0.
uint16_t core_word(uint16_t w) {
  Board& b = *g_board;
  if (b.target == kNone) return 0;  // a transfer with no target selected
  if (!b.code_seen) {
    b.code_seen = true;
    b.cur.target = b.target;
    b.cur.code = w;
    const Handler* h = find_handler(b.target, w);
    if (h && h->begin) h->begin(b.cur);
    auto first = b.first_word.find(key(b.target, w));
    if (first != b.first_word.end()) b.cur.code_reply = first->second(b.cur);
    return b.cur.code_reply;
  }
  Command& c = b.cur;
  uint64_t index = c.words++;
  uint16_t reply = 0;
  const Handler* h = find_handler(c.target, c.code);
  if (h && h->word) {
    reply = h->word(c, index, w);
  } else {
    auto r = b.core.replies.find(key(c.target, c.code));
    if (r != b.core.replies.end() && index < r->second.size()) reply = r->second[index];
  }
  // Only the stored words are capped. The counter in c.words goes on, which lets format_command
  // tell how many were left out.
  if (c.sent.size() < kMaxKept) {
    c.sent.push_back(w);
    c.replies.push_back(reply);
  }
  return reply;
}

// Bits 18-21 select the target, bit 17 is the strobe and bits 0-15 carry the word. The select is
// handled before the strobe, so a single write may end one command, open the next and deliver its
// code.
void gpo_write(uint32_t v) {
  Board& b = *g_board;
  uint32_t old = b.gpo;
  b.gpo = v;
  uint32_t targets = (v >> 18) & 0xF;
  // A command is marked complete only here, by the release of its target's bit; one recorded in
  // any other way prints as cut. While that bit stays set, further select bits are ignored.
  if (b.target != kNone && !(targets & (1u << b.target))) {
    b.cur.complete = true;
    end_command();
  }
  if (b.target == kNone && targets) {
    // The target is the number of the lowest select bit: 0x00080000 gives a field of 2 and so
    // target 1.
    b.target = __builtin_ctz(targets);
    b.code_seen = false;
    b.cur = Command();
  }
  bool rise = (v & kStrobe) && !(old & kStrobe);
  bool fall = !(v & kStrobe) && (old & kStrobe);
  if (rise) {
    // Transfers are counted on the rising edge. With vanish_at 5 the core disappears either before
    // it sees the fifth word, or, with vanish_in_fall, after it took that word and as the strobe
    // drops.
    b.transfers++;
    if (b.vanish_at >= 0 && b.transfers == static_cast<uint64_t>(b.vanish_at) && !b.vanish_in_fall)
      core_vanish();
    if (!b.vanished && b.core.present) {
      b.gpi_reply = core_word(static_cast<uint16_t>(v & 0xFFFF));
      b.ack_want = true;
      b.ack_countdown = b.ack_latency;
    }
  } else if (fall) {
    if (b.vanish_at >= 0 && b.transfers == static_cast<uint64_t>(b.vanish_at) && b.vanish_in_fall)
      core_vanish();
    b.ack_want = false;
    b.ack_countdown = b.ack_latency;
  }
}

// With GPO bit 31 clear the register shows the core's identity, for example 0x5CA623A6 for type
// 0xA6. With it set it shows the reply, the acknowledge and the core's properties.
uint32_t gpi_read() {
  Board& b = *g_board;
  if (!b.core.present || b.vanished || !b.core.has_interface) {
    // An unconfigured FPGA or a core without the interface.
    return kNoCore;
  }
  if (!(b.gpo & (1u << 31))) return 0x5CA623u << 8 | b.core.type;
  // Latency is measured in reads, not in time. With ack_latency 2, two reads still return the old
  // acknowledge and the third returns the new one. Identity reads do not count down.
  if (b.ack != b.ack_want) {
    if (b.ack_countdown == 0)
      b.ack = b.ack_want;
    else
      b.ack_countdown--;
  }
  // Bits 0-15 hold the reply, 16 the wide flag, 17 the acknowledge, 18-19 iover and 29-30 the
  // buttons.
  return (b.gpi_reply & 0xFFFF) | (b.core.wide ? 1u << 16 : 0) | (b.ack ? kAck : 0) |
         static_cast<uint32_t>(b.core.iover & 3) << 18 | static_cast<uint32_t>(b.buttons & 3) << 29;
}

// The bytes collected by data_write become the new core. Anything that is not a readable
// description still counts as a configured FPGA, but with a core that has no user interface. The
// core must be stored before the services are attached, since some of them depend on its type.
void configuration_complete() {
  Board& b = *g_board;
  FpgaManager& fm = b.fm;
  fm.mode = 4;
  fm.init_done = true;
  CoreDesc d;
  std::string err;
  if (is_core_desc(fm.data.data(), fm.data.size())) {
    size_t n = fm.data.size();
    while (n && fm.data[n - 1] == 0) n--;  // the last word's padding
    if (!parse_core_desc(std::string(fm.data.begin(), fm.data.begin() + static_cast<long>(n)), &d, &err)) {
      fprintf(stderr, "sim: bad core description: %s\n", err.c_str());
      d = core_without_ui();
    }
  } else {
    d = core_without_ui();
  }
  b.core = d;
  b.vanished = false;
  attach_core_services();
}

// The first step out of order is kept (and told once on stderr): the FPGA
// does not move on, so the programming fails as it would on the board.
void fpga_fault(const std::string& what) {
  // Later faults are mostly consequences of the first, so they are dropped. The next successful
  // nCONFIG pull clears the text and allows a new one.
  FpgaManager& fm = g_board->fm;
  if (!fm.fault.empty()) return;
  fm.fault = what;
  fprintf(stderr, "sim: FPGA manager: %s\n", what.c_str());
}

constexpr uint32_t kCtrlEnable = 1u << 0, kCtrlNce = 1u << 1, kCtrlNconfig = 1u << 2, kCtrlAxi = 1u << 8;

// Works on changes against the previous value. A full programming run goes: nCONFIG pulled (mode
// 1), released (mode 2), monitor flags cleared, data written, AXI path closed, 4 DCLK pulses (mode
// 3), 0x5000 pulses (mode 4), and last the enable bit dropped, which brings up the core. Each
// value of fm.fail holds the run at one of these steps.
void control_write(uint32_t v) {
  Board& b = *g_board;
  FpgaManager& fm = b.fm;
  uint32_t old = fm.control;
  fm.control = v;
  bool enabled = v & kCtrlEnable;
  if (enabled && (v & kCtrlNconfig) && !(old & kCtrlNconfig)) {
    // nCONFIG pulled: the FPGA drops its configuration, when the manager
    // drives it and the chip is enabled (nCE low).
    if (v & kCtrlNce) {
      fpga_fault("nCONFIG pulled with nCE high: the FPGA does not listen");
      return;
    }
    if (fm.fail != FpgaFail::kReset) {
      // Everything left from the previous run is forgotten here, so old data or an old monitor
      // clear cannot satisfy the new one. With core.present false, gpi_read reports no core until
      // the handover.
      fm.mode = 1;
      fm.init_done = false;
      fm.conf_done = false;
      fm.monitor_cleared = false;
      fm.handover = false;
      fm.fault.clear();
      fm.data.clear();
      fm.data_offsets.clear();
      b.core.present = false;
    }
  } else if (enabled && !(v & kCtrlNconfig) && (old & kCtrlNconfig) && fm.mode == 1) {
    if (fm.fail != FpgaFail::kConfigure) fm.mode = 2;
  } else if (!enabled && (old & kCtrlEnable) && fm.handover) {
    // The manager lets go: the new core drives its pins.
    fm.handover = false;
    configuration_complete();
  }
}

// Only the exact value 0xFFF during mode 2 counts. A clear done earlier has no effect, since the
// flag was reset when nCONFIG was pulled.
void monitor_eoi_write(uint32_t v) {
  FpgaManager& fm = g_board->fm;
  if (fm.mode == 2 && v == 0xFFF) fm.monitor_cleared = true;
}

void data_write(uint32_t offset, uint32_t v) {
  FpgaManager& fm = g_board->fm;
  if (fm.mode != 2 || !(fm.control & kCtrlAxi)) return;  // data ignored outside configuration
  if (!fm.monitor_cleared) {
    fpga_fault("configuration data before the monitor's flags were cleared with 0xFFF");
    return;
  }
  // Words are counted even when keep_data is off. When kept, they are split low byte first, so
  // 0x44434241 becomes 41 42 43 44, and the slot 0-7 within the 32-byte window is noted beside
  // them.
  fm.data_words++;
  if (fm.keep_data) {
    for (int i = 0; i < 4; i++) fm.data.push_back(static_cast<uint8_t>(v >> (8 * i)));
    fm.data_offsets.push_back(static_cast<uint8_t>(offset / 4));
  }
  fm.control_at_data = fm.control;
  // The model does not know the length of a configuration, so CONF_DONE rises with the first
  // accepted word.
  fm.conf_done = fm.fail != FpgaFail::kConfData;
}

// The pulses finish at once: the status bit is set within the same write and stays until the
// program clears it. It is set even when the count or the phase is wrong, so such a mistake shows
// as a mode that does not advance. The kDclk failure leaves the bit unset; kDclkSecond does so
// only in mode 3.
void dclk_count_write(uint32_t count) {
  FpgaManager& fm = g_board->fm;
  if (fm.fail == FpgaFail::kDclk || (fm.fail == FpgaFail::kDclkSecond && fm.mode == 3)) return;
  fm.dclk_status = 1;
  fm.dclk_total += count;
  if (fm.control & kCtrlAxi) {
    fpga_fault("DCLK pulses with the AXI data path still open");
    return;
  }
  if (fm.mode == 2 && fm.conf_done) {
    if (count != 4) return fpga_fault("initialisation takes 4 DCLK pulses, not " + std::to_string(count));
    if (fm.fail != FpgaFail::kInit) fm.mode = 3;
  } else if (fm.mode == 3) {
    if (count != 0x5000) return fpga_fault("user mode takes 0x5000 DCLK pulses, not " + std::to_string(count));
    if (fm.fail != FpgaFail::kUser) {
      fm.mode = 4;
      fm.init_done = true;
      // User mode alone does not start the core. The handover waits for control_write to see the
      // enable bit dropped.
      fm.handover = true;
    }
  }
}

}  // namespace

Board& board() { return *g_board; }

// The fresh state is moved into the existing object, so references obtained from board() remain
// valid.
void board_reset() {
  Board fresh;
  *g_board = std::move(fresh);
  periph_reset();
}

// Puts a core in place without the programming sequence, leaving the FPGA manager as it would
// stand after a good one.
void board_load_core(const CoreDesc& core) {
  Board& b = *g_board;
  b.core = core;
  b.core.present = true;
  b.vanished = false;
  b.fm.mode = 4;
  b.fm.init_done = true;
  b.fm.conf_done = true;
  attach_core_services();
}

void board_load_core(uint8_t type, bool wide, uint8_t iover, const std::string& cfgstr) {
  CoreDesc d;
  d.present = true;
  d.type = type;
  d.wide = wide;
  d.iover = iover;
  d.cfgstr = cfgstr;
  d.text = std::string(kCoreMagic) + "\n";
  board_load_core(d);
}

uint32_t reg_read(uint32_t phys) {
  Board& b = *g_board;
  switch (phys) {
    case kGpi: return gpi_read();
    case kGpo: return b.gpo;
    // MSEL sits in bits 3-7 and the mode in bits 0-2, so MSEL 10 in mode 4 reads as 84.
    case kStatus: return (b.fm.msel & 0x1F) << 3 | (b.fm.mode & 7);
    case kControl: return b.fm.control;
    case kDclkStatus: return b.fm.dclk_status;
    case kMonExt:
      // CONF_DONE shows as two bits and INIT_DONE as a third, so a configured FPGA reads 7.
      return (b.fm.conf_done ? 3u : 0u) | (b.fm.init_done ? 4u : 0u);
    case kRstScratch: return b.scratch;
    case kRstCtrl: return b.rst_ctrl;
    default: return 0;
  }
}

// GPO and the data port return before the log, so reg_writes holds only the less frequent control
// writes and not every transferred word.
void reg_write(uint32_t phys, uint32_t v) {
  Board& b = *g_board;
  if (phys == kGpo) {
    gpo_write(v);
    return;
  }
  if (phys >= kDataPort && phys < kDataPort + 32) {
    data_write(phys - kDataPort, v);
    return;
  }
  b.reg_writes.emplace_back(phys, v);
  switch (phys) {
    case kControl: control_write(v); break;
    case kDclkCount: dclk_count_write(v); break;
    case kDclkStatus:
      // The done flag is cleared by writing a 1 to it; a write with bit 0 clear changes nothing.
      if (v & 1) b.fm.dclk_status = 0;
      break;
    case kMonEoi: monitor_eoi_write(v); break;
    case kSdram: b.sdram_reset = v; break;
    case kRstBridges: b.bridges = v; break;
    case kRstScratch: b.scratch = v; break;
    case kSysFpgaIf: b.sys_fpga_if = v; break;
    case kL3Remap: b.l3_remap = v; break;
    case kRstCtrl:
      b.rst_ctrl = v;
      // Bit 1 requests the reset and ends the run as a reboot, with the scratch register passed
      // along.
      if (v & 2) finish(End::kReboot, static_cast<int>(b.scratch));
      break;
    default: break;
  }
}

// Only the boot page can be mapped, and a set page_fail takes precedence even for that one. The
// caller gets the board's own array, so what it writes there is what save_state stores. On success
// err is left untouched.
uint8_t* page_map(uint32_t phys, int* err) {
  Board& b = *g_board;
  if (b.page_fail || phys != kBootPage) {
    *err = b.page_fail ? b.page_fail : -2;
    return nullptr;
  }
  b.bootpage_mapped = true;
  return b.bootpage;
}

void page_unmap(uint8_t*) { g_board->bootpage_mapped = false; }

// The core's description stays in place; the vanished flag is what silences it, until a core is
// loaded or configured again. Resetting vanish_at makes the event happen once.
void core_vanish() {
  Board& b = *g_board;
  b.vanished = true;
  b.vanish_at = -1;
  b.fm.mode = 2;
  b.fm.init_done = false;
}

// Changes only the FPGA manager's state. Unlike board_load_core, it neither replaces the core nor
// attaches services.
void fpga_configured() {
  Board& b = *g_board;
  b.fm.mode = 4;
  b.fm.init_done = true;
  b.fm.conf_done = true;
}

const char* target_name(int target) {
  switch (target) {
    case kFpga: return "FPGA";
    case kOsd: return "OSD";
    case kIo: return "IO";
    case kDma: return "DMA";
    default: return "NONE";
  }
}

// A summary set by a handler replaces the raw words. Replies are printed only if at least one is
// nonzero, so a plain write reads like "IO 1e: 0001 0000". The longest piece, a 20-digit count of
// extra words, takes 30 bytes with its terminator and fits the buffer.
std::string format_command(const Command& c) {
  std::string s;
  char buf[32];
  if (c.code_reply)
    snprintf(buf, sizeof buf, "%s %02x [%04x]:", target_name(c.target), c.code, c.code_reply);
  else
    snprintf(buf, sizeof buf, "%s %02x:", target_name(c.target), c.code);
  s += buf;
  if (!c.summary.empty()) return s + " " + c.summary + (c.complete ? "" : " (cut)");
  for (uint16_t w : c.sent) {
    snprintf(buf, sizeof buf, " %04x", w);
    s += buf;
  }
  bool any_reply = false;
  for (uint16_t r : c.replies) any_reply |= r != 0;
  if (any_reply) {
    s += " |";
    for (uint16_t r : c.replies) {
      snprintf(buf, sizeof buf, " %04x", r);
      s += buf;
    }
  }
  if (c.words > c.sent.size()) {
    snprintf(buf, sizeof buf, " (+%" PRIu64 " more)", c.words - c.sent.size());
    s += buf;
  }
  if (!c.complete) s += " (cut)";
  if (c.repeats) s += " (and " + std::to_string(c.repeats) + " more alike)";
  return s;
}

// Sees only finished commands still in memory: not the open one, nor those already spilled to the
// file. The pointer is good until the transcript next grows or is cleared, which also holds for
// commands() below.
const Command* last_command(int target, uint16_t code) {
  const auto& t = g_board->transcript;
  for (auto it = t.rbegin(); it != t.rend(); ++it)
    if (it->target == target && it->code == code) return &*it;
  return nullptr;
}

std::vector<const Command*> commands(int target, uint16_t code) {
  std::vector<const Command*> out;
  for (const Command& c : g_board->transcript)
    if (c.target == target && c.code == code) out.push_back(&c);
  return out;
}

// The virtual clock moves only when vclock_ns is changed, so such runs do not depend on the host's
// speed. The real clock also counts time spent in suspend.
uint64_t board_now_ns() {
  const Board& b = *g_board;
  if (b.virtual_time) return b.vclock_ns;
  struct timespec ts;
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

std::string board_path(const std::string& rel) { return g_board->dir + "/" + rel; }

// The file is closed after each line, so lines already logged survive a process that ends
// abruptly.
void board_append_line(const char* file, const std::string& line) {
  if (g_board->dir.empty()) return;
  FILE* f = fopen(board_path(file).c_str(), "a");
  if (!f) return;
  fprintf(f, "%s\n", line.c_str());
  fclose(f);
}

// Three kinds of end share status 0; end_name is what tells them apart.
int end_status(End kind) {
  switch (kind) {
    case End::kScenarioEnd:
    case End::kUserEnd: return 0;
    case End::kExit: return 2;
    case End::kReboot: return 3;
    case End::kRestart: return 0;
    case End::kRestartLimit: return 4;
    case End::kError: return 1;
  }
  return 1;
}

const char* end_name(End kind) {
  switch (kind) {
    case End::kScenarioEnd: return "scenario-end";
    case End::kUserEnd: return "user-end";
    case End::kExit: return "exit";
    case End::kReboot: return "reboot";
    case End::kRestart: return "restart";
    case End::kRestartLimit: return "restart-limit";
    case End::kError: return "error";
  }
  return "?";
}

namespace {
void write_file(const std::string& path, const void* data, size_t n) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(data, 1, n, f);
  fclose(f);
}

size_t g_transcript_saved = 0;  // commands already appended to transcript.txt
size_t transcript_saved() { return g_transcript_saved; }
}  // namespace

// Without spilling, the transcript stays in memory and only the new tail is appended: with 10 of
// 25 saved, 15 lines are written. With spilling the memory is emptied, so the saved count returns
// to 0 to match the new indices.
void flush_transcript() {
  Board& b = *g_board;
  if (b.dir.empty()) return;
  FILE* t = fopen(board_path("transcript.txt").c_str(), "a");
  if (t) {
    for (size_t i = g_transcript_saved; i < b.transcript.size(); i++)
      fprintf(t, "%s\n", format_command(b.transcript[i]).c_str());
    fclose(t);
  }
  if (b.spill_transcript) {
    b.transcript.clear();
    g_transcript_saved = 0;
  } else {
    g_transcript_saved = b.transcript.size();
  }
}

// The open command must be added before the flush to reach the file. The on_save hooks run last,
// after the board's own files are written.
void save_state() {
  Board& b = *g_board;
  if (b.dir.empty()) return;
  if (b.cur.target != kNone && b.code_seen) {
    // A command still open when the run ends goes into the transcript cut.
    b.transcript.push_back(b.cur);
  }
  flush_transcript();
  if (b.core.present)
    write_file(board_path("core.txt"), b.core.text.data(), b.core.text.size());
  else
    unlink(board_path("core.txt").c_str());
  // The whole page is stored as raw bytes, and load_state reads it back into the same array.
  write_file(board_path("bootpage.bin"), b.bootpage, sizeof b.bootpage);
  FILE* f = fopen(board_path("state.txt").c_str(), "w");
  if (f) {
    fprintf(f, "fpga_mode %u\ninit_done %d\nmsel %u\nscratch %u\ngpo %u\nbuttons %u\n", b.fm.mode,
            b.fm.init_done ? 1 : 0, b.fm.msel, b.scratch, b.gpo, b.buttons);
    fprintf(f, "vanished %d\nvirtual_time %d\nvclock_ns %" PRIu64 "\nturn_step_ns %" PRIu64 "\nturns %" PRIu64 "\n",
            b.vanished ? 1 : 0, b.virtual_time ? 1 : 0, b.vclock_ns, b.turn_step_ns, b.turns);
    fprintf(f, "ack_latency %u\n", b.ack_latency);
    // A negative wall_time means none is set; no line is written then, and load_state leaves the
    // field as it is.
    if (b.wall_time >= 0) fprintf(f, "wall_time %lld\n", static_cast<long long>(b.wall_time));
    fclose(f);
  }
  for (const auto& save : b.on_save) save();
}

// Only state.txt is required. No core.txt means no core was present, and no bootpage.bin leaves
// the page as it is. Names it does not recognise are skipped, while a value that is not a number
// ends the reading.
bool load_state(std::string* err) {
  Board& b = *g_board;
  std::ifstream in(board_path("state.txt"));
  if (!in) {
    *err = "no state.txt in " + b.dir;
    return false;
  }
  std::string k;
  uint64_t v;
  while (in >> k >> v) {
    if (k == "fpga_mode") b.fm.mode = static_cast<uint32_t>(v);
    else if (k == "init_done") b.fm.init_done = v != 0;
    else if (k == "msel") b.fm.msel = static_cast<uint32_t>(v);
    else if (k == "scratch") b.scratch = static_cast<uint32_t>(v);
    else if (k == "gpo") b.gpo = static_cast<uint32_t>(v);
    else if (k == "buttons") b.buttons = static_cast<uint8_t>(v);
    else if (k == "vanished") b.vanished = v != 0;
    else if (k == "virtual_time") b.virtual_time = v != 0;
    else if (k == "vclock_ns") b.vclock_ns = v;
    else if (k == "turn_step_ns") b.turn_step_ns = v;
    else if (k == "turns") b.turns = v;
    else if (k == "ack_latency") b.ack_latency = static_cast<unsigned>(v);
    else if (k == "wall_time") b.wall_time = static_cast<int64_t>(v);
  }
  std::ifstream c(board_path("core.txt"), std::ios::binary);
  if (c) {
    std::stringstream ss;
    ss << c.rdbuf();
    std::string text = ss.str();
    CoreDesc d;
    if (!parse_core_desc(text, &d, err)) return false;
    b.core = d;
  } else {
    b.core = CoreDesc();
  }
  // Must follow the assignment of b.core, because the machine cores install their handlers
  // according to it.
  attach_core_services();
  FILE* p = fopen(board_path("bootpage.bin").c_str(), "rb");
  if (p) {
    size_t n = fread(b.bootpage, 1, sizeof b.bootpage, p);
    (void)n;
    fclose(p);
  }
  return true;
}

}  // namespace sim
