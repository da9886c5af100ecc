// The simulated core's video side: the HDMI parameters it receives
// (CMD_HDMI_PARAMS, IO 0x20), and its answer to CMD_VIDEO_INFO (IO 0x23),
// either raw values a test or a scenario step sets, or a picture model: the
// core's own picture stays as set, and the HDMI frame time follows from the
// timings and the PLL setting last received, so the vertical-sync
// adjustment can be checked as a closed loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The values of the video information, in the order they are sent.
enum VideoValue { kVidWidth, kVidHeight, kVidLine, kVidVgaFrame, kVidActive, kVidHdmiFrame, kVidValues };

struct VideoCore {
  bool model = false;           // answer from the picture model, else `raw`
  uint8_t counter = 0;          // the change counter answered
  uint32_t raw[kVidValues] = {};
  // The picture model: the core's own picture (the HDMI frame time is made).
  uint32_t picture[kVidValues] = {};
  uint32_t reported[kVidValues] = {};  // what the model last answered
  bool reported_any = false;
  // The HDMI parameters as last received.
  int params_received = 0;
  uint32_t timings[8] = {};
  uint32_t pll[12] = {};
};

VideoCore& video_core();
// Installs the two services (with the rest of the core's IO services).
void video_install();
// The PLL's output clock in MHz for the six (register, value) pairs, as the
// PLL's reconfiguration registers define it; 0 when it makes no clock.
double video_pll_output_mhz(const uint32_t pll[12]);
// The HDMI frame time (10 ns units) of the received parameters; 0 when none.
uint32_t video_hdmi_frame_time();

// The scenario step "video ..." (with run false only checked).
std::string video_step(const std::vector<std::string>& args, bool run = true);

}  // namespace sim
