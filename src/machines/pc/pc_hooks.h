// The PC core support as core services and the menu call it: its start-up
// and restart, its configuration file, the image choice of the 8-bit core
// page, the CMOS boot flag and the per-turn sector service.
#pragma once

// Reads "config/qx486sys.cfg" into the PC configuration; a missing file, or
// one that is not a whole version-2 record, leaves every image path empty.
// The core start-up calls it once, just before qx486_start.
void qx486_config_load();

// Saves the PC configuration (the floppy and the two hard-disk image paths)
// whole as "config/qx486sys.cfg", with version 2. The System page's save
// item calls it on the PC core. Returns 1, or 0
// when the file layer could not write it (it prints why).
int qx486_config_save();

// Starts or restarts the PC core: holds it in reset, uploads the BIOS,
// writes the fixed controller values and the timer table, opens the three
// images again, sends a fresh CMOS image with the current time and releases
// the reset.
void qx486_start();

// One pass of the sector service: serves at most one pending read or write
// of the core. Core services call it on every main-loop turn of the PC core.
void qx486_sector_service();

// The CMOS boot flag that the configuration string's OX2 item drives:
// 1 when flag is not 0. It reaches the core with the next qx486_start.
void qx486_set_boot_flag(int flag);

// The image the 8-bit core page chose for mount slot `kind`: 0 the floppy
// (set up again at once), 2 hard disk 0, 3 hard disk 1 (taken at the next
// start); any other kind does nothing. An empty path means no image. A path
// of 1024 characters or more is refused with a log line.
void qx486_select_image(int kind, const char* path);
