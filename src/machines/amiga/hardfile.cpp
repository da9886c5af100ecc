// The Amiga IDE units' hard files: opening them with their geometry, and
// the probe of an image's first blocks.
#include "machines/amiga/hardfile.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "board/console_text.h"
#include "machines/amiga/amiga_hooks.h"
#include "machines/amiga/config.h"

namespace {

constexpr uint64_t kBlock = 512;
constexpr uint32_t kFakeRdbSectors = 32;
constexpr int kProbeBlocks = 16;

struct State {
  AmigaHardfileUnit units[2];
  uint8_t buffer[kBlock] = {};
};
State g;

bool is_hardfile(uint32_t enabled) { return enabled == 1 || enabled == 0x81; }

// The first (heads, sectors) pair that keeps the cylinder count in range.
bool search_geometry(AmigaHardfileUnit& u, uint64_t blocks) {
  const uint64_t limit = blocks <= 1048576 ? 1024 : 65536;
  for (uint32_t sectors : {63u, 127u, 255u})
    for (uint32_t heads = 4; heads <= 16; heads++) {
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
  for (AmigaHardfileUnit& u : g.units) FileRelease(&u.file);
  g = State{};
}

int amiga_hdd_geometry(int unit) {
  AmigaHardfileUnit& u = g.units[unit & 1];
  const uint64_t blocks = u.file.size / kBlock;
  if (u.type == 0x81) {
    // One extra cylinder holds the synthetic RDB; the partition needs at
    // least one cylinder of its own and the count must fit 16 bits.
    uint64_t cylinders = blocks / kFakeRdbSectors + 1;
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
  return search_geometry(u, 0) ? 1 : 0;
}

int amiga_hdd_open(int unit) {
  unit &= 1;
  AmigaHardfileEntry& e = amiga_config().hardfile[unit];
  AmigaHardfileUnit& u = g.units[unit];
  printf("\nChecking HDD %d\n", unit);
  e.path[sizeof e.path - 1] = 0;
  if (!is_hardfile(e.enabled) || !e.path[0]) {
    not_present(unit);
    return 0;
  }
  u.type = e.enabled;
  int flags = FileCanWrite(e.path) ? O_RDWR : O_RDONLY;
  if (!FileOpenEx(&u.file, e.path, flags) || !amiga_hdd_geometry(unit)) {
    if (u.file.fd > 0) printf("HDD %d: no geometry fits a file of %" PRIu64 " bytes\n", unit, u.file.size);
    not_present(unit);
    return 0;
  }
  u.offset = e.enabled == 0x81 ? -(static_cast<int32_t>(u.heads) * u.sectors) : 0;
  const char* base = strrchr(e.path, '/');
  printf("HARDFILE %d%s:\n", unit, e.enabled == 0x81 ? " (with fake RDB)" : "");
  printf("file: \"%s\"\n", ConsoleText(base ? base + 1 : e.path).c_str());
  printf("size: %" PRIu64 " (%" PRIu64 " MB)\n", u.file.size, u.file.size / 1048576);
  printf("CHS: %u/%u/%u", unsigned(u.cylinders), unsigned(u.heads), unsigned(u.sectors));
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
    if (!memcmp(g.buffer, "RDSK", 4)) result = kProbeRdb;
    else if (!memcmp(g.buffer, "DOS", 3) || !memcmp(g.buffer, "PFS", 3) || !memcmp(g.buffer, "SFS", 3))
      result = kProbeFilesystem;
  }
  FileRelease(&f);
  return result;
}

// The ATA commands the core forwards are served by the IDE service, which
// is not part of this file.
void amiga_hdd_service(uint8_t, uint8_t) {}
