// The program's start-up order and its main loop.
#pragma once

// The build's version tag, "$VER:HPS" and the build date as yymmdd.
const char* version_tag();
// The tag without its "$VER:" prefix, as start-up and the menu print it.
const char* version_text();

// Runs the program: start-up, then the main loop. Returns only when the
// register window cannot be mapped (the status to exit with).
int board_main();

// One main-loop turn: the core service, the input service, one menu step.
void board_turn();

// The not-ready path: waits for a new FPGA configuration, then reboots.
[[noreturn]] void board_wait_for_fpga();
