// Stand-ins for the modules the menu uses that are not in the tree yet;
// each goes when its module lands.
#include "menu/links.h"

int storage_get(int) { return 0; }

