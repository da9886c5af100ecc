// The Amiga IDE units' hard files: opening them with their geometry, and
// the probe of an image's first blocks.
#include "machines/amiga/hardfile.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "board/console_text.h"
#include "board/fpga.h"
#include "board/spi.h"
#include "machines/amiga/amiga_hooks.h"
#include "machines/amiga/config.h"
#include "board/bytes.h"

namespace {

// Kept 64 bits wide so that file sizes divided by it, and the limits built on it, stay in 64-bit
// arithmetic.
constexpr uint64_t kBlock = 512;
// Serves twice: as the sectors per track of a 0x81 unit and, with its single head, as the number
// of blocks placed in front of the file.
constexpr uint32_t kFakeRdbSectors = 32;
constexpr int kProbeBlocks = 16;

// Both units, the probe and IDENTIFY share the one buffer, so its contents hold only until the
// next load, receive or probe.
struct State {
  AmigaHardfileUnit units[2];
  uint8_t buffer[kBlock] = {};
};
State g;

bool is_hardfile(uint32_t enabled) { return enabled == 1 || enabled == 0x81; }

// The first (heads, sectors) pair that keeps the cylinder count in range.
bool search_geometry(AmigaHardfileUnit& u, uint64_t blocks) {
  // Up to 1048576 blocks (512 MB) the count must stay below 1024 cylinders; larger files may use
  // whatever fits the 16-bit field.
  const uint64_t limit = blocks <= 1048576 ? 1024 : 65536;
  for (uint32_t sectors : {63u, 127u, 255u})
    for (uint32_t heads = 4; heads <= 16; heads++) {
      // Heads grow before sectors. 204800 blocks give 204800 / (4 * 63) = 812, so 812/4/63 is
      // taken at once; the division rounds down and the last 176 blocks fall outside the geometry.
      // From 65536 * 16 * 255 blocks on, no pair fits.
      uint64_t cylinders = blocks / (heads * sectors);
      if (cylinders < limit) {
        u.cylinders = static_cast<uint16_t>(cylinders);
        u.heads = static_cast<uint16_t>(heads);
        u.sectors = static_cast<uint16_t>(sectors);
        return true;
      }
    }
  return false;
}

void not_present(int unit) {
  AmigaHardfileUnit& u = g.units[unit];
  FileRelease(&u.file);
  // A size of 0 makes the range checks in load_block and store_block turn down any file block.
  u.file.size = 0;
  // No file: no geometry and no kind left over from an earlier one.
  u.type = 0;
  u.cylinders = u.heads = u.sectors = 0;
  u.offset = 0;
  printf("HDD %d: not present\n\n", unit);
  amiga_config().hardfile[unit].present = 0;
}

}  // namespace

AmigaHardfileUnit& amiga_hdd_unit(int unit) { return g.units[unit & 1]; }

void amiga_hdd_state_reset() {
  // The files are released first, because the assignment below overwrites the records that hold
  // them.
  for (AmigaHardfileUnit& u : g.units) FileRelease(&u.file);
  g = State{};
}

// Needs u.type and the open file's size in place, since the type picks the rule. On failure the
// old geometry is left as it was; amiga_hdd_open then clears it through not_present.
int amiga_hdd_geometry(int unit) {
  AmigaHardfileUnit& u = g.units[unit & 1];
  const uint64_t blocks = u.file.size / kBlock;
  if (u.type == 0x81) {
    // One extra cylinder holds the synthetic RDB; the partition needs at
    // least one cylinder of its own and the count must fit 16 bits.
    uint64_t cylinders = blocks / kFakeRdbSectors + 1;
    // A file of 65536 blocks gives 2048 + 1 = 2049 cylinders of 32 blocks. A tail shorter than 32
    // blocks is not counted.
    if (blocks < kFakeRdbSectors || cylinders > 0xFFFF) return 0;
    u.heads = 1;
    u.sectors = kFakeRdbSectors;
    u.cylinders = static_cast<uint16_t>(cylinders);
    return 1;
  }
  if (u.type == 1) {
    if (blocks == 0) return 0;
    return search_geometry(u, blocks) ? 1 : 0;
  }
  // Any other type gets the first pair with no cylinders, 0/4/63; amiga_hdd_open turns such types
  // away before calling.
  return search_geometry(u, 0) ? 1 : 0;
}

int amiga_hdd_open(int unit) {
  unit &= 1;
  AmigaHardfileEntry& e = amiga_config().hardfile[unit];
  AmigaHardfileUnit& u = g.units[unit];
  printf("\nChecking HDD %d\n", unit);
  // Forces an end to the path, as the calls below read it as a C string.
  e.path[sizeof e.path - 1] = 0;
  if (!is_hardfile(e.enabled) || !e.path[0]) {
    not_present(unit);
    return 0;
  }
  // Must precede amiga_hdd_geometry, which chooses its branch by this value.
  u.type = e.enabled;
  int flags = FileCanWrite(e.path) ? O_RDWR : O_RDONLY;
  if (!FileOpenEx(&u.file, e.path, flags) || !amiga_hdd_geometry(unit)) {
    if (u.file.fd > 0) printf("HDD %d: no geometry fits a file of %" PRIu64 " bytes\n", unit, u.file.size);
    not_present(unit);
    return 0;
  }
  // With 1 head and 32 sectors this is -32: the Amiga's block 32 is the file's block 0, and blocks
  // 0 to 31 have no place in the file.
  u.offset = e.enabled == 0x81 ? -(static_cast<int32_t>(u.heads) * u.sectors) : 0;
  const char* base = strrchr(e.path, '/');
  printf("HARDFILE %d%s:\n", unit, e.enabled == 0x81 ? " (with fake RDB)" : "");
  printf("file: \"%s\"\n", ConsoleText(base ? base + 1 : e.path).c_str());
  printf("size: %" PRIu64 " (%" PRIu64 " MB)\n", u.file.size, u.file.size / 1048576);
  printf("CHS: %u/%u/%u", unsigned(u.cylinders), unsigned(u.heads), unsigned(u.sectors));
  // 2048 sectors of 512 bytes make one MB; the product is widened first so that it cannot
  // overflow.
  printf(" (%" PRIu64 " MB), ", uint64_t(u.cylinders) * u.heads * u.sectors / 2048);
  printf("Offset: %d\n\n", int(u.offset));
  e.present = 1;
  return 1;
}

int amiga_hdd_probe(const char* path) {
  FileRecord f{};
  if (!FileOpenRead(&f, path)) {
    FileRelease(&f);
    return kProbeNoFile;
  }
  int result = kProbeNothing;
  for (int i = 0; i < kProbeBlocks && result == kProbeNothing; i++) {
    memset(g.buffer, 0, sizeof g.buffer);
    // A short read is the end of the image: nothing past it can match.
    if (FileReadAdvBlock(&f, g.buffer) != kBlock) break;
    // The first block that matches decides. The filesystem marks are compared on three bytes only,
    // so the fourth may vary.
    if (!memcmp(g.buffer, "RDSK", 4)) result = kProbeRdb;
    else if (!memcmp(g.buffer, "DOS", 3) || !memcmp(g.buffer, "PFS", 3) || !memcmp(g.buffer, "SFS", 3))
      result = kProbeFilesystem;
  }
  FileRelease(&f);
  return result;
}

// ---- the IDE service ------------------------------------------------------

namespace {

constexpr uint32_t CMD_AMIGA_IDE_REGS_READ = 0x8000, CMD_AMIGA_IDE_REGS_WRITE = 0x9000;
constexpr uint32_t CMD_AMIGA_IDE_DATA_OUT = 0xA000, CMD_AMIGA_IDE_DATA_IN = 0xB000;
constexpr uint32_t CMD_AMIGA_IDE_STATUS = 0xF000;
// Bits of the request word's high byte the commands wait for.
constexpr uint8_t kIdeRequest = 0x04, kIdeWriteReady = 0x08;
constexpr uint8_t kAborted = 4;

// The disk structures are big-endian; shifting byte by byte gives that order whatever the host's
// own is.
void store_be32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint32_t load_be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The longword at offset 8 that makes the block's 64 longwords sum to 0.
void rdb_checksum(uint8_t* b) {
  // Slot 2 is the checksum itself and is left out. Unsigned wraparound makes the total 0 modulo
  // 2^32, so this has to run after the last field is stored.
  uint32_t sum = 0;
  for (int i = 0; i < 64; i++)
    if (i != 2) sum += load_be32(b + 4 * i);
  store_be32(b + 8, 0u - sum);
}

// Blocks 0 and 1 carry the disk and partition records; other blocks stay zero and get no checksum.
// Fields not stored below are zero from the memset.
void fake_rdb(uint8_t* b, int unit, int64_t lba) {
  const AmigaHardfileUnit& u = g.units[unit];
  memset(b, 0, kBlock);
  if (lba == 0) {
    // These are the bytes of RDSK, the mark amiga_hdd_probe looks for.
    store_be32(b + 0x00, 0x5244534B);
    store_be32(b + 0x04, 64);
    store_be32(b + 0x0C, 7);
    store_be32(b + 0x10, 512);
    store_be32(b + 0x14, 0x12);
    store_be32(b + 0x18, 0xFFFFFFFF);
    // Points to block 1, where the next branch supplies the partition record.
    store_be32(b + 0x1C, 1);
    for (uint32_t off = 0x20; off <= 0x3C; off += 4) store_be32(b + off, 0xFFFFFFFF);
    store_be32(b + 0x40, u.cylinders);
    store_be32(b + 0x44, u.sectors);
    store_be32(b + 0x48, u.heads);
    store_be32(b + 0x4C, 1);
    store_be32(b + 0x50, u.cylinders);
    store_be32(b + 0x60, u.cylinders);
    store_be32(b + 0x64, u.cylinders);
    store_be32(b + 0x68, 3);
    store_be32(b + 0x84, 1);
    store_be32(b + 0x88, 1);
    // The partition runs from cylinder 1 to the last. With 2049 cylinders that is 2048 * 32 =
    // 65536 blocks, exactly the file, while cylinder 0 holds the synthetic blocks.
    store_be32(b + 0x8C, u.cylinders - 1u);
    store_be32(b + 0x90, static_cast<uint32_t>(u.heads) * u.sectors);
    store_be32(b + 0x98, 1);
    memcpy(b + 0xA0, "Do not ", 8);
    memcpy(b + 0xA8, "repartition!", 13);
  } else if (lba == 1) {
    store_be32(b + 0x00, 0x50415254);
    store_be32(b + 0x04, 64);
    store_be32(b + 0x0C, 7);
    store_be32(b + 0x10, 0xFFFFFFFF);
    store_be32(b + 0x14, 1);
    // A length byte of 3 and then the name, DH0 for the master or DH1 for the slave, without a
    // terminator.
    const uint8_t name[4] = {0x03, 'D', 'H', static_cast<uint8_t>('0' + unit)};
    memcpy(b + 0x24, name, 4);
    store_be32(b + 0x80, 16);
    store_be32(b + 0x84, 128);
    store_be32(b + 0x8C, u.heads);
    store_be32(b + 0x90, 1);
    store_be32(b + 0x94, u.sectors);
    store_be32(b + 0x98, 2);
    store_be32(b + 0xA4, 1);
    // This cylinder range must agree with the one in block 0 and with u.offset, or the partition
    // would not start at the file's first block.
    store_be32(b + 0xA8, u.cylinders - 1u);
    store_be32(b + 0xAC, 30);
    store_be32(b + 0xB4, 0x00FFFFFF);
    store_be32(b + 0xB8, 0x7FFFFFFE);
    store_be32(b + 0xC0, 0x444F5301);
  } else {
    return;
  }
  rdb_checksum(b);
}

// The Amiga's block into the buffer: a synthetic one in front of the file,
// the file's block (zeros past its end), block 0 of the master with the
// RDB flags the core's boot code expects.
void load_block(int unit, int64_t lba) {
  AmigaHardfileUnit& u = g.units[unit];
  const int64_t at = lba + u.offset;
  memset(g.buffer, 0, kBlock);
  if (at < 0) {
    fake_rdb(g.buffer, unit, lba);
    return;
  }
  // The range is checked in 64 bits before the cast narrows the number. A partial block at the end
  // of the file is not counted and reads as zeros.
  if (static_cast<uint64_t>(at) < u.file.size / kBlock && FileSeekBlock(&u.file, static_cast<uint32_t>(at)))
    FileReadAdvBlock(&u.file, g.buffer);
  if (lba == 0 && unit == 0 && !memcmp(g.buffer, "RDSK", 4)) {
    const uint32_t old = load_be32(g.buffer + 20);
    store_be32(g.buffer + 20, 0x12);
    // The checksum moves by the opposite of the change, so the block's sum stays the same: flags
    // going from 7 to 18 lower it by 11. Only the buffer is altered, not the file.
    store_be32(g.buffer + 8, load_be32(g.buffer + 8) + (old - 0x12));
  }
}

// The buffer as the file's block; a block in front of the file or past
// its end is dropped, so the file never grows.
void store_block(int unit, int64_t at) {
  AmigaHardfileUnit& u = g.units[unit];
  if (!is_hardfile(u.type) || at < 0 || static_cast<uint64_t>(at) >= u.file.size / kBlock) return;
  if (FileSeekBlock(&u.file, static_cast<uint32_t>(at))) FileWriteAdvBlock(&u.file, g.buffer);
}

// Copies exactly n bytes with no terminator. The position is a byte offset, whereas put_word
// counts 16-bit words: 54 here is word 27.
void put_text(uint8_t* b, size_t at, const char* text, size_t n) {
  for (size_t i = 0; i < n; i++) b[at + i] = static_cast<uint8_t>(text[i]);
}
void put_word(uint8_t* b, int word, uint32_t v) { store_le16(b + 2 * word, v & 0xFFFF); }

void data_out() {
  spi_select_fpga();
  spi_xfer(CMD_AMIGA_IDE_DATA_OUT);
  spi_xfer(0);
  spi_xfer(0);
  spi_write_sector_swapped(g.buffer);
  spi_release_fpga();
}

// Callers must test the result before storing, as the buffer may hold an incomplete sector when it
// is 0.
int data_in() {
  spi_select_fpga();
  spi_xfer(CMD_AMIGA_IDE_DATA_IN);
  spi_xfer(0);
  spi_xfer(0);
  int ok = spi_read_sector_swapped(g.buffer);
  spi_release_fpga();
  return ok;
}

// regs keeps the registers as received for echo_regs; head, sector and cylinder move with advance
// for write_position. lba is stepped separately and is not recomputed from them.
struct TaskFile {
  uint8_t regs[8] = {};
  int unit = 0;
  uint8_t head = 0, sector = 0;
  uint16_t cylinder = 0;
  uint32_t count = 0;
  int64_t lba = 0;
};

// Moves the CHS address to the next sector.
void advance(TaskFile& t, const AmigaHardfileUnit& u) {
  // Sectors count from 1 and heads from 0, hence the two different comparisons. With 4 heads and
  // 63 sectors, head 3 sector 63 is followed by head 0 sector 1 of the next cylinder.
  if (++t.sector > u.sectors) {
    t.sector = 1;
    if (++t.head >= u.heads) {
      t.head = 0;
      t.cylinder++;
    }
  }
}

void write_position(const TaskFile& t) {
  // The count goes back as it was received, and the upper half of the drive/head register is kept
  // so that the unit selection survives.
  amiga_hdd_write_regs(0, t.regs[2], t.sector, t.cylinder & 0xFF, t.cylinder >> 8,
                       static_cast<uint8_t>((t.regs[6] & 0xF0) | t.head));
}

void echo_regs(const TaskFile& t, uint8_t error) {
  amiga_hdd_write_regs(error, t.regs[2], t.regs[3], t.regs[4], t.regs[5], t.regs[6]);
}

void unsupported(const TaskFile& t) {
  echo_regs(t, kAborted);
  amiga_hdd_set_status(0x91);
}

// Waits for the request-word bit; false when the channel found the core
// gone (the main loop then sees it and reboots).
bool wait_for(uint8_t bit, uint32_t mark) {
  for (;;) {
    uint8_t s = amiga_hdd_status();
    // Tested before the bit, so that a word from a failed exchange is not taken for a request. The
    // mark dates from the start of the command, so an earlier failure ends the wait too.
    if (spi_failed_since(mark)) return false;
    if (s & bit) return true;
  }
}

void read_sectors(TaskFile& t, uint32_t mark) {
  AmigaHardfileUnit& u = g.units[t.unit];
  // A unit without a hard file has nothing to read.
  if (!is_hardfile(u.type)) {
    unsupported(t);
    return;
  }
  for (uint32_t k = t.count; k >= 1; k--) {
    // The last pass does not advance, so the registers end on the last sector read. Three sectors
    // from sector 5 report 6, 7, 7, while the data comes from t.lba for 5, 6, 7.
    if (k != 1) advance(t, u);
    write_position(t);
    amiga_hdd_set_status(0x08);
    // Synthetic blocks and the master's block 0 are sent without waiting for the request bit, with
    // the status after the data; the rest wait, and the status goes first.
    const bool direct = t.lba + u.offset < 0 || (t.lba == 0 && t.unit == 0);
    if (direct) {
      load_block(t.unit, t.lba);
      data_out();
      amiga_hdd_set_status(k == 1 ? 0x90 : 0x10);
    } else {
      if (!wait_for(kIdeRequest, mark)) return;
      amiga_hdd_set_status(0x10);
      load_block(t.unit, t.lba);
      data_out();
    }
    if (spi_failed_since(mark)) return;
    t.lba++;
  }
}

void read_multiple(TaskFile& t, uint32_t mark) {
  AmigaHardfileUnit& u = g.units[t.unit];
  // No block size set: a block of 0 sectors would never end the command.
  if (!u.multiple) {
    unsupported(t);
    return;
  }
  amiga_hdd_set_status(0x08);
  if (!is_hardfile(u.type)) {
    amiga_hdd_set_status(0x80);
    return;
  }
  uint32_t n = t.count;
  while (n) {
    if (!wait_for(kIdeRequest, mark)) return;
    // The last block may be short: 10 sectors with a multiple of 4 go as 4, 4 and 2, with one wait
    // for each block.
    const uint32_t m = u.multiple < n ? u.multiple : n;
    amiga_hdd_set_status(0x10);
    for (uint32_t i = 0; i < m; i++) {
      load_block(t.unit, t.lba++);
      data_out();
      // Skips the advance only for the command's final sector, so the position reported is the
      // last sector's and not the one after it.
      if (!(n == m && i + 1 == m)) advance(t, u);
    }
    if (spi_failed_since(mark)) return;
    n -= m;
    write_position(t);
  }
  amiga_hdd_set_status(0x80);
}

void write_sectors(TaskFile& t, uint32_t mark) {
  AmigaHardfileUnit& u = g.units[t.unit];
  amiga_hdd_set_status(0x04);
  int64_t block = t.lba + u.offset;
  for (uint32_t k = t.count; k >= 1; k--) {
    if (!wait_for(kIdeWriteReady, mark)) return;
    if (k != 1) advance(t, u);
    write_position(t);
    // Nothing from a core that went away during the sector is written.
    if (!data_in() || spi_failed_since(mark)) return;
    // Sent before the file write; the buffer is still intact then, because the next data_in comes
    // only in the next pass.
    amiga_hdd_set_status(k == 1 ? 0x90 : 0x10);
    store_block(t.unit, block++);
  }
}

void write_multiple(TaskFile& t, uint32_t mark) {
  AmigaHardfileUnit& u = g.units[t.unit];
  if (!u.multiple) {
    unsupported(t);
    return;
  }
  amiga_hdd_set_status(0x04);
  int64_t block = t.lba + u.offset;
  uint32_t n = t.count;
  for (;;) {
    // Fixed before the inner loop, which lowers n as it goes. Unlike in read_multiple, the wait is
    // for each sector; the position is written once per block.
    const uint32_t m = u.multiple < n ? u.multiple : n;
    for (uint32_t i = 0; i < m; i++) {
      if (!wait_for(kIdeWriteReady, mark)) return;
      if (n != 1) advance(t, u);
      if (!data_in() || spi_failed_since(mark)) return;
      store_block(t.unit, block++);
      n--;
    }
    write_position(t);
    if (!n) {
      amiga_hdd_set_status(0x90);
      return;
    }
    amiga_hdd_set_status(0x10);
  }
}

TaskFile read_task_file() {
  TaskFile t;
  spi_select_fpga();
  spi_xfer(CMD_AMIGA_IDE_REGS_READ);
  spi_xfer(0);
  spi_xfer(0);
  for (uint8_t& r : t.regs) r = static_cast<uint8_t>(spi_xfer(0));
  spi_release_fpga();
  t.unit = (t.regs[6] >> 4) & 1;
  t.head = t.regs[6] & 0x0F;
  t.sector = t.regs[3];
  t.cylinder = static_cast<uint16_t>(t.regs[4] | t.regs[5] << 8);
  // A count register of 0 means 256 sectors, which is why count is wider than the register.
  t.count = t.regs[2] ? t.regs[2] : 256;
  const AmigaHardfileUnit& u = g.units[t.unit];
  // With 4 heads and 63 sectors, cylinder 1, head 2, sector 3 is (1 * 4 + 2) * 63 + 3 - 1 = 380.
  // Signed, because sector 0 at the very start gives -1.
  t.lba = (static_cast<int64_t>(t.cylinder) * u.heads + t.head) * u.sectors + t.sector - 1;
  return t;
}

}  // namespace

uint8_t amiga_hdd_status() {
  spi_select_fpga();
  uint16_t w = spi_xfer(0);
  spi_xfer(0);
  spi_xfer(0);
  spi_release_fpga();
  return static_cast<uint8_t>(w >> 8);
}

void amiga_hdd_write_regs(uint8_t error, uint8_t count, uint8_t sector, uint8_t cyl_low, uint8_t cyl_high,
                          uint8_t drive_head) {
  spi_select_fpga();
  spi_xfer(CMD_AMIGA_IDE_REGS_WRITE);
  spi_xfer(0);
  spi_xfer(0);
  // The leading 0 fills register 0, so the others land at the indices read_task_file uses,
  // drive/head at 6. The command register is not written.
  for (uint8_t v : {uint8_t(0), error, count, sector, cyl_low, cyl_high, drive_head}) spi_xfer(v);
  spi_release_fpga();
}

void amiga_hdd_set_status(uint8_t code) {
  spi_select_fpga();
  spi_xfer(CMD_AMIGA_IDE_STATUS | code);
  spi_xfer(0);
  spi_xfer(0);
  spi_release_fpga();
}

void amiga_hdd_identify(uint8_t* b, int unit) {
  unit &= 1;
  const AmigaHardfileUnit& u = g.units[unit];
  memset(b, 0, kBlock);
  if (is_hardfile(u.type)) {
    put_word(b, 0, 0x0040);
    put_word(b, 1, u.cylinders);
    put_word(b, 3, u.heads);
    put_word(b, 6, u.sectors);
    put_text(b, 20, "QuorDorvaleHardfile ", 20);
    put_text(b, 46, ".100    ", 8);
    char model[41];
    if (u.type == 0x81) {
      snprintf(model, sizeof model, "%-40s", "DON'T");
      memcpy(model + 8, "REPARTITION!    ", 16);
    } else {
      snprintf(model, sizeof model, "%-40s", "TARVIK");
      const char* path = amiga_config().hardfile[unit].path;
      // At most 16 bytes from the start of the path, directories included; a shorter one leaves
      // the padding spaces in place.
      size_t n = strnlen(path, 16);
      memcpy(model + 8, path, n);
    }
    put_text(b, 54, model, 40);
  }
  // From here on the words are set for a unit without a file too; its geometry is then zero.
  put_word(b, 47, 0x8010);
  put_word(b, 53, 1);
  put_word(b, 54, u.cylinders);
  put_word(b, 55, u.heads);
  put_word(b, 56, u.sectors);
  const uint32_t total = static_cast<uint32_t>(u.cylinders) * u.heads * u.sectors;
  // Low word first: 812 * 4 * 63 = 204624 is 0x31F50, stored as 0x1F50 and then 3.
  put_word(b, 57, total);
  put_word(b, 58, total >> 16);
}

void amiga_hdd_service(uint8_t flags, uint8_t) {
  if (!(flags & kIdeRequest)) return;
  fpga_led(1);
  // Taken before the registers are read, so that a failure in that read drops the command and
  // later ones stop its transfer loops.
  const uint32_t mark = spi_fail_count();
  TaskFile t = read_task_file();
  const uint8_t cmd = t.regs[7];
  if (spi_failed_since(mark)) {
    fpga_led(0);
    return;
  }
  // The low four bits of this command are ignored, so 0x10 to 0x1F all act alike.
  if ((cmd & 0xF0) == 0x10) {
    amiga_hdd_write_regs(0, 0, 1, 0, 0, t.regs[6] & 0xF0);
    amiga_hdd_set_status(0x90);
  } else if (cmd == 0x90) {
    amiga_hdd_write_regs(1, 0, 0, 0, 0, 0);
    amiga_hdd_set_status(0x90);
  } else if (cmd == 0xEC) {
    amiga_hdd_identify(g.buffer, t.unit);
    echo_regs(t, 0);
    amiga_hdd_set_status(0x08);
    data_out();
    amiga_hdd_set_status(0x90);
  } else if (cmd == 0x91) {
    // Accepted without effect on the unit: its geometry stays the one derived from the file size.
    echo_regs(t, 0);
    amiga_hdd_set_status(0x90);
  } else if (cmd == 0xC6) {
    // Kept for the unit's later multiple transfers; a count of 0 makes those be refused.
    g.units[t.unit].multiple = t.regs[2];
    amiga_hdd_set_status(0x90);
  } else if (cmd == 0x20) {
    read_sectors(t, mark);
  } else if (cmd == 0xC4) {
    read_multiple(t, mark);
  } else if (cmd == 0x30) {
    write_sectors(t, mark);
  } else if (cmd == 0xC5) {
    write_multiple(t, mark);
  } else {
    unsupported(t);
  }
  fpga_led(0);
}
