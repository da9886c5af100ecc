// Choosing the reader of a ZX disk image by its file extension.
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "board/console_text.h"
#include "zx/readers.h"

namespace {

// Chooses a disk reader from the last four characters of a path, ignoring case, and runs it on the
// opened file. disk_load_any gets the kind first, empties the disk where needed, then opens the
// file, calls the matching loader and closes the descriptor itself.
int kind_of(const char* path) {
  size_t n = strlen(path);
  if (n <= 4) return kImgNone;
  const char* ext = path + n - 4;
  if (!strcasecmp(ext, ".SCL")) return kImgScl;
  if (!strcasecmp(ext, ".FDI")) return kImgFdi;
  if (!strcasecmp(ext, ".UDI")) return kImgUdi;
  if (!strcasecmp(ext, ".TD0")) return kImgTd0;
  if (!strcasecmp(ext, ".FDD")) return kImgFdd;
  // A HOBETA name: the extension is "$" or "!" and one more character.
  if (ext[1] == '.' && (ext[2] == '$' || ext[2] == '!')) return kImgHobeta;
  return kImgNone;
}

}  // namespace

void disk_load_any(DiskImage* disk, const char* path) {
  int kind = kind_of(path);
  // A HOBETA file after a HOBETA file keeps the tracks, so several files gather on one disk. Every
  // other load, even one with an unknown extension, first drops the old image.
  if (!(kind == kImgHobeta && disk->image_type == kImgHobeta)) {
    disk->loaded = 0;
    disk->image_type = kImgNone;
    mfm_disk_free(disk);
  }
  if (kind == kImgNone) return zx_disk_error("Error: Unknown format of source file!");
  disk->image_type = kind;
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    printf("DiskImage Error: Error: can't open source file %s\n", ConsoleText(path).c_str());
    return;
  }
  switch (kind) {
    case kImgScl: scl_load(disk, fd); break;
    case kImgFdi: fdi_load(disk, fd); break;
    case kImgUdi: udi_load(disk, fd); break;
    case kImgTd0: td0_load(disk, fd); break;
    case kImgFdd: fdd_load(disk, fd); break;
    default: hobeta_load(disk, fd); break;
  }
  close(fd);
}
