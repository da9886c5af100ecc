// What the Archimedes fuzz targets share: standard output silenced, and a
// fresh simulated board on virtual time with the Archimedes core loaded and
// core services holding its identity.
#pragma once

#include <cstdio>
#include <string>

#include "core/identity.h"
#include "sim/sim.h"

namespace archiefuzz {

inline void fresh_board(const std::string& dir) {
  static bool quiet = [] { return freopen("/dev/null", "w", stdout) != nullptr; }();
  (void)quiet;
  sim::board_reset();
  sim::board().dir = dir;
  sim::board().keep_transcript = false;
  sim::board().virtual_time = true;
  sim::board().read_step_ns = 0;
  sim::board_load_core(CORE_ARCHIE, false, 1, "ARCHIE;;");
  CoreIdentity& id = core_identity();
  id = CoreIdentity{};
  id.type = CORE_ARCHIE;
  id.iover = 1;
}

}  // namespace archiefuzz
