// Fuzzes the configuration-string reader and parser: the input is what the
// simulated core sends for its string (any bytes, any length), read as
// items, parsed at start-up, split into fields and status fields, and used
// as extension lists. (A core that never ends its string is a unit test:
// each such input costs the whole read bound and would starve the fuzzer.)
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/cfgstr.h"
#include "core/identity.h"
#include "fresh_state.h"
#include "sim/sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] { return freopen("/dev/null", "w", stdout) != nullptr; }();
  (void)quiet;
  fuzzstate::fresh_program();
  sim::board_reset();
  sim::board().keep_transcript = false;
  sim::CoreDesc d;
  d.type = CORE_8BIT;
  d.iover = size ? data[0] & 1 : 0;
  d.cfgstr.assign(reinterpret_cast<const char*>(data), size);
  sim::board_load_core(d);
  CoreIdentity& id = core_identity();
  id.type = CORE_8BIT;
  id.iover = d.iover;

  cfgstr_parse();
  for (int n = 0; n < 8; n++) {
    const char* item = cfgstr_get_item(n);
    if (!item) continue;
    std::string copy = item;
    char field[kCfgItemMax + 1];
    for (int f = 0; f < 4; f++) cfgstr_field_copy(field, sizeof field, copy.c_str(), f);
    char tiny[4];
    cfgstr_field_copy(tiny, sizeof tiny, copy.c_str(), 1);
    uint32_t status = core_status_update(0, 0);
    uint32_t v = cfgstr_get_status(copy.c_str(), status);
    cfgstr_set_status(copy.c_str(), status, v + 1);
    if (copy.size() > 1) cfgstr_get_status(copy.c_str() + 1, status);
    core_ext_subindex(copy.c_str(), field);
  }
  return 0;
}
