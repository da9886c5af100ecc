// The simulated board's platform: forwards the seam to the board model in
// sim/, and puts every file-system path below the board folder.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"
#include "sim/core_io.h"
#include "sim/input_devices.h"
#include "sim/peripherals.h"
#include "sim/runner.h"
#include "sim/sim.h"

// Stands in for the board by passing register, device and command calls to the sim functions,
// while paths, shared-memory names and time are worked out here from the shared sim::Board. With
// virtual_time set, the clock moves only by the steps added in this code for clock reads, sleeps
// and main-loop turns; otherwise the host's clock and real sleeps are used. Hooks in the board run
// around sleeps and on turns.
void plat_process_start(int argc, char** argv) { sim::runner_start(argc, argv); }

const char* plat_sysroot() { return sim::board().dir.c_str(); }

int plat_path(char* out, size_t cap, const char* abs_path) {
  int n = snprintf(out, cap, "%s%s", plat_sysroot(), abs_path);
  // snprintf returns the length it needed, so a result equal to cap already means the last
  // character was cut.
  if (n < 0 || static_cast<size_t>(n) >= cap) {
    if (cap) out[0] = 0;
    return 0;
  }
  return 1;
}

// The tag of a test run (OSTREL_SHM_TAG, letters and digits), so that the
// run can find every object of its own that a test left behind; "" when unset.
static std::string shm_run_tag() {
  const char* t = getenv("OSTREL_SHM_TAG");
  std::string tag;
  // Other characters are skipped, and the tag stops at 32 characters. The dash added below keeps
  // it apart from the hash.
  for (const char* p = t ? t : ""; *p && tag.size() < 32; p++)
    if (isalnum(static_cast<unsigned char>(*p))) tag.push_back(*p);
  return tag.empty() ? tag : tag + "-";
}

// Shared-memory names are one flat name space for the whole machine: prefix
// them with a hash of the board folder, so boards in parallel never meet.
int plat_shm_name(char* out, size_t cap, const char* name) {
  const std::string& dir = sim::board().dir;
  // An FNV-1a style hash, xor then multiply for each byte. It depends on the folder alone, so
  // processes started on the same folder get the same name.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : dir) h = (h ^ c) * 1099511628211ull;
  // Without a folder every board would hash alike, so the process id separates them.
  if (dir.empty()) h ^= static_cast<uint64_t>(getpid());
  static const std::string tag = shm_run_tag();
  // POSIX names carry a single leading slash, so the one in name is dropped: "/vtrd" ends up as
  // "-vtrd" after the 16 hex digits.
  int n = snprintf(out, cap, "/ostrel-%s%016llx-%s", tag.c_str(), static_cast<unsigned long long>(h),
                   name[0] == '/' ? name + 1 : name);
  if (n < 0 || static_cast<size_t>(n) >= cap) {
    if (cap) out[0] = 0;
    return 0;
  }
  return 1;
}

int plat_regs_map() {
  int f = sim::board().map_fail;
  // Callers read errno after a failure, so a simulated one sets it too: ENOENT for -1, ENOMEM for
  // other non-zero values.
  if (f) errno = f == -1 ? ENOENT : ENOMEM;
  return f;
}

uint32_t plat_reg_read(uint32_t phys) { return sim::reg_read(phys); }
void plat_reg_write(uint32_t phys, uint32_t value) { sim::reg_write(phys, value); }
uint8_t* plat_page_map(uint32_t phys, int* err) { return sim::page_map(phys, err); }
void plat_page_unmap(uint8_t* page) { sim::page_unmap(page); }

void plat_boottime(struct timespec* ts) {
  sim::Board& b = sim::board();
  if (!b.virtual_time) {
    clock_gettime(CLOCK_BOOTTIME, ts);
    return;
  }
  // Each read moves time on, so with a non-zero step a loop that polls for a deadline ends without
  // sleeping.
  b.vclock_ns += b.read_step_ns;
  ts->tv_sec = static_cast<time_t>(b.vclock_ns / 1000000000ull);
  ts->tv_nsec = static_cast<long>(b.vclock_ns % 1000000000ull);
}

namespace {
void sleep_ns(uint64_t ns) {
  sim::Board& b = sim::board();
  // Runs before the clock moves and still sees the old time; on_sleep sees the new one.
  if (b.before_sleep) b.before_sleep();
  if (b.virtual_time) {
    b.vclock_ns += ns;
  } else {
    struct timespec t = {static_cast<time_t>(ns / 1000000000ull), static_cast<long>(ns % 1000000000ull)};
    nanosleep(&t, nullptr);
  }
  if (b.on_sleep) b.on_sleep();
}
}  // namespace

// The ull factor widens the product to 64 bits; 5 seconds in nanoseconds already exceeds 32.
void plat_sleep(unsigned seconds) { sleep_ns(seconds * 1000000000ull); }
void plat_usleep(unsigned microseconds) { sleep_ns(microseconds * 1000ull); }

time_t plat_time() {
  const sim::Board& b = sim::board();
  // A negative wall_time selects the host's clock; 0 counts as a fixed time.
  return b.wall_time >= 0 ? static_cast<time_t>(b.wall_time) : time(nullptr);
}

void plat_turn() {
  sim::Board& b = sim::board();
  // The count and the clock are updated first, so on_turn sees the values of the new turn.
  b.turns++;
  if (b.virtual_time) b.vclock_ns += b.turn_step_ns;
  if (b.on_turn) b.on_turn();
}

void plat_exec_self(const char* path) { sim::runner_exec_self(path); }

int plat_system(const char* command) { return sim::platform_command(command); }

int plat_evdev_open(const char* path, int flags) { return sim::input_open(path, flags); }
long plat_evdev_read(int fd, void* buf, size_t n) { return sim::input_read(fd, buf, n); }
int plat_evdev_get_bits(int fd, unsigned type, void* buf, size_t len) {
  return sim::input_get_bits(fd, type, buf, len);
}
int plat_evdev_get_keys(int fd, void* buf, size_t len) { return sim::input_get_keys(fd, buf, len); }
long plat_evdev_write(int fd, const void* buf, size_t n) { return sim::input_write(fd, buf, n); }
void plat_evdev_close(int fd) { sim::input_close(fd); }

int plat_dev_open(const char* path, int flags) { return sim::periph_open(path, flags); }
int plat_dev_ioctl(int fd, unsigned long request, void* arg) { return sim::periph_ioctl(fd, request, arg); }
void plat_dev_close(int fd) { sim::periph_close(fd); }
