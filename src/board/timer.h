// Millisecond deadlines on the boot-time clock, and a hex dump for the log.
#pragma once

#include <cstddef>
#include <cstdint>

// The boot-time clock in milliseconds, as a wrapping 32-bit count.
uint32_t timer_now();
// A deadline `offset` milliseconds from now.
uint32_t timer_at(uint32_t offset);
// 1 once the deadline has been reached, else 0. Survives the 32-bit wrap:
// deadlines up to 2^31 - 1 ms ahead are compared as a signed difference.
int timer_passed(uint32_t deadline);
// Busy-waits `ms` milliseconds without yielding the processor.
void timer_sleep(uint32_t ms);

// Prints `len` bytes, 16 a line: "%04x: ", the bytes in hex, then as text.
// `base` is the number shown for the first byte.
void hex_dump(const void* data, size_t len, uint32_t base);
