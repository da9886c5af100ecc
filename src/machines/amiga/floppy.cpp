// The Amiga floppy drives' records: inserting an image, the status the
// core is told after every poll, and the drive count taken from the
// core's request word.
#include "machines/amiga/floppy.h"

#include <cstdio>
#include <fcntl.h>

#include "board/console_text.h"
#include "board/spi.h"
#include "machines/amiga/amiga_hooks.h"

namespace {

struct State {
  AmigaFloppyDrive drives[kAmigaDrives];
  uint8_t core_drives = 0;
};
State g;

}  // namespace

AmigaFloppyDrive& amiga_fdd_drive(int drive) { return g.drives[drive & 3]; }
uint8_t amiga_fdd_core_drives() { return g.core_drives; }
void amiga_fdd_set_core_drives(uint8_t drives_minus_one) { g.core_drives = drives_minus_one & 3; }

void amiga_fdd_clear() {
  for (AmigaFloppyDrive& d : g.drives) d.status = 0;
}

void amiga_fdd_state_reset() {
  for (AmigaFloppyDrive& d : g.drives) FileRelease(&d.file);
  g = State{};
}

int amiga_fdd_insert(int drive, const char* path) {
  AmigaFloppyDrive& d = g.drives[drive & 3];
  int writable = FileCanWrite(path);
  // Opened into a record of its own first, so that a refused image leaves
  // the drive's disk as it was.
  FileRecord f{};
  if (!FileOpenEx(&f, path, writable ? O_RDWR | O_SYNC : O_RDONLY)) {
    FileRelease(&f);
    return 0;
  }
  if (f.size < kAdfTrackBytes) {
    printf("Floppy image is smaller than one track: %s\n", ConsoleText(path).c_str());
    FileRelease(&f);
    return 0;
  }
  FileRelease(&d.file);
  d.file = f;
  uint64_t tracks = f.size / kAdfTrackBytes;
  d.tracks = static_cast<uint8_t>(tracks < kAdfMaxTracks ? tracks : kAdfMaxTracks);
  if (&d.path[0] != path) snprintf(d.path, sizeof d.path, "%s", path);
  d.status = writable ? kFloppyInserted | kFloppyWritable : kFloppyInserted;
  d.sector = 0;
  d.track = 0;
  d.last_track = 255;
  return 1;
}

void amiga_fdd_send_status() {
  uint32_t v = CMD_AMIGA_FDD_STATUS;
  for (int d = 0; d < kAmigaDrives; d++) v |= static_cast<uint32_t>(g.drives[d].status) << d;
  spi_select_fpga();
  spi_xfer(v);
  spi_release_fpga();
}

void amiga_fdd_service(uint8_t flags, uint8_t track) {
  g.core_drives = (flags >> 4) & 3;
  // A request for a drive whose disk was ejected is not served.
  AmigaFloppyDrive& d = g.drives[(flags >> 6) & 3];
  if (!(d.status & kFloppyInserted) || !(flags & 3)) return;
  d.track = track;
  // The track stream and the write path serve the request from here.
}
