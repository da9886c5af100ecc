// The simulated Archimedes core: the computer on the far end of the
// keyboard link, the floppy controller and the core's upload framing. See
// archie_core.h and README.md for what it records.
#include "archie_core.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <time.h>

#include "core_io.h"
#include "sim.h"

namespace sim {
namespace {

// The handlers and step functions below all work on this one object. The handler lambdas capture
// nothing and reach it directly, so replacing it whole in archie_core_attach is enough to start
// afresh.
ArchieCore g_ar;

constexpr uint16_t kKbdRx = 0x04, kKbdTx = 0x05;
constexpr uint16_t kUploadControl = 0x53, kUploadData = 0x54, kFdcStatus = 0x55, kSectorData = 0x56,
                   kFloppyState = 0x57;
constexpr size_t kSectorBytes = 1024;

// The target fills the upper 16 bits and the command code the lower 16, so one code can have
// separate handlers under kIo and kFpga. Target 1 with code 0x55 would give 0x10055.
uint32_t key(int target, uint16_t code) { return static_cast<uint32_t>(target) << 16 | code; }

// Ready times in the queue and the log stamps both come from here, so they stay comparable.
// CLOCK_BOOTTIME keeps counting while the machine is suspended.
uint64_t now_ns() {
  Board& b = board();
  if (b.virtual_time) return b.vclock_ns;
  struct timespec ts;
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

void note(const char* file, const std::string& line) {
  if (g_ar.keep_files) board_append_line(file, line);
}

std::string hex2(uint8_t b) {
  char s[8];
  snprintf(s, sizeof s, "%02x", b);
  return s;
}

void kbd_log(const std::string& what) {
  char ms[32];
  snprintf(ms, sizeof ms, "%10" PRIu64 "  ", static_cast<uint64_t>(now_ns() / 1000000u));
  note("kbd.txt", ms + what);
}

// Recording an error stops nothing by itself. The caller decides whether to go on, so one byte can
// leave several errors.
void error(const std::string& what) {
  g_ar.errors.push_back(what);
  kbd_log("ERROR " + what);
}

void event(const std::string& what) {
  g_ar.events.push_back(what);
  kbd_log(what);
}

const char* keyboard_byte_name(uint8_t b) {
  switch (b) {
    case 0xFF: return "HRST";
    case 0xFE: return "RAK1";
    case 0xFD: return "RAK2";
    case 0x81: return "KBID";
    default: break;
  }
  if ((b & 0xF0) == 0xC0) return "key down";
  if ((b & 0xF0) == 0xD0) return "key up";
  if (b < 0x80) return "mouse";
  return "?";
}

const char* computer_byte_name(uint8_t b) {
  switch (b) {
    case 0xFF: return "HRST";
    case 0xFE: return "RAK1";
    case 0xFD: return "RAK2";
    case 0x20: return "RQID";
    case 0x3F: return "BACK";
    case 0x30: return "NACK";
    case 0x31: return "SACK";
    case 0x32: return "MACK";
    case 0x33: return "SMAK";
    default: return "?";
  }
}

// The partner answers: at once, or `delay_ms` late.
void answer(uint8_t byte) {
  // When answers are off, the caller's state changes still stand; only the reply is left out. A
  // scenario can then supply the reply itself through archie_kbd_send.
  if (!g_ar.automatic) return;
  // The receive handler looks only at the front of the queue, so a byte that is already due still
  // waits behind an earlier one that is not.
  g_ar.to_keyboard.push_back({now_ns() + uint64_t(g_ar.delay_ms) * 1000000ull, byte});
}

// Bit 6 is the sign: 0x3F gives 63, 0x40 gives 64 - 128 = -64 and 0x7F gives -1. It expects a byte
// below 0x80.
int seven_bit(uint8_t b) { return (b & 0x40) ? int(b) - 0x80 : int(b); }

bool is_key(uint8_t b) { return (b & 0xE0) == 0xC0; }

// Both halves of a key pair must share the high nibble: 0xC3 may be followed by 0xC5 but not by
// 0xD5. After a mouse byte, whatever is below 0x80 fits.
bool belongs(uint8_t first, uint8_t second) {
  if (is_key(first)) return (second & 0xF0) == (first & 0xF0);
  return second < 0x80;
}

void pair_byte(uint8_t b) {
  if (g_ar.link != ArchieCore::Link::kUp) error("data byte " + hex2(b) + " before the handshake");
  // A byte that does not fit drops the stored first half and falls through to the next block,
  // where it becomes the first half of a new pair.
  if (g_ar.in_pair && !belongs(g_ar.first, b)) {
    error("second byte " + hex2(b) + " does not belong to " + hex2(g_ar.first));
    g_ar.in_pair = false;
  }
  if (!g_ar.in_pair) {
    // Bit 0 of flags admits keys and bit 1 the mouse. They change when the keyboard reads an
    // acknowledge, not when a step sets enable, and are tested only on the first half of a pair.
    if (is_key(b) && !(g_ar.flags & 1)) error("key byte " + hex2(b) + " while scanning is off");
    if (!is_key(b) && !(g_ar.flags & 2)) error("mouse byte " + hex2(b) + " while the mouse is off");
    g_ar.first = b;
    g_ar.in_pair = true;
    // 1 means the first byte's acknowledge is owed, 2 the second's. The debt is settled in
    // delivered, once the keyboard has read the answer, not when the answer is queued.
    g_ar.owed = 1;
    answer(0x3F);
    return;
  }
  char text[48];
  // The low nibbles carry the position, row in the first byte and column in the second: 0xC3 then
  // 0xC5 logs "key down r3 c5".
  if (is_key(b))
    snprintf(text, sizeof text, "key %s r%d c%d", (b & 0xF0) == 0xC0 ? "down" : "up", g_ar.first & 0x0F, b & 0x0F);
  else
    snprintf(text, sizeof text, "mouse dx %d dy %d", seven_bit(g_ar.first), seven_bit(b));
  event(text);
  g_ar.in_pair = false;
  g_ar.owed = 2;
  // The low two bits tell the keyboard what may be sent next: enable 3 answers 0x33, enable 0
  // answers 0x30.
  answer(uint8_t(0x30 | (g_ar.enable & 3)));
}

// A byte the keyboard sent the computer.
void from_keyboard(uint8_t b) {
  // Recorded before any check, so this list also holds the bytes that are reported as errors
  // below.
  g_ar.from_keyboard.push_back(b);
  kbd_log(std::string("kbd> ") + hex2(b) + "  " + keyboard_byte_name(b));
  // 0xFF is exempt because it restarts the handshake and cancels the debt. Other bytes are
  // reported here but still handled.
  if (b != 0xFF && g_ar.owed)
    error("byte " + hex2(b) + " sent while the acknowledge of " + (g_ar.owed == 1 ? "a first" : "a second") +
          " byte is owed");
  using Link = ArchieCore::Link;
  switch (b) {
    // Accepted in every link state. From here the handshake goes 0xFF answered by 0xFE, 0xFE by
    // 0xFD, and 0xFD by 0x20, each step needing the one before.
    case 0xFF:
      g_ar.link = Link::kSentRak1;
      g_ar.flags = 0;
      g_ar.owed = 0;
      g_ar.in_pair = false;
      g_ar.identity_asked = false;
      answer(0xFE);
      return;
    case 0xFE:
      // An echo out of turn leaves the link state as it was and gets no answer, so the right byte
      // can still carry the handshake on.
      if (g_ar.link != Link::kSentRak1) {
        error("RAK1 echoed out of turn");
        return;
      }
      g_ar.link = Link::kSentRak2;
      answer(0xFD);
      return;
    case 0xFD:
      if (g_ar.link != Link::kSentRak2) {
        error("RAK2 echoed out of turn");
        return;
      }
      g_ar.link = Link::kUp;
      answer(0x20);
      return;
    case 0x81:
      if (!g_ar.identity_asked) error("identity not asked for");
      g_ar.identity_asked = false;
      event("identity");
      answer(uint8_t(0x30 | (g_ar.enable & 3)));
      return;
    default: break;
  }
  if (is_key(b) || b < 0x80) pair_byte(b);
  else error("byte " + hex2(b) + " is not a keyboard code");
}

// The keyboard has read a byte of the computer.
void delivered(uint8_t b) {
  kbd_log(std::string("cpu> ") + hex2(b) + "  " + computer_byte_name(b));
  // The identity counts as asked for only once the keyboard has read the request; while 0x20 is
  // still queued, an identity byte is an error.
  if (b == 0x20) g_ar.identity_asked = true;
  // This byte settles only a first-byte debt. A 0x30 to 0x33 read while owed is 1 updates the
  // flags but leaves the debt open.
  if (b == 0x3F && g_ar.owed == 1) g_ar.owed = 0;
  if (b >= 0x30 && b <= 0x33) {
    g_ar.flags = b & 3;
    if (g_ar.owed == 2) g_ar.owed = 0;
  }
  // The link stays in kWaitReset until the keyboard sends 0xFF. Bytes already queued for the
  // keyboard are not removed.
  if (b == 0xFF) {
    // The computer resets the keyboard.
    g_ar.link = ArchieCore::Link::kWaitReset;
    g_ar.flags = 0;
    g_ar.owed = 0;
    g_ar.in_pair = false;
  }
}

// ---- the floppy controller ------------------------------------------------

size_t count_files(const std::string& rel) {
  // With the error_code overloads a folder that is absent or unreadable counts as 0 instead of
  // throwing.
  std::error_code ec;
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(board_path(rel), ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    n++;
  return n;
}

void keep_sector(const ArchieSector& s) {
  if (board().dir.empty() || !g_ar.keep_files) return;
  std::error_code ec;
  std::filesystem::create_directories(board_path("fdc"), ec);
  // Numbers continue from what the folder already holds: two files there make the next one 003.
  // This relies on no file being removed in between.
  size_t number = count_files("fdc") + 1;
  char name[96];
  if (s.requested)
    snprintf(name, sizeof name, "%03zu-fd%d-t%d-h%d-s%d", number, s.drive, s.track, s.side, s.sector);
  else
    snprintf(name, sizeof name, "%03zu-unrequested", number);
  std::string file = std::string("fdc/") + name + ".bin";
  FILE* f = fopen(board_path(file).c_str(), "wb");
  if (f) {
    if (!s.data.empty()) fwrite(s.data.data(), 1, s.data.size(), f);
    fclose(f);
  }
  char line[160];
  snprintf(line, sizeof line, "%s %zu bytes", file.c_str(), s.data.size());
  note("fdc.txt", line);
}

// What the controller asks for, read from its status as the core reports it.
void decode_request() {
  const uint8_t* s = g_ar.status;
  // Cleared first, so a status that fails a test below leaves no request pending.
  g_ar.pending = false;
  // The first byte needs high nibble 0xA with bits 0 and 1 set, so 0xA3 passes and 0xA1 does not.
  // The second may be 0x80 to 0x9F; its low five bits are free for the request sequence.
  if ((s[0] & 0xF1) != 0xA1 || !(s[0] & 2) || (s[1] & 0xE0) != 0x80) return;
  int drive = -1;
  // The drive is selected by the one bit that is low: 0xB is 1011, bit 2 is low, so drive 2. No
  // low bit, or several, means no request.
  switch (s[3] >> 4) {
    case 0xE: drive = 0; break;
    case 0xD: drive = 1; break;
    case 0xB: drive = 2; break;
    case 0x7: drive = 3; break;
    default: return;
  }
  g_ar.pending = true;
  // The side bit is inverted: 0x85 is track 5 on side 0, 0x05 is track 5 on side 1.
  g_ar.request = ArchieSector{true, drive, s[2] & 0x7F, (s[2] & 0x80) ? 0 : 1, s[3] & 0x0F, {}};
}

void install() {
  Board& b = board();
  b.handlers[key(kIo, kKbdRx)] = Handler{
      [](Command&) { g_ar.rx_offered = false; },
      [](Command& c, uint64_t i, uint16_t) -> uint16_t {
        if (i == 0) {
          // The first word announces a byte and the second takes it. Keeping the offer between
          // them means a byte that falls due after the first word is not handed over unannounced;
          // a read that stops after one word leaves the byte queued.
          g_ar.rx_offered = !g_ar.to_keyboard.empty() && g_ar.to_keyboard.front().ready_ns <= now_ns();
          c.idle = !g_ar.rx_offered;
          return g_ar.rx_offered ? 0xA1 : 0;
        }
        if (i != 1 || !g_ar.rx_offered || g_ar.to_keyboard.empty()) return 0;
        uint8_t byte = g_ar.to_keyboard.front().byte;
        g_ar.to_keyboard.pop_front();
        g_ar.rx_offered = false;
        delivered(byte);
        return byte;
      },
      nullptr};
  b.handlers[key(kIo, kKbdTx)] = Handler{nullptr,
                                         [](Command&, uint64_t i, uint16_t w) -> uint16_t {
                                           if (i == 0) from_keyboard(static_cast<uint8_t>(w));
                                           return 0;
                                         },
                                         nullptr};
  // Uploads: a non-zero file id starts one, 0 ends it; every data transfer
  // carries two bytes whatever the core's width.
  b.handlers[key(kFpga, kUploadControl)] = Handler{
      nullptr,
      [](Command&, uint64_t i, uint16_t w) -> uint16_t {
        CoreIo& io = core_io();
        if (i != 0) return 0;
        if (w != 0) {
          Upload u;
          u.index = static_cast<uint8_t>(w);
          io.uploads.push_back(std::move(u));
        } else if (!io.uploads.empty() && !io.uploads.back().ended) {
          // Only an upload still open is ended and kept, so a repeated 0 has no effect.
          io.uploads.back().ended = true;
          if (io.keep_uploads) upload_keep(io.uploads.back());
        }
        return 0;
      },
      nullptr};
  b.handlers[key(kFpga, kUploadData)] = Handler{nullptr,
                                                [](Command&, uint64_t, uint16_t w) -> uint16_t {
                                                  CoreIo& io = core_io();
                                                  // Counted before the test, so words sent outside an
                                                  // open upload add to the total although their data
                                                  // is dropped.
                                                  io.upload_bytes += 2;
                                                  if (io.uploads.empty() || io.uploads.back().ended) return 0;
                                                  if (io.keep_uploads) append_word_bytes(&io.uploads.back().data, w, true);
                                                  return 0;
                                                },
                                                nullptr};
  // A status read that finds what the last one found is an idle poll.
  b.handlers[key(kFpga, kFdcStatus)] = Handler{
      nullptr,
      [](Command& c, uint64_t i, uint16_t) -> uint16_t {
        if (i >= 4) return 0;
        // Idle is assumed at the first byte and withdrawn by whichever of the four differs. Each
        // byte is marked as reported only when read, so a shorter read leaves later changes to be
        // noticed next time.
        if (i == 0) c.idle = true;
        if (g_ar.reported[i] != g_ar.status[i]) c.idle = false;
        g_ar.reported[i] = g_ar.status[i];
        return g_ar.status[i];
      },
      nullptr};
  b.handlers[key(kFpga, kSectorData)] = Handler{nullptr, nullptr, [](Command& c) {
                                                  if (!g_ar.keep_sectors) return;
                                                  // Serving does not clear the pending request, so a
                                                  // second block under the same status is recorded
                                                  // against the same sector.
                                                  ArchieSector s = g_ar.pending ? g_ar.request : ArchieSector{};
                                                  // One byte is taken from each word. Words past 1024
                                                  // are dropped, and a short block is stored short,
                                                  // not padded.
                                                  for (size_t i = 0; i < c.sent.size() && i < kSectorBytes; i++)
                                                    s.data.push_back(static_cast<uint8_t>(c.sent[i]));
                                                  g_ar.served.push_back(s);
                                                  keep_sector(s);
                                                }};
  b.handlers[key(kFpga, kFloppyState)] = Handler{nullptr, nullptr, [](Command& c) {
                                                   // A slot whose word was not sent becomes -1, which
                                                   // keeps it distinct from a 0 that was sent.
                                                   for (size_t i = 0; i < 4; i++)
                                                     g_ar.slots[i] = i < c.sent.size() ? c.sent[i] : -1;
                                                   char line[64];
                                                   snprintf(line, sizeof line, "slots %d %d %d %d", g_ar.slots[0],
                                                            g_ar.slots[1], g_ar.slots[2], g_ar.slots[3]);
                                                   note("fdc.txt", line);
                                                 }};
}

}  // namespace

ArchieCore& archie_core() { return g_ar; }

void archie_core_attach() {
  // Reset whichever core is loaded, so settings made by kbd steps, such as silent or a delay, do
  // not outlast an attach.
  g_ar = ArchieCore();
  if (board().core.type == kArchieCoreType) install();
}

void archie_kbd_send(const std::vector<uint8_t>& bytes) {
  // These bytes ignore the silent and delay settings and are due at once, though they still queue
  // behind earlier ones.
  for (uint8_t b : bytes) g_ar.to_keyboard.push_back({now_ns(), b});
}

void archie_fdc_read(int drive, int track, int side, int sector) {
  // Wraps after 31 to stay within five bits. Because it changes, asking for the same sector twice
  // still alters the status, so the next poll is not idle. Drive 1, track 5, side 0, sector 3 ends
  // in the bytes 0x85 0xD3, which decode_request turns back into the same values.
  g_ar.request_seq = static_cast<uint8_t>((g_ar.request_seq + 1) & 0x1F);
  // Busy with a read-sector command and its data request; each request
  // differs from the one before in the command byte's low bits.
  uint8_t s[4] = {0xA3, static_cast<uint8_t>(0x80 | g_ar.request_seq),
                  static_cast<uint8_t>((track & 0x7F) | (side ? 0 : 0x80)),
                  static_cast<uint8_t>(((~(1u << drive) & 0xF) << 4) | (sector & 0x0F))};
  archie_fdc_set_status(s);
}

void archie_fdc_set_status(const uint8_t s[4]) {
  // Status is set only through here, so that the decoded request always matches the bytes the core
  // reports.
  for (int i = 0; i < 4; i++) g_ar.status[i] = s[i];
  decode_request();
}

bool archie_core_knows(const std::string& op) { return op == "kbd" || op == "fdc"; }

// Returns an empty string on success and a message otherwise. With run false the arguments get the
// same checks but nothing changes.
std::string archie_core_step(const std::string& op, const std::vector<std::string>& a, bool run) {
  // Which core runs by then is known only when the step runs.
  if (run && board().core.type != kArchieCoreType) return op + " needs the Archimedes core";
  unsigned long v[4] = {};
  if (op == "kbd") {
    if (a.empty()) return "kbd takes auto, silent, delay or send";
    if (a[0] == "auto" && a.size() <= 2) {
      if (a.size() == 2 && !step_uint(a[1], 3, &v[0])) return "kbd auto takes what to enable, 0 to 3";
      if (!run) return "";
      g_ar.automatic = true;
      g_ar.enable = static_cast<uint8_t>(a.size() == 2 ? v[0] : 3);
      return "";
    }
    if (a[0] == "silent" && a.size() == 1) {
      if (run) g_ar.automatic = false;
      return "";
    }
    if (a[0] == "delay" && a.size() == 2) {
      if (!step_uint(a[1], 100000, &v[0])) return "kbd delay takes milliseconds";
      if (!run) return "";
      // Setting a delay also turns automatic answers back on after silent. Answers already queued
      // keep their old times.
      g_ar.automatic = true;
      g_ar.delay_ms = static_cast<uint32_t>(v[0]);
      return "";
    }
    if (a[0] == "send" && a.size() >= 2) {
      // All bytes are parsed before the first is queued, so one bad argument sends nothing.
      std::vector<uint8_t> bytes;
      for (size_t i = 1; i < a.size(); i++) {
        if (!step_uint(a[i], 0xFF, &v[0])) return "kbd send takes bytes 0 to 0xff";
        bytes.push_back(static_cast<uint8_t>(v[0]));
      }
      if (run) archie_kbd_send(bytes);
      return "";
    }
    return "kbd auto [ENABLE] | kbd silent | kbd delay MS | kbd send BYTE...";
  }
  if (a.size() == 5 && a[0] == "read") {
    // Limits for drive, track, side and sector in argument order; they match the bit fields that
    // archie_fdc_read packs.
    static const unsigned long kMax[4] = {3, 127, 1, 15};
    for (int i = 0; i < 4; i++)
      if (!step_uint(a[static_cast<size_t>(i) + 1], kMax[i], &v[i])) return "fdc read takes DRIVE 0-3 TRACK 0-127 SIDE 0-1 SECTOR 0-15";
    if (run) archie_fdc_read(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
    return "";
  }
  if (a.size() == 5 && a[0] == "status") {
    uint8_t s[4];
    for (int i = 0; i < 4; i++) {
      if (!step_uint(a[static_cast<size_t>(i) + 1], 0xFF, &v[i])) return "fdc status takes four bytes";
      s[i] = static_cast<uint8_t>(v[i]);
    }
    if (run) archie_fdc_set_status(s);
    return "";
  }
  if (a.size() == 1 && a[0] == "idle") {
    // A zero first byte fails the test in decode_request, so this also withdraws the pending
    // request.
    const uint8_t s[4] = {0, 0, 0, 0};
    if (run) archie_fdc_set_status(s);
    return "";
  }
  return "fdc read DRIVE TRACK SIDE SECTOR | fdc status S0 S1 S2 S3 | fdc idle";
}

}  // namespace sim
