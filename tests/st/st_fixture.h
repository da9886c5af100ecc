// The ST core on the simulated board, on virtual time: bytes the ST sends
// its keyboard processor, the bytes it received back, and the keyboard
// processor's records framed by the lengths the published protocol gives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/core_fixture.h"
#include "machines/st/ikbd.h"
#include "platform/platform.h"
#include "sim/st_core.h"

namespace sttest {

using Bytes = std::vector<uint8_t>;
using Records = std::vector<Bytes>;

// Record lengths from the published keyboard-processor protocol, header
// included; every other byte is a key code of its own.
inline size_t record_length(uint8_t header) {
  if (header == 0xF6) return 8;  // status report
  if (header == 0xF7) return 6;  // absolute mouse position
  if (header >= 0xF8 && header <= 0xFB) return 3;  // relative mouse
  if (header == 0xFC) return 7;  // time of day
  if (header == 0xFD) return 3;  // both joysticks
  if (header >= 0xFE) return 2;  // joystick 0 or 1 event
  return 1;
}

inline Records frame(const Bytes& stream) {
  Records out;
  for (size_t i = 0; i < stream.size();) {
    size_t n = record_length(stream[i]);
    out.emplace_back(stream.begin() + static_cast<long>(i),
                     stream.begin() + static_cast<long>(std::min(stream.size(), i + n)));
    i += n;
  }
  return out;
}

class StTest : public coretest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    sim::board().virtual_time = true;
    load(CORE_ST, false, 1);
  }
  sim::StCore& st() { return sim::st_core(); }
  // The ST sends these bytes to its keyboard processor.
  void from_st(const Bytes& b) { st().to_ikbd.insert(st().to_ikbd.end(), b.begin(), b.end()); }
  // Runs the keyboard processor for ms milliseconds of virtual time.
  void run_ms(int ms) {
    for (int i = 0; i < ms; i++) {
      plat_turn();
      ikbd_poll();
    }
  }
  void run_quiet(int ms) { quiet([&] { run_ms(ms); }); }
  // Every byte the ST received since the start (or since `from`).
  Bytes to_st(size_t from = 0) const {
    Bytes out;
    size_t seen = 0;
    for (const sim::StLinkEvent& e : sim::st_core().link)
      if (e.to_st && seen++ >= from) out.push_back(e.byte);
    return out;
  }
  size_t sent_count() const { return to_st().size(); }
  // Init, then the ST's reset command and its answer.
  void start_reset() {
    quiet([] { ikbd_init(); });
    from_st({0x80, 0x01});
    run_quiet(400);
    ASSERT_EQ(to_st(), (Bytes{0xF0}));
  }
};

}  // namespace sttest
