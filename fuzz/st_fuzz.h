// What the ST fuzz targets share: a board folder of their own (removed at
// exit) with the ST core loaded on virtual time, and a silent log.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "core/identity.h"
#include "sim/sim.h"

namespace stfuzz {

// Never destroyed: the exit handler that removes the folder reads it.
inline std::string* board_dir = nullptr;

inline const std::string& st_board(const char* templ_name) {
  if (board_dir) return *board_dir;
  std::string templ = std::string("/tmp/") + templ_name + "-XXXXXX";
  if (!mkdtemp(templ.data())) abort();
  board_dir = new std::string(templ);
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(*board_dir, ec);
  });
  sim::board_reset();
  sim::board().dir = templ;
  sim::board().keep_transcript = false;
  sim::board().virtual_time = true;
  sim::board_load_core(CORE_ST, false, 1);
  core_identity().type = CORE_ST;
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  return *board_dir;
}

}  // namespace stfuzz
