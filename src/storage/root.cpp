// The root storage: which of the SD card and the USB drives the program
// keeps its files on, chosen once at start-up, and the "config" folder that
// every saved setting goes into.
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>

#include "storage/file.h"
#include "storage/storage.h"

namespace {

// A card fresh from a computer has no "config" folder, and no setting could
// be saved into it without one.
void make_config_folder() {
  char* path = file_path_buffer();
  snprintf(path, kFilePathMax, "%s/config", root_path());
  DIR* d = opendir(path);
  if (d) {
    closedir(d);
    return;
  }
  if (errno == ENOENT) mkdir(path, 0777);
}

}  // namespace

void storage_init() { make_config_folder(); }

int storage_get(int) { return file_storage_in_use(); }
