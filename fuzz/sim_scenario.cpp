// A scenario file as a person writes it: any text is read and checked
// whole without running a step, and a checked scenario says which line is
// wrong.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/runner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<sim::Step> steps;
  std::string err;
  if (!sim::parse_scenario(text, &steps, &err)) return 0;
  if (!sim::check_scenario(steps, &err) && err.rfind("line ", 0) != 0) __builtin_trap();
  return 0;
}
