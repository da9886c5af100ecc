// The HDMI output's video mode: the timings and the pixel-clock PLL that
// VIDEO_MODE asks for, sent to the core; the core's video measurements, the
// HDMI-present flag, and the retuning of the pixel clock that makes the HDMI
// frame rate follow the core's own picture.
#pragma once

#include <cstdint>

// Word layout of the values array.
constexpr int kVideoWords = 32;
constexpr int kVideoTimingsAt = 1;   // hact, hfp, hsync, hbp, vact, vfp, vsync, vbp
constexpr int kVideoPllAt = 9;       // six (register, value) pairs
constexpr int kVideoTimings = 8;
constexpr int kVideoPllWords = 12;
constexpr int kVideoModes = 11;

struct VideoMode {
  uint32_t timings[kVideoTimings];
  double mhz;
};
// The predefined modes 0 to 10.
extern const VideoMode PredefinedVideoModes[kVideoModes];

// The process-wide values: word 0 the first VIDEO_MODE number, then the
// timings, the PLL block and the further numbers of the value.
uint32_t* video_values();
// The pixel clock the last PLL computation achieved, in MHz.
double video_pixel_clock();

// Parses VIDEO_MODE and sends the HDMI parameters (always a complete set);
// clears the video kind of the system settings.
void video_mode_apply();
// The PLL block and the achieved pixel clock for fpix MHz (20 to 200).
void video_calc_pll(double fpix);
// The reconfiguration code of a PLL counter dividing by n.
uint32_t video_pll_counter_code(uint32_t n);
// Sends the timings and the PLL block with CMD_HDMI_PARAMS.
void video_send_hdmi_params();
// Reads the core's video measurements (force != 0: even when its change
// counter has not moved). Returns the VGA frame time when both frame times
// are known, else 0.
uint32_t video_read_info(int force);
// The poll routine's vertical-sync step.
void video_vsync_adjust();
// 1 once the core has reported an HDMI frame time.
int video_hdmi_present();
// 1 for a pixel clock the PLL can make (20 to 200 MHz; not a NaN).
int video_clock_in_range(double mhz);
