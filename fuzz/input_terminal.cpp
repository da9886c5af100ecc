// Bytes typed in the demo's terminal: any sequence decodes to key strokes.
#include <cstddef>
#include <cstdint>

#include "sim/input_terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto keys = sim::terminal_decode(data, size);
  // Never more strokes than bytes.
  if (keys.size() > size) __builtin_trap();
  return 0;
}
