// The PC core's floppy and hard-disk images: opening them, the floppy class
// by image size, the hard-disk geometry and IDENTIFY block, and the sector
// service that moves 1 to 4 blocks between an image and the core's space.
#include "machines/pc/qx486_disk.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "board/bytes.h"
#include "board/console_text.h"
#include "board/spi.h"
#include "machines/pc/pc_hooks.h"
#include "machines/pc/qx486.h"

namespace {

// Serves one floppy drive and two hard disks of the PC core from image files. The set-up functions
// open an image, derive a geometry from its size and write that to the core's registers, and write
// zeros for a hard disk that is absent. After that each call of the sector service polls for one
// request, finds the image by selector, moves the blocks through shared static buffers and
// acknowledges the outcome. An image with size 0 counts as not ready, so failed opens clear the
// size.
constexpr uint32_t kBlock = 512;
constexpr uint64_t kCylinderBytes = 16ull * 63 * kBlock;
constexpr uint32_t kMaxCylinders = 16383;

// By lower bound, smallest first; the last row stands for no image.
constexpr std::array<Qx486FloppyClass, 10> kFloppyClasses = {{
    {"160 KB", 1, 40, 8, 1, 2250000, 0x00, 0x10},
    {"180 KB", 360, 40, 9, 1, 1999999, 0x00, 0x10},
    {"320 KB", 640, 40, 8, 2, 2250000, 0x00, 0x10},
    {"360 KB", 720, 40, 9, 2, 1999999, 0x00, 0x10},
    {"720 KB", 1440, 80, 9, 2, 1999999, 0xC0, 0x30},
    {"1200 KB", 2400, 80, 15, 2, 1199999, 0x00, 0x20},
    {"1440 KB", 2880, 80, 18, 2, 999999, 0x80, 0x40},
    {"1680 KB", 3360, 80, 21, 2, 857142, 0x20, 0x40},
    {"2880 KB", 5760, 80, 36, 2, 499999, 0x40, 0x50},
    {"no image", 0, 80, 18, 2, 999999, 0x20, 0x40},
}};
// Index of the last row, 9. The class search starts below it, because its lower bound of 0 would
// match every image.
constexpr size_t kNoImage = kFloppyClasses.size() - 1;

struct DiskState {
  FileRecord hdd0, hdd1, floppy, other;
  Qx486Disk disks[2] = {{kQx486SelHdd0, qx486reg::kHdd0Port, 0, 0, 0, 0, 0},
                        {kQx486SelHdd1, qx486reg::kHdd1Port, 0, 0, 0, 0, 0}};
  size_t floppy_class = kNoImage;
  // Room for the largest request, 4 blocks or 2048 bytes. The service checks the count before
  // either transfer touches these shared buffers.
  uint8_t sector[kQx486MaxBlocks * kBlock];
  uint32_t words[kQx486MaxBlocks * kBlock / 4];
};
DiskState g;

const char* disk_path(int n) { return n ? qx486_config().hdd1 : qx486_config().hdd0; }

// Two characters a word, the first in bits 15:8; blanks once the text ends.
void put_text(uint16_t* w, size_t words, const char* text) {
  size_t len = strlen(text);
  for (size_t i = 0; i < words; i++) {
    uint8_t hi = 2 * i < len ? static_cast<uint8_t>(text[2 * i]) : ' ';
    uint8_t lo = 2 * i + 1 < len ? static_cast<uint8_t>(text[2 * i + 1]) : ' ';
    w[i] = static_cast<uint16_t>(hi << 8 | lo);
  }
}

// Low half first: 16514064 sectors (0xFBFC10) are stored as 0xFC10, then 0x00FB.
void put_total(uint16_t* w, uint32_t total) {
  w[0] = static_cast<uint16_t>(total);
  w[1] = static_cast<uint16_t>(total >> 16);
}

// The mask drops extra flags such as O_SYNC, so only the access mode is compared.
bool writable(const FileRecord& f) { return (f.mode & O_ACCMODE) == O_RDWR; }

void send_sector_data(uint32_t selector, uint32_t count) {
  spi_select_fpga();
  spi_xfer(CMD_PC_WRITE);
  spi_xfer32_words(selector);
  // All words follow the address within one chip select, 128 for each block. They are assembled
  // little-endian, the reverse of the store in the write path.
  for (uint32_t i = 0; i < count * kBlock / 4; i++) spi_xfer32_words(load_le32(g.sector + 4 * i));
  spi_release_fpga();
}

// 1 when served; 0 goes to the error acknowledgement.
int serve_read(FileRecord& f, uint32_t selector, uint32_t block, uint32_t count) {
  // A request that reaches past the end gets zeros for the part outside.
  memset(g.sector, 0, sizeof g.sector);
  // Any nonzero read result is enough here, so a short read at the end of the image is served with
  // the zeros behind it.
  if (!FileSeekBlock(&f, block) || !FileReadAdv(&f, g.sector, count * kBlock)) return 0;
  send_sector_data(selector, count);
  return 1;
}

int serve_write(FileRecord& f, uint32_t selector, uint32_t block, uint32_t count) {
  if (!writable(f)) {
    puts("Error: image is read-only.");
    return 0;
  }
  // The whole request is refused if any part lies outside. With a 10-block image, block 8 and
  // count 4 gives 12 * 512 = 6144 > 5120, so nothing is written, while the same read would return
  // two blocks and two of zeros.
  if ((static_cast<uint64_t>(block) + count) * kBlock > f.size) {
    // The image never grows because the core asked for a block past its end.
    printf("Error: blocks %u to %u are past the end of the image.\n", block, block + count - 1);
    return 0;
  }
  // Taken before the transfer, so that a failure at any point during it shows in the check below,
  // ahead of the first write to the image.
  uint32_t mark = spi_fail_count();
  qx486_read_regs(selector, count * kBlock / 4, g.words);
  if (spi_failed_since(mark)) {
    puts("Error: the core went away during the data: nothing is written.");
    return 0;
  }
  for (uint32_t i = 0; i < count * kBlock / 4; i++) store_le32(g.sector + 4 * i, g.words[i]);
  return FileSeekBlock(&f, block) && FileWriteAdv(&f, g.sector, count * kBlock) == count * kBlock;
}

}  // namespace

const Qx486FloppyClass& qx486_floppy_class_for(uint64_t sectors) {
  if (!sectors) return kFloppyClasses[kNoImage];
  // Searches from the largest class down and takes the first bound that is met: 2880 sectors give
  // the 1440 KB row, 2879 the 1200 KB row. The decrement inside the test keeps the unsigned index
  // from wrapping.
  for (size_t i = kNoImage; i-- > 0;)
    if (sectors >= kFloppyClasses[i].min_sectors) return kFloppyClasses[i];
  return kFloppyClasses[kNoImage];
}

const Qx486FloppyClass& qx486_floppy_class() { return kFloppyClasses[g.floppy_class]; }

const Qx486Disk& qx486_disk(int n) { return g.disks[n & 1]; }

FileRecord& qx486_image(uint32_t selector) {
  switch (selector) {
    case kQx486SelHdd0: return g.hdd0;
    case kQx486SelHdd1: return g.hdd1;
    case kQx486SelFloppy: return g.floppy;
    // An unknown selector gets a record of its own, so a bad request cannot reach a mounted image.
    default: return g.other;
  }
}

int qx486_open_image(uint32_t selector, const char* path) {
  FileRecord& f = qx486_image(selector);
  FileRelease(&f);
  int ok = 0;
  bool rw = false;
  if (path && *path) {
    if (FileCanWrite(path)) {
      // A failed read-write open leaves both flags false, which leads on to the read-only attempt.
      ok = rw = FileOpenEx(&f, path, O_RDWR | O_SYNC);
    }
    // An image that cannot be written is still there to read.
    if (!ok) ok = FileOpenEx(&f, path, O_RDONLY);
  }
  if (!ok) {
    FileRelease(&f);
    // The sector service takes size 0 as not ready, so a failed open must not leave the previous
    // image's size behind.
    f.size = 0;
    f.mode = 0;
    if (path && *path) printf("Failed to open file %s\n", ConsoleText(path).c_str());
    return 0;
  }
  printf("Mount %s as %s\n", ConsoleText(path).c_str(), rw ? "read-write" : "read-only");
  return 1;
}

int qx486_setup_floppy(const char* path) {
  g.floppy_class = kNoImage;
  int open = qx486_open_image(kQx486SelFloppy, path);
  FileRecord& f = qx486_image(kQx486SelFloppy);
  // Rounds down, so an image of 1 to 511 bytes has no sectors and is closed again below.
  uint64_t sectors = open ? f.size / kBlock : 0;
  if (open && !sectors) {
    // Told it is absent, so it is not served either.
    FileRelease(&f);
    f.size = 0;
    f.mode = 0;
    open = 0;
  }
  const Qx486FloppyClass& c = qx486_floppy_class_for(sectors);
  // The lookup returns a reference into the table itself, so the pointer difference is the row's
  // index.
  g.floppy_class = static_cast<size_t>(&c - kFloppyClasses.data());
  // The order is the register order, one every 4 bytes. The sector total is that of the class, not
  // the image: 2000 sectors fall in the 720 KB class and are reported as 80 * 9 * 2 = 1440.
  const uint32_t regs[] = {static_cast<uint32_t>(open),
                           open && writable(f) ? 0u : 1u,
                           c.cylinders,
                           c.spt,
                           c.cylinders * c.spt * c.heads,
                           c.heads,
                           0,
                           c.timing,
                           90000,
                           149999,
                           180000,
                           45000,
                           c.media};
  for (uint32_t i = 0; i < sizeof regs / sizeof regs[0]; i++) qx486_write_reg(qx486reg::kFloppy + 4 * i, regs[i]);
  return open;
}

void qx486_hdd_geometry(uint64_t size, Qx486Disk* d) {
  d->hd_heads = 16;
  d->hd_spt = 63;
  // Only whole cylinders of 516096 bytes count. An image of 104857600 bytes gives 203 cylinders
  // and 204624 sectors; its last 176 sectors lie outside the geometry.
  uint64_t cylinders = size / kCylinderBytes;
  // Compared in 64 bits before narrowing, so a huge image is capped at 16383 cylinders instead of
  // wrapping to a small count.
  if (cylinders > kMaxCylinders) {
    d->hd_cylinders = kMaxCylinders;
    d->hd_total_sectors = kMaxCylinders * 1008;
  } else {
    d->hd_cylinders = static_cast<uint32_t>(cylinders);
    d->hd_total_sectors = static_cast<uint32_t>(cylinders) * 1008;
  }
}

void qx486_identify_build(const Qx486Disk& d, const char* name, uint16_t w[256]) {
  memset(w, 0, 256 * sizeof w[0]);
  w[0] = 0x0040;
  w[1] = static_cast<uint16_t>(d.hd_cylinders);
  w[3] = static_cast<uint16_t>(d.hd_heads);
  w[4] = static_cast<uint16_t>(d.hd_spt * 512);
  w[5] = 512;
  w[6] = static_cast<uint16_t>(d.hd_spt);
  put_text(w + 10, 10, "QXHD00000");
  w[20] = 3;
  w[21] = 512;
  w[22] = 4;
  // 40 characters and the terminator, matching the 20 words filled below; a longer name is cut.
  char model[41];
  snprintf(model, sizeof model, "%s", name);
  put_text(w + 27, 20, model);
  w[47] = 16;
  w[48] = 1;
  w[49] = 0x0200;
  w[51] = 0x0200;
  w[52] = 0x0200;
  w[53] = 7;
  w[54] = static_cast<uint16_t>(d.hd_cylinders);
  w[55] = static_cast<uint16_t>(d.hd_heads);
  w[56] = static_cast<uint16_t>(d.hd_spt);
  put_total(w + 57, d.hd_total_sectors);
  put_total(w + 60, d.hd_total_sectors);
  w[65] = w[66] = w[67] = w[68] = 120;
  w[80] = 0x007E;
  w[82] = 0x4000;
  w[83] = 0x7400;
  w[84] = 0x4000;
  w[85] = 0x4000;
  w[86] = 0x7400;
  w[87] = 0x4000;
  w[93] = 0x6001;
  // Words 102 and 103, the upper half of this total, stay zero from the memset.
  put_total(w + 100, d.hd_total_sectors);
}

int qx486_setup_hdd(int disk) {
  Qx486Disk& d = g.disks[disk & 1];
  // Cleared first, so a disk that fails to open reports zeros and not the geometry of its last
  // image.
  d.hd_cylinders = d.hd_heads = d.hd_spt = d.hd_total_sectors = 0;
  d.present = static_cast<uint32_t>(qx486_open_image(d.selector, disk_path(disk & 1)));
  FileRecord& f = qx486_image(d.selector);
  uint16_t id[256] = {};
  if (d.present) {
    qx486_hdd_geometry(f.size, &d);
    qx486_identify_build(d, f.name, id);
  }
  // All 128 writes go to the same address, so their order carries the position. The lower-numbered
  // word sits in the low half: with 203 cylinders the first write is 0x00CB0040. An absent disk
  // sends zeros.
  for (int k = 0; k < 128; k++)
    qx486_write_reg(d.port, static_cast<uint32_t>(id[2 * k]) | static_cast<uint32_t>(id[2 * k + 1]) << 16);
  const uint32_t geometry[] = {d.hd_cylinders, d.hd_heads, d.hd_spt, d.hd_spt * d.hd_heads,
                               d.hd_spt * d.hd_cylinders * d.hd_heads, 0};
  for (uint32_t i = 0; i < 6; i++) qx486_write_reg(d.port + 4 + 4 * i, geometry[i]);
  printf("HDD%d:\n  present %d\n  hd_cylinders %d\n  hd_heads %d\n  hd_spt %d\n  hd_total_sectors %d\n\n", disk & 1,
         static_cast<int>(d.present), static_cast<int>(d.hd_cylinders), static_cast<int>(d.hd_heads),
         static_cast<int>(d.hd_spt), static_cast<int>(d.hd_total_sectors));
  return static_cast<int>(d.present);
}

// Used both ways: word 0 asks for a pending request, and 1 or 2 reports success or failure.
uint8_t qx486_sector_ack(uint16_t word) {
  spi_select_fpga();
  spi_xfer(CMD_PC_REQUEST);
  uint16_t r = spi_xfer(word);
  spi_release_fpga();
  return static_cast<uint8_t>(r);
}

void qx486_sector_service() {
  uint8_t r = qx486_sector_ack(0);
  // 1 is a read and 2 a write; any other reply ends the turn without an acknowledgement.
  if (r != 1 && r != 2) return;
  uint32_t req[3] = {};
  qx486_read_regs(qx486reg::kRequest, 3, req);
  const uint32_t selector = req[0], block = req[1], count = req[2];
  FileRecord& f = qx486_image(selector);
  int ok = 0;
  if (!f.size) {
    puts("Error: image is not ready.");
  } else if (count < 1 || count > kQx486MaxBlocks) {
    printf("Error: Block count %d is out of range 1..4.\n", static_cast<int>(count));
  } else if (static_cast<uint64_t>(block) * kBlock >= f.size) {
    printf("Error: block %u is past the end of the image.\n", block);
  } else {
    ok = r == 1 ? serve_read(f, selector, block, count) : serve_write(f, selector, block, count);
  }
  // Reached on every path after a request is accepted, refusals included, so the core gets one
  // answer for each.
  qx486_sector_ack(ok ? 1 : 2);
}
