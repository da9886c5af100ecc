// Fuzzes the LZHUF decoder alone, with a small output so that the capacity
// check is reached often.
#include <cstdint>
#include <vector>

#include "zx/lzhuf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out(size * 4 + 16);
  lzh_unpack(data, size, out.data(), out.size());
  return 0;
}
