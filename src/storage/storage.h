// The root storage: the SD card or a USB drive.
#pragma once

// Chooses the root storage at start-up and creates its "config" folder.
void storage_init();
// The choice read at start-up when requested != 0, else the storage in use
// (0 the SD card).
int storage_get(int requested);
