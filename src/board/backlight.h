// The LCD backlight of boards that have one, set over SPI: the backlight
// keys step it one level up or down.
#pragma once

#include <cstdint>

// 1: one level brighter, 2: one level darker (levels 1 to 10).
void backlight_set(int command);

// One full-duplex byte on the open SPI device: *byte is sent and replaced by
// the byte received. Returns the ioctl's result (negative on failure).
int backlight_xfer(uint8_t* byte);
