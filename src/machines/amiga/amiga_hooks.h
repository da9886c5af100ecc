// The Amiga support as core services call it: the start-up and the floppy
// and hard-disk services of each poll.
#pragma once

#include <cstdint>

// The Amiga start-up (once per process); the result of the first settings load.
int amiga_setup();
// flags: bits 15:8 of the Amiga request word, track: bits 7:0.
void amiga_fdd_service(uint8_t flags, uint8_t track);
void amiga_hdd_service(uint8_t flags, uint8_t track);
void amiga_fdd_send_status();
// The IDE reconfiguration inside a core reset (the reset combination).
void amiga_ide_reconfig();
