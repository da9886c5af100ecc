/*
 * Constant data: the boot program's sectors and its 16-byte TR-DOS catalogue entry.
 */
#include "zx/readers.h"
const uint8_t TrdosBootProgram[kTrdosBootSectors * 256] = {};
const uint8_t TrdosBootEntry[16] = {'b','o','o','t',' ',' ',' ',' ','B',0xB4,0,0xB4,0,0x25,0,1};
