// The platform seam: everything the program needs from the board and its
// Linux that this module does not reach through ordinary system calls.
//
// Files, directories, statfs, inotify, sysfs and shared memory are used for
// real, below the path prefix `plat_sysroot()` ("" on the board). Only the
// interfaces that exist on the board alone are functions here: the register
// window, one physical page, the clock and the sleeps, re-executing the
// program, the platform's shell commands and the evdev device calls.
//
// The board backend lives in platform/linux, the simulated one in
// platform/sim; the program is linked with exactly one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// Called first by main with the process arguments. The board ignores them:
// the program reads no command line. The simulation takes its options here.
void plat_process_start(int argc, char** argv);

// Prefix of every absolute path the program builds ("" on the board).
const char* plat_sysroot();

// Writes plat_sysroot() + abs_path into out (cap bytes with the terminator).
// Returns 1, or 0 when it does not fit (out then holds an empty string).
int plat_path(char* out, size_t cap, const char* abs_path);

// The POSIX shared-memory name for the object the program calls `name`
// ("/vtrd"); the simulation gives each simulated board a name space of its
// own. Returns 1, or 0 when it does not fit (out then holds "").
int plat_shm_name(char* out, size_t cap, const char* name);

// ---- register window ----------------------------------------------------
// Maps the 16 MB window at physical 0xFF000000 ("/dev/mem", O_RDWR|O_SYNC).
// Returns 0; -1 when "/dev/mem" cannot be opened; -2 when the mapping fails.
// errno tells why.
int plat_regs_map();
// 32-bit accesses to a register inside the window (physical address).
uint32_t plat_reg_read(uint32_t phys);
void plat_reg_write(uint32_t phys, uint32_t value);

// Maps one 4096-byte page of physical memory read-write. Returns the page,
// or nullptr with *err = -1 (open failed) or -2 (mapping failed).
uint8_t* plat_page_map(uint32_t phys, int* err);
void plat_page_unmap(uint8_t* page);

// ---- time ---------------------------------------------------------------
// The boot-time clock (CLOCK_BOOTTIME).
void plat_boottime(struct timespec* ts);
void plat_sleep(unsigned seconds);
void plat_usleep(unsigned microseconds);
// The wall clock, time(): the clock commands give the core the local date.
time_t plat_time();
// Called at the top of every main-loop turn (nothing on the board).
void plat_turn();

// ---- process ------------------------------------------------------------
// Re-executes the program's own executable at `path`, with no arguments
// beyond argv[0] and an empty environment. Returns only on failure.
void plat_exec_self(const char* path);
// Runs a platform shell command (system()). Returns its status.
int plat_system(const char* command);

// ---- input devices ------------------------------------------------------
// The evdev nodes. `path` is the full path (with the sysroot prefix); the
// descriptor works with poll(). Each call is the system call of that name.
int plat_evdev_open(const char* path, int flags);
// Reads one `struct input_event` record (n bytes).
long plat_evdev_read(int fd, void* buf, size_t n);
// EVIOCGBIT(type, len): the codes of event type `type` (0: the event types).
int plat_evdev_get_bits(int fd, unsigned type, void* buf, size_t len);
// EVIOCGKEY(len): the keys held down now.
int plat_evdev_get_keys(int fd, void* buf, size_t len);
// Writes event records (the keyboard LEDs).
long plat_evdev_write(int fd, const void* buf, size_t n);
void plat_evdev_close(int fd);

// ---- i2c and spi devices --------------------------------------------------
// The battery gauge ("/dev/i2c-1") and the backlight ("/dev/spidev32766.0").
// `path` is the full path; each call is the system call of that name, and
// `arg` is the kernel's own structure for `request` (I2C_SLAVE, I2C_SMBUS,
// SPI_IOC_WR_MODE, SPI_IOC_MESSAGE(1), ...).
int plat_dev_open(const char* path, int flags);
int plat_dev_ioctl(int fd, unsigned long request, void* arg);
void plat_dev_close(int fd);
