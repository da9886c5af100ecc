// The input service: keyboards, mice and game controllers.
#pragma once

// Polls the input devices; `wait` 0 never blocks.
void input_task(int wait);
