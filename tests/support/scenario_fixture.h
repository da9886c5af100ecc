// Scenario tests: ostrel-sim run as a whole program on a root the test
// makes, with its board folder read back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scenario_run.h"
#include "support/sim_fixture.h"

namespace testsupport {

// A temporary folder with a root to copy for each scenario run.
class ScenarioTest : public ::testing::Test {
 protected:
  std::string dir, root;
  void SetUp() override {
    dir = make_temp_dir();
    root = dir + "/root";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  int run(const std::string& scenario) { return run_scenario(dir, root, scenario); }
  std::string board_file(const std::string& name) { return read_file(dir + "/board/" + name); }
};

}  // namespace testsupport
