// Per-device map files (key remaps and joystick maps in "config/") and the
// definition capture that the menu's remap and joystick pages run.
#pragma once

#include <cstdint>
#include <linux/input.h>

constexpr int kMapSlots = 32;
constexpr int kMapBytes = kMapSlots * 4;
constexpr int kRemapBytes = 256;
constexpr int kSlotKbdToggle = 16;
constexpr int kSlotButtonOsd = 17;

// The joystick map file name of device d (generic, or the core kind's),
// in the input layer's name buffer until the next call.
const char* input_map_name(int d, int generic);
// Loads what is not loaded yet of device d's joystick maps.
void input_maps_ensure(int d);
// Loads device d's key remap when it is not loaded yet.
void input_remap_ensure(int d);

// Little-endian map files to and from the slot tables.
void input_map_decode(const uint8_t* bytes, int n, uint32_t (&map)[kMapSlots]);
void input_map_encode(const uint32_t (&map)[kMapSlots], uint8_t* bytes);

// Capture: 1 when the event of device d was taken by a running definition.
int input_define_capture(const input_event& e, int d);
// Clears the pending press (every event routed normally does).
void input_define_pending_clear();
int input_define_active();

void input_define_start(int n);
int input_define_progress();
int input_define_mode();
uint16_t input_define_vid();
uint16_t input_define_pid();
void input_define_finish(int cancel);
