// Fuzzes the TD0 reader. The header CRC is made right first, so that the
// inputs reach the expansion, the LZHUF stream and the track records.
#include <cstring>

#include "zx_disk_fuzz.h"

namespace {
uint16_t crc(const uint8_t* p, size_t n) {
  uint16_t v = 0;
  for (size_t i = 0; i < n; i++) {
    v = static_cast<uint16_t>(v ^ p[i] << 8);
    for (int b = 0; b < 8; b++) v = static_cast<uint16_t>(v & 0x8000 ? (v << 1) ^ 0xA097 : v << 1);
  }
  return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  if (size >= 12) {
    uint16_t v = crc(file.data(), 10);
    file[10] = static_cast<uint8_t>(v);
    file[11] = static_cast<uint8_t>(v >> 8);
  }
  return zx_fuzz_disk(file.data(), file.size(), [](DiskImage* d, std::vector<uint8_t> f) { td0_read(d, std::move(f)); });
}
