// The smart battery gauge: found once per process on i2c-1 at address
// 0x0B, then read register by register with retries, since the gauge
// answers now and then with an error or a value that makes no sense.
#include "board/battery.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include "platform/platform.h"

namespace {

constexpr int kNotLooked = -1;
constexpr int kNoBattery = -2;
constexpr unsigned kSlave = 0x0B;
constexpr int kTries = 20;
constexpr unsigned kTryPauseUs = 500;

// The gauge's descriptor, or one of the two states above.
int g_battery = kNotLooked;

int smbus_access(int fd, uint8_t read_write, uint8_t command, uint32_t size, i2c_smbus_data* data) {
  i2c_smbus_ioctl_data args{};
  args.read_write = read_write;
  args.command = command;
  args.size = size;
  args.data = data;
  return plat_dev_ioctl(fd, I2C_SMBUS, &args);
}

// Opens and probes the gauge; prints why and gives up for good when it is
// not there.
bool battery_find() {
  char path[512];
  int fd = -1;
  const char* fail = nullptr;
  if (!plat_path(path, sizeof path, "/dev/i2c-1") || (fd = plat_dev_open(path, O_RDWR)) < 0) {
    fail = "Unable to open I2C device: %s\n";
  } else if (plat_dev_ioctl(fd, I2C_SLAVE, reinterpret_cast<void*>(static_cast<uintptr_t>(kSlave))) < 0) {
    fail = "Unable to select I2C device: %s\n";
  } else if (smbus_access(fd, I2C_SMBUS_WRITE, 0, I2C_SMBUS_QUICK, nullptr) < 0) {
    fail = "Unable to detect SMBUS device: %s\n";
  }
  if (fail) {
    printf(fail, strerror(errno));
    if (fd >= 0) plat_dev_close(fd);
    printf("No battery found.\n");
    g_battery = kNoBattery;
    return false;
  }
  g_battery = fd;
  return true;
}

}  // namespace

int battery_read(uint8_t reg, int min, int max) {
  if (g_battery < 0) return -1;
  for (int i = 0; i < kTries; i++) {
    i2c_smbus_data data{};
    int r = smbus_access(g_battery, I2C_SMBUS_READ, reg, I2C_SMBUS_WORD_DATA, &data);
    plat_usleep(kTryPauseUs);
    if (r < 0) continue;
    int v = static_cast<int16_t>(data.word);
    if (v >= min && v <= max && v != -1) return v;
  }
  return -1;
}

int battery_status(BatteryInfo* info) {
  if (g_battery == kNoBattery) return 0;
  if (g_battery == kNotLooked && !battery_find()) return 0;
  int charge = battery_read(0x0D, 0, 100);
  int current = battery_read(0x0A, -5000, 5000);
  int time = 0;
  if (current > 0) time = battery_read(0x13, 1, 999);
  else if (current < -1) time = battery_read(0x12, 1, 960);
  int capacity = battery_read(0x0F, 0, 5000);
  int voltage = battery_read(0x09, 5000, 20000);
  info->current = static_cast<int16_t>(current);
  info->charge = static_cast<int16_t>(charge);
  info->capacity = static_cast<int16_t>(capacity);
  info->time = static_cast<int16_t>(time);
  info->voltage = static_cast<int16_t>(voltage);
  // A gauge that gave nothing at all is as good as none for this reading
  // (the time is 0 then, having been skipped with the current).
  bool none = charge == -1 && current == -1 && capacity == -1 && voltage == -1;
  return none ? 0 : 1;
}
