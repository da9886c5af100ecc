// The video mode of the HDMI output: VIDEO_MODE into timings and a PLL
// setting, the core's video measurements, and the vertical-sync retuning.
#include "core/video.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/spi.h"
#include "core/identity.h"
#include "core/iocmd.h"
#include "core/poll.h"
#include "menu/menu.h"
#include "platform/platform.h"
#include "storage/ini.h"
#include "storage/settings.h"

// The row number is the VIDEO_MODE number. The refresh rate follows from the sums: row 0 has 1650
// by 750 pixels with blanking, and 74.25 MHz / 1237500 is 60 Hz. Row 7 widens the front porch to
// 440, which makes 1980 by 750 and 50 Hz.
const VideoMode PredefinedVideoModes[kVideoModes] = {
    {{1280, 110, 40, 220, 720, 5, 5, 20}, 74.25},   {{1024, 24, 136, 160, 768, 3, 6, 29}, 65},
    {{720, 16, 62, 60, 480, 9, 6, 30}, 27},         {{720, 12, 64, 68, 576, 5, 5, 39}, 27},
    {{1280, 48, 112, 248, 1024, 1, 3, 38}, 108},    {{800, 40, 128, 88, 600, 1, 4, 23}, 40},
    {{640, 16, 96, 48, 480, 10, 2, 33}, 25.175},    {{1280, 440, 40, 220, 720, 5, 5, 20}, 74.25},
    {{1920, 88, 44, 148, 1080, 4, 5, 36}, 148.5},   {{1920, 528, 44, 148, 1080, 4, 5, 36}, 148.5},
    {{1366, 70, 143, 213, 768, 3, 3, 24}, 85.5},
};

namespace {

constexpr double kRefMhz = 50.0;
constexpr double kVcoMin = 400.0;
constexpr double kVcoSearchMax = 1500.0;
// The fractional bounds are single-precision constants widened to double:
// K = 0.05 exactly is refused, and so is K = 0.95.
constexpr double kFracLow = static_cast<double>(0.05f);
constexpr double kFracHigh = static_cast<double>(0.95f);
// The PLL's reconfiguration registers.
constexpr uint32_t kRegN = 3, kRegM = 4, kRegC = 5, kRegK = 7, kRegBandwidth = 8, kRegChargePump = 9;
// With N bypassed the reference reaches the PLL undivided, which is why vco_for has no N in its
// formula.
constexpr uint32_t kNBypassed = 0x10000;
constexpr uint32_t kOddDivider = 0x20000;
constexpr uint8_t kRuleGlyph = 0x81;

// One record serves parsing, PLL computation, sending and measuring. The values array is the
// hand-over point: it has to be filled before video_send_hdmi_params runs. hdmi_present is set
// once and not cleared again.
struct VideoState {
  uint32_t values[kVideoWords];
  double pixel_clock;
  uint8_t counter;
  uint32_t hdmi_present;
};
VideoState g;

void set_pll_pair(int pair, uint32_t reg, uint32_t value) {
  g.values[kVideoPllAt + 2 * pair] = reg;
  g.values[kVideoPllAt + 2 * pair + 1] = value;
}

// Fvco for C, split into its integer multiplier M and fraction K.
struct Vco {
  double fvco;
  uint32_t m;
  double k;
};
Vco vco_for(double fpix, uint32_t c) {
  double ratio = fpix * c / kRefMhz;
  Vco v;
  v.m = static_cast<uint32_t>(ratio);
  v.k = ratio - v.m;
  v.fvco = (v.m + v.k) * kRefMhz;
  return v;
}

// n must be below kVideoModes, as it is not checked here. Word 0 of the values is left alone.
void apply_predefined(uint32_t n) {
  const VideoMode& mode = PredefinedVideoModes[n];
  memcpy(g.values + kVideoTimingsAt, mode.timings, sizeof mode.timings);
  video_calc_pll(mode.mhz);
  video_send_hdmi_params();
}

void parse_error(const char* value) {
  printf("Error parsing video_mode parameter: %s\n", value);
  apply_predefined(0);
}

void wrong_count(int count) {
  printf("Incorrect amount of items in video_mode parameter: %d\n", count);
  apply_predefined(0);
}

// The clock of a custom mode; the timings are in place.
void custom_clock(const char* value, const char* text) {
  char* end = nullptr;
  double mhz = strtod(text, &end);
  // A text without a number leaves end at its start. Any text after the number is ignored.
  if (end == text || !video_clock_in_range(mhz)) {
    parse_error(value);
    return;
  }
  video_calc_pll(mhz);
  video_send_hdmi_params();
}

}  // namespace

uint32_t* video_values() { return g.values; }
double video_pixel_clock() { return g.pixel_clock; }
int video_hdmi_present() { return g.hdmi_present ? 1 : 0; }
// Both comparisons are false for a NaN, which strtod can return. The lower bound also matters to
// video_calc_pll: its first loop would not end for a clock of zero or below.
int video_clock_in_range(double mhz) { return mhz >= 20.0 && mhz <= 200.0; }

// The two low bytes hold the halves of the division, with the larger half in the upper byte. 6
// gives 0x0303; 5 gives 2, 3 and the odd flag, so 0x20302.
uint32_t video_pll_counter_code(uint32_t n) {
  uint32_t half = n / 2;
  if (n % 2 == 0) return half | half << 8;
  return half | (half + 1) << 8 | kOddDivider;
}

// Starts at the smallest C that lifts Fvco to 400 MHz and raises C until K is zero or lies between
// the bounds. For 67 MHz, C = 6 gives 8.04 and is refused, then C = 7 gives 9.38 and is taken.
void video_calc_pll(double fpix) {
  printf("Calculate PLL for %.4f MHz:\n", fpix);
  uint32_t c0 = 1;
  while (fpix * c0 < kVcoMin) c0++;
  uint32_t c = c0;
  Vco v = vco_for(fpix, c);
  // A whole ratio needs no fraction, so K = 0 is accepted although it lies below kFracLow. 40 MHz
  // with C = 10 gives exactly 8.
  bool found = v.k == 0;
  while (!found) {
    if (v.k > kFracLow && v.k < kFracHigh) {
      found = true;
      break;
    }
    printf("Fvco=%f, C=%u, M=%u, K=%f ", v.fvco, c, v.m, v.k);
    if (v.fvco > kVcoSearchMax) {
      printf("-> No exact parameters found\n");
      break;
    }
    printf("-> K is outside allowed range\n");
    c++;
    v = vco_for(fpix, c);
    found = v.k == 0;
  }
  if (!found) {
    // Round M at the first C: the clock then differs from the one asked for.
    c = c0;
    v = vco_for(fpix, c);
    // 50.01 MHz ends here: its fraction stays too small at each C up to the limit. Back at C = 8
    // the ratio 8.0016 becomes 8, and the clock is 50 MHz. A fraction near 1 moves M up instead.
    if (v.k <= kFracLow) {
      v.k = 0;
    } else if (v.k >= kFracHigh) {
      v.k = 0;
      v.m++;
    }
    v.fvco = (v.m + v.k) * kRefMhz;
  }
  // K is sent as a 32-bit binary fraction, so 0.25 becomes 0x40000000. A zero fraction is sent as
  // 1.
  uint32_t kword = v.k == 0 ? 1u : static_cast<uint32_t>(v.k * 4294967296.0);
  // This is the clock really achieved, after any rounding, and it is the figure shown in the
  // information popup.
  g.pixel_clock = v.fvco / c;
  printf("Fvco=%f, C=%u, M=%u, K=%f(%u) -> Fpix=%f\n", v.fvco, c, v.m, v.k, kword, g.pixel_clock);
  set_pll_pair(0, kRegM, video_pll_counter_code(v.m));
  set_pll_pair(1, kRegN, kNBypassed);
  set_pll_pair(2, kRegC, video_pll_counter_code(c));
  set_pll_pair(3, kRegChargePump, 2);
  set_pll_pair(4, kRegBandwidth, 7);
  set_pll_pair(5, kRegK, kword);
}

// The receiver gets eight 16-bit timings, then six registers, each followed by its value with the
// low half first: 0x20302 goes out as 0x0302, 0x0002.
void video_send_hdmi_params() {
  printf("Send HDMI parameters:\n");
  io_cmd_open(CMD_HDMI_PARAMS);
  printf("video: ");
  for (int i = 0; i < kVideoTimings; i++) {
    uint32_t t = g.values[kVideoTimingsAt + i];
    spi_xfer(t & 0xFFFF);
    printf("%d, ", static_cast<int>(t));
  }
  printf("\nPLL: ");
  for (int i = 0; i < kVideoPllWords; i += 2) {
    uint32_t reg = g.values[kVideoPllAt + i], value = g.values[kVideoPllAt + i + 1];
    spi_xfer(reg);
    spi_xfer(value & 0xFFFF);
    spi_xfer(value >> 16);
    printf("0x%X, 0x%X, ", reg, value);
  }
  printf("\n");
  spi_release_io();
}

// The first number selects the form: alone it is a predefined mode, 0 announces timings with raw
// PLL words, and 1 announces timings with a clock in MHz.
void video_mode_apply() {
  SystemSettings& s = system_settings();
  s.video_kind = 0;
  const char* value = s.video_mode;
  if (!value[0]) {
    g.values[0] = 0;
    wrong_count(0);
    return;
  }
  int count = 0;
  const char* p = value;
  for (;;) {
    const char* end = nullptr;
    uint32_t n = ini_strtoul32_end(p, &end);
    if (end == p || (*end != ',' && *end != 0)) {
      parse_error(value);
      return;
    }
    // Numbers past the array are counted but not stored, so a long value cannot write beyond it.
    if (count < kVideoWords) g.values[count] = n;
    count++;
    // A trailing comma ends the list like the end of the text, so "5," counts as one number.
    if (*end == 0 || end[1] == 0) break;
    p = end + 1;
    // In "1,1280,110,40,220,720,5,5,20,74.25" the tenth item is passed on as text, because the
    // integer parser would stop at its decimal point.
    if (count == 9 && g.values[0] == 1) {
      custom_clock(value, p);
      return;
    }
  }
  uint32_t first = g.values[0];
  if (count == 1) {
    printf("Set predefined video_mode to %d\n", static_cast<int>(first));
    // A number with bit 31 set sends the values already in place. Other numbers outside the table
    // fall back to mode 0.
    if (static_cast<int32_t>(first) < 0)
      video_send_hdmi_params();
    else
      apply_predefined(first < kVideoModes ? first : 0);
  } else if (first == 0) {
    // This form needs 21 numbers: the leading 0, eight timings and twelve PLL words.
    if (count >= kVideoPllAt + kVideoPllWords)
      video_send_hdmi_params();
    else
      wrong_count(count);
  } else if (first == 1) {
    if (count >= kVideoPllAt)
      video_send_hdmi_params();
    else
      wrong_count(count);
  } else {
    printf("Incorrect video_mode parameter\n");
    apply_predefined(0);
  }
}

uint32_t video_read_info(int force) {
  io_cmd_open(CMD_VIDEO_INFO);
  uint8_t counter = static_cast<uint8_t>(spi_xfer(0));
  // An unchanged counter means nothing new to report, so the transfer is closed before the
  // measurements are read.
  if (!force && counter == g.counter) {
    spi_release_io();
    return 0;
  }
  g.counter = counter;
  uint32_t v[6];
  for (uint32_t& x : v) {
    uint32_t lo = spi_xfer(0);
    x = lo | static_cast<uint32_t>(spi_xfer(0)) << 16;
  }
  spi_release_io();
  uint32_t width = v[0], height = v[1], line = v[2], vga = v[3], active = v[4], hdmi = v[5];
  // Times are in ticks of 100 MHz: a frame of 1666667 ticks is 60 Hz, and a line of 3200 ticks is
  // 31.25 kHz. Zero times are caught to avoid a division by zero.
  float fvert = vga ? 1e8f / static_cast<float>(vga) : 0.0f;
  float fhorz = line ? 1e5f / static_cast<float>(line) : 0.0f;
  float fpix = active ? static_cast<float>(width) * 100.0f / static_cast<float>(active) : 0.0f;
  printf("\33[1;33mINFO: Video resolution: %u x %u, fHorz = %.1fKHz, fVert = %.1fHz, fPix = %.2fMHz\33[0m\n", width,
         height, static_cast<double>(fhorz), static_cast<double>(fvert), static_cast<double>(fpix));
  printf("\33[1;33mINFO: Frame time (100MHz counter): VGA = %d, HDMI = %d\33[0m\n", static_cast<int>(vga),
         static_cast<int>(hdmi));
  double hdmi_rate = 0;
  if (hdmi) {
    g.hdmi_present = 1;
    hdmi_rate = 1e8 / hdmi;
  } else if (!g.hdmi_present) {
    return 0;
  }
  const SystemSettings& s = system_settings();
  if (s.video_info) {
    char rule[27];
    memset(rule, kRuleGlyph, 26);
    rule[26] = 0;
    char text[160];
    snprintf(text, sizeof text, "%4dx%-4d %6.2fKHz %4.1fHz\n%s\n%4dx%-4d %6.2fMHz %4.1fHz", static_cast<int>(width),
             static_cast<int>(height), static_cast<double>(fhorz), static_cast<double>(fvert), rule,
             static_cast<int>(g.values[kVideoTimingsAt]), static_cast<int>(g.values[kVideoTimingsAt + 4]),
             g.pixel_clock, hdmi_rate);
    menu_popup_message(text, s.video_info * 1000);
  }
  return vga && hdmi ? vga : 0;
}

void video_vsync_adjust() {
  uint32_t vga = video_read_info(0);
  if (!vga || !system_settings().vsync_adjust || core_is_menu()) return;
  printf("Adjust VSync.\n");
  const uint32_t* t = g.values + kVideoTimingsAt;
  uint32_t total = (t[0] + t[1] + t[2] + t[3]) * (t[4] + t[5] + t[6] + t[7]);
  // The clock that draws the whole HDMI frame, blanking included, in the core's frame time. With
  // mode 0's 1237500 pixels and 1680000 ticks this is about 73.66 MHz.
  double fpix = total * 100.0 / vga;
  if (!video_clock_in_range(fpix)) {
    printf("Estimated Fpix(%.4f MHz) is outside supported range. Canceling auto-adjust.\n", fpix);
  } else {
    video_calc_pll(fpix);
    video_send_hdmi_params();
    core_send_buttons(1);
  }
  plat_usleep(100000);
  // The forced read stores the counter as it stands after the pause, so a change caused by the
  // retuning up to then does not start another adjustment.
  video_read_info(1);
}
