// The video mode: VIDEO_MODE into the HDMI parameters the core receives,
// the pixel-clock PLL checked through the PLL's own register definitions,
// the predefined modes against Debian's edid-decode, the video information
// and the vertical-sync adjustment against the simulated core's picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/iocmd.h"
#include "core/video.h"
#include "core_fixture.h"
#include "menu/menu.h"
#include "sim/osd.h"
#include "sim/video_info.h"
#include "storage/settings.h"

namespace {

// ---- the PLL as its reconfiguration registers define it --------------------
// Register 3 the N counter, 4 the M counter, 5 the C counters: each holds its
// low count in bits 7-0 and its high count in bits 15-8 and divides by their
// sum; bit 16 bypasses the counter (division 1), bit 17 marks an odd
// division (the duty-cycle correction: high = low + 1); bits 22-18 of a C
// register select which C counter. Register 7 holds the fractional part of M
// as K / 2^32. Register 8 the loop bandwidth, 9 the charge pump.
// fout = 50 MHz x (M + K / 2^32) / (N x C).
struct PllSetting {
  bool has_n = false, has_m = false, has_c = false, has_k = false;
  unsigned n = 0, m = 0, c = 0, c_select = 0;
  double k = 0;
  unsigned bandwidth = 0, charge_pump = 0;
  double fout() const { return 50.0 * (m + k) / (n * c); }
};

unsigned division(uint32_t word, bool* consistent) {
  unsigned low = word & 0xFF, high = (word >> 8) & 0xFF;
  bool bypass = word & (1u << 16), odd = word & (1u << 17);
  if (bypass) return 1;
  // An odd division has one more high count than low count, an even one
  // equal counts.
  *consistent = *consistent && (odd ? high == low + 1 : high == low);
  return low + high;
}

// The HDMI payload: 8 timings, then six (register, value low, value high).
PllSetting decode_pll(const std::vector<uint16_t>& words, bool* consistent) {
  PllSetting p;
  *consistent = words.size() == 26;
  for (size_t i = 8; i + 2 < words.size(); i += 3) {
    uint32_t reg = words[i], value = words[i + 1] | static_cast<uint32_t>(words[i + 2]) << 16;
    switch (reg) {
      case 3: p.n = division(value, consistent); p.has_n = true; break;
      case 4: p.m = division(value, consistent); p.has_m = true; break;
      case 5:
        p.c = division(value & 0x3FFFF, consistent);
        p.c_select = (value >> 18) & 0x1F;
        p.has_c = true;
        break;
      case 7: p.k = value / 4294967296.0; p.has_k = true; break;
      case 8: p.bandwidth = value; break;
      case 9: p.charge_pump = value; break;
      default: *consistent = false;
    }
  }
  *consistent = *consistent && p.has_n && p.has_m && p.has_c && p.has_k;
  return p;
}

class VideoTest : public coretest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    load(0xA4, true, 1, "GAME;;");
  }
  std::string apply(const char* mode) {
    snprintf(system_settings().video_mode, sizeof system_settings().video_mode, "%s", mode);
    clear_transcript();
    return quiet([] { video_mode_apply(); });
  }
  // The payload of the one CMD_HDMI_PARAMS sent since the transcript was cleared.
  std::vector<uint16_t> payload() {
    auto sent = io_words(CMD_HDMI_PARAMS);
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? std::vector<uint16_t>() : sent.back();
  }
  std::vector<uint32_t> timings(const std::vector<uint16_t>& p) {
    return std::vector<uint32_t>(p.begin(), p.begin() + std::min<size_t>(8, p.size()));
  }
};

const std::vector<uint32_t> kMode0 = {1280, 110, 40, 220, 720, 5, 5, 20};

// VIDEO_MODE values and what the core gets: the timings, the clock the PLL
// makes, and the message that goes with it.
TEST_F(VideoTest, VideoModeValues) {
  struct Case {
    const char* value;
    std::vector<uint32_t> timings;
    double mhz;  // 0: the PLL words are given by the value itself
    const char* message;
  };
  const std::vector<uint32_t> mode8 = {1920, 88, 44, 148, 1080, 4, 5, 36};
  const std::vector<uint32_t> custom = {1024, 24, 136, 160, 768, 3, 6, 29};
  const Case cases[] = {
      {"8", mode8, 148.5, "Set predefined video_mode to 8\n"},
      {"0", kMode0, 74.25, "Set predefined video_mode to 0\n"},
      {"0x8", mode8, 148.5, "Set predefined video_mode to 8\n"},
      {"010", mode8, 148.5, "Set predefined video_mode to 8\n"},
      {"11", kMode0, 74.25, "Set predefined video_mode to 11\n"},
      {"4294967296", kMode0, 74.25, "Set predefined video_mode to -1\n"},
      {"", kMode0, 74.25, "Incorrect amount of items in video_mode parameter: 0\n"},
      {"1,1024,24,136,160,768,3,6,29,65", custom, 65, "Calculate PLL for 65.0000 MHz"},
      {"1,1024,24,136,160,768,3,6,29,65.5,junk", custom, 65.5, "Calculate PLL for 65.5000 MHz"},
      {"1,1280,110,40,220,720,5,5,20,250", kMode0, 74.25, "Error parsing video_mode parameter: 1,1280"},
      {"1,1280,110,40,220,720,5,5,20,19.99", kMode0, 74.25, "Error parsing video_mode parameter"},
      {"1,1280,110,40,220,720,5,5,20,nan", kMode0, 74.25, "Error parsing video_mode parameter"},
      {"1,1280,110,40,220,720,5,5,20,inf", kMode0, 74.25, "Error parsing video_mode parameter"},
      {"1,1280,110,40,220,720,5,5,20,x", kMode0, 74.25, "Error parsing video_mode parameter"},
      {"1,1280,110,40,220,720,5,5,20,200", kMode0, 200, "Calculate PLL for 200.0000 MHz"},
      {"0,1280,110,40,220,720,5,5,20", kMode0, 74.25, "Incorrect amount of items in video_mode parameter: 9\n"},
      {"1,1280,110,40", kMode0, 74.25, "Incorrect amount of items in video_mode parameter: 4\n"},
      {"2,1,2", kMode0, 74.25, "Incorrect video_mode parameter\n"},
      {"5x", kMode0, 74.25, "Error parsing video_mode parameter: 5x\n"},
      {"5,,6", kMode0, 74.25, "Error parsing video_mode parameter: 5,,6\n"},
      {",", kMode0, 74.25, "Error parsing video_mode parameter: ,\n"},
      {"08", kMode0, 74.25, "Error parsing video_mode parameter: 08\n"},
      {"7,", {1280, 440, 40, 220, 720, 5, 5, 20}, 74.25, "Set predefined video_mode to 7\n"},
  };
  for (const Case& c : cases) {
    std::string out = apply(c.value);
    std::vector<uint16_t> p = payload();
    ASSERT_EQ(p.size(), 26u) << c.value;
    EXPECT_EQ(timings(p), c.timings) << c.value;
    bool consistent;
    PllSetting pll = decode_pll(p, &consistent);
    EXPECT_TRUE(consistent) << c.value;
    EXPECT_NEAR(pll.fout(), c.mhz, 1e-6) << c.value;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.value << "\n" << out;
  }
}

// Numbers as the board's C library reads them with its 32-bit long: "010" is
// octal, a number past 32 bits saturates, a negative one wraps.
TEST_F(VideoTest, NumbersAreReadWithTheBoardsRules) {
  apply("010");
  EXPECT_EQ(video_values()[0], 8u);
  apply("4294967296");
  EXPECT_EQ(video_values()[0], 0xFFFFFFFFu);
  apply("-2,5");
  EXPECT_EQ(video_values()[0], 0xFFFFFFFEu);
  EXPECT_EQ(video_values()[1], 1280u);  // mode 0 after "Incorrect video_mode parameter"
}

// The value's own PLL words go out as they stand; "-1" sends what is there;
// "1,..." without a clock keeps the PLL block of the last computation.
TEST_F(VideoTest, GivenWordsAndUnchangedValues) {
  // Zero timings and PLL words for "-1" when nothing was applied before.
  apply("-1");
  EXPECT_EQ(payload(), std::vector<uint16_t>(26, 0));

  apply("0,800,40,128,88,600,1,4,23,4,0x404,3,0x10000,5,0x20201,9,2,8,7,7,0x12345678");
  std::vector<uint16_t> p = payload();
  EXPECT_EQ(timings(p), (std::vector<uint32_t>{800, 40, 128, 88, 600, 1, 4, 23}));
  const std::vector<uint16_t> pll(p.begin() + 8, p.end());
  EXPECT_EQ(pll, (std::vector<uint16_t>{4, 0x404, 0, 3, 0, 1, 5, 0x0201, 2, 9, 2, 0, 8, 7, 0, 7, 0x5678, 0x1234}));

  apply("8");
  std::vector<uint16_t> mode8 = payload();
  apply("1,640,16,96,48,480,10,2,33");
  p = payload();
  EXPECT_EQ(timings(p), (std::vector<uint32_t>{640, 16, 96, 48, 480, 10, 2, 33}));
  EXPECT_EQ(std::vector<uint16_t>(p.begin() + 8, p.end()), std::vector<uint16_t>(mode8.begin() + 8, mode8.end()));
  // The video kind the buttons word carries is cleared by every apply.
  system_settings().video_kind = 5;
  apply("-1");
  EXPECT_EQ(payload(), p);
  EXPECT_EQ(system_settings().video_kind, 0);
}

// The PLL for every predefined clock and for clocks that need the search or
// its fallback: C and M as the register words carry them, and the clock the
// PLL makes from the words (the one asked for, or the rounded one).
TEST_F(VideoTest, PllSearchAndFallback) {
  struct Case {
    double mhz;
    unsigned c, m;
    double made;
    const char* log;
  };
  const Case cases[] = {
      {148.5, 3, 8, 148.5, ""},
      {74.25, 6, 8, 74.25, ""},
      {65, 7, 9, 65, ""},
      {27, 15, 8, 27, ""},
      {108, 4, 8, 108, ""},
      {40, 10, 8, 40, ""},  // a whole multiple: K word 1
      {25.175, 16, 8, 25.175, ""},
      {85.5, 5, 8, 85.5, ""},
      {100.1, 4, 8, 100.0, "-> No exact parameters found"},
      {199.99, 3, 12, 200.0, "-> No exact parameters found"},
      {20, 20, 8, 20, ""},
      {200, 2, 8, 200, ""},
      // K = 0.05 and K = 0.95 at C = 3 are refused; C = 4 then fits.
      {402.5 / 3, 4, 10, 402.5 / 3, "Fvco=402.500000, C=3, M=8, K=0.050000 -> K is outside allowed range"},
      {447.5 / 3, 4, 11, 447.5 / 3, "Fvco=447.500000, C=3, M=8, K=0.950000 -> K is outside allowed range"},
  };
  for (const Case& c : cases) {
    clear_transcript();
    std::string out = quiet([&] {
      video_calc_pll(c.mhz);
      video_send_hdmi_params();
    });
    bool consistent;
    PllSetting pll = decode_pll(payload(), &consistent);
    ASSERT_TRUE(consistent) << c.mhz;
    EXPECT_EQ(pll.n, 1u) << c.mhz;
    EXPECT_EQ(pll.c, c.c) << c.mhz;
    EXPECT_EQ(pll.m, c.m) << c.mhz;
    EXPECT_EQ(pll.c_select, 0u) << c.mhz;
    EXPECT_EQ(pll.bandwidth, 7u);
    EXPECT_EQ(pll.charge_pump, 2u);
    EXPECT_NEAR(pll.fout(), c.made, 1e-6) << c.mhz;
    EXPECT_NEAR(video_pixel_clock(), c.made, 1e-6) << c.mhz;
    if (*c.log) {
      EXPECT_NE(out.find(c.log), std::string::npos) << c.mhz << "\n" << out;
    } else {
      EXPECT_EQ(out.find("->", out.find('\n') + 1), out.rfind("-> Fpix")) << c.mhz << "\n" << out;
    }
  }
}

TEST_F(VideoTest, CounterCodesAndTheWordForNoFraction) {
  EXPECT_EQ(video_pll_counter_code(8), 0x404u);
  EXPECT_EQ(video_pll_counter_code(3), 0x20201u);
  EXPECT_EQ(video_pll_counter_code(1), 0x20100u);
  EXPECT_EQ(video_pll_counter_code(2), 0x101u);
  clear_transcript();
  std::string out = quiet([] {
    video_calc_pll(25.0);
    video_send_hdmi_params();
  });
  std::vector<uint16_t> p = payload();
  EXPECT_EQ(p[23], 7);
  EXPECT_EQ(p[24], 1);
  EXPECT_EQ(p[25], 0);
  EXPECT_NE(out.find("Fvco=400.000000, C=16, M=8, K=0.000000(1) -> Fpix=25.000000\n"), std::string::npos) << out;
}

// Each predefined mode's timings and clock against edid-decode's CTA-861 and
// VESA DMT tables, and the PLL words of the payload against that clock.
TEST_F(VideoTest, PredefinedModesMatchTheStandards) {
  struct Std {
    const char* option;  // --vic N or --dmt 0xNN
  };
  const Std standards[kVideoModes] = {{"--vic 4"},    {"--dmt 0x10"}, {"--vic 2"}, {"--vic 17"},
                                      {"--dmt 0x23"}, {"--dmt 0x09"}, {"--vic 1"}, {"--vic 19"},
                                      {"--vic 16"},   {"--vic 31"},   {"--dmt 0x51"}};
  if (std::system("command -v edid-decode >/dev/null 2>&1") != 0) GTEST_SKIP() << "edid-decode is not installed";
  for (int mode = 0; mode < kVideoModes; mode++) {
    std::string cmd = std::string("edid-decode ") + standards[mode].option;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string text;
    char buf[256];
    while (fgets(buf, sizeof buf, pipe.get())) text += buf;
    unsigned w = 0, h = 0, hf = 0, hs = 0, hb = 0, vf = 0, vs = 0, vb = 0;
    double mhz = 0;
    size_t colon = text.find(':');
    ASSERT_NE(colon, std::string::npos) << text;
    ASSERT_EQ(sscanf(text.c_str() + colon + 1, " %ux%u", &w, &h), 2) << text;
    size_t mhz_at = text.find(" MHz");
    ASSERT_NE(mhz_at, std::string::npos) << text;
    size_t start = text.rfind(' ', mhz_at - 1);
    mhz = atof(text.c_str() + start);
    const char* hl = strstr(text.c_str(), "Hfront");
    const char* vl = strstr(text.c_str(), "Vfront");
    ASSERT_TRUE(hl && vl) << text;
    ASSERT_EQ(sscanf(hl, "Hfront %u Hsync %u Hback %u", &hf, &hs, &hb), 3) << text;
    ASSERT_EQ(sscanf(vl, "Vfront %u Vsync %u Vback %u", &vf, &vs, &vb), 3) << text;

    std::string value = std::to_string(mode);
    apply(value.c_str());
    std::vector<uint16_t> p = payload();
    EXPECT_EQ(timings(p), (std::vector<uint32_t>{w, hf, hs, hb, h, vf, vs, vb})) << "mode " << mode << ": " << text;
    EXPECT_DOUBLE_EQ(PredefinedVideoModes[mode].mhz, mhz) << "mode " << mode;
    bool consistent;
    PllSetting pll = decode_pll(p, &consistent);
    ASSERT_TRUE(consistent) << mode;
    EXPECT_NEAR(pll.fout(), mhz, 1e-6) << "mode " << mode;
  }
}

class VideoInfoTest : public VideoTest {
 protected:
  void raw(uint8_t counter, uint32_t w, uint32_t h, uint32_t line, uint32_t vga, uint32_t active, uint32_t hdmi) {
    sim::VideoCore& v = sim::video_core();
    v.model = false;
    v.counter = counter;
    uint32_t vals[] = {w, h, line, vga, active, hdmi};
    memcpy(v.raw, vals, sizeof vals);
  }
};

TEST_F(VideoInfoTest, InfoLinesCounterAndHdmiFlag) {
  apply("0");
  // Nothing measured yet: logged, no pop-up, the flag stays clear.
  system_settings().video_info = 3;
  raw(1, 0, 0, 0, 0, 0, 0);
  std::string out;
  out = quiet([&] { EXPECT_EQ(video_read_info(0), 0u); });
  EXPECT_NE(out.find("\33[1;33mINFO: Video resolution: 0 x 0, fHorz = 0.0KHz, fVert = 0.0Hz, fPix = 0.00MHz\33[0m\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(video_hdmi_present(), 0);
  EXPECT_EQ(menu_context().state, MENU_HIDE);

  // 640 x 480 at 31.47 kHz and 59.94 Hz; HDMI at 60 Hz.
  raw(2, 640, 480, 3178, 1668333, 2542, 1666667);
  out = quiet([&] { EXPECT_EQ(video_read_info(0), 1668333u); });
  EXPECT_NE(out.find("INFO: Video resolution: 640 x 480, fHorz = 31.5KHz, fVert = 59.9Hz, fPix = 25.18MHz"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("INFO: Frame time (100MHz counter): VGA = 1668333, HDMI = 1666667"), std::string::npos);
  EXPECT_EQ(video_hdmi_present(), 1);
  EXPECT_EQ(menu_context().state, MENU_INFO);
  // The same counter again: only the counter byte is read.
  clear_transcript();
  out = quiet([&] { EXPECT_EQ(video_read_info(0), 0u); });
  EXPECT_EQ(out, "");
  ASSERT_EQ(io_words(CMD_VIDEO_INFO).size(), 1u);
  EXPECT_EQ(io_words(CMD_VIDEO_INFO)[0].size(), 1u);
  // Forced, it reads all again; an HDMI time of 0 later keeps the flag.
  raw(2, 640, 480, 3178, 1668333, 0, 0);
  out = quiet([&] { EXPECT_EQ(video_read_info(1), 0u); });
  EXPECT_NE(out.find("fPix = 0.00MHz"), std::string::npos) << out;
  EXPECT_EQ(video_hdmi_present(), 1);
}

// VIDEO_INFO seconds: the measured picture above a rule, the HDMI picture
// below it, in the OSD's pop-up window.
TEST_F(VideoInfoTest, PopupText) {
  apply("6");
  system_settings().video_info = 2;
  raw(7, 720, 576, 6400, 2000000, 5333, 1668335);
  quiet([] { video_read_info(0); });
  EXPECT_TRUE(sim::osd_frame().popup);
  auto row = [](int line) { return sim::osd_read_line(line).trimmed(); };
  EXPECT_EQ(row(1), "  720x576   15.62KHz 50.0Hz");
  EXPECT_EQ(row(2), " " + std::string(26, '\x81'));
  EXPECT_EQ(row(3), "  640x480   25.18MHz 59.9Hz");
  EXPECT_EQ(menu_context().state, MENU_INFO);
}

// 1280 x 720 (1650 x 750 in all) against a core picture of 50 Hz: the
// clock for 50 Hz is 61.875 MHz; after it the program waits 100 ms and
// reads the measurements again.
TEST_F(VideoInfoTest, VsyncAdjustment) {
  apply("0");
  system_settings().vsync_adjust = 1;
  sim::board().virtual_time = true;
  raw(1, 720, 576, 6400, 2000000, 5333, 1666667);
  clear_transcript();
  uint64_t before = sim::board().vclock_ns;
  std::string out = quiet([] { video_vsync_adjust(); });
  EXPECT_GE(sim::board().vclock_ns - before, 100000000u);
  EXPECT_NE(out.find("Adjust VSync.\nCalculate PLL for 61.8750 MHz:\n"), std::string::npos) << out;
  EXPECT_EQ(codes(), (std::vector<std::pair<int, uint16_t>>{coretest::on_io(CMD_VIDEO_INFO), coretest::on_io(CMD_HDMI_PARAMS),
                                                            coretest::on_io(CMD_BUTTONS), coretest::on_io(CMD_VIDEO_INFO)}));
  bool consistent;
  PllSetting pll = decode_pll(payload(), &consistent);
  EXPECT_NEAR(pll.fout(), 61.875, 1e-6);
  EXPECT_EQ(timings(payload()), kMode0);
  // The forced read took the counter: nothing new, nothing done.
  clear_transcript();
  quiet([] { video_vsync_adjust(); });
  EXPECT_EQ(codes(), (std::vector<std::pair<int, uint16_t>>{coretest::on_io(CMD_VIDEO_INFO)}));

  // A clock the PLL cannot make cancels the adjustment, and still waits.
  raw(2, 720, 576, 6400, 100000, 5333, 1666667);
  clear_transcript();
  out = quiet([] { video_vsync_adjust(); });
  EXPECT_NE(out.find("Estimated Fpix(1237.5000 MHz) is outside supported range. Canceling auto-adjust.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(codes(), (std::vector<std::pair<int, uint16_t>>{coretest::on_io(CMD_VIDEO_INFO), coretest::on_io(CMD_VIDEO_INFO)}));
}

// No adjustment without VSYNC_ADJUST, on the menu core, or before the HDMI
// frame time is known.
TEST_F(VideoInfoTest, VsyncAdjustmentOnlyWhenAsked) {
  struct Case {
    uint8_t flag;
    const char* core;
    uint32_t hdmi;
  };
  const Case cases[] = {{0, "GAME;;", 1666667}, {1, "MENU;;", 1666667}, {1, "GAME;;", 0}};
  uint8_t counter = 10;
  for (const Case& c : cases) {
    load(0xA4, true, 1, c.core);
    core_read_name();
    apply("0");
    system_settings().vsync_adjust = c.flag;
    raw(counter++, 720, 576, 6400, 2000000, 5333, c.hdmi);
    clear_transcript();
    quiet([] { video_vsync_adjust(); });
    EXPECT_EQ(codes(), (std::vector<std::pair<int, uint16_t>>{coretest::on_io(CMD_VIDEO_INFO)})) << c.core;
  }
}

// The closed loop: the simulated core's HDMI frame time follows from the
// timings and PLL words it received; one adjustment brings it to the core's
// own frame time, and the next poll finds nothing new.
TEST_F(VideoInfoTest, VsyncClosedLoop) {
  sim::board().virtual_time = true;
  for (uint32_t core_frame : {2000000u, 1668335u, 2003205u, 1996800u}) {
    sim::VideoCore& v = sim::video_core();
    v.model = true;
    uint32_t picture[] = {720, 576, 6400, core_frame, 5333, 0};
    memcpy(v.picture, picture, sizeof picture);
    apply("0");
    system_settings().vsync_adjust = 1;
    EXPECT_NEAR(sim::video_hdmi_frame_time(), 1650.0 * 750 * 100 / 74.25, 1.0);
    quiet([] { video_vsync_adjust(); });
    EXPECT_NEAR(static_cast<double>(sim::video_hdmi_frame_time()), core_frame, 1.0) << core_frame;
    clear_transcript();
    quiet([] { video_vsync_adjust(); });
    EXPECT_TRUE(io_words(CMD_HDMI_PARAMS).empty()) << core_frame;
  }
}

}  // namespace
