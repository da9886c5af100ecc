// Shared by the ZX disk reader fuzz targets: runs one reader on the input
// and writes the whole TR-DOS image of a disk it loaded, as a conversion
// does, with the log going nowhere.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

#include "zx/readers.h"

template <class Read>
int zx_fuzz_disk(const uint8_t* data, size_t size, Read read) {
  static int sink = [] {
    if (!freopen("/dev/null", "w", stdout)) return -1;
    return open("/dev/null", O_WRONLY);
  }();
  // One disk for every input, reset as the dispatch resets it.
  static auto disk = std::make_unique<DiskImage>();
  mfm_disk_free(disk.get());
  disk->loaded = 0;
  disk->image_type = 0;
  disk->max_cyl = 81;
  disk->max_side = 1;
  read(disk.get(), std::vector<uint8_t>(data, data + size));
  // A disk that is not loaded is all filler: only a loaded one is searched.
  if (disk->loaded) trd_write_all(disk.get(), sink);
  return 0;
}
