// The FPGA manager: GPO/GPI, core identity, buttons and LED, bitstream
// programming, the boot-command block, reboot and self-restart.
#include "board/fpga.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board/bytes.h"
#include "board/console_text.h"
#include "platform/platform.h"
#include "storage/file.h"

using namespace fpga_reg;

namespace {

constexpr uint32_t kWaitReads = 0x1000000u;  // 16,777,216 reads per wait
constexpr size_t kPageSize = 4096;

struct FpgaState {
  char exe_path[4096];      // target of /proc/<pid>/exe
  char rbf_path[1024];      // full path of the bitstream being loaded
};
FpgaState g;

void ctrl_update(uint32_t clear, uint32_t set) {
  uint32_t v = plat_reg_read(kControl);
  plat_reg_write(kControl, (v & ~clear) | set);
}

// Reads the status until its mode is one of the wanted ones (at most
// kWaitReads times), then once more; 1 when that last read shows it.
int wait_mode(uint32_t want_a, uint32_t want_b) {
  for (uint32_t i = 0; i < kWaitReads; i++) {
    uint32_t m = plat_reg_read(kStatus) & kModeMask;
    if (m == want_a || m == want_b) break;
  }
  uint32_t m = plat_reg_read(kStatus) & kModeMask;
  return m == want_a || m == want_b;
}

// Sets the data path width and clock-to-data ratio from the MSEL pins.
void setup_data_path() {
  uint32_t msel = (plat_reg_read(kStatus) >> 3) & 0x1F;
  uint32_t low = msel & 3;  // MSEL bits 1:0 (status bits 4:3)
  bool wide = (msel & 8) != 0;  // MSEL bit 3 (status bit 6)
  static constexpr uint32_t kRatio32[3] = {0, 2, 3};
  static constexpr uint32_t kRatio16[3] = {0, 1, 2};
  uint32_t v = plat_reg_read(kControl);
  if (wide)
    v |= kCtrlCfgWidth32;
  else
    v &= ~kCtrlCfgWidth32;
  if (low != 3) {
    uint32_t ratio = wide ? kRatio32[low] : kRatio16[low];
    v = (v & ~kCtrlCdRatioMask) | (ratio << kCtrlCdRatioShift);
  }
  plat_reg_write(kControl, v);
}

// Programs the FPGA from a buffer holding `size` bytes, zero-padded to a
// multiple of 4. Returns 0 or the error code -1 to -8.
int program_buffer(const uint8_t* buf, size_t size) {
  fpga_bridges_off();
  setup_data_path();

  ctrl_update(kCtrlNce, 0);
  ctrl_update(0, kCtrlEnable);
  ctrl_update(0, kCtrlNconfigPull);
  if (!wait_mode(kModeReset, kModeReset)) {
    printf("FPGA: Could not reset\n");
    return -1;
  }

  ctrl_update(kCtrlNconfigPull, 0);
  if (!wait_mode(kModeConfig, kModeConfig)) {
    printf("FPGA: Could not configure\n");
    return -2;
  }

  plat_reg_write(kMonEoi, 0xFFF);
  ctrl_update(0, kCtrlAxiCfgEnable);
  size_t bursts = size / 32;
  const uint8_t* p = buf;
  for (size_t b = 0; b < bursts; b++, p += 32) {
    // Eight consecutive addresses, so the interconnect can merge a burst.
    for (uint32_t w = 0; w < 8; w++) plat_reg_write(kDataPort + 4 * w, load_le32(p + 4 * w));
  }
  size_t tail_words = (size % 32 + 3) / 4;
  for (size_t w = 0; w < tail_words; w++, p += 4) plat_reg_write(kDataPort, load_le32(p));
  if ((plat_reg_read(kMonExtPort) & (kMonNstatus | kMonConfDone)) == 0) {
    printf("FPGA: Configuration error.");
    return -3;
  }

  ctrl_update(kCtrlAxiCfgEnable, 0);
  if (fpga_dclk_pulse(4) < 0) return -5;
  if (!wait_mode(kModeInit, kModeUser)) return -6;
  if (fpga_dclk_pulse(0x5000) < 0) return -7;
  if (!wait_mode(kModeUser, kModeUser)) return -8;

  ctrl_update(kCtrlEnable, 0);
  plat_reg_write(kSdramFpgaPortReset, 0x3FFF);
  plat_reg_write(kRstBridges, 0);
  plat_reg_write(kL3Remap, 0x19);
  return 0;
}

// Builds dir + "/" + name into out; 0 when it does not fit.
int join_path(char* out, size_t cap, const char* dir, const char* name) {
  int n = snprintf(out, cap, "%s/%s", dir, name);
  if (n < 0 || static_cast<size_t>(n) >= cap) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

// The directory a bitstream is read from: "menu.rbf" always comes from the
// SD card, every other core from the root in use.
const char* bitstream_dir(const char* name) {
  return strcasecmp(name, "menu.rbf") == 0 ? root_path_of(0) : root_path();
}

// Reads the boot-parameter file (below the root) into dst, at most cap bytes;
// returns the number of bytes read (0 when the file cannot be read).
size_t load_boot_params(const char* name, uint8_t* dst, size_t cap) {
  return static_cast<size_t>(FileLoad(name, dst, 0, cap));
}

// A name that would break the boot command's quoted line.
bool bad_boot_name(const char* name) { return strpbrk(name, "\"\r\n") != nullptr; }

[[noreturn]] void boot_with_params(const char* name, const char* params) {
  int err = 0;
  uint8_t* page = plat_page_map(kBootPage, &err);
  if (page) {
    size_t len = strlen(name);
    memset(page, 0, kPageSize);
    static constexpr uint8_t kMagic[4] = {0x21, 0x43, 0x65, 0x87};
    memcpy(page, kMagic, 4);
    memcpy(page + 4, "core=", 5);
    page[9] = '"';
    memcpy(page + 10, name, len);
    page[10 + len] = '"';
    page[11 + len] = '\n';
    // The parameter file is cut to what fits the page after the header.
    load_boot_params(params, page + 12 + len, kPageSize - 12 - len);
    plat_page_unmap(page);
  } else if (err == -2) {
    printf("Unable to mmap(/dev/mem)\n");
  }
  fpga_bridges_off();
  system_reboot(0);
}

}  // namespace

int fpga_map() {
  int r = plat_regs_map();
  if (r == -2) printf("Unable to mmap(/dev/mem)\n");
  return r == 0 ? 0 : -1;
}

int fpga_core_type() {
  fpga_gpo_set(fpga_gpo_get() & ~kGpoBit31);
  uint32_t id = plat_reg_read(kGpi);
  fpga_gpo_set(fpga_gpo_get() | kGpoBit31);
  if ((id >> 8) != kCoreMark) return -1;
  return static_cast<int>(id & 0xFF);
}

int fpga_core_wide() { return (fpga_gpi_get() & kGpiWide) ? 1 : 0; }
int fpga_core_iover() { return static_cast<int>((fpga_gpi_get() >> kGpiIoverShift) & 3); }

void fpga_led(int on) { fpga_gpo_set(on ? (fpga_gpo_get() | kGpoLed) : (fpga_gpo_get() & ~kGpoLed)); }

int fpga_buttons() {
  fpga_gpo_set(fpga_gpo_get() | kGpoBit31);
  uint32_t gpi = plat_reg_read(kGpi);
  if (gpi & kGpiNoCore) return 0;
  return static_cast<int>((gpi >> 29) & 3);
}

void fpga_gpo_top() { fpga_gpo_set((fpga_gpo_get() & ~(kGpoBit31 | kGpoBit30)) | kGpoBit30); }

int fpga_ready(int kind) {
  if (kind) return (plat_reg_read(kGpi) & kGpiNoCore) ? 0 : 1;
  bool init_done = (plat_reg_read(kMonExtPort) & kMonInitDone) && (plat_reg_read(kMonExtPort) & kMonInitDone);
  return init_done && (plat_reg_read(kStatus) & kModeMask) == kModeUser ? 1 : 0;
}

int fpga_dclk_pulse(uint32_t count) {
  if (plat_reg_read(kDclkStatus)) plat_reg_write(kDclkStatus, 1);
  plat_reg_write(kDclkCount, count);
  for (uint32_t i = 0; i < kWaitReads; i++) {
    if (plat_reg_read(kDclkStatus)) {
      plat_reg_write(kDclkStatus, 1);
      return 0;
    }
  }
  return -110;
}

void fpga_bridges_off() {
  plat_reg_write(kSysFpgaIfEnable, 0);
  plat_reg_write(kSdramFpgaPortReset, 0);
  plat_reg_write(kRstBridges, 7);
  plat_reg_write(kL3Remap, 1);
}

int fpga_program_rbf(const char* name, const char* boot_params) {
  if (boot_params) {
    // The boot loader gets the name inside a quoted line: a quote or a line
    // break in it would add lines of its own to the boot command.
    if (bad_boot_name(name) || strlen(name) >= sizeof g.rbf_path) {
      printf("Couldn't open file %s\n", ConsoleText(name).c_str());
      return -1;
    }
    boot_with_params(name, boot_params);
  }

  printf("Loading RBF: %s\n", ConsoleText(name).c_str());
  int fd = -1;
  if (join_path(g.rbf_path, sizeof g.rbf_path, bitstream_dir(name), name))
    fd = open(g.rbf_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    printf("Couldn't open file %s\n", ConsoleText(g.rbf_path[0] ? g.rbf_path : name).c_str());
    return -1;
  }

  uint8_t* buf = nullptr;
  struct stat st;
  if (fstat(fd, &st) < 0) {
    printf("Couldn't get info of file %s\n", ConsoleText(g.rbf_path).c_str());
  } else {
    long long size = static_cast<long long>(st.st_size);
    printf("Bitstream size: %lld bytes\n", size);
    if (size < 0 || size > static_cast<long long>(kBitstreamMaxBytes)) {
      printf("Couldn't allocate %lld bytes.\n", size);
    } else {
      size_t n = static_cast<size_t>(size);
      size_t padded = (n + 3) & ~static_cast<size_t>(3);
      // Zero-padded to whole words, so the last word never reads past it.
      buf = static_cast<uint8_t*>(calloc(padded ? padded : 4, 1));
      if (!buf) {
        printf("Couldn't allocate %lld bytes.\n", size);
      } else {
        size_t got = 0;
        while (got < n) {
          ssize_t r = read(fd, buf + got, n - got);
          if (r <= 0) break;
          got += static_cast<size_t>(r);
        }
        if (got < n) {
          printf("Couldn't read file \n");
        } else {
          int err = program_buffer(buf, n);
          if (err) printf("Error %d while loading %s\n", err, ConsoleText(g.rbf_path).c_str());
        }
      }
    }
  }
  free(buf);
  close(fd);
  program_restart();
}

void system_reboot(int cold) {
  fflush(stdout);
  sync();
  fpga_gpo_top();
  plat_reg_write(kRstScratch, cold ? 0 : 1);
  plat_reg_write(kRstCtrl, 2);
  // The reset takes effect within a few cycles.
  for (;;) (void)plat_reg_read(kRstCtrl);
}

const char* self_path() {
  memset(g.exe_path, 0, sizeof g.exe_path);
  char link[64];
  snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(getpid()));
  ssize_t r = readlink(link, g.exe_path, sizeof g.exe_path - 1);
  (void)r;
  return g.exe_path;
}

void program_restart() {
  sync();
  fpga_gpo_top();
  const char* path = self_path();
  printf("restarting the %s\n", path);
  // The log is often a file or a pipe: what is buffered would be lost.
  fflush(stdout);
  plat_exec_self(path);
  puts("Something went wrong. Rebooting...");
  system_reboot(0);
}
