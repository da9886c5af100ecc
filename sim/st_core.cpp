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
#include <filesystem>
#include <time.h>

#include "sim.h"

namespace sim {
namespace {

StCore g_st;

// The core's own command codes, written out here: the model stands for the
// core, not for the code under test.
constexpr uint16_t kDmaAddress = 0x01, kDmaWrite = 0x02, kDmaRead = 0x03, kControl = 0x04, kDmaStatus = 0x05,
                   kDmaAck = 0x06, kVideo = 0x09, kNoTarget = 0x0A;
constexpr uint16_t kIkbdTx = 0x02, kIkbdRx = 0x03, kDebugText = 0x05, kLedState = 0x1F;
constexpr uint32_t kScreen = 0x10000, kScreenBytes = 32000;
// Data commands longer than this go into the transcript as a summary.
constexpr uint64_t kSummaryAbove = 64;

uint32_t key(int target, uint16_t code) { return static_cast<uint32_t>(target) << 16 | code; }


std::string hex(uint64_t v, int width) {
  char buf[32];
  snprintf(buf, sizeof buf, "%0*" PRIx64, width, v);
  return buf;
}

void close_range() {
  if (!g_st.range_len) return;
  g_st.log.push_back("dma write 0x" + hex(g_st.range_start, 6) + " +" + std::to_string(g_st.range_len) +
                     " fnv1a=" + hex(g_st.range_hash, 16));
  g_st.range_len = 0;
}

void note(const std::string& line) {
  close_range();
  g_st.log.push_back(line);
}

void error(const std::string& what) {
  note("protocol error: " + what);
  g_st.errors.push_back(what);
}

// Per command: its first address, its bytes' hash, and the errors seen.
struct Moving {
  uint32_t start = 0;
  uint64_t bytes = 0;
  uint64_t hash = 0xcbf29ce484222325ull;
  uint64_t over = 0, past = 0, unset = 0;
};
Moving g_move;

void begin_move(Command&) {
  g_move = Moving();
  g_move.start = g_st.dma_address;
}

// One byte through the DMA engine; false when the engine refuses it.
bool dma_step() {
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
  if (g_move.unset) error(std::string(what) + " without a DMA address (" + std::to_string(g_move.unset) + " bytes)");
  if (g_move.over)
    error(std::string(what) + " of " + std::to_string(g_move.over) + " bytes more than the DMA count allows");
  if (g_move.past) error(std::string(what) + " past address 0xffffff (" + std::to_string(g_move.past) + " bytes)");
  if (c.words > kSummaryAbove)
    c.summary = std::string(what) + " [0x" + hex(g_move.start, 6) + " +" + std::to_string(g_move.bytes) +
                "] fnv1a=" + hex(g_move.hash, 16);
}

void install() {
  Board& b = board();
  b.handlers[key(kFpga, kDmaAddress)].end = [](Command& c) {
    if (c.sent.size() != 4) {
      error("DMA address command of " + std::to_string(c.sent.size()) + " bytes");
      return;
    }
    uint32_t word = static_cast<uint32_t>(c.sent[1] & 0x7F) << 16 | static_cast<uint32_t>(c.sent[2] & 0xFF) << 8 |
                    (c.sent[3] & 0xFF);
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
    if (!dma_step()) return 0;
    uint32_t a = g_st.dma_address++;
    g_st.dma_moved++;
    g_st.mem[a] = v;
    g_move.bytes++;
    g_move.hash = st_hash(&v, 1, g_move.hash);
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
    close_range();
    begin_move(c);
  };
  read.word = [](Command&, uint64_t, uint16_t) -> uint16_t {
    if (!dma_step()) return 0;
    uint8_t v = g_st.mem[g_st.dma_address++];
    g_st.dma_moved++;
    g_move.bytes++;
    g_move.hash = st_hash(&v, 1, g_move.hash);
    return v;
  };
  read.end = [](Command& c) {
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
  // No disk request is pending: the status block reads as zeros.
  b.handlers[key(kFpga, kDmaStatus)].word = [](Command&, uint64_t, uint16_t) -> uint16_t { return 0; };
  b.handlers[key(kFpga, kDmaAck)].end = [](Command& c) {
    note("ack " + (c.sent.empty() ? std::string("(no status)") : hex(c.sent[0] & 0xFF, 2)));
  };
  b.handlers[key(kFpga, kNoTarget)].end = [](Command&) { note("no target"); };

  b.handlers[key(kIo, kIkbdTx)].word = [](Command&, uint64_t i, uint16_t w) -> uint16_t {
    if (i == 0) g_st.link.push_back({board_now_ns() / 1000000, true, static_cast<uint8_t>(w)});
    return 0;
  };
  b.handlers[key(kIo, kIkbdRx)].begin = [](Command&) { g_st.flag_given = false; };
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
    g_st.next_ns = now + g_st.pace_us * 1000;
    g_st.link.push_back({now / 1000000, false, v});
    return v;
  };

  // Polls that found nothing fold into one transcript line with a count.
  for (uint32_t k : {key(kIo, kIkbdRx), key(kIo, kDebugText), key(kIo, kLedState), key(kFpga, kDmaStatus)}) {
    Handler& h = b.handlers[k];
    auto before = h.end;
    h.end = [before](Command& c) {
      if (before) before(c);
      c.idle = true;
      for (uint16_t r : c.replies) c.idle = c.idle && r == 0;
    };
  }
  b.on_save.push_back(st_core_save);
  b.on_snapshot = st_core_snapshot;
}

bool number(const std::string& s, uint64_t max, uint64_t* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = strtoull(s.c_str(), &end, 0);
  return *end == 0 && *v <= max;
}

bool plain_name(const std::string& s) {
  return !s.empty() && s.find('/') == std::string::npos && s != "." && s != "..";
}

std::string resolve(const std::string& file) {
  if (!file.empty() && file[0] == '/') return file;
  return board_path(file);
}

}  // namespace

StCore& st_core() { return g_st; }

uint64_t st_hash(const uint8_t* p, size_t n, uint64_t h) {
  for (size_t i = 0; i < n; i++) {
    h ^= p[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

void st_core_attach() {
  g_st = StCore();
  if (board().core.type != 0xA3) return;
  g_st.mem.assign(kStMemSize, kStMemPattern);
  install();
}

void st_core_save() {
  Board& b = board();
  if (b.dir.empty()) return;
  close_range();
  if (FILE* f = fopen(board_path("st.txt").c_str(), "a")) {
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
  fwrite(g_st.mem.data() + kScreen, 1, kScreenBytes, f);
  fclose(f);
  return true;
}

bool st_core_knows(const std::string& op) { return op == "ikbd" || op == "stmem"; }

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
      if (run) g_st.to_ikbd.push_back(static_cast<uint8_t>(v1));
    }
    return "";
  }
  // Which core runs by then is known only when the step runs.
  if (run && g_st.mem.empty()) return "stmem needs the ST core";
  if (a.size() == 4 && a[0] == "fill") {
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
