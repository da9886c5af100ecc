// The root storage: the SD card or a USB drive.
#pragma once

// Chooses the root storage at start-up and creates its "config" folder.
void storage_init();
