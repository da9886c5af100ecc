// The Amiga core's two IDE units (master and slave): their hard files with
// the CHS geometry the Amiga sees, a synthetic Rigid Disk Block in front of
// a bare partition image, and the probe that tells the menu what an image
// holds.
#pragma once

#include <cstdint>

#include "storage/file.h"

struct AmigaHardfileUnit {
  uint32_t type = 0;  // the entry's enabled value (1 or 0x81) while a file is open, else 0
  FileRecord file{};
  uint16_t cylinders = 0;
  uint16_t heads = 0;
  uint16_t sectors = 0;
  uint16_t multiple = 0;  // sectors per block of READ/WRITE MULTIPLE
  int32_t offset = 0;     // added to the Amiga's block number: 0 or -(heads * sectors)
};

// The unit's record (0 master, 1 slave), for the IDE service.
AmigaHardfileUnit& amiga_hdd_unit(int unit);

// Opens the unit's hard file as its configuration entry names it and sets
// the entry's present byte; 1 when the file is open.
int amiga_hdd_open(int unit);
// Sets the geometry from the open file's size; 0 when the file fits no
// geometry of its kind (the unit is then not usable).
int amiga_hdd_geometry(int unit);

// What an image holds, for the hard-disk page.
enum AmigaProbe { kProbeNothing = 0, kProbeNoFile = 1, kProbeRdb = 2, kProbeFilesystem = 3 };
int amiga_hdd_probe(const char* path);

// The IDE service's commands: bits 15:8 of the request word (the waits
// test bit 2, the IDE request, and bit 3, a written sector ready), the
// task-file registers and status codes sent back, and the IDENTIFY block
// of a unit (256 words, low byte first, text as byte strings).
uint8_t amiga_hdd_status();
void amiga_hdd_write_regs(uint8_t error, uint8_t count, uint8_t sector, uint8_t cyl_low, uint8_t cyl_high,
                          uint8_t drive_head);
void amiga_hdd_set_status(uint8_t code);
void amiga_hdd_identify(uint8_t* buffer, int unit);

// The units as a fresh process has them (their files released).
void amiga_hdd_state_reset();
