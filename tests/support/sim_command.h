// How a test starts this build's ostrel-sim as a whole program (the test
// programs are built with the path of ostrel-sim and, for armhf, the
// emulator that runs it).
#pragma once

#include <string>

namespace testsupport {

// The shell command that starts this build's ostrel-sim: the armhf one runs
// under the emulator, and the variable tells it to restart itself through
// the same emulator.
inline std::string sim_command() {
  const std::string exe = std::string("'") + OSTREL_SIM_EXE + "'";
  const std::string emulator = OSTREL_SIM_EMULATOR;
  if (emulator.empty()) return exe;
  return "OSTREL_SIM_EMULATOR='" + emulator + "' " + emulator + " " + exe;
}

}  // namespace testsupport
