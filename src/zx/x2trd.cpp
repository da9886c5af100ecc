// Converting a ZX disk image into the TR-DOS image a slot serves from
// shared memory.
//
// Every conversion gets an object of its own: the name "/vtrd" is unlinked
// before the new object is created, so a slot that still serves an earlier
// conversion keeps reading it through its open descriptor, untouched, and
// the object goes away when that slot releases it.
#include "zx/x2trd.h"

#include <cstdio>
#include <memory>
#include <new>
#include <sys/stat.h>

#include "storage/file.h"
#include "zx/readers.h"

int x2trd(const char* name, FileRecord* record) {
  std::unique_ptr<DiskImage> disk(new (std::nothrow) DiskImage());
  if (!disk) {
    zx_disk_error("Error: not enough memory for the source file!");
    return 0;
  }
  try {
    disk_load_any(disk.get(), full_path(name));
  } catch (const std::bad_alloc&) {
    // A source too big for the board's memory: what was built goes, and the
    // image is filler like that of any unreadable source.
    mfm_disk_free(disk.get());
    disk->loaded = 0;
    zx_disk_error("Error: not enough memory for the source file!");
  }

  file_remove_stale_shm();
  if (!FileOpenEx(record, "vtrd", kFileShm)) {
    mfm_disk_free(disk.get());
    puts("ERROR: fail to create /vtrd");
    return 0;
  }
  bool written = trd_write_all(disk.get(), record->fd);
  mfm_disk_free(disk.get());
  disk.reset();
  if (!written) {
    puts("ERROR: fail to write /vtrd");
    FileRelease(record);
    return 0;
  }
  struct stat st;
  int r = fstat(record->fd, &st);
  if (r < 0) {
    printf("x2trd(fstat) error: %d.\n", r);
    FileRelease(record);
    return 0;
  }
  record->size = static_cast<uint64_t>(st.st_size);
  FileSeekBlock(record, 0);
  printf("x2trd: vtrd size=%llu.\n", static_cast<unsigned long long>(record->size));
  return 1;
}
