// The smart battery of boards that carry one: its gauge is read over SMBus
// (i2c-dev, slave 0x0B) for the menu's status box.
#pragma once

#include <cstdint>

// One reading of the gauge. A field whose register gave no value inside its
// range holds -1.
struct BatteryInfo {
  int16_t current;   // mA, positive while charging (-5000 to 5000)
  int16_t charge;    // relative state of charge, % (0 to 100)
  int16_t capacity;  // remaining capacity, mAh (0 to 5000)
  int16_t time;      // minutes to full while charging, to empty while discharging, else 0
  int16_t voltage;   // mV (5000 to 20000)
};

// Fills *info from the gauge. Returns 1 when the battery answered, 0 when
// there is none (looked for once per process) or none of its registers
// answered.
int battery_status(BatteryInfo* info);

// One register read as a signed 16-bit word, up to 20 tries, the first
// value inside min..max (and not -1); -1 when no try gave one.
int battery_read(uint8_t reg, int min, int max);
