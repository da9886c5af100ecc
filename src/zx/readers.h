// The ZX disk image readers and the dispatch by file extension. Each reader
// takes an open source file; its `*_read` form works on the file's bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "board/bytes.h"
#include "zx/disk.h"

void disk_load_any(DiskImage* disk, const char* path);

void udi_load(DiskImage* disk, int fd);
void fdi_load(DiskImage* disk, int fd);
void fdd_load(DiskImage* disk, int fd);
void scl_load(DiskImage* disk, int fd);
void hobeta_load(DiskImage* disk, int fd);
void td0_load(DiskImage* disk, int fd);

void udi_read(DiskImage* disk, const std::vector<uint8_t>& file);
void fdi_read(DiskImage* disk, const std::vector<uint8_t>& file);
void fdd_read(DiskImage* disk, const std::vector<uint8_t>& file);
void scl_read(DiskImage* disk, const std::vector<uint8_t>& file);
void hobeta_read(DiskImage* disk, const std::vector<uint8_t>& file);
void td0_read(DiskImage* disk, std::vector<uint8_t> file);

// The UDI checksum, one byte at a time from 0xFFFFFFFF, and of a whole
// buffer.
uint32_t udi_crc32_step(uint32_t v, uint8_t b);
uint32_t udi_checksum(const uint8_t* bytes, size_t n);

// The TR-DOS boot program written into SCL conversions without a boot file.
constexpr size_t kTrdosBootSectors = 37;
extern const uint8_t TrdosBootProgram[kTrdosBootSectors * 256];
extern const uint8_t TrdosBootEntry[16];

// A sector with a data field whose 128 << n bytes start at `at` of the file
// (bytes past the file's end read as 0), reserving 12 plus its size.
inline SectorDesc sector_with_data(const ByteView& f, uint64_t id_at, uint64_t at) {
  SectorDesc d;
  d.c = f.u8(id_at);
  d.h = f.u8(id_at + 1);
  d.r = f.u8(id_at + 2);
  d.n = f.u8(id_at + 3);
  uint32_t size = mfm_sector_size(d.n);
  d.data = f.p + (at < f.n ? at : f.n);
  d.avail = f.avail(at, size);
  d.reserve = 12ull + size;
  return d;
}

// Reads the source file and hands its bytes to a reader's `*_read` form.
template <class Read>
void zx_load_source(DiskImage* disk, int fd, Read read) {
  std::vector<uint8_t> file;
  if (zx_read_source(fd, &file)) read(disk, std::move(file));
}
