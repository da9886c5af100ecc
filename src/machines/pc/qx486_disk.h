// The PC core's disks: one floppy drive and two hard disks whose media are
// image files below the root, their geometry and IDENTIFY data, and the
// service of the core's sector requests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/file.h"

// Selectors: the disk a request names, also the core address of its data.
constexpr uint32_t kQx486SelHdd0 = 0x0;
constexpr uint32_t kQx486SelFloppy = 0x800;
constexpr uint32_t kQx486SelHdd1 = 0x1000;
constexpr uint32_t kQx486MaxBlocks = 4;  // blocks one request may move

// One row of the floppy classes chosen by the image size.
struct Qx486FloppyClass {
  const char* name;
  uint32_t min_sectors;  // the class's lower bound in 512-byte sectors
  uint32_t cylinders, spt, heads;
  uint32_t timing;       // (200000000 / spt) / 11.11111111111111, truncated
  uint32_t media;
  uint8_t cmos_type;     // CMOS drive type byte
};
// The class for an image of that many sectors (0: the no-image row).
const Qx486FloppyClass& qx486_floppy_class_for(uint64_t sectors);
// The class the last floppy set-up chose.
const Qx486FloppyClass& qx486_floppy_class();

struct Qx486Disk {
  uint32_t selector;
  uint32_t port;
  uint32_t hd_cylinders;
  uint32_t hd_heads;
  uint32_t hd_spt;
  uint32_t hd_total_sectors;
  uint32_t present;
};
const Qx486Disk& qx486_disk(int n);
// The record a selector names (any other selector: a record never opened).
FileRecord& qx486_image(uint32_t selector);

// Hard-disk geometry of an image of that size: 16 heads, 63 sectors.
void qx486_hdd_geometry(uint64_t size, Qx486Disk* d);
// The 256 IDENTIFY words of a present disk whose image is called name.
void qx486_identify_build(const Qx486Disk& d, const char* name, uint16_t out[256]);

int qx486_open_image(uint32_t selector, const char* path);
// 1 when an image is open.
int qx486_setup_floppy(const char* path);
// Disk 0 or 1; returns whether it is present.
int qx486_setup_hdd(int disk);
// Sends CMD_PC_REQUEST with the word; returns the low byte of the reply.
uint8_t qx486_sector_ack(uint16_t word);
