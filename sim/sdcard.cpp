// The simulated core's SD card: the requests it raises, the blocks it
// receives and sends, the card identity and the mounts it is told about.
#include <cinttypes>
#include <cstdio>

#include "core_io.h"
#include "sim.h"

namespace sim {
namespace {

// Answers the SD commands on the IO target from the state in core_io(). The sd_raise functions
// queue requests, and the first word of a request command takes the oldest one into sd_current.
// The sector commands that follow use sd_current for their slot, block and data, so the request
// has to be read before its sector moves. The image size likewise has to arrive before the mount
// command, which copies it to the slots named.
constexpr uint16_t kSdRequest = 0x16, kSectorIn = 0x17, kSectorOut = 0x18, kSdConfig = 0x19, kMount = 0x1C,
                   kImageSize = 0x1D;
// Indexed by slot: slot 0 has a bit in the low byte, slots 1 to 3 have theirs from bit 8 up, so
// slot 1 reads as 0x0150.
constexpr uint16_t kReadBits[4] = {0x0001, 0x0100, 0x0200, 0x0400};
constexpr uint16_t kWriteBits[4] = {0x0002, 0x0800, 0x1000, 0x2000};

uint32_t io_key(uint16_t code) { return static_cast<uint32_t>(kIo) << 16 | code; }
bool wide() { return board().core.wide; }

// Index 0 takes a request off the queue and the later indexes reuse it, so word and address belong
// together even if another request is raised meanwhile.
uint16_t request_word(Command&, uint64_t i, uint16_t) {
  CoreIo& io = core_io();
  if (i == 0) {
    io.sd_current = SdRequest();
    if (!io.sd_requests.empty()) {
      io.sd_current = io.sd_requests.front();
      io.sd_requests.pop_front();
    }
  }
  const SdRequest& r = io.sd_current;
  if (board().core.iover) {
    if (i == 0) return r.word;
    // Low half first: block 0x00012345 goes out as 0x2345, then 0x0001.
    if (i == 1) return static_cast<uint16_t>(r.block);
    if (i == 2) return static_cast<uint16_t>(r.block >> 16);
    return 0;
  }
  // Bytes: the request, then the block address high byte first.
  if (i == 0) return r.word & 0xFF;
  if (i <= 4) return (r.block >> (8 * (4 - i))) & 0xFF;
  return 0;
}

void log_served(const SdServed& s) {
  Board& b = board();
  if (b.dir.empty() || !b.spill_transcript) return;
  FILE* f = fopen(board_path("sd.txt").c_str(), "a");
  if (!f) return;
  // 32-bit FNV-1a over the whole sector, since the line shows just its first eight bytes.
  uint32_t h = 2166136261u;
  for (uint8_t c : s.data) h = (h ^ c) * 16777619u;
  fprintf(f, "read slot %d block %u:", s.slot, s.block);
  for (size_t i = 0; i < 8 && i < s.data.size(); i++) fprintf(f, " %02x", s.data[i]);
  fprintf(f, " ... fnv %08x\n", h);
  fclose(f);
}

}  // namespace

uint16_t sd_read_word(int slot) { return static_cast<uint16_t>(0x50 | kReadBits[slot & 3]); }
uint16_t sd_write_word(int slot) { return static_cast<uint16_t>(0x54 | kWriteBits[slot & 3]); }

void sd_raise_read(int slot, uint32_t block) {
  SdRequest r;
  r.word = sd_read_word(slot);
  r.block = block;
  r.slot = slot & 3;
  core_io().sd_requests.push_back(r);
}

void sd_raise_write(int slot, uint32_t block, const std::vector<uint8_t>& data) {
  SdRequest r;
  r.word = sd_write_word(slot);
  r.block = block;
  r.slot = slot & 3;
  r.data = data;
  // Short data is padded with zeros and long data is cut, so a write request holds exactly one
  // 512-byte sector.
  r.data.resize(512);
  core_io().sd_requests.push_back(r);
}

void sd_raise_raw(uint16_t word, uint32_t block) {
  SdRequest r;
  r.word = word;
  r.block = block;
  r.data.assign(512, 0);
  core_io().sd_requests.push_back(r);
}

void sd_install() {
  Board& b = board();
  b.handlers[io_key(kSdRequest)].word = request_word;
  // Runs at release, when the sector's words have been collected in c.sent.
  b.handlers[io_key(kSectorIn)].end = [](Command& c) {
    SdServed s;
    s.slot = core_io().sd_current.slot;
    s.block = core_io().sd_current.block;
    for (uint16_t w : c.sent) append_word_bytes(&s.data, w, wide());
    log_served(s);
    core_io().sd_served.push_back(std::move(s));
  };
  b.handlers[io_key(kSectorOut)].word = [](Command&, uint64_t i, uint16_t) -> uint16_t {
    const std::vector<uint8_t>& d = core_io().sd_current.data;
    // A wide word i covers bytes 2i and 2i+1, low byte first: 0x11, 0x22 go out as 0x2211. Reads
    // past the data give 0.
    size_t at = wide() ? 2 * i : i;
    if (at >= d.size()) return 0;
    uint16_t v = d[at];
    if (wide() && at + 1 < d.size()) v = static_cast<uint16_t>(v | d[at + 1] << 8);
    return v;
  };
  b.handlers[io_key(kSdConfig)].end = [](Command& c) {
    std::vector<uint8_t>& id = core_io().sd_identity;
    id.clear();
    // CID and CSD, then a last word of 1.
    for (size_t i = 0; i + 1 < c.sent.size(); i++) append_word_bytes(&id, c.sent[i], wide());
  };
  b.handlers[io_key(kImageSize)].end = [](Command& c) {
    uint64_t v = 0;
    bool words = board().core.iover != 0;
    // Least significant part first, as four words or eight bytes: bytes 00 10 and then zeros make
    // 4096.
    for (size_t i = 0; i < c.sent.size() && i < (words ? 4u : 8u); i++)
      v |= static_cast<uint64_t>(words ? c.sent[i] : (c.sent[i] & 0xFF)) << ((words ? 16 : 8) * i);
    core_io().pending_size = v;
  };
  b.handlers[io_key(kMount)].end = [](Command& c) {
    if (c.sent.empty()) return;
    uint16_t m = c.sent[0];
    // The low four bits pick slots and 0x80 marks read-only: 0x82 mounts slot 1 read-only. A
    // pending size of 0 is an eject.
    for (int s = 0; s < 4; s++)
      if (m & (1u << s)) {
        core_io().mount_flags[s] = static_cast<uint8_t>(m & 0x80);
        core_io().image_size[s] = core_io().pending_size;
        char what[80];
        if (core_io().pending_size)
          snprintf(what, sizeof what, "mount on slot %d: %" PRIu64 " bytes, %s", s, core_io().pending_size,
                   (m & 0x80) ? "read-only" : "read-write");
        else
          snprintf(what, sizeof what, "eject on slot %d", s);
        core_io_note(what);
      }
  };
}

}  // namespace sim
