// Core services: identification and start-up of the loaded core, and the
// service run on every main-loop turn.
#pragma once

#include <cstdint>

// Identifies the loaded core and runs its start-up.
void core_identify();
// Serves the running core; called once per main-loop turn.
void core_poll();
// Takes the core name from item 0 of the configuration string.
void core_read_name();
// The core's UART capability word read at start-up (0: no UART).
uint32_t core_get_uart_caps();
// 1 when the core name may name files (it has no '/', '\\', ".." or control
// characters); otherwise the core is name-less for files.
int core_name_file_safe();
