// Keys, mouse and joysticks to the core: the key dispatch (local keys, the
// menu key, the OSD), the key senders of each core family, the mouse
// accumulators and their reports, joystick words and the reset combination.
#pragma once

#include <cstdint>

// Every key event of the input layer (value 0 release, 1 press, 2 repeat).
void core_key_dispatch(uint32_t code, int32_t value);
// Translates one key and sends it in the running core's protocol.
void core_send_key(uint32_t code, int32_t value);
void core_send_amiga_key(uint8_t byte);
void core_send_emu_mode();
uint32_t core_get_emu_mode();
// Sets the emulation mode (the configuration string's J1 item).
void core_set_emu_mode(uint32_t mode);
void core_mouse_accumulate(uint8_t buttons, int16_t dx, int16_t dy);
void core_send_joystick(uint32_t n, uint16_t word);
void core_send_analog_joy(uint32_t n, uint8_t x, uint8_t y);
void core_reset_combo_check(uint32_t keys, uint32_t combo);

// Steps of the poll routine.
// Amiga: sends one queued key once 10 ms have passed since the last one.
void core_amiga_key_service();
// Amiga mouse report and PS/2 mouse packet, each on its own 20 ms timer.
void core_amiga_mouse_report();
void core_ps2_mouse_report();
// Back to the state at process start, for programs that run many
// independent inputs in one process (the fuzz targets).
void core_keys_reset();
