// The board's own platform: the register window in /dev/mem, the real
// clock, execve and system().
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// Thin wrappers over Linux system calls that share one piece of state, the pointer to the mapped
// register window. plat_regs_map sets it and must return 0 before the first register read or
// write, which index it unchecked. Pages and device descriptors are not recorded here: the caller
// keeps them and hands them back to the matching unmap or close.
constexpr uint32_t kWindowBase = 0xFF000000u;
constexpr size_t kWindowSize = 0x1000000u;
volatile uint32_t* g_window = nullptr;
}  // namespace

void plat_process_start(int, char**) {}

const char* plat_sysroot() { return ""; }

int plat_path(char* out, size_t cap, const char* abs_path) {
  size_t n = strlen(abs_path);
  // The terminator counts: a 5-character path needs a cap of 6.
  if (n + 1 > cap) {
    if (cap) out[0] = 0;
    return 0;
  }
  memcpy(out, abs_path, n + 1);
  return 1;
}

// The board's names are used as they are (its sysroot is empty).
int plat_shm_name(char* out, size_t cap, const char* name) { return plat_path(out, cap, name); }

int plat_regs_map() {
  int fd = open("/dev/mem", O_RDWR | O_SYNC | O_CLOEXEC);
  if (fd < 0) return -1;
  void* p = mmap(nullptr, kWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, kWindowBase);
  if (p == MAP_FAILED) {
    // close() may overwrite errno, and the caller reads it to learn why the mapping failed.
    int e = errno;
    close(fd);
    errno = e;
    return -2;
  }
  // The mapping stays valid without the descriptor.
  close(fd);
  g_window = static_cast<volatile uint32_t*>(p);
  return 0;
}

// Turns a byte address into a 32-bit word index: 0xFF000010 gives offset 0x10, word 4. There is no
// range check, so phys must lie inside the window.
uint32_t plat_reg_read(uint32_t phys) { return g_window[(phys - kWindowBase) >> 2]; }

void plat_reg_write(uint32_t phys, uint32_t value) { g_window[(phys - kWindowBase) >> 2] = value; }

uint8_t* plat_page_map(uint32_t phys, int* err) {
  int fd = open("/dev/mem", O_RDWR | O_SYNC | O_CLOEXEC);
  if (fd < 0) {
    *err = -1;
    return nullptr;
  }
  // mmap needs a page-aligned offset; an unaligned phys fails with EINVAL and is reported as -2.
  void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, phys);
  int e = errno;
  close(fd);
  if (p == MAP_FAILED) {
    errno = e;
    *err = -2;
    return nullptr;
  }
  return static_cast<uint8_t*>(p);
}

void plat_page_unmap(uint8_t* page) { munmap(page, 4096); }

void plat_boottime(struct timespec* ts) { clock_gettime(CLOCK_BOOTTIME, ts); }
void plat_sleep(unsigned seconds) { sleep(seconds); }
void plat_usleep(unsigned microseconds) { usleep(microseconds); }
time_t plat_time() { return time(nullptr); }
void plat_turn() {}

void plat_exec_self(const char* path) {
  char* argv[] = {const_cast<char*>(path), nullptr};
  // The new program image inherits no environment variables.
  char* envp[] = {nullptr};
  execve(path, argv, envp);
}

int plat_system(const char* command) { return system(command); }

int plat_evdev_open(const char* path, int flags) { return open(path, flags); }
long plat_evdev_read(int fd, void* buf, size_t n) { return read(fd, buf, n); }
int plat_evdev_get_bits(int fd, unsigned type, void* buf, size_t len) {
  return ioctl(fd, EVIOCGBIT(type, len), buf);
}
int plat_evdev_get_keys(int fd, void* buf, size_t len) { return ioctl(fd, EVIOCGKEY(len), buf); }
long plat_evdev_write(int fd, const void* buf, size_t n) { return write(fd, buf, n); }
void plat_evdev_close(int fd) { close(fd); }

int plat_dev_open(const char* path, int flags) { return open(path, flags); }
int plat_dev_ioctl(int fd, unsigned long request, void* arg) { return ioctl(fd, request, arg); }
void plat_dev_close(int fd) { close(fd); }
