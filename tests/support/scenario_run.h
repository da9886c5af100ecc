// Runs this build's ostrel-sim as a whole program from a test (under the
// emulator in the armhf build).
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/sim_command.h"
#include "support/sim_fixture.h"

namespace testsupport {

// Runs ostrel-sim on a fresh board DIR/board whose SD card is a copy of
// root, through the scenario text (kept as DIR/scenario.txt; the runner's
// own messages go to DIR/stderr.txt). `options` are more of its options.
// Returns its exit status (-1 when it did not exit).
inline int run_scenario(const std::string& dir, const std::string& root, const std::string& scenario,
                        const std::string& options = "") {
  write_file(dir + "/scenario.txt", scenario);
  std::string cmd = sim_command() + " --root '" + root + "' --board '" + dir + "/board' " +
                    options + " --scenario '" + dir + "/scenario.txt' >'" + dir + "/stderr.txt' 2>&1";
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace testsupport
