// A simulated board with the Amiga core loaded, on virtual time (the
// start-up and the Kickstart reload wait for whole seconds), and helpers to
// read the settings commands and the memory the core received.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/core_fixture.h"
#include "machines/amiga/config.h"
#include "sim/amiga_core.h"
#include "support/sim_fixture.h"

namespace amigatest {

using Setting = std::pair<uint16_t, uint16_t>;  // OSD code and value

class AmigaTest : public coretest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    sim::board().virtual_time = true;
    sim::board().read_step_ns = 1000000;  // every clock read is a millisecond
    std::filesystem::create_directories(sd("config"));
    load(CORE_AMIGA, false, 1);
    amiga_config_defaults(&amiga_config());
    clear_transcript();
  }

  // The settings and reset commands (OSD codes 0x04-0x74) in the order sent.
  std::vector<Setting> settings() const {
    static const uint16_t kCodes[] = {0x04, 0x08, 0x14, 0x24, 0x34, 0x44, 0x54, 0x64, 0x74};
    std::vector<Setting> out;
    for (const sim::Command& c : sim::board().transcript) {
      if (c.target != sim::kOsd) continue;
      for (uint16_t k : kCodes)
        if (c.code == k) out.emplace_back(c.code, c.sent.empty() ? 0xFFFF : c.sent[0]);
    }
    return out;
  }
  // The reset-control values only.
  std::vector<uint16_t> resets() const {
    std::vector<uint16_t> out;
    for (const Setting& s : settings())
      if (s.first == CMD_AMIGA_RESET) out.push_back(s.second);
    return out;
  }
  // `n` bytes of the simulated Amiga's memory from `at`.
  std::string memory(uint32_t at, size_t n) const {
    const std::vector<uint8_t>& m = sim::amiga_core().memory;
    return std::string(m.begin() + at, m.begin() + static_cast<long>(at + n));
  }
  void file(const std::string& rel, const std::string& data) { testsupport::write_file(sd(rel), data); }
};

// Bytes with a deterministic pattern, different for each seed.
inline std::string pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

}  // namespace amigatest
