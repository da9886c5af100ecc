// The program's entry.
#include "board/startup.h"
#include "platform/platform.h"

// Passes the arguments to the platform layer first, then returns board_main's result as exit
// status.
int main(int argc, char** argv) {
  plat_process_start(argc, argv);
  return board_main();
}
