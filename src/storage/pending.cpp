// Root storage selection is not built yet: the SD card is the root.
#include "storage/storage.h"

void storage_init() {}

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "platform/platform.h"

// A stand-in for the file API until it lands: "config/" below the SD card.
namespace {
int cfg_path(const char* name, char* out, size_t cap) {
  char rel[300];
  if (snprintf(rel, sizeof rel, "/media/fat/config/%s", name) >= static_cast<int>(sizeof rel)) return 0;
  return plat_path(out, cap, rel);
}
SystemSettings g_settings{};
}  // namespace

int FileLoadCfg(const char* name, void* buffer, int n) {
  char path[512];
  if (!cfg_path(name, path, sizeof path)) return 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  ssize_t r = read(fd, buffer, static_cast<size_t>(n));
  close(fd);
  return r < 0 ? 0 : static_cast<int>(r);
}

int FileSaveCfg(const char* name, const void* buffer, int n) {
  char path[512];
  if (!cfg_path(name, path, sizeof path)) return 0;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0777);
  if (fd < 0) return 0;
  ssize_t r = write(fd, buffer, static_cast<size_t>(n));
  close(fd);
  return r < 0 ? 0 : static_cast<int>(r);
}

SystemSettings& system_settings() { return g_settings; }
