// The root storage: the SD card or a USB drive, chosen at start-up from the
// choice kept on the SD card in "config/device.bin".
#pragma once

// Chooses the root storage at start-up (waiting for a configured USB drive
// that is not there yet) and creates its "config" folder. Does not return
// when it falls back to the SD card by reloading the menu core.
void storage_init();
// Stores a new choice (0 the SD card) on the SD card and reloads the menu
// core, which restarts the program. Returns -1 only when it could not: the
// choice could not be saved (nothing is reloaded then), or "menu.rbf" cannot
// be opened. The SD card is the storage in use afterwards.
int storage_switch(int choice);
// The choice read at start-up when requested != 0, else the storage in use
// (0 the SD card).
int storage_get(int requested);
// 1 after recording the first usable USB drive (0 to 3) as the one in use,
// 0 when there is none.
int usb_find();
// 1 when "/media/usb<index>" is a mounted drive of a file system other than
// ext2/3/4.
int usb_mount_ok(int index);
