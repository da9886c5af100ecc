// The terminal as a keyboard for the interactive demo: bytes typed in the
// terminal become make and break events of a simulated keyboard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

constexpr const char kTerminalKeyboard[] = "terminal";

struct KeyStroke {
  uint16_t code;
  bool shift;
};
// Decodes terminal bytes (text, control keys and the usual escape
// sequences of cursor and function keys) into key strokes.
std::vector<KeyStroke> terminal_decode(const uint8_t* bytes, size_t n);
// Plugs the terminal keyboard in (once) and types the bytes on it.
void terminal_type(const uint8_t* bytes, size_t n);

}  // namespace sim
