// A fresh simulated board in a temporary folder for each test: the board
// ends the run by throwing sim::Ended instead of ending the process.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/sim.h"

namespace testsupport {

inline std::string make_temp_dir() {
  const char* base = getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/ostrel-test-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) return {};
  return buf.data();
}

inline void write_file(const std::string& path, const std::string& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class SimBoardTest : public ::testing::Test {
 protected:
  std::string dir;

  void SetUp() override {
    sim::board_reset();
    dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    sim::board().dir = dir;
    sim::board().throw_on_end = true;
    std::filesystem::create_directories(dir + "/media/fat");
    std::filesystem::create_directories(dir + "/dev/input");
  }

  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // A path on the simulated SD card.
  std::string sd(const std::string& rel) const { return dir + "/media/fat/" + rel; }
};

}  // namespace testsupport
