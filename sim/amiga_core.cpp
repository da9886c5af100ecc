// The simulated Amiga core's services on the command channel: the request
// word, the memory-write command into a 24-bit memory (long writes shown
// in the transcript as address, length and hash), the settings and
// reset-control commands, the IDE configuration, the floppy and IDE status
// families, and the files a person reads afterwards.
#include "amiga_core.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "machines/amiga/boot.h"
#include "osd.h"
#include "sim.h"

namespace sim {
namespace {

AmigaCore g_amiga;

// Codes as the core knows them, written out here: the model stands for the
// core, not for the program's headers.
constexpr uint16_t kMemWrite = 0x1C, kReset = 0x08, kFloppy = 0x44;
constexpr uint16_t kSettingCodes[] = {0x04, 0x08, 0x14, 0x24, 0x34, 0x44, 0x54, 0x64, 0x74};
constexpr const char* kSettingNames[] = {"chipset", "reset", "cpu", "memory", "video",
                                         "floppy",  "ide",   "ports", "audio"};
// Writes up to this many bytes are shown word by word in the transcript.
constexpr uint64_t kShownWrite = 256;
constexpr int kScreenLines = 256, kScreenBytes = 80;

uint32_t key(int target, uint16_t code) { return static_cast<uint32_t>(target) << 16 | code; }

uint32_t fnv_step(uint32_t h, uint8_t b) { return (h ^ b) * 16777619u; }

struct MemCommand {
  uint32_t address = 0;
  AmigaWrite w;
};
MemCommand g_mem;

void install(uint32_t k, const Handler& h) { board().handlers[k] = h; }

void install_handlers() {
  // The request word is the first transfer on the FPGA target: its reply
  // carries the drive count in bits 13:12.
  board().first_word[key(kFpga, 0)] = [](Command&) -> uint16_t {
    return static_cast<uint16_t>(g_amiga.request_extra | (g_amiga.drives & 3u) << 12);
  };

  Handler mem;
  mem.begin = [](Command&) { g_mem = MemCommand(); };
  mem.word = [](Command&, uint64_t i, uint16_t w) -> uint16_t {
    if (i < 4) {
      g_mem.address |= static_cast<uint32_t>(w & 0xFF) << (8 * i);
      if (i == 3) {
        g_mem.w.start = g_mem.address;
        g_mem.w.hash = 2166136261u;
        g_mem.w.reset = g_amiga.resets.empty() ? -1 : g_amiga.resets.back();
      }
      return 0;
    }
    uint64_t at = static_cast<uint64_t>(g_mem.address) + (i - 4);
    uint8_t b = static_cast<uint8_t>(w);
    if (at < kAmigaMemSize) g_amiga.memory[at] = b;
    else g_mem.w.past_end++;
    g_mem.w.length++;
    g_mem.w.hash = fnv_step(g_mem.w.hash, b);
    return 0;
  };
  mem.end = [](Command& c) {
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
    h.end = [code](Command& c) {
      if (c.sent.empty()) return;
      uint16_t v = c.sent[0];
      g_amiga.settings[code] = v;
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
    if (g_amiga.fdd_status.empty() || g_amiga.fdd_status.back() != c.code) g_amiga.fdd_status.push_back(c.code);
  };
  b.family_handlers[key(kFpga, 0x1000)] = fdd;
  Handler ide;
  ide.begin = [](Command& c) { g_amiga.ide_status.push_back(c.code); };
  b.family_handlers[key(kFpga, 0xF000)] = ide;
}

std::string hex(uint32_t v) {
  char s[16];
  snprintf(s, sizeof s, "0x%x", v);
  return s;
}

bool number(const std::string& s, uint64_t max, uint64_t* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = strtoull(s.c_str(), &end, 0);
  return *end == 0 && *v <= max;
}

bool plain_name(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name[0] != '.';
}

bool screen_pixel(int x, int y, int plane) {
  uint32_t base = plane ? 0x85000 : 0x80000;
  uint8_t b = g_amiga.memory[base + static_cast<uint32_t>(y * kScreenBytes + x / 8)];
  return (b >> (7 - x % 8)) & 1;
}

}  // namespace

AmigaCore& amiga_core() { return g_amiga; }

void amiga_core_attach() {
  // The board has dropped every core's handlers before this runs.
  Board& b = board();
  // The memory is kept (cleared) across loads of the core: tests and fuzz
  // runs load it many times.
  static std::vector<uint8_t> spare;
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
  return "amiga drives N | amiga dump ADDR LEN NAME";
}

}  // namespace sim
