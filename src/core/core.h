// Core services: identification and start-up of the loaded core, and the
// service run on every main-loop turn.
#pragma once

// Identifies the loaded core and runs its start-up.
void core_identify();
// Serves the running core; called once per main-loop turn.
void core_poll();
