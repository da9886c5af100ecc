// Fuzzes the OSD drawing layer with outside text (file names, configuration
// strings, messages) and arbitrary drawing parameters, and reads the frame
// back. Every text line must cost exactly one line's width of columns.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/fpga.h"
#include "board/osd.h"
#include "core/identity.h"
#include "fresh_state.h"
#include "sim/osd.h"
#include "sim/sim.h"

namespace {

uint64_t osd_words() {
  uint64_t n = 0;
  for (const sim::Command& c : sim::board().transcript)
    if (c.target == sim::kOsd) n += c.words;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    sim::board_reset();
    sim::board().virtual_time = true;
    return true;
  }();
  (void)once;
  if (size < 8) return 0;
  const bool amiga = data[0] & 1;
  const uint8_t type = amiga ? CORE_AMIGA : CORE_8BIT;
  fuzzstate::fresh_program();
  if (sim::board().core.type != type || !sim::board().core.present) sim::board_load_core(type);
  core_identity().type = type;
  fpga_gpo_set(0x80000000u);

  osd_set_lines(data[0] & 2 ? 16 : 8);
  const int line = static_cast<int8_t>(data[1]);
  const int invert = data[2] & 1, stipple = data[2] & 2, arrows = data[2] >> 2 & 3;
  const int offset = static_cast<int8_t>(data[3]);
  const int left_glyph = data[4] & 0x80 ? data[4] : 0;
  const int field = static_cast<int8_t>(data[5]), extra = data[6] & 0x3F, length = static_cast<int8_t>(data[7]);
  std::string text(reinterpret_cast<const char*>(data + 8), size - 8);
  text = text.c_str();  // up to the first NUL, as the program's texts end

  osd_set_title(text.c_str(), arrows);
  sim::board().transcript.clear();
  osd_print_ex(line, text.c_str(), invert, stipple, offset, left_glyph);
  const uint64_t prefix = amiga ? 4 : 0;
  const uint64_t lines_sent = [] {
    uint64_t n = 0;
    for (const sim::Command& c : sim::board().transcript) n += c.target == sim::kOsd;
    return n;
  }();
  const bool drawn = line >= 0 && line <= kOsdMaxLine;
  // A text that breaks onto the last line from above brings the right
  // arrow along after the shared width.
  const int last = osd_get_lines() - 1;
  const bool late_arrow = (arrows & kOsdArrowRight) && line < last && line + static_cast<int>(lines_sent) - 1 == last;
  if (osd_words() != (drawn ? 256 + prefix * lines_sent + (late_arrow ? 22 : 0) : 0)) abort();
  for (const sim::Command& c : sim::board().transcript)
    if (!amiga && (c.code < 0x20 || c.code > 0x3F)) abort();

  osd_print_scrolled(line, text.c_str(), offset, field * 4, data[3] & 7, invert);
  sim::board().vclock_ns += 20'000'000ull;
  osd_scroll_line(line & 15, text.c_str(), extra, length, field, invert);
  int w = 0, h = 0;
  osd_popup_fill(text.c_str(), &w, &h);
  if (w < 1 || w > 32 || h < 3 || h > 16) abort();
  osd_set_core_name(text.c_str());
  if (strlen(osd_get_core_name()) >= kOsdCoreNameSize) abort();

  for (int n = 0; n < sim::kOsdFrameLines; n++) (void)sim::osd_read_line(n);
  (void)sim::osd_read_title(16);
  if (data[4] & 1) (void)sim::osd_view_text();
  sim::board().transcript.clear();
  return 0;
}
