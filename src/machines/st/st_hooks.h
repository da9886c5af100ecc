// The Atari ST support as core services call it: the keyboard processor,
// the configuration file, the start-up with TOS and the per-turn service.
#pragma once

#include <cstdint>

#include "machines/st/ikbd.h"
#include "machines/st/tos.h"

// The per-turn disk service.
void tos_poll();
