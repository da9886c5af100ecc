// The root storage: the SD card or a USB drive.
#pragma once

// Chooses the root storage at start-up and creates its "config" folder.
void storage_init();
// The choice read at start-up when requested != 0, else the storage in use
// (0 the SD card).
int storage_get(int requested);
// 1 after recording the first usable USB drive (0 to 3), 0 when there is none.
int usb_find();
// Stores a new choice (0 the SD card, 1 USB) and reloads the menu core;
// returns only when that cannot be done.
int storage_switch(int choice);
