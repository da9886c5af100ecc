// The Atari ST support as core services call it: the keyboard processor,
// the configuration file, TOS upload and the per-turn service.
#pragma once

#include <cstdint>

#include "machines/st/ikbd.h"

void tos_config_load();
// Starts the ST; a null name is the first boot.
void tos_upload(const char* name);
void tos_poll();
