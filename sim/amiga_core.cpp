// The simulated Amiga core's services on the command channel: the request
// word, the memory-write command into a 24-bit memory (long writes shown
// in the transcript as address, length and hash), the settings and
// reset-control commands, the IDE configuration, the floppy and IDE status
// families, and the files a person reads afterwards.
#include "amiga_core.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "machines/amiga/boot.h"
#include "osd.h"
#include "sim.h"

namespace sim {
namespace {

// Plays the Amiga hardware's side of the command channel so that the program can be driven and its
// answers inspected. The state sits in this one object: steps put a floppy or IDE request into it,
// the program's polling of the request word moves that request forward, and the installed handlers
// take or supply its data and write log lines. amiga_core_attach rebuilds the object on a core
// load and must run first. An empty memory vector means that no Amiga core is loaded, and the
// save, snapshot and step functions test for that. Saving turns the logs, streams and sectors into
// files under the board folder.
AmigaCore g_amiga;

// Codes as the core knows them, written out here: the model stands for the
// core, not for the program's headers.
constexpr uint16_t kMemWrite = 0x1C, kReset = 0x08, kFloppy = 0x44;
// Runs in step with kSettingNames: the same index pairs a code with the name written to
// settings.txt, so an entry added to one needs its partner in the other.
constexpr uint16_t kSettingCodes[] = {0x04, 0x08, 0x14, 0x24, 0x34, 0x44, 0x54, 0x64, 0x74};
constexpr const char* kSettingNames[] = {"chipset", "reset", "cpu", "memory", "video",
                                         "floppy",  "ide",   "ports", "audio"};
// Writes up to this many bytes are shown word by word in the transcript.
constexpr uint64_t kShownWrite = 256;
// One plane is 256 lines of 80 bytes, 20480 or 0x5000 bytes, which is the distance between the two
// plane addresses in screen_pixel.
constexpr int kScreenLines = 256, kScreenBytes = 80;

// Puts the target in the upper 16 bits and the code in the lower 16, so equal codes on different
// targets get different handler slots.
uint32_t key(int target, uint16_t code) { return static_cast<uint32_t>(target) << 16 | code; }

// One step of 32-bit FNV-1a. The caller starts from 2166136261 and feeds the bytes in order, so a
// hash can grow word by word while a transfer is still running.
uint32_t fnv_step(uint32_t h, uint8_t b) { return (h ^ b) * 16777619u; }

// The memory write now in progress. The begin handler clears it, the word handler fills it, and
// the end handler copies w into the list of writes.
struct MemCommand {
  uint32_t address = 0;
  AmigaWrite w;
};
MemCommand g_mem;

// ---- floppy requests --------------------------------------------------------

constexpr uint16_t kMfmSync = 0x4489;
// Two lead-in words, two syncs, 4 of info, 16 of label, 4 for each of the two checksums and 512 of
// data make 544. A transfer must carry this many words after its two header words to count as a
// sector.
constexpr uint64_t kSectorWords = 544;

// Builds the reply that the program polls, and polling is also what advances the requests: it
// counts IDE reads, releases further write words and ends finished floppy requests. The drives
// field holds the count less one, so four drives give 3 in bits 13:12.
uint16_t request_word() {
  uint16_t w = static_cast<uint16_t>(g_amiga.request_extra | (g_amiga.drives & 3u) << 12);
  AmigaIdeRequest& ide = g_amiga.ide;
  if (ide.active) {
    // The first read shows the request; the waits see their bits after
    // `ready` more (never with -1).
    bool up = ide.reads == 0 || (ide.ready >= 0 && ide.reads > static_cast<uint64_t>(ide.ready));
    // Counted after the test, so with ready = 2 the first read shows the request, the next two
    // hide it and the fourth shows it again.
    ide.reads++;
    if (up) w |= 0x0C00;
  }
  AmigaFloppyRequest& r = g_amiga.floppy;
  if (!r.active) return w;
  uint16_t drive = static_cast<uint16_t>(r.drive << 14);
  if (r.write) {
    // A write ends on the poll after its last word was taken, and that poll already answers
    // without the floppy bits.
    if (r.taken >= r.held.size()) {
      amiga_floppy_end("all words taken");
      return w;
    }
    // Each poll makes one more chunk available, capped at the held words. With 5984 words and a
    // chunk of 1000, six polls are needed before all can be taken.
    r.ready = std::min(r.held.size(), r.ready + r.chunk);
    return static_cast<uint16_t>(w | drive | 0x200 | (r.track & 0xFF));
  }
  if (r.sent < r.sectors) return static_cast<uint16_t>(w | drive | 0x100 | (r.track & 0xFF));
  // The target track is copied before the request is ended. The new track is shown in this single
  // reply; the request is then inactive, so request_rest answers the remaining words with 0.
  if (r.then_track >= 0) {
    int to = r.then_track;
    amiga_floppy_end("head moved to " + std::to_string(to));
    return static_cast<uint16_t>(w | drive | 0x100 | (to & 0xFF));
  }
  amiga_floppy_end("read dropped");
  return w;
}

// Words 2 and 3 of the request, then the words of a read stream (kept) or
// of a write (the held words, one per transfer).
uint16_t request_rest(uint64_t i, uint16_t w) {
  AmigaFloppyRequest& r = g_amiga.floppy;
  if (!r.active) return 0;
  if (r.write) {
    size_t left = r.ready - r.taken;
    if (i == 0) return 0;
    // The low 14 bits give the words that can be taken now, and the top bit says that more will
    // follow. With 5984 held and 1000 ready the reply is 0x83E8; once the last 984 are ready it is
    // 0x03D8.
    if (i == 1) return static_cast<uint16_t>((left > 0x3FFF ? 0x3FFF : left) | (r.ready < r.held.size() ? 0x8000 : 0));
    // The word is used up as it is sent, so a transfer that stops early resumes at the next word.
    // Reading past the ready words gives 0 and consumes nothing.
    return r.taken < r.ready ? r.held[r.taken++] : 0;
  }
  if (i == 0) return r.sync;
  // Words of a cut transfer are kept too, although only a full sector raises the sent count, so
  // the stream can hold more than the counted sectors.
  if (i >= 2) r.stream.push_back(w);
  return 0;
}

// MFM words with real clock bits: a clock bit is 1 between two 0 data bits.
struct MfmWriter {
  std::vector<uint16_t> out;
  int prev = 0;
  void raw(uint16_t w) {
    out.push_back(w);
    prev = w & 1;
  }
  // A longword whose data bits are those of 0x55555555.
  void data(uint32_t v) {
    uint32_t m = 0;
    for (int k = 15; k >= 0; k--) {
      int b = (v >> (2 * k)) & 1;
      // After 0xAAAA the last bit is 0, so a zero longword becomes 0xAAAAAAAA. After the sync
      // 0x4489 the last bit is 1, so the first clock is dropped and the result is 0x2AAAAAAA.
      int clock = !prev && !b;
      m |= static_cast<uint32_t>(clock) << (2 * k + 1) | static_cast<uint32_t>(b) << (2 * k);
      prev = b;
    }
    out.push_back(static_cast<uint16_t>(m >> 16));
    out.push_back(static_cast<uint16_t>(m));
  }
  // A longword as its odd bits then its even bits.
  void pair(uint32_t v) {
    // The shift moves the odd bits to even positions, where data() looks for them. unsplit() is
    // the inverse.
    data((v >> 1) & 0x55555555u);
    data(v & 0x55555555u);
  }
};

uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// How a written sector is spoiled (the write errors the program reports).
struct Spoil {
  // An empty kind matches none of the tests in mfm_sector and leaves the sector good.
  std::string kind;
  // Minus one means no value was given, and mfm_sector then uses its own default for the kind,
  // such as track 160 or sector 11.
  int value = -1;
};

// Encodes 512 bytes as one 544-word sector. Changes to format, track, sector and gap are made
// before the checksums are computed, so these sectors carry a wrong field under a matching
// checksum; the checksum kinds alter the sum itself.
std::vector<uint16_t> mfm_sector(const uint8_t* data, int track, int sector, int gap, const Spoil& bad) {
  uint32_t format = 0xFF;
  if (bad.kind == "format") format = bad.value >= 0 ? static_cast<uint32_t>(bad.value) : 0;
  if (bad.kind == "track") track = bad.value >= 0 ? bad.value : 160;
  if (bad.kind == "sector") sector = bad.value >= 0 ? bad.value : 11;
  if (bad.kind == "gap") gap = bad.value >= 0 ? bad.value : 0;
  uint32_t info = format << 24 | static_cast<uint32_t>(track & 0xFF) << 16 | static_cast<uint32_t>(sector & 0xFF) << 8 |
                  static_cast<uint32_t>(gap & 0xFF);
  MfmWriter m;
  m.raw(0xAAAA);
  m.raw(0xAAAA);
  m.raw(kMfmSync);
  m.raw(bad.kind == "second-sync" ? 0x4A89 : kMfmSync);
  m.pair(info);
  // The checksums: the exclusive-or of the encoded longwords' data bits.
  uint32_t hsum = ((info >> 1) ^ info) & 0x55555555u;
  for (int i = 0; i < 8; i++) m.data(0);  // the label, odd then even
  // Bit 0 is one of the data bits that survive the 0x55555555 mask, so the change is visible to a
  // decoder. The same holds for bit 2 in the data checksum.
  if (bad.kind == "header-checksum") hsum ^= 1;
  m.pair(hsum);
  uint32_t dsum = 0;
  for (int i = 0; i < 128; i++) {
    uint32_t v = be32(data + 4 * i);
    dsum ^= ((v >> 1) ^ v) & 0x55555555u;
  }
  if (bad.kind == "data-checksum") dsum ^= 4;
  m.pair(dsum);
  // The odd bits of the whole sector come first and the even bits after, unlike the info longword,
  // whose two halves stand next to each other.
  for (int i = 0; i < 128; i++) m.data((be32(data + 4 * i) >> 1) & 0x55555555u);
  for (int i = 0; i < 128; i++) m.data(be32(data + 4 * i) & 0x55555555u);
  // Cutting comes last because it works on the finished words: 14 are left here and 129 for
  // short-data, where the cut falls after the data has begun.
  if (bad.kind == "short-header") m.out.resize(4 + 10);
  if (bad.kind == "short-data") m.out.resize(4 + 25 + 100);
  return m.out;
}

uint32_t long_at(const std::vector<uint16_t>& w, size_t at) { return static_cast<uint32_t>(w[at]) << 16 | w[at + 1]; }

// A longword from its odd and even MFM longwords, clock bits ignored.
uint32_t unsplit(uint32_t odd, uint32_t even) { return (odd & 0x55555555u) << 1 | (even & 0x55555555u); }

std::string word_hex(uint16_t v) {
  char s[8];
  snprintf(s, sizeof s, "0x%04x", v);
  return s;
}

// Writes each word high byte first. The file number is the count of streams ended so far, so the
// caller must raise that count after this call or the next stream would overwrite this one.
void save_stream(const std::vector<uint16_t>& words) {
  if (board().dir.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(board_path("amiga"), ec);
  std::string name = "amiga/floppy-" + std::to_string(g_amiga.streams) + ".raw";
  if (FILE* f = fopen(board_path(name).c_str(), "wb")) {
    for (uint16_t w : words) {
      uint8_t b[2] = {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
      fwrite(b, 1, 2, f);
    }
    fclose(f);
  }
}

void install(uint32_t k, const Handler& h) { board().handlers[k] = h; }


// ---- the IDE commands -------------------------------------------------------

void ide_line(const std::string& s) { g_amiga.ide_log.push_back(s); }

uint32_t block_hash(const std::vector<uint8_t>& b) {
  uint32_t h = 2166136261u;
  for (uint8_t v : b) h = fnv_step(h, v);
  return h;
}

// Does nothing when no command is active, so a late status cannot log a second end. The registers
// and counters stay in place after the end.
void ide_end(const std::string& how) {
  if (!g_amiga.ide.active) return;
  g_amiga.ide.active = false;
  ide_line("end " + how);
}

// Installs the four data and register commands and the status family. A command started by
// amiga_ide_command stays active until its sectors are out, an ending status arrives, or another
// command replaces it.
void install_ide() {
  Board& b = board();
  Handler regs_read;
  regs_read.word = [](Command&, uint64_t i, uint16_t) -> uint16_t {
    // The first two replies are padding and the next eight are the command's registers. With no
    // active command they read as 0.
    return i >= 2 && i < 10 && g_amiga.ide.active ? g_amiga.ide.regs[i - 2] : 0;
  };
  install(key(kFpga, 0x8000), regs_read);
  Handler regs_write;
  // Logs sent words 3 to 8 and stores nothing, so the registers of the active command stay as the
  // command set them.
  regs_write.end = [](Command& c) {
    std::string line = "regs";
    char t[8];
    for (size_t i = 3; i < c.sent.size() && i < 9; i++) {
      snprintf(t, sizeof t, " %02x", c.sent[i] & 0xFF);
      line += t;
    }
    ide_line(line + (c.complete ? "" : " (cut)"));
  };
  install(key(kFpga, 0x9000), regs_write);
  Handler out;
  out.end = [](Command& c) {
    AmigaIdeRequest& r = g_amiga.ide;
    // Two leading words and 256 data words are needed. A shorter transfer is logged and dropped
    // without advancing the block or the sector count.
    if (c.sent.size() < 2 + 256) {
      ide_line("data out cut");
      return;
    }
    std::vector<uint8_t> bytes(512);
    for (size_t i = 0; i < 256; i++) {
      bytes[2 * i] = static_cast<uint8_t>(c.sent[2 + i] >> 8);
      bytes[2 * i + 1] = static_cast<uint8_t>(c.sent[2 + i]);
    }
    char t[64];
    // An identify answer is not a disk sector: it is kept apart, sets the unit's geometry, and
    // leaves the command active until a status ends it.
    if (r.active && r.regs[7] == 0xEC) {
      g_amiga.identify = bytes;
      // The capacity the image of the unit is sized to (words 54-56 as
      // the buffer holds them, low byte first, arrive swapped).
      int unit = (r.regs[6] >> 4) & 1;
      auto word = [&](int w) { return static_cast<uint32_t>(bytes[2 * w + 1] | bytes[2 * w] << 8); };
      g_amiga.ide_geometry[unit] = {word(54), word(55), word(56)};
      ide_line("identify out");
      return;
    }
    int unit = (r.regs[6] >> 4) & 1;
    uint64_t block = r.block++;
    snprintf(t, sizeof t, "out unit %d block %" PRIu64 " fnv %08x", unit, block, block_hash(bytes));
    ide_line(t);
    g_amiga.ide_sectors[unit][block] = std::move(bytes);
    r.out++;
    // Only the two read commands end by count. With count 2 the second full sector ends the
    // command, so a status that follows is logged without a second end line.
    if (r.active && (r.regs[7] == 0x20 || r.regs[7] == 0xC4) && r.out >= r.sectors) ide_end("all sectors out");
  };
  install(key(kFpga, 0xA000), out);
  Handler in;
  in.word = [](Command&, uint64_t i, uint16_t) -> uint16_t {
    AmigaIdeRequest& r = g_amiga.ide;
    if (i < 2) return 0;
    // The offset is measured from the sectors already taken, and bytes past the supplied data read
    // as 0, so a short data file acts as if padded.
    size_t at = r.data_taken + 2 * (i - 2);
    uint16_t hi = at < r.data.size() ? r.data[at] : 0, lo = at + 1 < r.data.size() ? r.data[at + 1] : 0;
    return static_cast<uint16_t>(hi << 8 | lo);
  };
  in.end = [](Command& c) {
    AmigaIdeRequest& r = g_amiga.ide;
    char t[64];
    std::vector<uint8_t> bytes;
    // Hashes the replies actually given, not the source data, so the log shows what the program
    // received, including zeros past the end of the data.
    for (size_t i = 2; i < c.replies.size(); i++) {
      bytes.push_back(static_cast<uint8_t>(c.replies[i] >> 8));
      bytes.push_back(static_cast<uint8_t>(c.replies[i]));
    }
    snprintf(t, sizeof t, "in block %" PRIu64 " fnv %08x%s", r.block++, block_hash(bytes), c.complete ? "" : " (cut)");
    ide_line(t);
    // Moves on by a whole sector even when the transfer was cut, so the next one starts on a
    // sector boundary.
    r.data_taken += 512;
    r.in++;
  };
  install(key(kFpga, 0xB000), in);
  Handler status;
  status.begin = [](Command& c) {
    g_amiga.ide_status.push_back(c.code);
    char t[32];
    snprintf(t, sizeof t, "status %02x", c.code & 0xFF);
    ide_line(t);
    uint8_t code = c.code & 0xFF;
    if (code == 0x80 || code == 0x90 || code == 0x91) {
      AmigaIdeRequest& r = g_amiga.ide;
      bool writing = r.regs[7] == 0x30 || r.regs[7] == 0xC5;
      // For a write, 0x90 between sectors leaves the command active. With count 2, a 0x90 after
      // the first sector is ignored here and one after the second ends it; 0x80 and 0x91 end it at
      // once. The text at t + 7 is the two hex digits after the word status.
      if (!writing || code != 0x90 || r.in >= r.sectors) ide_end("status " + std::string(t + 7));
    }
  };
  b.family_handlers[key(kFpga, 0xF000)] = status;
}

// Writes the log, one image per unit and the identify words. It does not create the folder itself,
// so amiga_core_save must do that first.
void save_ide() {
  if (FILE* f = fopen(board_path("amiga/ide.txt").c_str(), "w")) {
    for (const std::string& line : g_amiga.ide_log) fprintf(f, "%s\n", line.c_str());
    fclose(f);
  }
  for (int unit = 0; unit < 2; unit++) {
    const AmigaIdeGeometry& gm = g_amiga.ide_geometry[unit];
    uint64_t blocks = static_cast<uint64_t>(gm.cylinders) * gm.heads * gm.sectors;
    // A unit with neither a geometry nor any sector gets no image. A geometry alone still gives a
    // file, filled with zeros.
    if (!blocks && g_amiga.ide_sectors[unit].empty()) continue;
    std::string name = board_path("amiga/ide-unit" + std::to_string(unit) + ".img");
    FILE* f = fopen(name.c_str(), "wb");
    if (!f) continue;
    for (const auto& [block, bytes] : g_amiga.ide_sectors[unit]) {
      // Sectors beyond a known capacity are left out. Without a geometry every stored block is
      // written and the file ends after the highest one.
      if (blocks && block >= blocks) continue;
      fseeko(f, static_cast<off_t>(block * 512), SEEK_SET);
      fwrite(bytes.data(), 1, bytes.size(), f);
    }
    fclose(f);
    std::error_code ec;
    // Makes the size match the geometry whatever was written: 2 cylinders, 2 heads and 4 sectors
    // give 16 blocks, or 8192 bytes. Gaps between blocks read as zeros.
    if (blocks) std::filesystem::resize_file(name, blocks * 512, ec);
  }
  if (g_amiga.identify.size() == 512) {
    // The same 256 words are written twice, high byte first as transferred and then with the bytes
    // swapped.
    for (int order = 0; order < 2; order++) {
      FILE* f = fopen(board_path(order ? "amiga/identify-buffer.txt" : "amiga/identify-transfer.txt").c_str(), "w");
      if (!f) continue;
      for (int w = 0; w < 256; w++) {
        const uint8_t* p = &g_amiga.identify[static_cast<size_t>(2 * w)];
        unsigned v = order ? (p[1] << 8 | p[0]) : (p[0] << 8 | p[1]);
        fprintf(f, "%04x%s", v, w % 8 == 7 ? "\n" : " ");
      }
      fclose(f);
    }
  }
}

void install_handlers() {
  // The request word is the first transfer on the FPGA target: its reply
  // carries the drive count in bits 13:12.
  board().first_word[key(kFpga, 0)] = [](Command&) -> uint16_t { return request_word(); };
  Handler req;
  req.word = [](Command&, uint64_t i, uint16_t w) { return request_rest(i, w); };
  req.end = [](Command& c) {
    AmigaFloppyRequest& r = g_amiga.floppy;
    // The count rises only for a complete sector. If this is the last one, the request still stays
    // active until the next poll of the request word.
    if (r.active && !r.write && c.words >= 2 + kSectorWords) r.sent++;
  };
  install(key(kFpga, 0), req);

  Handler mem;
  mem.begin = [](Command&) { g_mem = MemCommand(); };
  mem.word = [](Command&, uint64_t i, uint16_t w) -> uint16_t {
    if (i < 4) {
      // The address comes low byte first: the bytes 00, 00, 08, 00 give 0x00080000.
      g_mem.address |= static_cast<uint32_t>(w & 0xFF) << (8 * i);
      if (i == 3) {
        g_mem.w.start = g_mem.address;
        g_mem.w.hash = 2166136261u;
        // Records the last reset-control value seen before this write, or -1 if none had been
        // sent, so memory.txt shows in which reset state it was made.
        g_mem.w.reset = g_amiga.resets.empty() ? -1 : g_amiga.resets.back();
      }
      return 0;
    }
    // The sum is 64 bits wide so that an address near the 32-bit limit cannot wrap back into the
    // memory. Bytes past the end are counted, and still enter the length and hash, but are not
    // stored.
    uint64_t at = static_cast<uint64_t>(g_mem.address) + (i - 4);
    uint8_t b = static_cast<uint8_t>(w);
    if (at < kAmigaMemSize) g_amiga.memory[at] = b;
    else g_mem.w.past_end++;
    g_mem.w.length++;
    g_mem.w.hash = fnv_step(g_mem.w.hash, b);
    return 0;
  };
  mem.end = [](Command& c) {
    // With fewer than four words the address is incomplete, so no write is recorded.
    if (c.words < 4) return;
    g_amiga.writes.push_back(g_mem.w);
    if (g_mem.w.length > kShownWrite) {
      char s[96];
      snprintf(s, sizeof s, "mem %06x +%" PRIu64 " fnv %08x", g_mem.w.start, g_mem.w.length, g_mem.w.hash);
      c.summary = s;
    }
  };
  install(key(kOsd, kMemWrite), mem);

  for (uint16_t code : kSettingCodes) {
    Handler h;
    // The code is captured by value because the loop variable is gone by the time the handler
    // runs.
    h.end = [code](Command& c) {
      if (c.sent.empty()) return;
      uint16_t v = c.sent[0];
      g_amiga.settings[code] = v;
      // A drive setting only waits here until reset control is written as 0. The value 0x0C gives
      // 3, which means four drives after the release. The pending value is kept, so a later
      // release applies it again over a count set by a step.
      if (code == kFloppy) g_amiga.pending_drives = (v >> 2) & 3;
      if (code == kReset) {
        g_amiga.resets.push_back(v);
        // Released from reset: the core now has the drives it was told.
        if (v == 0 && g_amiga.pending_drives >= 0) g_amiga.drives = static_cast<uint8_t>(g_amiga.pending_drives);
      }
    };
    install(key(kOsd, code), h);
  }

  Board& b = board();
  Handler fdd;
  fdd.begin = [](Command& c) {
    // Repeats of the last status are dropped, so the history lists changes, not polls.
    if (g_amiga.fdd_status.empty() || g_amiga.fdd_status.back() != c.code) g_amiga.fdd_status.push_back(c.code);
  };
  b.family_handlers[key(kFpga, 0x1000)] = fdd;
  install_ide();
}


std::string hex(uint32_t v) {
  char s[16];
  snprintf(s, sizeof s, "0x%x", v);
  return s;
}

// Base 0 accepts decimal, 0x hex and octal with a leading 0, so 010 is 8. The whole text must be
// used up. The output is written even when the result is false, so callers must not rely on it
// then.
bool number(const std::string& s, uint64_t max, uint64_t* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = strtoull(s.c_str(), &end, 0);
  return *end == 0 && *v <= max;
}

// Rejects a slash and a leading dot, so a name from a scenario cannot leave the board folder.
bool plain_name(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name[0] != '.';
}

// The leftmost pixel is the top bit of its byte: x = 10, y = 1 reads byte 81 of the plane, bit 5.
bool screen_pixel(int x, int y, int plane) {
  uint32_t base = plane ? 0x85000 : 0x80000;
  uint8_t b = g_amiga.memory[base + static_cast<uint32_t>(y * kScreenBytes + x / 8)];
  return (b >> (7 - x % 8)) & 1;
}

}  // namespace

AmigaCore& amiga_core() { return g_amiga; }

std::vector<uint16_t> amiga_mfm_sector(const uint8_t* data, int track, int sector, int gap) {
  return mfm_sector(data, track, sector, gap, Spoil());
}

// Finds each run of sync words and decodes the 540 words after it. Bad checksums are reported in
// the flags and the sector is still returned, while a final sector that was cut short is left out.
std::vector<AmigaSector> amiga_mfm_decode(const std::vector<uint16_t>& w, uint16_t sync) {
  std::vector<AmigaSector> out;
  size_t i = 0;
  while (i < w.size()) {
    if (w[i] != sync) {
      i++;
      continue;
    }
    while (i < w.size() && w[i] == sync) i++;
    // Header info, label, two checksums and the data: 540 words.
    if (w.size() - i < 540) break;
    AmigaSector s;
    uint32_t info = unsplit(long_at(w, i), long_at(w, i + 2));
    s.track = static_cast<int>(info >> 16 & 0xFF);
    s.sector = static_cast<int>(info >> 8 & 0xFF);
    s.gap = static_cast<int>(info & 0xFF);
    uint32_t hsum = 0;
    // Covers the ten longwords of info and label. Clock bits take part in the sum and are masked
    // off in the comparison, as they are for the data.
    for (size_t k = 0; k < 20; k += 2) hsum ^= long_at(w, i + k);
    s.header_ok = (info >> 24) == 0xFF && unsplit(long_at(w, i + 20), long_at(w, i + 22)) == (hsum & 0x55555555u);
    size_t odd = i + 28, even = i + 28 + 256;
    uint32_t dsum = 0;
    s.data.resize(512);
    for (size_t k = 0; k < 128; k++) {
      uint32_t o = long_at(w, odd + 2 * k), e = long_at(w, even + 2 * k);
      dsum ^= o ^ e;
      uint32_t v = unsplit(o, e);
      for (int b = 0; b < 4; b++) s.data[4 * k + static_cast<size_t>(b)] = static_cast<uint8_t>(v >> (24 - 8 * b));
    }
    s.data_ok = unsplit(long_at(w, i + 24), long_at(w, i + 26)) == (dsum & 0x55555555u);
    out.push_back(std::move(s));
    i += 540;
  }
  return out;
}

// Only sets the request up; the sectors move when the program polls and reads. A request still
// active is ended first, so its log line and stream are not lost.
void amiga_floppy_read(int drive, int track, uint64_t sectors, uint16_t sync, int then_track) {
  if (g_amiga.floppy.active) amiga_floppy_end("replaced by the next request");
  AmigaFloppyRequest r;
  r.active = true;
  r.drive = drive & 3;
  r.track = track & 0xFF;
  r.sectors = sectors;
  r.sync = sync;
  r.then_track = then_track;
  g_amiga.floppy = std::move(r);
}

void amiga_floppy_write(int drive, int track, std::vector<uint16_t> words, size_t chunk) {
  if (g_amiga.floppy.active) amiga_floppy_end("replaced by the next request");
  AmigaFloppyRequest r;
  r.active = true;
  r.write = true;
  r.drive = drive & 3;
  r.track = track & 0xFF;
  r.held = std::move(words);
  // A chunk of 0 means that all words become available on the first poll.
  r.chunk = chunk ? chunk : r.held.size();
  g_amiga.floppy = std::move(r);
}


void amiga_ide_command(const uint8_t regs[8], std::vector<uint8_t> data, int ready) {
  if (g_amiga.ide.active) ide_end("replaced by the next command");
  AmigaIdeRequest r;
  r.active = true;
  memcpy(r.regs, regs, 8);
  r.data = std::move(data);
  r.ready = ready;
  int unit = (regs[6] >> 4) & 1;
  const AmigaIdeGeometry& gm = g_amiga.ide_geometry[unit];
  uint64_t cyl = regs[4] | regs[5] << 8;
  // Turns cylinder, head and sector into a block number, with sectors counted from 1. With 4 heads
  // and 17 sectors, cylinder 1, head 2, sector 3 is (4 + 2) * 17 + 2 = 104. Without a geometry
  // counting starts at 0.
  r.block = gm.sectors ? (cyl * gm.heads + (regs[6] & 15u)) * gm.sectors + regs[3] - 1 : 0;
  // The count register is one byte, and 0 stands for 256 sectors.
  r.sectors = regs[2] ? regs[2] : 256;
  g_amiga.ide = std::move(r);
  char t[96];
  snprintf(t, sizeof t, "command %02x unit %d features %02x count %02x sector %02x cylinder %04x head %x", regs[7], unit,
           regs[1], regs[2], regs[3], static_cast<unsigned>(cyl), regs[6] & 15u);
  ide_line(t);
}

// Closes the active request, logs it and saves its words; a read is also decoded into floppy_read.
// Calling it with no active request does nothing.
void amiga_floppy_end(const std::string& how) {
  AmigaFloppyRequest& r = g_amiga.floppy;
  if (!r.active) return;
  r.active = false;
  r.ended = how;
  std::string line;
  if (r.write) {
    line = "write drive " + std::to_string(r.drive) + " track " + std::to_string(r.track) + ": " +
           std::to_string(r.held.size()) + " words, " + std::to_string(r.taken) + " taken; " + how;
    save_stream(r.held);
  } else {
    // These three sync values are decoded with 0x4489 as the mark, while the log line shows the
    // value that was requested.
    uint16_t sync = r.sync == 0 || r.sync == 0x8914 || r.sync == 0xA144 ? kMfmSync : r.sync;
    g_amiga.floppy_read = amiga_mfm_decode(r.stream, sync);
    line = "read drive " + std::to_string(r.drive) + " track " + std::to_string(r.track) + " sync " +
           word_hex(r.sync) + ": " + std::to_string(r.stream.size()) + " words, sectors";
    for (const AmigaSector& s : g_amiga.floppy_read) {
      uint32_t h = 2166136261u;
      for (uint8_t b : s.data) h = fnv_step(h, b);
      char t[64];
      snprintf(t, sizeof t, " %d.%d%s%s/%08x", s.track, s.sector, s.header_ok ? "" : "!h", s.data_ok ? "" : "!d", h);
      line += t;
    }
    line += "; " + how;
    save_stream(r.stream);
  }
  g_amiga.streams++;
  g_amiga.floppy_log.push_back(line);
}

void amiga_core_attach() {
  // The board has dropped every core's handlers before this runs.
  Board& b = board();
  // The memory is kept (cleared) across loads of the core: tests and fuzz
  // runs load it many times.
  static std::vector<uint8_t> spare;
  // The buffer moves to the static spare before the state is replaced, and assign then clears it
  // without a new allocation. For another core type the function returns with the memory empty,
  // which marks the Amiga core as absent.
  if (!g_amiga.memory.empty()) spare = std::move(g_amiga.memory);
  g_amiga = AmigaCore();
  if (b.core.type != 0xA5) return;
  spare.assign(kAmigaMemSize, 0);
  g_amiga.memory = std::move(spare);
  install_handlers();
  b.on_save.push_back(amiga_core_save);
  b.on_snapshot = amiga_core_snapshot;
}

void amiga_core_save() {
  Board& b = board();
  if (b.dir.empty() || g_amiga.memory.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(board_path("amiga"), ec);
  if (FILE* f = fopen(board_path("amiga/memory.txt").c_str(), "w")) {
    fprintf(f, "# start length fnv1a reset-control\n");
    for (const AmigaWrite& w : g_amiga.writes) {
      fprintf(f, "%06x %" PRIu64 " %08x %d\n", w.start, w.length, w.hash, w.reset);
      if (w.past_end) fprintf(f, "past-end %06x %" PRIu64 "\n", w.start, w.past_end);
    }
    fclose(f);
  }
  save_ide();
  if (FILE* f = fopen(board_path("amiga/floppy.txt").c_str(), "w")) {
    fprintf(f, "# each request: drive, track, sync, sectors track.sector/fnv1a as decoded (!h bad header, !d bad data), how it ended\n");
    for (const std::string& line : g_amiga.floppy_log) fprintf(f, "%s\n", line.c_str());
    if (g_amiga.floppy.active) fprintf(f, "%s drive %d track %d still up\n", g_amiga.floppy.write ? "write" : "read", g_amiga.floppy.drive, g_amiga.floppy.track);
    fclose(f);
  }
  if (FILE* f = fopen(board_path("amiga/settings.txt").c_str(), "w")) {
    for (size_t i = 0; i < std::size(kSettingCodes); i++) {
      auto it = g_amiga.settings.find(kSettingCodes[i]);
      fprintf(f, "%s %s\n", kSettingNames[i], it == g_amiga.settings.end() ? "-" : hex(it->second).c_str());
    }
    std::string resets, fdd, ide;
    for (uint16_t v : g_amiga.resets) resets.append(" ").append(std::to_string(v));
    for (uint16_t v : g_amiga.fdd_status) fdd.append(" ").append(hex(v));
    for (uint16_t v : g_amiga.ide_status) ide.append(" ").append(hex(v));
    fprintf(f, "reset-history%s\nfloppy-status%s\nide-status%s\ndrives %u\n", resets.c_str(), fdd.c_str(),
            ide.c_str(), g_amiga.drives + 1u);
    fclose(f);
  }
}

// Reads plane 0 in cells of 8 by 8 pixels and looks each one up in BootFont. A blank cell is a
// space and an unknown pattern a question mark; glyph 33 gives 0x41, the letter A. Blank rows stay
// as empty lines, so the result keeps its 32 rows.
std::string amiga_boot_screen_text() {
  std::string out;
  if (g_amiga.memory.empty()) return out;
  for (int row = 0; row < kScreenLines / 8; row++) {
    std::string line;
    for (int col = 0; col < kScreenBytes; col++) {
      uint8_t cell[8];
      bool any = false;
      for (int r = 0; r < 8; r++) {
        cell[r] = g_amiga.memory[0x80000 + static_cast<uint32_t>((row * 8 + r) * kScreenBytes + col)];
        any |= cell[r] != 0;
      }
      char c = any ? '?' : ' ';
      for (int g = 1; any && g < 96; g++) {
        bool same = true;
        for (int r = 0; r < 8 && same; r++) same = BootFont[static_cast<size_t>(g * 8 + r)] == cell[r];
        if (same) {
          c = static_cast<char>(0x20 + g);
          break;
        }
      }
      line += c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out.append(line).append("\n");
  }
  return out;
}

// Succeeds without writing anything when no Amiga core is loaded. The text file is written before
// the picture, so it exists even if the PNG fails.
bool amiga_core_snapshot(const std::string& name, std::string* err) {
  if (g_amiga.memory.empty()) return true;
  if (!plain_name(name)) {
    *err = "a snapshot name is a plain file name: '" + name + "'";
    return false;
  }
  std::string text = amiga_boot_screen_text();
  FILE* t = fopen(board_path(name + "-boot.txt").c_str(), "w");
  if (!t) {
    *err = "cannot write " + board_path(name + "-boot.txt");
    return false;
  }
  fwrite(text.data(), 1, text.size(), t);
  fclose(t);
  // The text alone where the build has no PNG writer.
  if (!osd_png_available()) return true;
  // The four colours as the program set them in COLOR00-COLOR03.
  uint8_t rgb[4][3];
  for (int i = 0; i < 4; i++) {
    uint32_t at = 0xDFF180 + static_cast<uint32_t>(2 * i);
    uint16_t v = static_cast<uint16_t>(g_amiga.memory[at] << 8 | g_amiga.memory[at + 1]);
    // Multiplying by 17 spreads 4 bits over 8, so 0xF becomes 255. The colour word 0x0F80 gives
    // 255, 136, 0.
    for (int k = 0; k < 3; k++) rgb[i][k] = static_cast<uint8_t>(((v >> (8 - 4 * k)) & 0xF) * 17);
  }
  std::vector<uint8_t> image(static_cast<size_t>(kScreenBytes * 8 * kScreenLines * 3));
  size_t o = 0;
  for (int y = 0; y < kScreenLines; y++)
    for (int x = 0; x < kScreenBytes * 8; x++) {
      int c = (screen_pixel(x, y, 0) ? 1 : 0) | (screen_pixel(x, y, 1) ? 2 : 0);
      for (int k = 0; k < 3; k++) image[o++] = rgb[c][k];
    }
  return png_write_rgb(board_path(name + "-boot.png"), kScreenBytes * 8, kScreenLines, image, err);
}

bool amiga_core_knows(const std::string& op) { return op == "amiga"; }

// Returns an empty string on success and the error text otherwise. With run false only the
// arguments are checked: no state changes and no file is opened, so what depends on the loaded
// core, a file or the geometry is tested at run time.
std::string amiga_core_step(const std::string&, const std::vector<std::string>& a, bool run) {
  // Which core runs by then is known only when the step runs.
  if (run && g_amiga.memory.empty()) return "amiga steps need the Amiga core";
  uint64_t v = 0, n = 0;
  if (a.size() == 2 && a[0] == "drives") {
    if (!number(a[1], 4, &v) || v == 0) return "amiga drives takes 1 to 4";
    if (run) g_amiga.drives = static_cast<uint8_t>(v - 1);
    return "";
  }
  if (a.size() == 4 && a[0] == "dump") {
    // The address is parsed first because the limit of the length depends on it. A length of 0 is
    // accepted and gives an empty file.
    if (!number(a[1], kAmigaMemSize - 1, &v) || !number(a[2], kAmigaMemSize - v, &n))
      return "amiga dump takes an address and a length inside the 24-bit memory";
    if (!plain_name(a[3])) return "amiga dump writes a plain file name: '" + a[3] + "'";
    if (!run) return "";
    FILE* f = fopen(board_path(a[3]).c_str(), "wb");
    if (!f) return "cannot write " + board_path(a[3]);
    if (n) fwrite(&g_amiga.memory[v], 1, n, f);
    fclose(f);
    return "";
  }
  if (a.size() >= 3 && a[0] == "read") {
    uint64_t d = 0, t = 0, count = 11, sync = 0, then = 0;
    int then_track = -1;
    if (!number(a[1], 3, &d) || !number(a[2], 255, &t)) return "amiga read takes a drive 0-3 and a track 0-255";
    for (size_t i = 3; i < a.size(); i++) {
      if (a[i] == "sync" && i + 1 < a.size() && number(a[i + 1], 0xFFFF, &sync)) i++;
      else if (a[i] == "then" && i + 1 < a.size() && number(a[i + 1], 255, &then)) then_track = static_cast<int>(then), i++;
      else if (i == 3 && number(a[i], 1u << 20, &count)) continue;
      else return "amiga read D T [N] [sync W] [then T2]";
    }
    if (!run) return "";
    amiga_floppy_read(static_cast<int>(d), static_cast<int>(t), count, static_cast<uint16_t>(sync), then_track);
    return "";
  }
  if (a.size() >= 4 && a[0] == "write") {
    uint64_t d = 0, t = 0, chunk = 0, b = 0;
    if (!number(a[1], 3, &d) || !number(a[2], 255, &t)) return "amiga write takes a drive 0-3 and a track 0-255";
    std::vector<uint8_t> track(11 * 512);
    if (a[3].rfind("fill:", 0) == 0) {
      if (!number(a[3].substr(5), 255, &b)) return "amiga write fill:B takes a byte";
      std::fill(track.begin(), track.end(), static_cast<uint8_t>(b));
    } else if (run) {
      // A file of the track's 5632 bytes (a shorter one is padded with 0).
      std::ifstream in(a[3], std::ios::binary);
      if (!in) return "cannot read " + a[3];
      in.read(reinterpret_cast<char*>(track.data()), static_cast<std::streamsize>(track.size()));
    }
    std::vector<int> sectors;
    Spoil bad;
    for (size_t i = 4; i < a.size(); i++) {
      if (a[i] == "sectors" && i + 1 < a.size()) {
        std::string list = a[++i];
        size_t at = 0;
        // Using <= makes a trailing comma an error, since the empty text after it is not a number.
        // For 0,3 the loop reads 0, then 3, and stops with at = 4. Order and repeats are kept as
        // written.
        while (at <= list.size()) {
          size_t comma = std::min(list.find(',', at), list.size());
          uint64_t v = 0;
          if (!number(list.substr(at, comma - at), 10, &v)) return "amiga write sectors takes numbers 0-10 with commas";
          sectors.push_back(static_cast<int>(v));
          at = comma + 1;
        }
      } else if (a[i] == "chunk" && i + 1 < a.size() && number(a[i + 1], 0x3FFF, &chunk) && chunk) {
        i++;
      } else if (a[i] == "bad" && i + 1 < a.size()) {
        bad.kind = a[++i];
        static const char* kKinds[] = {"short-header", "second-sync", "format", "track", "sector", "gap",
                                       "header-checksum", "short-data", "data-checksum"};
        if (std::find_if(std::begin(kKinds), std::end(kKinds), [&](const char* k) { return bad.kind == k; }) ==
            std::end(kKinds))
          return "amiga write bad takes short-header, second-sync, format, track, sector, gap, header-checksum, "
                 "short-data or data-checksum";
        uint64_t v = 0;
        // The value is optional: a following word that is not a number up to 255 is left for the
        // next turn of the loop.
        if (i + 1 < a.size() && number(a[i + 1], 255, &v)) bad.value = static_cast<int>(v), i++;
      } else {
        return "amiga write D T fill:B|FILE [sectors S,...] [chunk N] [bad KIND [V]]";
      }
    }
    if (!run) return "";
    if (sectors.empty())
      for (int i = 0; i < 11; i++) sectors.push_back(i);
    // The spoiled sector is the last one written (a cut one ends the stream).
    std::vector<uint16_t> words;
    for (size_t i = 0; i < sectors.size(); i++) {
      int sec = sectors[i];
      // The gap value follows from the sector number, not from its place in the list: sector 0 has
      // 11 and sector 10 has 1.
      std::vector<uint16_t> one = mfm_sector(&track[static_cast<size_t>(sec) * 512], static_cast<int>(t), sec, 11 - sec,
                                             i + 1 == sectors.size() ? bad : Spoil());
      words.insert(words.end(), one.begin(), one.end());
    }
    amiga_floppy_write(static_cast<int>(d), static_cast<int>(t), std::move(words), chunk);
    return "";
  }
  if (a.size() == 6 && a[0] == "ide" && a[1] == "geometry") {
    uint64_t u = 0, c = 0, h = 0, sec = 0;
    if (!number(a[2], 1, &u) || !number(a[3], 65535, &c) || !number(a[4], 16, &h) || !number(a[5], 255, &sec))
      return "amiga ide geometry takes a unit 0-1, cylinders, heads 1-16 and sectors 1-255";
    // Stays in force until the program answers an identify command for this unit, which replaces
    // it with the capacity sent.
    if (run) g_amiga.ide_geometry[u] = {static_cast<uint32_t>(c), static_cast<uint32_t>(h), static_cast<uint32_t>(sec)};
    return "";
  }
  if (a.size() >= 3 && a[0] == "ide") {
    static const std::pair<const char*, uint8_t> kCommands[] = {
        {"identify", 0xEC},       {"read", 0x20},           {"write", 0x30},       {"read-multiple", 0xC4},
        {"write-multiple", 0xC5}, {"set-multiple", 0xC6},   {"init-params", 0x91}, {"recalibrate", 0x10},
        {"diagnose", 0x90}};
    const std::string usage =
        "amiga ide U CMD [count N] [lba L | chs C H S] [features F] [data fill:B|FILE] [ready K|never]";
    uint64_t u = 0, v = 0;
    if (!number(a[1], 1, &u)) return usage;
    uint8_t regs[8] = {};
    bool known = false;
    for (const auto& [name, code] : kCommands)
      if (a[2] == name) regs[7] = code, known = true;
    if (!known) {
      if (!number(a[2], 255, &v)) return usage;
      regs[7] = static_cast<uint8_t>(v);
    }
    // Bit 4 selects the unit and the low four bits are left clear for the head.
    regs[6] = static_cast<uint8_t>(0xA0 | u << 4);
    regs[3] = 1;
    regs[2] = 1;
    std::string data_spec;
    int ready = 0;
    const AmigaIdeGeometry& gm = g_amiga.ide_geometry[u];
    for (size_t i = 3; i < a.size(); i++) {
      uint64_t c = 0, h = 0, sec = 0;
      if (a[i] == "count" && i + 1 < a.size() && number(a[i + 1], 256, &v)) {
        regs[2] = static_cast<uint8_t>(v);  // 256 is sent as 0
        i++;
      } else if (a[i] == "lba" && i + 1 < a.size() && number(a[i + 1], 0xFFFFFFFF, &v)) {
        // The geometry is known only when the step runs.
        if (!run) {
          i++;
          continue;
        }
        if (!gm.sectors || !gm.heads) return "amiga ide lba needs the unit's geometry (amiga ide geometry U C H S)";
        // The reverse of the block formula in amiga_ide_command. With 4 heads and 17 sectors,
        // block 104 gives sector 3, head 2 and cylinder 1.
        regs[3] = static_cast<uint8_t>(v % gm.sectors + 1);
        regs[6] = static_cast<uint8_t>((regs[6] & 0xF0) | ((v / gm.sectors) % gm.heads));
        c = v / (static_cast<uint64_t>(gm.sectors) * gm.heads);
        regs[4] = static_cast<uint8_t>(c);
        regs[5] = static_cast<uint8_t>(c >> 8);
        i++;
      } else if (a[i] == "chs" && i + 3 < a.size() && number(a[i + 1], 65535, &c) && number(a[i + 2], 15, &h) &&
                 number(a[i + 3], 255, &sec)) {
        regs[4] = static_cast<uint8_t>(c);
        regs[5] = static_cast<uint8_t>(c >> 8);
        regs[6] = static_cast<uint8_t>((regs[6] & 0xF0) | h);
        regs[3] = static_cast<uint8_t>(sec);
        i += 3;
      } else if (a[i] == "features" && i + 1 < a.size() && number(a[i + 1], 255, &v)) {
        regs[1] = static_cast<uint8_t>(v);
        i++;
      } else if (a[i] == "data" && i + 1 < a.size()) {
        data_spec = a[++i];
      } else if (a[i] == "ready" && i + 1 < a.size()) {
        if (a[i + 1] == "never") ready = -1;
        else if (number(a[i + 1], 1u << 20, &v)) ready = static_cast<int>(v);
        else return usage;
        i++;
      } else {
        return usage;
      }
    }
    std::vector<uint8_t> data;
    // Worked out after all options are read, so data may stand before count. A count register of 0
    // gives 256 sectors, 131072 bytes.
    const size_t bytes = (regs[2] ? regs[2] : 256u) * 512u;
    if (data_spec.rfind("fill:", 0) == 0) {
      if (!number(data_spec.substr(5), 255, &v)) return "amiga ide data fill:B takes a byte";
      data.assign(bytes, static_cast<uint8_t>(v));
    } else if (!data_spec.empty() && run) {
      std::ifstream in(data_spec, std::ios::binary);
      if (!in) return "cannot read " + data_spec;
      data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (!run) return "";
    amiga_ide_command(regs, std::move(data), ready);
    return "";
  }
  return "amiga drives N | amiga dump ADDR LEN NAME | amiga ide [geometry] ... | amiga read D T [N] [sync W] [then T2] | "
         "amiga write D T fill:B|FILE [sectors S,...] [chunk N] [bad KIND [V]]";
}

}  // namespace sim
