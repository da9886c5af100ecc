// Start-up order and main loop.
#include "board/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "board/fpga.h"
#include "core/core.h"
#include "input/input.h"
#include "menu/menu.h"
#include "platform/platform.h"
#include "storage/file.h"
#include "storage/storage.h"

namespace {
// Brings the program up in a fixed order and then runs turns until the FPGA stops being ready, at
// which point it waits for a new configuration and reboots. The standard descriptors are filled
// before anything is opened, and the registers are mapped before the first GPO write.
constexpr const char kVersionTag[] = "$VER:HPS" OSTREL_VERSION_DATE;

// The file layer treats descriptor 0 as "closed": make sure 0, 1 and 2 are
// taken, so no file opened later can get one of them.
void hold_std_descriptors() {
  // Going upwards matters: open() returns the lowest free number, so each gap is filled by the
  // descriptor just found closed.
  for (int fd = 0; fd < 3; fd++) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      int n = open("/dev/null", O_RDWR);
      if (n > 2) close(n);
    }
  }
}
}  // namespace

const char* version_tag() { return kVersionTag; }
// Skips the five characters of "$VER:".
const char* version_text() { return kVersionTag + 5; }

void board_turn() {
  core_poll();
  input_task(0);
  menu_step();
}

void board_wait_for_fpga() {
  puts("FPGA is not ready. JTAG uploading?");
  puts("Waiting for FPGA to be ready...");
  fpga_gpo_top();
  while (!fpga_ready(0)) plat_sleep(1);
  system_reboot(0);
}

int board_main() {
  hold_std_descriptors();
  if (fpga_map() < 0) {
    printf("Cannot reach the FPGA registers through /dev/mem: %s\n", strerror(errno));
    return 1;
  }
  fpga_gpo_set(0);
  fpga_led(0);

  printf("\nOstrel: control program of the FPGA board\n");
  printf("Version %s\n\n", version_text());

  if (!fpga_ready(1)) {
    puts("\nGPI[31]==1. FPGA is uninitialized or incompatible core loaded.");
    puts("Quitting. Bye bye...");
    fflush(stdout);
    exit(0);
  }

  file_remove_stale_shm();
  storage_init();
  core_identify();

  for (;;) {
    // Readiness is tested again after plat_turn() and before the services, so a turn is not
    // started on a core already found gone.
    plat_turn();
    if (!fpga_ready(1)) break;
    board_turn();
  }
  board_wait_for_fpga();
}
