// The status box's network query, which comes with the status box.
#include "menu/links.h"

int net_status(unsigned) { return 0; }
