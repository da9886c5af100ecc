// The LCD backlight: a small device on spidev that answers every byte with
// its state (level in bits 6:3, off in bit 1, bit 7 the parity of bits 0-6).
// Each step reads the level, writes the next one and checks that the device
// took it; the device is opened for each step and closed after it.
#include "board/backlight.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/spi/spidev.h>

#include "platform/platform.h"

namespace {

constexpr uint32_t kSpeedHz = 9600;
constexpr int kTries = 11;
constexpr uint8_t kQuery = 0xFF;

struct Backlight {
  int fd = -1;
  uint32_t speed = kSpeedHz;
  int level = 0;
  int off = 0;
};
Backlight g_bl;

// Bit 7 of a valid byte is the XOR of its bits 0 to 6.
bool parity_ok(uint8_t b) { return ((b >> 7) & 1) == (__builtin_popcount(b & 0x7F) & 1); }

bool open_device() {
  char path[512];
  const char* fail = nullptr;
  uint8_t mode = SPI_MODE_0, bits = 8;
  uint32_t speed = g_bl.speed;
  if (!plat_path(path, sizeof path, "/dev/spidev32766.0") || (g_bl.fd = plat_dev_open(path, O_RDWR)) < 0)
    fail = "Unable to open SPI device: %s\n";
  else if (plat_dev_ioctl(g_bl.fd, SPI_IOC_WR_MODE, &mode) < 0)
    fail = "SPI Mode Change failure: %s\n";
  else if (plat_dev_ioctl(g_bl.fd, SPI_IOC_WR_BITS_PER_WORD, &bits) < 0)
    fail = "SPI BPW Change failure: %s\n";
  else if (plat_dev_ioctl(g_bl.fd, SPI_IOC_WR_MAX_SPEED_HZ, &speed) < 0)
    fail = "SPI Speed Change failure: %s\n";
  if (!fail) return true;
  printf(fail, strerror(errno));
  if (g_bl.fd >= 0) plat_dev_close(g_bl.fd);
  g_bl.fd = -1;
  printf("Cannot initialize spi driver\n");
  return false;
}

// Sends `out` until the transfer works and accept(reply) holds; the reply
// of the try that was accepted lands in *reply.
template <typename Accept>
bool exchange(uint8_t out, uint8_t* reply, Accept accept) {
  for (int i = 0; i < kTries; i++) {
    uint8_t b = out;
    if (backlight_xfer(&b) >= 0 && accept(b)) {
      *reply = b;
      return true;
    }
  }
  return false;
}

}  // namespace

int backlight_xfer(uint8_t* byte) {
  spi_ioc_transfer tr{};
  tr.tx_buf = reinterpret_cast<uintptr_t>(byte);
  tr.rx_buf = reinterpret_cast<uintptr_t>(byte);
  tr.len = 1;
  tr.speed_hz = g_bl.speed;
  tr.bits_per_word = 8;
  return plat_dev_ioctl(g_bl.fd, SPI_IOC_MESSAGE(1), &tr);
}

void backlight_set(int command) {
  if (!open_device()) return;
  printf("Brighntess sending: 0x%X\n", kQuery);
  uint8_t reply = 0;
  if (!exchange(kQuery, &reply, parity_ok)) {
    printf("Reading current brightness not successful\n");
  } else {
    g_bl.off = (reply >> 1) & 1;
    g_bl.level = (reply >> 3) & 0x0F;
    printf("Brighntess receiving: 0x%X - ", reply);
    printf("Current brightness = %d, ", g_bl.level);
    int level = g_bl.level + (command == 1 ? 1 : command == 2 ? -1 : 0);
    level = level < 1 ? 1 : level > 10 ? 10 : level;
    g_bl.off = 0;
    printf("Requested brightness = %d, ", level);
    printf("Requested off = %d\n", g_bl.off);
    uint8_t out = static_cast<uint8_t>(level << 3);
    if (__builtin_popcount(static_cast<unsigned>(level)) & 1) out |= 0x80;
    printf("Brighntess sending: 0x%X\n", out);
    if (exchange(out, &reply, [out](uint8_t r) { return (r & 0x78) == (out & 0x78); })) {
      g_bl.level = level;
      printf("Brighntess receiving: 0x%X - ", reply);
      printf("New brightness = %d\n", level);
    }
  }
  plat_dev_close(g_bl.fd);
  g_bl.fd = -1;
}
