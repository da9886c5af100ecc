// Millisecond deadlines on the boot-time clock, and the log's hex dump.
#include "board/timer.h"

#include <cstdio>

#include "platform/platform.h"

uint32_t timer_now() {
  struct timespec ts;
  plat_boottime(&ts);
  // 32-bit arithmetic on purpose: the count wraps every 2^32 ms.
  return static_cast<uint32_t>(ts.tv_sec) * 1000u + static_cast<uint32_t>(ts.tv_nsec / 1000000);
}

uint32_t timer_at(uint32_t offset) { return timer_now() + offset; }

int timer_passed(uint32_t deadline) {
  // A deadline is reached when now - deadline, as a signed difference, is not
  // negative; so a deadline set just before the wrap is reached just after it.
  return static_cast<int32_t>(timer_now() - deadline) >= 0 ? 1 : 0;
}

void timer_sleep(uint32_t ms) {
  uint32_t start = timer_now();
  // Elapsed time as an unsigned difference: never longer than asked, even
  // across the wrap.
  while (timer_now() - start < ms) {
  }
}

void hex_dump(const void* data, size_t len, uint32_t base) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t pos = 0; pos < len; pos += 16) {
    size_t count = len - pos < 16 ? len - pos : 16;
    printf("%04lx: ", static_cast<unsigned long>(base + pos));
    for (size_t i = 0; i < count; i++) printf("%02x ", p[pos + i]);
    printf("  ");
    for (size_t i = count; i < 16; i++) printf("   ");
    for (size_t i = 0; i < count; i++) {
      unsigned char c = p[pos + i];
      putchar(c >= 32 && c < 127 ? c : '.');
    }
    putchar('\n');
  }
}
