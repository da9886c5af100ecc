// The simulated Atari ST core. Its FPGA-target commands move bytes between
// the program and ST memory through a DMA engine that checks what the
// program asks of it (the address command's count, the 24-bit address
// space); its IO commands 0x02 and 0x03 are the keyboard processor's serial
// link. Everything it sees is kept for tests and written to the board folder.
#include "st_core.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <time.h>

#include "sim.h"

namespace sim {
namespace {

// Plays the ST's side of the command channel: handlers that install() puts on the board move bytes
// to and from g_st.mem and check the program's DMA use. Scenario steps queue disk requests; the
// first status read marks the front one shown and loads its DMA registers, data commands then
// count towards it, and a status or no-target answer removes it. st_core_attach() has to come
// first, because an empty memory means no ST core. Log lines and link bytes gather in g_st until
// st_core_save() appends them to the board folder.
StCore g_st;

// The core's own command codes, written out here: the model stands for the
// core, not for the code under test.
constexpr uint16_t kDmaAddress = 0x01, kDmaWrite = 0x02, kDmaRead = 0x03, kControl = 0x04, kDmaStatus = 0x05,
                   kDmaAck = 0x06, kVideo = 0x09, kNoTarget = 0x0A;
// The last two have no service here; they are named so that their empty polls can be folded in the
// transcript.
constexpr uint16_t kIkbdTx = 0x02, kIkbdRx = 0x03, kDebugText = 0x05, kLedState = 0x1F;
// 640 by 400 pixels at one bit each make 32000 bytes.
constexpr uint32_t kScreen = 0x10000, kScreenBytes = 32000;
// Data commands longer than this go into the transcript as a summary.
constexpr uint64_t kSummaryAbove = 64;

uint32_t key(int target, uint16_t code) { return static_cast<uint32_t>(target) << 16 | code; }


// The width is a minimum, filled with zeros: hex(0x1f, 6) gives "00001f", and a longer value is
// not cut.
std::string hex(uint64_t v, int width) {
  char buf[32];
  snprintf(buf, sizeof buf, "%0*" PRIx64, width, v);
  return buf;
}

// Logs the open run of consecutive DMA writes as one line; range_len 0 means no run is open. It
// pushes to the log directly because note() calls back here while range_len is still set, which
// would recurse without end.
void close_range() {
  if (!g_st.range_len) return;
  g_st.log.push_back("dma write 0x" + hex(g_st.range_start, 6) + " +" + std::to_string(g_st.range_len) +
                     " fnv1a=" + hex(g_st.range_hash, 16));
  g_st.range_len = 0;
}

// Closing the write run first keeps the log in the order things happened.
void note(const std::string& line) {
  close_range();
  g_st.log.push_back(line);
}

// Records the error and returns, so the caller decides whether the command still takes effect.
void error(const std::string& what) {
  note("protocol error: " + what);
  g_st.errors.push_back(what);
}

// Per command: its first address, its bytes' hash, and the errors seen.
struct Moving {
  uint32_t start = 0;
  uint64_t bytes = 0;
  // The FNV-1a 64-bit starting value, which is also the hash of no bytes at all.
  uint64_t hash = 0xcbf29ce484222325ull;
  // Bytes the engine refused, by reason: beyond the count, beyond the address space, or with no
  // address set.
  uint64_t over = 0, past = 0, unset = 0;
};
Moving g_move;

// Resets the tallies and keeps the start address, since dma_address moves on with the data.
void begin_move(Command&) {
  g_move = Moving();
  g_move.start = g_st.dma_address;
}

// The request the program has read and not yet answered, if any.
StRequest* in_service() {
  // A request that is queued but not yet shown does not count, so data moved before the program
  // has read the status block is not charged to it.
  if (g_st.requests.empty() || !g_st.requests.front().shown) return nullptr;
  return &g_st.requests.front();
}

std::string moved(const StRequest& r) {
  return "to st " + std::to_string(r.to_st) + " fnv1a=" + hex(r.to_hash, 16) + ", from st " +
         std::to_string(r.from_st) + " fnv1a=" + hex(r.from_hash, 16);
}

// The shown request ends with this answer.
void end_request(const std::string& answer) {
  // Needs a non-empty queue. The line is written before the pop because r refers to the element
  // being removed.
  StRequest& r = g_st.requests.front();
  note("request " + std::to_string(r.number) + ": " + answer + "; " + moved(r));
  g_st.requests.pop_front();
}

// One byte through the DMA engine; false when the engine refuses it.
bool dma_step() {
  // This function only checks; the caller advances the address and the count after a true. The
  // tests run in order, so a refused byte is counted under one reason. With a count of 1, for
  // example, 512 bytes pass and the 513th adds to `over`.
  if (!g_st.dma_set) {
    g_move.unset++;
    return false;
  }
  if (g_st.dma_moved >= g_st.dma_allowed) {
    g_move.over++;
    return false;
  }
  if (g_st.dma_address >= kStMemSize) {
    g_move.past++;
    return false;
  }
  return true;
}

void end_move(Command& c, const char* what) {
  // Refusals are reported once per command with their number, which keeps a long bad transfer from
  // filling the log with a line per byte.
  if (g_move.unset) error(std::string(what) + " without a DMA address (" + std::to_string(g_move.unset) + " bytes)");
  if (g_move.over)
    error(std::string(what) + " of " + std::to_string(g_move.over) + " bytes more than the DMA count allows");
  if (g_move.past) error(std::string(what) + " past address 0xffffff (" + std::to_string(g_move.past) + " bytes)");
  // The summary stands in for the words in the transcript; a command of 64 words or fewer keeps
  // its words.
  if (c.words > kSummaryAbove)
    c.summary = std::string(what) + " [0x" + hex(g_move.start, 6) + " +" + std::to_string(g_move.bytes) +
                "] fnv1a=" + hex(g_move.hash, 16);
}

void install() {
  Board& b = board();
  // The four bytes are a count of 512-byte blocks and a word address, high byte first, whose top
  // bit is the direction. Bytes 02 08 00 00 give word 0x080000, so address 0x100000 and room for
  // 1024 bytes.
  b.handlers[key(kFpga, kDmaAddress)].end = [](Command& c) {
    if (c.sent.size() != 4) {
      error("DMA address command of " + std::to_string(c.sent.size()) + " bytes");
      return;
    }
    uint32_t word = static_cast<uint32_t>(c.sent[1] & 0x7F) << 16 | static_cast<uint32_t>(c.sent[2] & 0xFF) << 8 |
                    (c.sent[3] & 0xFF);
    // The ST programs its DMA itself for the requests it raises.
    if (StRequest* r = in_service())
      error("DMA address sent while request " + std::to_string(r->number) + " is being served");
    // The new address is taken even when the error above was logged.
    g_st.dma_address = word * 2;
    g_st.dma_allowed = static_cast<uint64_t>(c.sent[0] & 0xFF) * 512;
    g_st.dma_moved = 0;
    g_st.dma_set = true;
    if (c.sent[1] & 0x80) note("dma address 0x" + hex(g_st.dma_address, 6) + " towards the program");
  };
  Handler write;
  write.begin = begin_move;
  write.word = [](Command&, uint64_t, uint16_t w) -> uint16_t {
    uint8_t v = static_cast<uint8_t>(w);
    // A refused byte is dropped: memory, address and hashes stay as they are.
    if (!dma_step()) return 0;
    uint32_t a = g_st.dma_address++;
    g_st.dma_moved++;
    g_st.mem[a] = v;
    g_move.bytes++;
    g_move.hash = st_hash(&v, 1, g_move.hash);
    // The request's totals span all data commands until it is answered, whereas g_move covers one
    // command.
    if (StRequest* r = in_service()) {
      r->to_st++;
      r->to_hash = st_hash(&v, 1, r->to_hash);
    }
    // A run continues across commands as long as the addresses follow on: 512 bytes at 0x100000
    // and 512 more at 0x100200 become one line of +1024, unless another log line comes between.
    if (!g_st.range_len || g_st.range_start + g_st.range_len != a) {
      close_range();
      g_st.range_start = a;
      g_st.range_hash = 0xcbf29ce484222325ull;
    }
    g_st.range_len++;
    g_st.range_hash = st_hash(&v, 1, g_st.range_hash);
    return 0;
  };
  write.end = [](Command& c) { end_move(c, "DMA write"); };
  b.handlers[key(kFpga, kDmaWrite)] = write;
  Handler read;
  read.begin = [](Command& c) {
    // Writes before and after a read must not be joined into one run.
    close_range();
    begin_move(c);
  };
  read.word = [](Command&, uint64_t, uint16_t) -> uint16_t {
    if (!dma_step()) return 0;
    uint8_t v = g_st.mem[g_st.dma_address++];
    g_st.dma_moved++;
    if (StRequest* r = in_service()) {
      r->from_st++;
      r->from_hash = st_hash(&v, 1, r->from_hash);
    }
    g_move.bytes++;
    g_move.hash = st_hash(&v, 1, g_move.hash);
    return v;
  };
  read.end = [](Command& c) {
    // Reads are logged per command here, while writes are logged by close_range() when their run
    // ends.
    note("dma read 0x" + hex(g_move.start, 6) + " +" + std::to_string(g_move.bytes) + " fnv1a=" + hex(g_move.hash, 16));
    end_move(c, "DMA read");
  };
  b.handlers[key(kFpga, kDmaRead)] = read;
  b.handlers[key(kFpga, kControl)].end = [](Command& c) {
    if (c.sent.size() != 4) {
      error("control word of " + std::to_string(c.sent.size()) + " bytes");
      return;
    }
    uint32_t v = 0;
    // High byte first, so 00 00 01 02 becomes 0x102.
    for (uint16_t w : c.sent) v = v << 8 | (w & 0xFF);
    g_st.controls.push_back(v);
    note("control 0x" + hex(v, 8));
  };
  b.handlers[key(kFpga, kVideo)].end = [](Command& c) {
    if (c.sent.size() != 2) {
      error("video offsets of " + std::to_string(c.sent.size()) + " bytes");
      return;
    }
    g_st.video.emplace_back(static_cast<uint8_t>(c.sent[0]), static_cast<uint8_t>(c.sent[1]));
    note("video " + std::to_string(c.sent[0] & 0xFF) + " " + std::to_string(c.sent[1] & 0xFF));
  };
  // The status block shows the first request waiting (zeros when none);
  // the first time it is read the DMA is where the ST programmed it.
  b.handlers[key(kFpga, kDmaStatus)].begin = [](Command&) {
    if (g_st.requests.empty()) return;
    StRequest& r = g_st.requests.front();
    // Later polls of the same request must leave the DMA alone; rewinding it here would let bytes
    // already moved be moved again.
    if (r.shown) return;
    r.shown = true;
    g_st.dma_address = r.dma_address;
    g_st.dma_allowed = r.dma_blocks * 512;
    g_st.dma_moved = 0;
    g_st.dma_set = true;
  };
  b.handlers[key(kFpga, kDmaStatus)].word = [](Command&, uint64_t i, uint16_t) -> uint16_t {
    // The block has 32 bytes; words beyond it read as 0.
    return !g_st.requests.empty() && i < 32 ? g_st.requests.front().block[i] : 0;
  };
  b.handlers[key(kFpga, kDmaAck)].end = [](Command& c) {
    // An answer of the wrong length still ends the request, with its length logged in place of the
    // status.
    std::string status = c.sent.size() == 1 ? hex(c.sent[0] & 0xFF, 2) : "of " + std::to_string(c.sent.size()) + " bytes";
    // Checked before end_request(), which takes the front of the queue without looking whether
    // there is one.
    if (!in_service()) {
      error("answer " + status + " with no request shown");
      return;
    }
    end_request("status " + status);
  };
  b.handlers[key(kFpga, kNoTarget)].end = [](Command&) {
    StRequest* r = in_service();
    if (!r) {
      error("no-target answer with no request shown");
      return;
    }
    // Moved data contradicts a no-target answer, so it is logged as an error, but the request ends
    // all the same.
    if (r->to_st || r->from_st)
      error("data moved for request " + std::to_string(r->number) + ", answered no target");
    end_request("no target");
  };

  b.handlers[key(kIo, kIkbdTx)].word = [](Command&, uint64_t i, uint16_t w) -> uint16_t {
    // The first word is the byte sent to the keyboard processor; later words are ignored. Times
    // are kept in milliseconds.
    if (i == 0) g_st.link.push_back({board_now_ns() / 1000000, true, static_cast<uint8_t>(w)});
    return 0;
  };
  b.handlers[key(kIo, kIkbdRx)].begin = [](Command&) { g_st.flag_given = false; };
  // Replies alternate: even words say whether a byte is ready, odd words give it. A queued byte is
  // taken only after a flag of 1 in the same command, so one that was announced but not read stays
  // in the queue.
  b.handlers[key(kIo, kIkbdRx)].word = [](Command&, uint64_t i, uint16_t) -> uint16_t {
    if (i % 2 == 0) {
      uint64_t now = board_now_ns();
      g_st.flag_given = !g_st.to_ikbd.empty() && now >= g_st.next_ns;
      return g_st.flag_given ? 1 : 0;
    }
    if (!g_st.flag_given) return 0;
    g_st.flag_given = false;
    uint8_t v = g_st.to_ikbd.front();
    g_st.to_ikbd.pop_front();
    uint64_t now = board_now_ns();
    // The next byte is held back for the pace: at 1000 microseconds the flag stays 0 for a
    // millisecond after this one.
    g_st.next_ns = now + g_st.pace_us * 1000;
    g_st.link.push_back({now / 1000000, false, v});
    return v;
  };

  // Polls that found nothing fold into one transcript line with a count.
  for (uint32_t k : {key(kIo, kIkbdRx), key(kIo, kDebugText), key(kIo, kLedState), key(kFpga, kDmaStatus)}) {
    Handler& h = b.handlers[k];
    // This wraps the end handlers set above, so it must come after them; assigning one later would
    // drop the idle check. Codes with no service yet get an empty handler, hence the test before
    // the call.
    auto before = h.end;
    h.end = [before](Command& c) {
      if (before) before(c);
      // One reply other than 0 makes the command worth keeping on its own.
      c.idle = true;
      for (uint16_t r : c.replies) c.idle = c.idle && r == 0;
    };
  }
  b.on_save.push_back(st_core_save);
  b.on_snapshot = st_core_snapshot;
}

bool number(const std::string& s, uint64_t max, uint64_t* v) {
  // strtoull would turn an empty string into 0 and leave nothing unread, so it would pass the test
  // below.
  if (s.empty()) return false;
  char* end = nullptr;
  *v = strtoull(s.c_str(), &end, 0);
  // The whole string must be a number. Base 0 takes decimal, 0x for hex and a leading 0 for octal,
  // so "010" is 8. *v is overwritten even when the result is false.
  return *end == 0 && *v <= max;
}

// Refuses names that would lead out of the folder the file is saved in.
bool plain_name(const std::string& s) {
  return !s.empty() && s.find('/') == std::string::npos && s != "." && s != "..";
}

// Absolute paths are used as given; others are taken from the board folder.
std::string resolve(const std::string& file) {
  if (!file.empty() && file[0] == '/') return file;
  return board_path(file);
}

}  // namespace

StCore& st_core() { return g_st; }

// FNV-1a. Passing the last result back as h continues the hash, so hashing byte by byte gives the
// same value as hashing the block at once.
uint64_t st_hash(const uint8_t* p, size_t n, uint64_t h) {
  for (size_t i = 0; i < n; i++) {
    h ^= p[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

void st_core_attach() {
  // Cleared before the type test, so with another core the memory is left empty, which the steps
  // use to tell that no ST is running.
  g_st = StCore();
  if (board().core.type != 0xA3) return;
  g_st.mem.assign(kStMemSize, kStMemPattern);
  install();
}

void st_core_save() {
  Board& b = board();
  if (b.dir.empty()) return;
  // Saves can happen repeatedly, so `reported` keeps an open request to one such line. It stays in
  // the queue and can still be answered.
  for (StRequest& r : g_st.requests)
    if (!r.reported) {
      r.reported = true;
      note("request " + std::to_string(r.number) + ": unanswered; " + moved(r));
    }
  // The last write run has to be closed before the log is written, or it would be missing from
  // this save.
  close_range();
  if (FILE* f = fopen(board_path("st.txt").c_str(), "a")) {
    // log_written remembers how far earlier saves got, so lines are appended once. If the file
    // cannot be opened it does not move, and the next save tries them again.
    for (; g_st.log_written < g_st.log.size(); g_st.log_written++) fprintf(f, "%s\n", g_st.log[g_st.log_written].c_str());
    fclose(f);
  }
  if (FILE* f = fopen(board_path("ikbd.txt").c_str(), "a")) {
    for (; g_st.link_written < g_st.link.size(); g_st.link_written++) {
      const StLinkEvent& e = g_st.link[g_st.link_written];
      fprintf(f, "%" PRIu64 " %c %02X\n", e.ms, e.to_st ? '>' : '<', e.byte);
    }
    fclose(f);
  }
}

bool st_core_snapshot(const std::string& name, std::string* err) {
  std::string path = board_path(name + "-st.pbm");
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    *err = "cannot write " + path;
    return false;
  }
  // Monochrome: a set bit is a black pixel, as in PBM.
  fprintf(f, "P4\n640 400\n");
  // The screen's layout matches PBM's packed rows of 80 bytes, so memory is written out
  // unconverted.
  fwrite(g_st.mem.data() + kScreen, 1, kScreenBytes, f);
  fclose(f);
  return true;
}

bool st_core_knows(const std::string& op) { return op == "ikbd" || op == "stmem" || op == "acsi" || op == "fdc" || op == "st"; }

namespace {

std::string hex_bytes(const uint8_t* p, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i++) {
    if (i) out += ' ';
    out += hex(p[i], 2);
  }
  return out;
}

void raise(StRequest r) {
  r.number = ++g_st.requests_raised;
  note("request " + std::to_string(r.number) + " raised: " + r.what + " dma 0x" + hex(r.dma_address, 6) + " x" +
       std::to_string(r.dma_blocks));
  g_st.requests.push_back(r);
}

// "[dma ADDR COUNT]" (or "[dma ADDR]") at a[from]; defaults stay when absent.
bool dma_args(const std::vector<std::string>& a, size_t from, bool with_count, StRequest* r) {
  // Nothing after the command's own arguments means no dma part, and the caller's defaults stand.
  if (a.size() == from) return true;
  uint64_t v = 0, n = 0;
  if (a.size() != from + (with_count ? 3 : 2) || a[from] != "dma" || !number(a[from + 1], kStMemSize - 2, &v) ||
      (v & 1))
    return false;
  if (with_count && !number(a[from + 2], 0xFFFF, &n)) return false;
  // *r is changed only once both numbers have passed.
  r->dma_address = static_cast<uint32_t>(v);
  if (with_count) r->dma_blocks = n;
  return true;
}

void dma_bytes(StRequest* r) {
  r->block[0] = static_cast<uint8_t>(r->dma_address >> 16);
  r->block[1] = static_cast<uint8_t>(r->dma_address >> 8);
  // The block has one byte for the count, so it carries the low eight bits: 300 shows as 0x2C,
  // while the DMA engine allows all 300 blocks.
  r->block[2] = static_cast<uint8_t>(r->dma_address & 0xFE);
  r->block[3] = static_cast<uint8_t>(r->dma_blocks);
}

constexpr uint32_t kDefaultDma = 0x100000;
// From 1 MiB to the end of memory: 30720 blocks.
constexpr uint64_t kDefaultDmaBlocks = (kStMemSize - kDefaultDma) / 512;

// Returns "" on success and otherwise a message. With run false the arguments are checked and
// nothing in g_st changes.
std::string disk_step(const std::string& op, const std::vector<std::string>& a, bool run) {
  uint64_t v = 0;
  StRequest r;
  r.dma_address = kDefaultDma;
  if (op == "acsi") {
    const char* usage = "acsi TARGET BYTE... [dma ADDR COUNT] (TARGET 0-7, a 6- or 10-byte command)";
    // Counts the command bytes, up to the word "dma" or the end.
    size_t n = 0;
    while (1 + n < a.size() && a[1 + n] != "dma") n++;
    if (a.empty() || !number(a[0], 7, &v) || (n != 6 && n != 10)) return usage;
    // The target sits in the top three bits with bit 0 set: target 3 gives 0x61. A 10-byte command
    // fills bytes 9 to 18, just short of this one.
    r.block[19] = static_cast<uint8_t>(1 | v << 5);
    for (size_t i = 0; i < n; i++) {
      uint64_t byte = 0;
      if (!number(a[1 + i], 0xFF, &byte)) return usage;
      r.block[9 + i] = static_cast<uint8_t>(byte);
    }
    // Set before dma_args(), which replaces it when a count is given.
    r.dma_blocks = kDefaultDmaBlocks;
    if (!dma_args(a, 1 + n, true, &r)) return usage;
    r.what = "acsi " + a[0] + ": " + hex_bytes(r.block + 9, n);
  } else if (op == "fdc") {
    const char* usage = "fdc A|B|none|both SIDE TRACK SECTOR COUNT CMD [dma ADDR]";
    if (a.size() < 6) return usage;
    // Drive selects and side select are active low.
    uint8_t selects;
    if (a[0] == "A") selects = 0x08;
    else if (a[0] == "B") selects = 0x04;
    else if (a[0] == "none") selects = 0x0C;
    else if (a[0] == "both") selects = 0x00;
    else return usage;
    uint64_t side = 0, track = 0, sector = 0, count = 0, cmd = 0;
    if (!number(a[1], 1, &side) || !number(a[2], 0xFF, &track) || !number(a[3], 0xFF, &sector) ||
        !number(a[4], 0xFF, &count) || !number(a[5], 0xFF, &cmd))
      return usage;
    // Bit 1 is high for side 0. Drive A on side 0 gives 0x0B; drive B on side 1 gives 0x05.
    r.block[8] = static_cast<uint8_t>(1 | (side ? 0 : 2) | selects);
    r.block[4] = static_cast<uint8_t>(cmd);
    r.block[5] = static_cast<uint8_t>(track);
    r.block[6] = static_cast<uint8_t>(sector);
    r.dma_blocks = count;
    if (!dma_args(a, 6, false, &r)) return usage;
    r.what = "fdc " + a[0] + " side " + a[1] + " track " + a[2] + " sector " + a[3] + " count " + a[4] + " cmd 0x" +
             hex(cmd, 2);
  } else if (a.size() == 1 && a[0] == "drop") {
    if (!run) return "";
    // Whether a request is waiting depends on the steps before, so this is tested only in a real
    // run.
    if (g_st.requests.empty()) return "st drop: no request is waiting";
    end_request("unanswered (withdrawn)");
    return "";
  } else if (!a.empty() && a[0] == "raw") {
    std::string digits;
    // The digits are joined first, so they may be split over arguments in any grouping.
    for (size_t i = 1; i < a.size(); i++) digits += a[i];
    if (digits.size() != 64 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return "st raw takes the 32 bytes of a status block in hex";
    uint8_t block[32];
    // The digits were checked above, so stoul has nothing to throw about.
    for (size_t i = 0; i < 32; i++) block[i] = static_cast<uint8_t>(std::stoul(digits.substr(2 * i, 2), nullptr, 16));
    // Raised directly, because the block already holds its own address and count and must not go
    // through dma_bytes().
    if (run) st_core_raise_raw(block);
    return "";
  } else {
    return "st raw HEX... | st drop";
  }
  if (!run) return "";
  // Comes after the argument parsing, so the block shows the final address and count.
  dma_bytes(&r);
  raise(r);
  return "";
}

}  // namespace

bool st_core_raise_raw(const uint8_t block[32]) {
  // Empty memory means the ST core is not loaded.
  if (g_st.mem.empty()) return false;
  StRequest r;
  memcpy(r.block, block, 32);
  // The engine is set from the block's own bytes: 10 00 01 gives 0x100000, with the odd bit
  // dropped. The count byte limits a raw request to 255 blocks.
  r.dma_address = static_cast<uint32_t>(block[0]) << 16 | static_cast<uint32_t>(block[1]) << 8 | (block[2] & 0xFE);
  r.dma_blocks = block[3];
  r.what = "raw " + hex_bytes(r.block, 32);
  raise(r);
  return true;
}

std::string st_core_step(const std::string& op, const std::vector<std::string>& a, bool run) {
  uint64_t v1 = 0, v2 = 0, v3 = 0;
  if (op == "ikbd") {
    if (a.size() == 2 && a[0] == "pace") {
      if (!number(a[1], 10000000, &v1)) return "ikbd pace takes microseconds";
      if (run) g_st.pace_us = v1;
      return "";
    }
    if (a.empty()) return "ikbd takes bytes or pace US";
    for (const std::string& s : a) {
      if (!number(s, 0xFF, &v1)) return "ikbd bytes are 0 to 0xff";
      // Bytes are queued one by one as they pass the check.
      if (run) g_st.to_ikbd.push_back(static_cast<uint8_t>(v1));
    }
    return "";
  }
  // Which core runs by then is known only when the step runs.
  if (run && g_st.mem.empty()) return op + " needs the ST core";
  if (op != "stmem") return disk_step(op, a, run);
  if (a.size() == 4 && a[0] == "fill") {
    // The address is checked first, so kStMemSize - v1 is at least 1 and cannot wrap. From
    // 0xFFFF00 a length of up to 0x100 is accepted.
    if (!number(a[1], kStMemSize - 1, &v1) || !number(a[2], kStMemSize - v1, &v2) || !number(a[3], 0xFF, &v3))
      return "stmem fill ADDR LEN BYTE (inside 16 MiB)";
    if (!run) return "";
    std::fill(g_st.mem.begin() + static_cast<long>(v1), g_st.mem.begin() + static_cast<long>(v1 + v2),
              static_cast<uint8_t>(v3));
    return "";
  }
  if (a.size() == 3 && a[0] == "load") {
    if (!number(a[1], kStMemSize - 1, &v1)) return "stmem load ADDR FILE";
    if (!run) return "";
    FILE* f = fopen(resolve(a[2]).c_str(), "rb");
    if (!f) return "cannot read " + a[2];
    // Reads up to the end of memory: a longer file is cut, and a shorter one leaves the rest as it
    // was.
    size_t n = fread(g_st.mem.data() + v1, 1, kStMemSize - v1, f);
    (void)n;
    fclose(f);
    return "";
  }
  if (a.size() == 4 && a[0] == "save") {
    if (!number(a[1], kStMemSize - 1, &v1) || !number(a[2], kStMemSize - v1, &v2) || !plain_name(a[3]))
      return "stmem save ADDR LEN NAME (inside 16 MiB; NAME a plain file name)";
    if (!run) return "";
    std::error_code ec;
    // The error code keeps this from throwing; if the folder could not be made, the open below
    // fails and gives the message.
    std::filesystem::create_directories(board_path("st-mem"), ec);
    FILE* f = fopen(board_path("st-mem/" + a[3]).c_str(), "wb");
    if (!f) return "cannot write st-mem/" + a[3];
    fwrite(g_st.mem.data() + v1, 1, v2, f);
    fclose(f);
    return "";
  }
  return "stmem fill ADDR LEN BYTE | stmem load ADDR FILE | stmem save ADDR LEN NAME";
}

}  // namespace sim
