// Fuzzes the FDD reader and the image writer behind it.
#include "zx_disk_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Short inputs are padded with zeros past the track table, so that the
  // records behind it are reached without 4 KB of input.
  std::vector<uint8_t> file(data, data + size);
  if (file.size() < 4132 && size > 32) file.resize(4132 + size);
  return zx_fuzz_disk(file.data(), file.size(), fdd_read);
}
