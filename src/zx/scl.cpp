// SCL archives: TR-DOS files written onto a freshly formatted disk, with the
// boot program added in front when the archive has no boot file of its own
// and there is room for it beside every archived file.
#include <cctype>
#include <cstring>

#include "board/bytes.h"
#include "zx/readers.h"
#include "zx/trdos.h"

namespace {

constexpr const char kCorrupt[] = "Error: source file is corrupted!";

bool is_boot_entry(const uint8_t* e) {
  // The name takes eight characters, padded with blanks, and the ninth byte is the type, so "boot
  // b" matches while "BOOT1   B" does not.
  static const char kBoot[] = "BOOT    B";
  for (int i = 0; i < 9; i++)
    if (toupper(e[i]) != kBoot[i]) return false;
  return true;
}

}  // namespace

void scl_load(DiskImage* disk, int fd) { zx_load_source(disk, fd, scl_read); }

void scl_read(DiskImage* disk, const std::vector<uint8_t>& file) {
  ByteView f{file.data(), file.size()};
  if (f.n <= 12) return zx_disk_error(kCorrupt);
  if (memcmp(f.p, "SINCLAIR", 8)) return zx_disk_error("Error: incorrect format SCL!");
  const uint32_t count = f.u8(8);
  // The 13 fixed bytes are the 9 in front of the entries and the 4 of the closing sum, so two
  // entries need at least 41 bytes. This has to hold before the next loop reads a sector count
  // from each entry.
  if (14ull * count + 13 > f.n) return zx_disk_error(kCorrupt);
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; i++) total += f.u8(9 + 14 * i + 13);
  const uint64_t data_start = 9 + 14ull * count;
  const uint64_t data_end = data_start + 256 * total;
  if (!f.has(data_end, 4)) return zx_disk_error(kCorrupt);

  uint32_t sum = 0;
  for (uint64_t i = 0; i < data_end; i++) sum += f.p[i];
  if (sum != f.u32(data_end)) zx_disk_error("Error: bad file CRC SCL!");

  // The disk model holds at most 256 cylinders.
  uint64_t cyls = total < 2544 ? 80 : (total + 16 + 31) / 32;
  if (cyls > 256) cyls = 256;
  // A cylinder has 32 sectors over its two sides, and logical track 0 is kept for the catalogue.
  // 80 cylinders therefore take 80 * 32 - 16 = 2544 file sectors, and 2545 give (2545 + 47) / 32 =
  // 81.
  trdos_format(disk, static_cast<int>(cyls), 2);
  disk->image_type = kImgScl;
  disk->loaded = 1;

  uint32_t deleted = 0;
  bool has_boot = false;
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* e = f.p + 9 + 14 * i;
    if (e[0] == 0x01) deleted++;
    if (is_boot_entry(e)) has_boot = true;
  }

  TrdosPlacer place = trdos_placer(disk, 0, 1);
  const uint64_t room = static_cast<uint64_t>(place.limit - 1) * 16;
  int k = 0;
  uint32_t deleted_written = 0;
  if (!has_boot && count + deleted <= 126 && total + kTrdosBootSectors <= room) {
    trdos_write_entry(disk, k++, TrdosBootEntry);
    for (size_t s = 0; s < kTrdosBootSectors; s++) trdos_put_sector(&place, TrdosBootProgram + 256 * s);
  }

  const uint8_t* data = f.p + data_start;
  bool full = false;
  for (uint32_t i = 0; i < count && !full && k < kTrdosEntries && !trdos_full(place); i++) {
    const uint8_t* src = f.p + 9 + 14 * i;
    uint8_t entry[16];
    memcpy(entry, src, 14);
    // The entry records where the file starts, so the position is copied before trdos_put_sector
    // moves it on.
    entry[14] = static_cast<uint8_t>(place.sector);
    entry[15] = static_cast<uint8_t>(place.track);
    trdos_write_entry(disk, k++, entry);
    if (entry[0] == 0x01) deleted_written++;
    for (uint32_t s = 0; s < src[13]; s++, data += 256) {
      if (!trdos_put_sector(&place, data)) {
        full = true;
        break;
      }
    }
  }

  uint8_t info[256];
  if (!trdos_read(disk, 0, kTrdosInfoSector, 0, info, 256)) return;
  info[0xE1] = static_cast<uint8_t>(place.sector);
  info[0xE2] = static_cast<uint8_t>(place.track);
  info[0xE4] = static_cast<uint8_t>(k);
  // The written count includes the boot program's sectors, so the free count drops by those as
  // well as by the archived files'.
  store_le16(info + 0xE5, load_le16(info + 0xE5) - place.written);
  info[0xF4] = static_cast<uint8_t>(deleted_written);
  trdos_write(disk, 0, kTrdosInfoSector, 0, info, 256);
}
