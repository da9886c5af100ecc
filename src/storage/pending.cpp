// Root storage selection is not built yet: the SD card is the root.
#include "storage/storage.h"

void storage_init() {}
int storage_get(int) { return 0; }
int usb_find() { return 0; }
int storage_switch(int) { return -1; }
