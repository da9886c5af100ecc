// The file layer over POSIX calls: records with a recorded offset for the
// sector services, whole-file load and save, the root directory and the
// shared path buffer.
#include "storage/file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board/console_text.h"
#include "platform/platform.h"

namespace {

constexpr size_t kRootMax = 1024;
constexpr size_t kCfgNameBuf = 256;
// Beside the target while FileSave writes; renamed over it once complete.
constexpr char kSaveTempSuffix[] = ".tmp~";
// For a target whose name leaves no room for the suffix.
constexpr char kSaveTempShort[] = ".save.tmp~";
constexpr int kShmMode = O_RDWR | O_CREAT | O_TRUNC;
// Settings, images and the converted image are data, never programs: new
// files get read and write for all, less the umask.
constexpr mode_t kNewFileMode = 0666;

struct FileState {
  int storage_in_use;
  int usb_index;
  char path[kFilePathMax];  // the shared path buffer
  char root[kRootMax];      // root_path
  char root_of[kRootMax];   // root_path_of
  char usb[kRootMax];       // usb_root
};
FileState g;

void build_root(char* out, int choice) {
  char abs[32];
  if (choice)
    snprintf(abs, sizeof abs, "/media/usb%d", g.usb_index);
  else
    snprintf(abs, sizeof abs, "/media/fat");
  plat_path(out, kRootMax, abs);
}

// The path to print for a failure: the full path when it was built, else
// the name as given (it did not fit or was refused).
const char* shown(const char* name) { return g.path[0] ? g.path : name; }

void print_fail(const char* what, const char* path, long long result) {
  printf("%s File:%s, error: %lld.\n", what, ConsoleText(path).c_str(), result);
}

// A closed record never reaches the system calls (descriptor 0 is "closed").
int fd_of(const FileRecord* f) { return f->fd > 0 ? f->fd : -1; }

// Writes all n bytes; returns the count written. A write that makes no
// progress (a full disk) ends it with errno set.
size_t write_all(int fd, const void* buffer, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    ssize_t r = write(fd, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0) {
      errno = ENOSPC;
      break;
    }
    done += static_cast<size_t>(r);
  }
  return done;
}

// Reads until n bytes or the end of the file; -1 on a read error.
ssize_t read_all(int fd, void* buffer, size_t n) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    ssize_t r = read(fd, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

// Opens a regular file below the root. Devices, directories and FIFOs are
// refused; O_NONBLOCK keeps a FIFO from stalling the open itself.
int open_regular(const char* path, int flags, struct stat* st, int* fstat_result) {
  *fstat_result = 0;
  int fd = open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, kNewFileMode);
  if (fd <= 0) return fd < 0 ? fd : -1;
  if (fstat(fd, st) < 0) {
    *fstat_result = -1;
    return fd;
  }
  if (!S_ISREG(st->st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  if (!(flags & O_NONBLOCK)) {
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  return fd;
}

void copy_name(char* dst, const char* src) {
  size_t n = strnlen(src, kFileNameMax + 1);
  memcpy(dst, src, n);
  dst[n] = 0;
}

int open_shm(FileRecord* f, const char* name) {
  bool ok = name[0] && !strchr(name, '/') && strlen(name) < kFileNameMax;
  g.path[0] = 0;
  if (ok) snprintf(g.path, sizeof g.path, "/%s", name);
  FileRelease(f);
  f->mode = 0;
  f->type = 0;
  copy_name(f->name, g.path);
  char shm[kRootMax];
  int fd = -1;
  if (ok && plat_shm_name(shm, sizeof shm, g.path)) fd = shm_open(shm, kShmMode, kNewFileMode);
  if (fd <= 0) {
    print_fail("FileOpenEx(open)", shown(name), fd < 0 ? fd : -1);
    f->fd = -1;
    return 0;
  }
  f->fd = fd;
  f->type = 1;
  f->size = 0;
  f->offset = 0;
  f->mode = kShmMode;
  return 1;
}

// Makes the rename itself survive a power cut.
void sync_parent_dir(const char* path) {
  char dir[kFilePathMax];
  snprintf(dir, sizeof dir, "%s", path);
  char* slash = strrchr(dir, '/');
  if (!slash) return;
  if (slash == dir) slash[1] = 0;
  else *slash = 0;
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The temporary file FileSave writes first, in the target's directory.
void save_temp_name(char* out, size_t cap, const char* path) {
  const char* slash = strrchr(path, '/');
  size_t base = strlen(slash ? slash + 1 : path);
  if (base + strlen(kSaveTempSuffix) <= kFileNameMax) {
    snprintf(out, cap, "%s%s", path, kSaveTempSuffix);
  } else {
    int dir_len = slash ? static_cast<int>(slash - path) : 0;
    snprintf(out, cap, "%.*s/%s", dir_len, path, kSaveTempShort);
  }
}

// "config/" + name for the config variants; 0 when it does not fit.
int cfg_name(char* out, const char* name) {
  int n = snprintf(out, kCfgNameBuf, "config/%s", name);
  return n >= 0 && static_cast<size_t>(n) < kCfgNameBuf;
}

}  // namespace

// ---- paths -------------------------------------------------------------------

void file_set_storage(int in_use, int usb_index) {
  g.storage_in_use = in_use;
  g.usb_index = usb_index;
}
int file_storage_in_use() { return g.storage_in_use; }
int file_usb_index() { return g.usb_index; }

const char* root_path() {
  build_root(g.root, g.storage_in_use);
  return g.root;
}

const char* root_path_of(int choice) {
  build_root(g.root_of, choice);
  return g.root_of;
}

const char* usb_root() {
  build_root(g.usb, 1);
  return g.usb;
}

int file_name_safe(const char* name) {
  const char* p = name;
  for (;;) {
    const char* end = strchr(p, '/');
    size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
    if (len == 2 && p[0] == '.' && p[1] == '.') return 0;
    if (!end) return 1;
    p = end + 1;
  }
}

int file_build_path(char* out, size_t cap, const char* name) {
  if (cap == 0) return 0;
  out[0] = 0;
  if (!file_name_safe(name)) return 0;
  int n = snprintf(out, cap, "%s/%s", root_path(), name);
  if (n < 0 || static_cast<size_t>(n) >= cap) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

const char* full_path(const char* name) {
  file_build_path(g.path, sizeof g.path, name);
  return g.path;
}

char* file_path_buffer() { return g.path; }

// ---- records -------------------------------------------------------------

int FileOpenEx(FileRecord* f, const char* name, int flags) {
  if (flags == kFileShm) return open_shm(f, name);
  bool built = file_build_path(g.path, sizeof g.path, name);
  FileRelease(f);
  f->mode = 0;
  f->type = 0;
  const char* base = strrchr(built ? g.path : name, '/');
  copy_name(f->name, base ? base + 1 : name);
  if (!built) {
    print_fail("FileOpenEx(open)", name, -1);
    return 0;
  }
  struct stat st;
  int fstat_result;
  int fd = open_regular(g.path, flags, &st, &fstat_result);
  if (fd < 0) {
    print_fail("FileOpenEx(open)", g.path, fd);
    f->fd = -1;
    return 0;
  }
  f->fd = fd;
  if (fstat_result < 0) {
    print_fail("FileOpenEx(fstat)", g.path, fstat_result);
    FileRelease(f);
    return 0;
  }
  f->mode = flags;
  f->offset = 0;
  f->size = static_cast<uint64_t>(st.st_size);
  return 1;
}

int FileOpenRead(FileRecord* f, const char* name) { return FileOpenEx(f, name, O_RDONLY); }

void FileRelease(FileRecord* f) {
  if (f->fd > 0) {
    close(f->fd);
    if (f->type == 1) {
      char shm[kRootMax];
      if (f->name[0] == '/' && plat_shm_name(shm, sizeof shm, f->name)) shm_unlink(shm);
    }
    f->type = 0;
  }
  f->fd = -1;
}

int FileSeekTo(FileRecord* f, uint64_t offset, int whence) {
  off_t pos = lseek(fd_of(f), static_cast<off_t>(offset), whence);
  if (pos < 0) {
    printf("Fail to seek the file.\n");
    return 0;
  }
  f->offset = static_cast<uint64_t>(pos);
  return 1;
}

int FileSeekBlock(FileRecord* f, uint32_t block) {
  return FileSeekTo(f, static_cast<uint64_t>(block) * kFileBlockSize, SEEK_SET);
}

int FileNextBlock(FileRecord* f) {
  uint64_t next = f->offset + kFileBlockSize;
  off_t pos = lseek(fd_of(f), static_cast<off_t>(next), SEEK_SET);
  if (pos >= 0 && static_cast<uint64_t>(pos) == next) {
    f->offset = next;
    return 1;
  }
  lseek(fd_of(f), static_cast<off_t>(f->offset), SEEK_SET);
  return 0;
}

int FileRead(FileRecord* f, void* buffer, uint32_t count) {
  if (!FileSeekTo(f, f->offset, SEEK_SET)) {
    printf("FileRead error(seek).\n");
    return 0;
  }
  if (static_cast<uint64_t>(count) * kFileBlockSize > static_cast<uint64_t>(SSIZE_MAX)) {
    printf("FileRead error(%d).\n", -1);
    return 0;
  }
  size_t want = static_cast<size_t>(count) * kFileBlockSize;
  ssize_t r = read_all(fd_of(f), buffer, want);
  if (r < 0) {
    printf("FileRead error(%d).\n", static_cast<int>(r));
    return 0;
  }
  // A block cut short by the end of the file reads as zeros beyond it.
  memset(static_cast<uint8_t*>(buffer) + r, 0, want - static_cast<size_t>(r));
  return 1;
}

int FileReadBlock(FileRecord* f, void* buffer) { return FileRead(f, buffer, 1); }

int FileWrite(FileRecord* f, const void* buffer) {
  if (!FileSeekTo(f, f->offset, SEEK_SET)) {
    printf("FileWrite error(seek).\n");
    return 0;
  }
  if (write_all(fd_of(f), buffer, kFileBlockSize) != kFileBlockSize) {
    printf("FileWrite error(%d).\n", -1);
    return 0;
  }
  return 1;
}

size_t FileReadAdv(FileRecord* f, void* buffer, size_t n) {
  ssize_t r = read_all(fd_of(f), buffer, n);
  if (r < 0) {
    printf("FileReadAdv error(%d).\n", static_cast<int>(r));
    return 0;
  }
  f->offset += static_cast<uint64_t>(r);
  return static_cast<size_t>(r);
}

size_t FileReadAdvBlock(FileRecord* f, void* buffer) { return FileReadAdv(f, buffer, kFileBlockSize); }

size_t FileWriteAdv(FileRecord* f, const void* buffer, size_t n) {
  size_t done = write_all(fd_of(f), buffer, n);
  // The descriptor moved by what was written: keep the two positions together.
  f->offset += done;
  if (done != n) {
    printf("FileWriteAdv error(%d).\n", -1);
    return 0;
  }
  return n;
}

size_t FileWriteAdvBlock(FileRecord* f, const void* buffer) { return FileWriteAdv(f, buffer, kFileBlockSize); }

// ---- whole files ---------------------------------------------------------

size_t FileSave(const char* name, const void* buffer, size_t n) {
  char temp[kFilePathMax + sizeof kSaveTempShort];
  if (!file_build_path(g.path, sizeof g.path, name)) {
    print_fail("FileSave(open)", name, -1);
    return 0;
  }
  save_temp_name(temp, sizeof temp, g.path);
  int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_SYNC | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, kNewFileMode);
  if (fd <= 0) {
    print_fail("FileSave(open)", g.path, fd < 0 ? fd : -1);
    return 0;
  }
  // A file replaced keeps the permissions it had.
  struct stat old;
  if (stat(g.path, &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);
  size_t done = write_all(fd, buffer, n);
  int closed = close(fd);
  if (done != n || closed < 0) {
    print_fail("FileSave(write)", g.path, -1);
    unlink(temp);
    return 0;
  }
  if (rename(temp, g.path) < 0) {
    print_fail("FileSave(rename)", g.path, -1);
    unlink(temp);
    return 0;
  }
  sync_parent_dir(g.path);
  return n;
}

uint64_t FileLoad(const char* name, void* buffer, size_t n, size_t cap) {
  if (!file_build_path(g.path, sizeof g.path, name)) {
    print_fail("FileLoad(open)", name, -1);
    return 0;
  }
  struct stat st;
  int fstat_result;
  int fd = open_regular(g.path, O_RDONLY, &st, &fstat_result);
  if (fd < 0) {
    print_fail("FileLoad(open)", g.path, fd);
    return 0;
  }
  if (fstat_result < 0) {
    print_fail("FileLoad(fstat)", g.path, fstat_result);
    close(fd);
    return 0;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (!buffer) {
    close(fd);
    return size;
  }
  uint64_t want = n ? n : size;
  if (want > cap) want = cap;
  ssize_t r = read_all(fd, buffer, static_cast<size_t>(want));
  close(fd);
  if (r < 0) {
    print_fail("FileLoad(read)", g.path, r);
    return 0;
  }
  return static_cast<uint64_t>(r);
}

size_t FileSaveCfg(const char* name, const void* buffer, size_t n) {
  char cfg[kCfgNameBuf];
  if (!cfg_name(cfg, name)) {
    print_fail("FileSave(open)", name, -1);
    return 0;
  }
  return FileSave(cfg, buffer, n);
}

uint64_t FileLoadCfg(const char* name, void* buffer, size_t n, size_t cap) {
  char cfg[kCfgNameBuf];
  if (!cfg_name(cfg, name)) {
    print_fail("FileLoad(open)", name, -1);
    return 0;
  }
  return FileLoad(cfg, buffer, n, cap);
}

int FileCanWrite(const char* name) {
  if (!file_build_path(g.path, sizeof g.path, name)) {
    print_fail("FileCanWrite(stat)", name, -1);
    return 0;
  }
  struct stat st;
  int r = stat(g.path, &st);
  if (r < 0) {
    print_fail("FileCanWrite(stat)", g.path, r);
    return 0;
  }
  return (st.st_mode & S_IWUSR) ? 1 : 0;
}

void file_remove_stale_shm() {
  char shm[kRootMax];
  if (plat_shm_name(shm, sizeof shm, "/vtrd")) shm_unlink(shm);
}
