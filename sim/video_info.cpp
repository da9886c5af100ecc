// The simulated core's HDMI parameters and video information. Each set of
// HDMI parameters received is also written to hdmi.txt in the board folder,
// decoded: the timings and the PLL's counters and output clock.
#include "video_info.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core_io.h"
#include "sim.h"

namespace sim {
namespace {

VideoCore g_video;

constexpr uint16_t kHdmiParams = 0x20, kVideoInfo = 0x23;
constexpr double kReferenceMhz = 50.0;

uint32_t io_key(uint16_t code) { return static_cast<uint32_t>(kIo) << 16 | code; }

// A counter register: bit 16 bypasses it (divides by 1), else it divides by
// its high count (bits 15-8) plus its low count (bits 7-0).
uint32_t counter_division(uint32_t v) {
  if (v & 0x10000) return 1;
  return ((v >> 8) & 0xFF) + (v & 0xFF);
}

void record_params(const Command& c) {
  if (c.sent.size() < 26) return;
  VideoCore& v = g_video;
  for (int i = 0; i < 8; i++) v.timings[i] = c.sent[static_cast<size_t>(i)];
  for (int p = 0; p < 6; p++) {
    size_t at = 8 + static_cast<size_t>(p) * 3;
    v.pll[2 * p] = c.sent[at];
    v.pll[2 * p + 1] = c.sent[at + 1] | static_cast<uint32_t>(c.sent[at + 2]) << 16;
  }
  v.params_received++;
  if (board().dir.empty()) return;
  FILE* f = fopen(board_path("hdmi.txt").c_str(), "a");
  if (!f) return;
  fprintf(f, "timings");
  for (uint32_t t : v.timings) fprintf(f, " %u", t);
  fprintf(f, " pll");
  for (int p = 0; p < 6; p++) fprintf(f, " %u=0x%x", v.pll[2 * p], v.pll[2 * p + 1]);
  fprintf(f, " fout=%.6f\n", video_pll_output_mhz(v.pll));
  fclose(f);
}

// The values answered now; the model's change counter moves when they do.
const uint32_t* answer() {
  VideoCore& v = g_video;
  if (!v.model) return v.raw;
  uint32_t now[kVidValues];
  for (int i = 0; i < kVidValues; i++) now[i] = v.picture[i];
  now[kVidHdmiFrame] = video_hdmi_frame_time();
  bool changed = !v.reported_any;
  for (int i = 0; i < kVidValues; i++) changed |= now[i] != v.reported[i];
  if (changed) {
    v.counter++;
    for (int i = 0; i < kVidValues; i++) v.reported[i] = now[i];
    v.reported_any = true;
  }
  return v.reported;
}

}  // namespace

VideoCore& video_core() { return g_video; }

double video_pll_output_mhz(const uint32_t pll[12]) {
  double m = 0, k = 0;
  uint32_t n = 1, c = 0;
  for (int p = 0; p < 6; p++) {
    uint32_t reg = pll[2 * p], value = pll[2 * p + 1];
    if (reg == 3) n = counter_division(value);
    if (reg == 4) m = counter_division(value);
    if (reg == 5) c = counter_division(value);
    if (reg == 7) k = value / 4294967296.0;
  }
  if (!n || !c || !m) return 0;
  return kReferenceMhz * (m + k) / (n * c);
}

uint32_t video_hdmi_frame_time() {
  const VideoCore& v = g_video;
  if (!v.params_received) return 0;
  double mhz = video_pll_output_mhz(v.pll);
  uint64_t h = 0, l = 0;
  for (int i = 0; i < 4; i++) h += v.timings[i];
  for (int i = 4; i < 8; i++) l += v.timings[i];
  if (mhz <= 0) return 0;
  // Pixels per frame over pixels per 10 ns.
  return static_cast<uint32_t>(std::lround(static_cast<double>(h * l) * 100.0 / mhz));
}

void video_install() {
  g_video = VideoCore();
  Board& b = board();
  b.handlers[io_key(kHdmiParams)].end = [](Command& c) { record_params(c); };
  b.handlers[io_key(kVideoInfo)].word = [](Command&, uint64_t i, uint16_t) -> uint16_t {
    // Word 0 the change counter, then each value low half first.
    if (i == 0) {
      answer();
      return g_video.counter;
    }
    if (i > 12) return 0;
    const uint32_t* a = g_video.model ? g_video.reported : g_video.raw;
    uint32_t value = a[(i - 1) / 2];
    return static_cast<uint16_t>((i - 1) % 2 ? value >> 16 : value & 0xFFFF);
  };
}

std::string video_step(const std::vector<std::string>& a, bool run) {
  static const char kUsage[] =
      "video raw COUNTER WIDTH HEIGHT LINE VGA ACTIVE HDMI | video model WIDTH HEIGHT LINE VGA ACTIVE";
  VideoCore& v = g_video;
  unsigned long x = 0;
  if (!a.empty() && a[0] == "raw" && a.size() == 8) {
    if (!step_uint(a[1], 0xFF, &x)) return kUsage;
    uint8_t counter = static_cast<uint8_t>(x);
    uint32_t vals[kVidValues];
    for (int i = 0; i < kVidValues; i++) {
      if (!step_uint(a[static_cast<size_t>(i) + 2], 0xFFFFFFFF, &x)) return kUsage;
      vals[i] = static_cast<uint32_t>(x);
    }
    if (!run) return "";
    v.model = false;
    v.counter = counter;
    for (int i = 0; i < kVidValues; i++) v.raw[i] = vals[i];
    return "";
  }
  if (!a.empty() && a[0] == "model" && a.size() == 6) {
    uint32_t vals[kVidValues] = {};
    for (int i = 0; i < kVidHdmiFrame; i++) {
      if (!step_uint(a[static_cast<size_t>(i) + 1], 0xFFFFFFFF, &x)) return kUsage;
      vals[i] = static_cast<uint32_t>(x);
    }
    if (!run) return "";
    v.model = true;
    for (int i = 0; i < kVidValues; i++) v.picture[i] = vals[i];
    return "";
  }
  return kUsage;
}

}  // namespace sim
