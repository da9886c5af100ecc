// ostrel-sim's runner: options, the board folder, scenarios and the
// interactive terminal.
#pragma once

#include <string>
#include <vector>

namespace sim {

// Takes ostrel-sim's options and sets up the board; ends the process on a
// usage error or after --help.
void runner_start(int argc, char** argv);
// Re-executes ostrel-sim on the same board (the program's self-restart).
void runner_exec_self(const char* path);

// Scenario steps, parsed; exposed for the runner's tests.
struct Step {
  std::string op;
  std::vector<std::string> args;
  int line = 0;
};
bool parse_scenario(const std::string& text, std::vector<Step>* steps, std::string* err);
// Checks every step's arguments (and that each device a step names is
// plugged in by then) without running any; false with "line N: ..." in *err.
bool check_scenario(const std::vector<Step>& steps, std::string* err);

}  // namespace sim
