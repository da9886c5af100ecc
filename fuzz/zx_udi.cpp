// Fuzzes the UDI reader and the image writer behind it.
#include "zx_disk_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The length field is made right, so that the inputs reach the tracks.
  std::vector<uint8_t> file(data, data + size);
  if (size >= 20) {
    uint32_t n = static_cast<uint32_t>(size - 4);
    for (int i = 0; i < 4; i++) file[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
  }
  return zx_fuzz_disk(file.data(), file.size(), udi_read);
}
