// Runs a ZX disk reader on a fresh disk and collects the TR-DOS image and
// the log it produced.
#pragma once

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include "zx_fixtures.h"

namespace zxfix {

// ---- running a reader ---------------------------------------------------------
struct Converted {
  std::string log;
  Bytes image;
  int32_t type = 0;
  bool loaded = false;
  // Counts, each one more than the highest index the disk reports.
  int cyls = 0, sides = 0;
};

// The image goes through an anonymous memory file; seeking to its end gives the size to read back.
inline Bytes write_image(DiskImage* disk) {
  int fd = memfd_create("trd", 0);
  EXPECT_GE(fd, 0);
  EXPECT_TRUE(trd_write_all(disk, fd));
  off_t n = lseek(fd, 0, SEEK_END);
  Bytes out(static_cast<size_t>(n));
  EXPECT_EQ(pread(fd, out.data(), out.size(), 0), n);
  close(fd);
  return out;
}

// Capture spans both the reader and the image writer, so messages from either end up in the log.
inline Converted convert(const std::function<void(DiskImage*)>& read) {
  auto disk = std::make_unique<DiskImage>();
  Converted c;
  testing::internal::CaptureStdout();
  read(disk.get());
  c.image = write_image(disk.get());
  c.log = testing::internal::GetCapturedStdout();
  c.type = disk->image_type;
  c.loaded = disk->loaded;
  c.cyls = disk->max_cyl + 1;
  c.sides = disk->max_side + 1;
  return c;
}

// Sectors count from 1, cylinders and sides from 0. On a two-sided image, cylinder 1, side 1,
// sector 2 lies at ((1 * 2 + 1) * 16 + 1) * 256 = 12544. The caller keeps all three in range.
inline const uint8_t* image_sector(const Converted& c, int cyl, int side, int r) {
  return c.image.data() + ((static_cast<size_t>(cyl) * static_cast<size_t>(c.sides) + static_cast<size_t>(side)) * 16 +
                           static_cast<size_t>(r - 1)) * 256;
}

inline bool is_filler(const uint8_t* sector) { return !memcmp(sector, MissingSectorFiller, 256); }

inline size_t count(const std::string& log, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count too.
  for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
  return n;
}

}  // namespace zxfix
