// TR-DOS file placement on the disk model, shared by the SCL and HOBETA
// readers.
#include "zx/trdos.h"

#include <cstring>

namespace {

// The sector's place; its CRCs are not checked, since every caller either
// reads its bytes or replaces them and fixes the CRC.
bool find(DiskImage* disk, int track, int sector, SectorSpot* spot) {
  return mfm_locate_sector(disk, track / 2, track % 2, sector + 1, spot, 0) && spot->data_size >= 256;
}

}  // namespace

TrdosPlacer trdos_placer(DiskImage* disk, int sector, int track) {
  int tracks = (disk->max_cyl + 1) * (disk->max_side + 1);
  return TrdosPlacer{disk, sector, track, tracks < 256 ? tracks : 256};
}

bool trdos_put_sector(TrdosPlacer* p, const uint8_t* data) {
  if (trdos_full(*p)) return false;
  trdos_write(p->disk, p->track, p->sector, 0, data, 256);
  p->written++;
  if (++p->sector == 16) {
    p->sector = 0;
    p->track++;
  }
  return true;
}

bool trdos_read(DiskImage* disk, int track, int sector, uint32_t offset, uint8_t* out, uint32_t n) {
  SectorSpot spot;
  if (!find(disk, track, sector, &spot) || offset + n > 256) return false;
  uint8_t buf[256];
  mfm_data_read(spot, buf, 256);
  memcpy(out, buf + offset, n);
  return true;
}

bool trdos_write(DiskImage* disk, int track, int sector, uint32_t offset, const uint8_t* in, uint32_t n) {
  SectorSpot spot;
  if (!find(disk, track, sector, &spot) || offset + n > 256) return false;
  if (offset == 0 && n == 256) {
    mfm_data_write(spot, in, 256);
  } else {
    uint8_t buf[256];
    mfm_data_read(spot, buf, 256);
    memcpy(buf + offset, in, n);
    mfm_data_write(spot, buf, 256);
  }
  mfm_fix_data_crc(&spot);
  return true;
}

bool trdos_write_entry(DiskImage* disk, int k, const uint8_t entry[16]) {
  if (k < 0 || k >= kTrdosEntries) return false;
  return trdos_write(disk, 0, k / 16, static_cast<uint32_t>(k % 16) * 16, entry, 16);
}
