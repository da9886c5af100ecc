// Scenario tests: ostrel-sim run as a whole program on a root the test
// makes, with its board folder read back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>

#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "support/sim_fixture.h"

namespace testsupport {

// Runs ostrel-sim on a fresh board DIR/board whose SD card is a copy of
// root, through the scenario text (kept as DIR/scenario.txt; the runner's
// own messages go to DIR/stderr.txt). `options` are more of its options.
// Returns its exit status (-1 when it did not exit).
inline int run_scenario(const std::string& dir, const std::string& root, const std::string& scenario,
                        const std::string& options = "") {
  write_file(dir + "/scenario.txt", scenario);
  std::string cmd = std::string("'") + OSTREL_SIM_EXE + "' --root '" + root + "' --board '" + dir + "/board' " +
                    options + " --scenario '" + dir + "/scenario.txt' >'" + dir + "/stderr.txt' 2>&1";
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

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
