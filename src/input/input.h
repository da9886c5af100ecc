// The input service: keyboards, mice and game controllers read through
// evdev, routed to the core or the menu.
#pragma once

#include <cstddef>
#include <cstdint>
#include <linux/input.h>

constexpr int kInputDevices = 10;

// Axis key codes: EV_KEY codes no real key uses, made from absolute axes.
constexpr uint16_t kAxisKeyBase = 0x300;  // + base: left, right, up, down
constexpr uint16_t kAxisTriggerLeft = 0x310, kAxisTriggerRight = 0x311, kAxisExtra = 0x312;

struct InputDevice {
  uint16_t vendor = 0;
  uint16_t product = 0;
  uint8_t has_leds = 0;
  // Axis states, one per group of axis keys (index: the first stick, other
  // axes, hats), so that every axis key pressed gets its own release.
  uint8_t h_neg[3] = {}, h_pos[3] = {}, v_neg[3] = {}, v_pos[3] = {};
  uint8_t map_loaded = 0;
  uint32_t map[32] = {};
  uint8_t generic_loaded = 0;
  uint32_t generic_map[32] = {};
  uint8_t remap_loaded = 0;
  uint8_t remap[256] = {};
  int32_t rel_x_rest = 0;
  int32_t rel_y_rest = 0;
};

// Main-loop service: polls (never waits), then the emulation output.
// In wait mode returns the code of the first key press found, else 0.
int input_task(int wait);
int input_poll(int wait);
// 1 while the key is held on any open device that reports keys.
int input_key_held(unsigned code);
// Drains the inotify queue: 1 when an entry of "/dev/input" came or went.
int input_inotify_read();
// Walks the inotify records in buf (len bytes read): 1 for a change.
int input_inotify_walk(const uint8_t* buf, size_t len);
void input_on_sigint(int sig);
// One hexadecimal number from a text file (0 when there is none).
uint16_t sysfs_read_hex(const char* path);

// The device record of node i (0-9).
InputDevice& input_device(int i);
// The 128-byte name buffer for map file names.
char* input_name_buffer();
