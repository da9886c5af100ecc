// Fuzzes the SCL reader and the image writer behind it.
#include "zx_disk_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zx_fuzz_disk(data, size, scl_read);
}
