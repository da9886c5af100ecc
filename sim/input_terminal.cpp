// Terminal bytes to key strokes of the simulated "terminal" keyboard.
#include "input_terminal.h"

#include <cstring>
#include <linux/input-event-codes.h>

#include "input_devices.h"

namespace sim {
namespace {

// Turns terminal bytes into key strokes and plays them on a simulated keyboard. terminal_decode
// maps each character through the tables below and leaves whatever follows an ESC byte to escape;
// terminal_type then sends every stroke as press and release through input_key. Nothing is
// remembered between calls, so an escape sequence must arrive whole in one buffer. Cut after the
// ESC, it would come out as the Escape key followed by ordinary characters.
struct Sym {
  char c;
  uint16_t code;
  bool shift;
};
// Follows the US layout: a shifted sign names the key it shares, so '!' is KEY_1 with shift.
// Terminals differ in what Backspace sends, so both 127 and 8 map to it.
constexpr Sym kSyms[] = {
    {' ', KEY_SPACE, false},      {'-', KEY_MINUS, false},     {'_', KEY_MINUS, true},
    {'=', KEY_EQUAL, false},      {'+', KEY_EQUAL, true},      {'[', KEY_LEFTBRACE, false},
    {'{', KEY_LEFTBRACE, true},   {']', KEY_RIGHTBRACE, false}, {'}', KEY_RIGHTBRACE, true},
    {';', KEY_SEMICOLON, false},  {':', KEY_SEMICOLON, true},  {'\'', KEY_APOSTROPHE, false},
    {'"', KEY_APOSTROPHE, true},  {'`', KEY_GRAVE, false},     {'~', KEY_GRAVE, true},
    {'\\', KEY_BACKSLASH, false}, {'|', KEY_BACKSLASH, true},  {',', KEY_COMMA, false},
    {'<', KEY_COMMA, true},       {'.', KEY_DOT, false},       {'>', KEY_DOT, true},
    {'/', KEY_SLASH, false},      {'?', KEY_SLASH, true},      {'!', KEY_1, true},
    {'@', KEY_2, true},           {'#', KEY_3, true},          {'$', KEY_4, true},
    {'%', KEY_5, true},           {'^', KEY_6, true},          {'&', KEY_7, true},
    {'*', KEY_8, true},           {'(', KEY_9, true},          {')', KEY_0, true},
    {'\r', KEY_ENTER, false},     {'\n', KEY_ENTER, false},    {'\t', KEY_TAB, false},
    {127, KEY_BACKSPACE, false},  {8, KEY_BACKSPACE, false},
};

// Kernel key codes follow the rows of the keyboard and not the alphabet (KEY_A is 30, KEY_B is
// 48), so a letter's code cannot be computed from its character.
constexpr uint16_t kLetters[26] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                   KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                   KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
// KEY_0 comes after KEY_9 in the kernel's numbering, so digits need a table as well.
constexpr uint16_t kDigits[10] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};

// "ESC [ n ~" function and editing keys.
struct Tilde {
  int n;
  uint16_t code;
};
constexpr Tilde kTilde[] = {{1, KEY_HOME}, {2, KEY_INSERT}, {3, KEY_DELETE}, {4, KEY_END},
                            {5, KEY_PAGEUP}, {6, KEY_PAGEDOWN}, {15, KEY_F5}, {17, KEY_F6},
                            {18, KEY_F7}, {19, KEY_F8}, {20, KEY_F9}, {21, KEY_F10},
                            {23, KEY_F11}, {24, KEY_F12}};

// Decodes an escape sequence at p (after ESC); returns the bytes used.
size_t escape(const uint8_t* p, size_t n, std::vector<KeyStroke>* out) {
  // F1 to F4 come as ESC O P to ESC O S, and their key codes are consecutive: 'R' is 2 past 'P'
  // and gives KEY_F3.
  if (n >= 2 && p[0] == 'O' && p[1] >= 'P' && p[1] <= 'S') {
    out->push_back({static_cast<uint16_t>(KEY_F1 + (p[1] - 'P')), false});
    return 2;
  }
  // A return of 0 tells terminal_decode that this was no known sequence; it then sends KEY_ESC and
  // reads the following bytes as normal characters.
  if (n < 2 || p[0] != '[') return 0;
  switch (p[1]) {
    case 'A': out->push_back({KEY_UP, false}); return 2;
    case 'B': out->push_back({KEY_DOWN, false}); return 2;
    case 'C': out->push_back({KEY_RIGHT, false}); return 2;
    case 'D': out->push_back({KEY_LEFT, false}); return 2;
    case 'H': out->push_back({KEY_HOME, false}); return 2;
    case 'F': out->push_back({KEY_END, false}); return 2;
    default: break;
  }
  // Reads up to three digits after the bracket. For "[15~" num becomes 15, i stops at 3 on the
  // tilde, and 4 bytes are reported as used. A form with a semicolon, such as "[3;5~", fails the
  // tilde test and returns 0.
  int num = 0;
  size_t i = 1;
  while (i < n && i < 4 && p[i] >= '0' && p[i] <= '9') num = num * 10 + (p[i++] - '0');
  if (i == 1 || i >= n || p[i] != '~') return 0;
  // A number missing from the table adds no stroke, but the sequence still counts as used, so its
  // digits are not typed as text.
  for (const Tilde& t : kTilde)
    if (t.n == num) out->push_back({t.code, false});
  return i + 1;
}

}  // namespace

std::vector<KeyStroke> terminal_decode(const uint8_t* bytes, size_t n) {
  std::vector<KeyStroke> out;
  for (size_t i = 0; i < n; i++) {
    uint8_t c = bytes[i];
    if (c == 27) {
      size_t used = escape(bytes + i + 1, n - i - 1, &out);
      if (!used) out.push_back({KEY_ESC, false});
      // Skips only the bytes after the ESC; the loop's own i++ steps over the ESC. An Up key, ESC
      // [ A, has used = 2 and moves i from 0 to 3.
      i += used;
    } else if (c >= 'a' && c <= 'z') {
      out.push_back({kLetters[c - 'a'], false});
    } else if (c >= 'A' && c <= 'Z') {
      out.push_back({kLetters[c - 'A'], true});
    } else if (c >= '0' && c <= '9') {
      out.push_back({kDigits[c - '0'], false});
    } else {
      // A byte that matches no entry, such as one of a UTF-8 character, produces no stroke.
      for (const Sym& s : kSyms)
        if (s.c == static_cast<char>(c)) out.push_back({s.code, s.shift});
    }
  }
  return out;
}

void terminal_type(const uint8_t* bytes, size_t n) {
  // Made on first use. input_find also picks up a terminal keyboard whose files an earlier process
  // left, so a restart does not add a second one.
  if (!input_find(kTerminalKeyboard)) input_plug(kTerminalKeyboard, DevKind::kKeyboard, 0, 0);
  for (const KeyStroke& k : terminal_decode(bytes, n)) {
    // Shift goes down before the key and up after it, so it is held during both of the key's
    // events. 'A' becomes shift down, KEY_A down, KEY_A up, shift up, each with its own EV_SYN.
    if (k.shift) input_key(kTerminalKeyboard, KEY_LEFTSHIFT, 1);
    input_key(kTerminalKeyboard, k.code, 1);
    input_key(kTerminalKeyboard, k.code, 0);
    if (k.shift) input_key(kTerminalKeyboard, KEY_LEFTSHIFT, 0);
  }
}

}  // namespace sim
