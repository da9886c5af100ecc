// HOBETA files: one TR-DOS file with its catalogue header, added to a
// formatted disk (a fresh one, or the one earlier HOBETA files went to).
#include <cstring>

#include "board/bytes.h"
#include "zx/readers.h"
#include "zx/trdos.h"

namespace {
// Adds one file to a TR-DOS disk, formatting the disk only if none is loaded. The info sector
// gives the next free sector and track and the file count; the data goes there first, then the
// catalogue entry is written, and last the info sector with the new position and counts.
constexpr const char kCorrupt[] = "Error: source file is corrupted!";
}

void hobeta_load(DiskImage* disk, int fd) { zx_load_source(disk, fd, hobeta_read); }

void hobeta_read(DiskImage* disk, const std::vector<uint8_t>& file) {
  ByteView f{file.data(), file.size()};
  if (f.n <= 16) return zx_disk_error(kCorrupt);
  const uint32_t sectors = f.u8(14);
  if (17 + 256ull * sectors > f.n) return zx_disk_error(kCorrupt);
  uint32_t s = 0;
  for (int i = 0; i < 15; i++) s += f.p[i];
  // A wrong checksum is only reported and the file is still added. Header bytes summing to 1000
  // need 257105 % 65536 = 60497.
  if (((s & 0xFFFF) * 257 + 105) % 65536 != f.u16(15)) zx_disk_error("Error: bad file CRC HOBETA!");

  if (!disk->loaded) {
    trdos_format(disk, 80, 2);
    disk->image_type = kImgHobeta;
    disk->loaded = 1;
  }
  uint8_t info[256];
  // 80 cylinders of 2 sides give tracks 0 to 159, so a first free track of 160 means a full disk.
  if (!trdos_read(disk, 0, kTrdosInfoSector, 0, info, 256) || info[0xE2] > 159) return;
  const int files = info[0xE4];
  if (files >= kTrdosEntries) return;  // the catalogue is full

  uint8_t entry[16];
  memcpy(entry, f.p, 13);
  entry[13] = static_cast<uint8_t>(sectors);
  entry[14] = info[0xE1];
  entry[15] = info[0xE2];
  TrdosPlacer place = trdos_placer(disk, info[0xE1] & 15, info[0xE2]);
  for (uint32_t i = 0; i < sectors; i++)
    if (!trdos_put_sector(&place, f.p + 17 + 256 * i)) break;
  trdos_write_entry(disk, files, entry);

  info[0xE1] = static_cast<uint8_t>(place.sector);
  info[0xE2] = static_cast<uint8_t>(place.track);
  info[0xE4] = static_cast<uint8_t>(files + 1);
  // The free count drops by the sectors really placed: 100 free and 10 written leave 90.
  store_le16(info + 0xE5, load_le16(info + 0xE5) - place.written);
  if (entry[0] == 0x01) info[0xF4]++;
  trdos_write(disk, 0, kTrdosInfoSector, 0, info, 256);
}
