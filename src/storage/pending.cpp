// Root storage selection is not built yet: the SD card is the root.
#include "storage/storage.h"

void storage_init() {}

// The OSD layer is not built yet: its line count stays at the start value.
// The directory scan pages by it; delete this when the OSD layer lands.
int osd_get_lines() { return 8; }
