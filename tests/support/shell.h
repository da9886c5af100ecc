// Running an independent tool from a test: its standard output and status.
#pragma once

#include <cstdio>
#include <string>

namespace testsupport {

// Runs a shell command; its standard output, and its exit status in *status.
inline std::string sh(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (status) *status = st;
  return out;
}

}  // namespace testsupport
