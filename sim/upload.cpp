// The simulated core's side of the upload protocol: each upload it receives
// (index, start, data, end) is reassembled, and kept as a file in the board
// folder's uploads/ folder (a tape's CSW stream as .csw). On a wide core
// every data word carries two bytes, so an upload of odd length ends with
// the core's padding byte.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "core_io.h"
#include "sim.h"

namespace sim {
namespace {

constexpr uint16_t kControl = 0x53, kData = 0x54, kIndex = 0x55;

uint32_t fpga_key(uint16_t code) { return static_cast<uint32_t>(kFpga) << 16 | code; }

}  // namespace

// Numbered by what the folder already holds, so uploads before a restart of
// the program keep their files.
void upload_keep(const Upload& u) {
  char what[64];
  snprintf(what, sizeof what, "upload to index %u: %zu bytes", u.index, u.data.size());
  core_io_note(what);
  Board& b = board();
  if (b.dir.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(board_path("uploads"), ec);
  size_t number = 1;
  for (auto it = std::filesystem::directory_iterator(board_path("uploads"), ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    number++;
  // A tape arrives as a CSW stream: kept as a .csw file that tools can read.
  static const char kCsw[] = "Compressed Square Wave\x1a";
  bool csw = u.data.size() >= 23 && std::equal(kCsw, kCsw + 23, u.data.begin());
  char name[64];
  snprintf(name, sizeof name, "uploads/%03zu-index-%02x.%s", number, u.index, csw ? "csw" : "bin");
  FILE* f = fopen(board_path(name).c_str(), "wb");
  if (!f) return;
  if (!u.data.empty()) fwrite(u.data.data(), 1, u.data.size(), f);
  fclose(f);
}

void upload_install() {
  Board& b = board();
  b.handlers[fpga_key(kIndex)].word = [](Command&, uint64_t i, uint16_t w) -> uint16_t {
    if (i == 0) core_io().upload_index = static_cast<uint8_t>(w);
    return 0;
  };
  b.handlers[fpga_key(kControl)].word = [](Command&, uint64_t i, uint16_t w) -> uint16_t {
    CoreIo& io = core_io();
    if (i != 0) return 0;
    if (w == 0xFF) {
      Upload u;
      u.index = io.upload_index;
      io.uploads.push_back(std::move(u));
    } else if (w == 0x00 && !io.uploads.empty() && !io.uploads.back().ended) {
      io.uploads.back().ended = true;
      if (io.keep_uploads) upload_keep(io.uploads.back());
    }
    return 0;
  };
  b.handlers[fpga_key(kData)].word = [](Command&, uint64_t, uint16_t w) -> uint16_t {
    CoreIo& io = core_io();
    bool wide = board().core.wide;
    io.upload_bytes += wide ? 2 : 1;
    if (io.uploads.empty() || io.uploads.back().ended) return 0;
    if (io.keep_uploads) append_word_bytes(&io.uploads.back().data, w, wide);
    return 0;
  };
}

}  // namespace sim
