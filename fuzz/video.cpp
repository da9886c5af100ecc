// Fuzzes the video set-up over its two kinds of outside input: the
// VIDEO_MODE text of the INI file (any bytes up to the key's length) and
// the core's video measurements (the change counter and six 32-bit values),
// which the information reader and the vertical-sync adjustment compute
// with. The input: one flags byte, one counter byte, 24 bytes of values
// (little-endian), then the VIDEO_MODE text.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "board/bytes.h"
#include "core/identity.h"
#include "core/video.h"
#include "sim/sim.h"
#include "sim/video_info.h"
#include "storage/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] { return freopen("/dev/null", "w", stdout) != nullptr; }();
  (void)quiet;
  constexpr size_t kHead = 2 + 4 * sim::kVidValues;
  if (size < kHead) return 0;
  sim::board_reset();
  sim::board().keep_transcript = false;
  sim::board().virtual_time = true;
  sim::board_load_core(CORE_8BIT, true, 1, "GAME;;");
  CoreIdentity& id = core_identity();
  id.type = CORE_8BIT;
  id.wide = 1;
  id.iover = 1;

  SystemSettings& s = system_settings();
  memset(&s, 0, sizeof s);
  s.vsync_adjust = data[0] & 1;
  s.video_info = (data[0] >> 1) & 3;
  size_t text = size - kHead;
  if (text > sizeof s.video_mode - 1) text = sizeof s.video_mode - 1;
  memcpy(s.video_mode, data + kHead, text);
  video_mode_apply();

  sim::VideoCore& v = sim::video_core();
  v.model = data[0] & 8;
  v.counter = data[1];
  for (int i = 0; i < sim::kVidValues; i++) {
    v.raw[i] = load_le32(data + 2 + 4 * i);
    v.picture[i] = v.raw[i];
  }
  video_read_info(data[0] & 16);
  v.counter++;
  video_vsync_adjust();
  return 0;
}
