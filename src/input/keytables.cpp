// The key tables, written as lists of (Linux key, code) so that each line
// can be read against the kernel's key names; keys not listed have no code.
#include "input/keytables.h"

#include <cstddef>
#include <initializer_list>
#include <linux/input-event-codes.h>

namespace {

// Turns a Linux key code into the code a core family expects, by indexing a 256-entry table for
// that family. build expands the pair lists into full tables, and the public key_to functions read
// them through lookup, which answers kNoKey for codes past the end. The Fn layer is a separate
// pair list that is searched in order; its result is again a Linux key code, so it has to be
// applied before a table is consulted. Everything here is constant once built, so the calls share
// no changing state and need no particular order among themselves.
struct Pair {
  // Used directly as the table index, so it must stay below 256 although the type and the kernel's
  // numbering go higher; the BTN_ codes start at 0x100 and cannot be listed.
  uint16_t key;
  // 32 bits wide because the flags sit above the code byte, up to bit 21 for kPs2LockKey.
  uint32_t value;
};

// Expands a pair list into a table that can be indexed by key. Being constexpr, it lets the tables
// be computed from their constant lists without depending on the order in which other globals are
// initialised.
constexpr KeyTable build(std::initializer_list<Pair> pairs) {
  KeyTable t{};
  // The value-initialised table holds zeros, and zero is a real code (KEY_GRAVE on the Amiga,
  // KEY_ESC on the Archie), so every entry is first set to kNoKey to mark keys that no pair names.
  for (auto& e : t) e = kNoKey;
  // A key listed twice keeps its last value. Two keys may share one value, which is how several PC
  // keys reach the same key of a core.
  for (const Pair& p : pairs) t[p.key] = p.value;
  return t;
}

// Short name for the prefix flag, to keep the list readable. It is bit 19 and not the byte 0xE0
// itself, so it can be combined with a code: E0 | 0x5A is 0x8005A.
constexpr uint32_t E0 = kPs2Ext;

}  // namespace

// Entries combine a code in the low byte, a modifier bit in bits 8-15 and flags from bit 19 up.
// Right Control, for example, is 0x80000 | 0x14 | 0x1000 = 0x81014, and left Control is 0x114, so
// the two share the code byte and differ in prefix and modifier bit. The modifier bits are what
// keyboard_path in the routing code adds to and removes from its modifier word, so a modifier key
// listed without its bit would not be tracked there. KEY_F17 to KEY_F20 carry the numbers 1 to 4
// with kPs2EmuKey, not scan codes, and are reached from F3 to F6 through the Fn layer.
const KeyTable KeyToPs2Table = build({
    {KEY_ESC, 0x76}, {KEY_1, 0x16}, {KEY_2, 0x1E}, {KEY_3, 0x26}, {KEY_4, 0x25}, {KEY_5, 0x2E},
    {KEY_6, 0x36}, {KEY_7, 0x3D}, {KEY_8, 0x3E}, {KEY_9, 0x46}, {KEY_0, 0x45}, {KEY_MINUS, 0x4E},
    {KEY_EQUAL, 0x55}, {KEY_BACKSPACE, 0x66}, {KEY_TAB, 0x0D}, {KEY_Q, 0x15}, {KEY_W, 0x1D},
    {KEY_E, 0x24}, {KEY_R, 0x2D}, {KEY_T, 0x2C}, {KEY_Y, 0x35}, {KEY_U, 0x3C}, {KEY_I, 0x43},
    {KEY_O, 0x44}, {KEY_P, 0x4D}, {KEY_LEFTBRACE, 0x54}, {KEY_RIGHTBRACE, 0x5B}, {KEY_ENTER, 0x5A},
    {KEY_A, 0x1C}, {KEY_S, 0x1B}, {KEY_D, 0x23}, {KEY_F, 0x2B}, {KEY_G, 0x34}, {KEY_H, 0x33},
    {KEY_J, 0x3B}, {KEY_K, 0x42}, {KEY_L, 0x4B}, {KEY_SEMICOLON, 0x4C}, {KEY_APOSTROPHE, 0x52},
    {KEY_GRAVE, 0x0E}, {KEY_BACKSLASH, 0x5D}, {KEY_Z, 0x1A}, {KEY_X, 0x22}, {KEY_C, 0x21},
    {KEY_V, 0x2A}, {KEY_B, 0x32}, {KEY_N, 0x31}, {KEY_M, 0x3A}, {KEY_COMMA, 0x41}, {KEY_DOT, 0x49},
    {KEY_SLASH, 0x4A}, {KEY_KPASTERISK, 0x7C}, {KEY_SPACE, 0x29}, {KEY_CAPSLOCK, 0x58},
    {KEY_F1, 0x05}, {KEY_F2, 0x06}, {KEY_F3, 0x04}, {KEY_F4, 0x0C}, {KEY_F5, 0x03}, {KEY_F6, 0x0B},
    {KEY_F7, 0x83}, {KEY_F8, 0x0A}, {KEY_F9, 0x01}, {KEY_F10, 0x09}, {KEY_KP7, 0x6C}, {KEY_KP8, 0x75},
    {KEY_KP9, 0x7D}, {KEY_KPMINUS, 0x7B}, {KEY_KP4, 0x6B}, {KEY_KP5, 0x73}, {KEY_KP6, 0x74},
    {KEY_KPPLUS, 0x79}, {KEY_KP1, 0x69}, {KEY_KP2, 0x72}, {KEY_KP3, 0x7A}, {KEY_KP0, 0x70},
    {KEY_KPDOT, 0x71}, {KEY_F11, 0x78}, {KEY_F12, 0x07}, {KEY_SYSRQ, kPs2PrintScreen},
    {KEY_PAUSE, kPs2Pause},
    // modifiers: the code, the prefix and the key's modifier-word bit
    {KEY_LEFTCTRL, 0x14 | kModLCtrl}, {KEY_LEFTSHIFT, 0x12 | kModLShift},
    {KEY_RIGHTSHIFT, 0x59 | kModRShift}, {KEY_LEFTALT, 0x11 | kModLAlt},
    {KEY_RIGHTCTRL, E0 | 0x14 | kModRCtrl}, {KEY_RIGHTALT, E0 | 0x11 | kModRAlt},
    {KEY_LEFTMETA, E0 | 0x1F | kModLGui}, {KEY_RIGHTMETA, E0 | 0x27 | kModRGui},
    {KEY_F24, E0 | 0x14 | kModRCtrl},
    {KEY_KPENTER, E0 | 0x5A}, {KEY_KPSLASH, E0 | 0x4A}, {KEY_HOME, E0 | 0x6C}, {KEY_UP, E0 | 0x75},
    {KEY_PAGEUP, E0 | 0x7D}, {KEY_LEFT, E0 | 0x6B}, {KEY_RIGHT, E0 | 0x74}, {KEY_END, E0 | 0x69},
    {KEY_DOWN, E0 | 0x72}, {KEY_PAGEDOWN, E0 | 0x7A}, {KEY_INSERT, E0 | 0x70}, {KEY_DELETE, E0 | 0x71},
    {KEY_NUMLOCK, 0x77 | kPs2LockKey}, {KEY_SCROLLLOCK, 0x7E | kPs2EmuKey},
    {KEY_F17, 1 | kPs2EmuKey}, {KEY_F18, 2 | kPs2EmuKey}, {KEY_F19, 3 | kPs2EmuKey},
    {KEY_F20, 4 | kPs2EmuKey},
});

// Only Caps Lock carries a flag: its entry is 0x62 | 0x40000 = 0x40062, so a reader has to mask
// the low byte to get the code. KEY_F13, KEY_F14 and KEY_F16 are here for the keyboard adapter,
// whose Num Lock, Scroll Lock and Insert the routing code renames to them. That gives Insert 0x5F
// on the adapter but 0x0D, the same as backslash, on other keyboards. Keys such as KEY_F12,
// KEY_END and the Page keys are not listed and yield kNoKey.
const KeyTable KeyToAmigaTable = build({
    {KEY_ESC, 0x45}, {KEY_1, 0x01}, {KEY_2, 0x02}, {KEY_3, 0x03}, {KEY_4, 0x04}, {KEY_5, 0x05},
    {KEY_6, 0x06}, {KEY_7, 0x07}, {KEY_8, 0x08}, {KEY_9, 0x09}, {KEY_0, 0x0A}, {KEY_MINUS, 0x0B},
    {KEY_EQUAL, 0x0C}, {KEY_BACKSPACE, 0x41}, {KEY_TAB, 0x42}, {KEY_Q, 0x10}, {KEY_W, 0x11},
    {KEY_E, 0x12}, {KEY_R, 0x13}, {KEY_T, 0x14}, {KEY_Y, 0x15}, {KEY_U, 0x16}, {KEY_I, 0x17},
    {KEY_O, 0x18}, {KEY_P, 0x19}, {KEY_LEFTBRACE, 0x1A}, {KEY_RIGHTBRACE, 0x1B}, {KEY_ENTER, 0x44},
    {KEY_LEFTCTRL, 0x63}, {KEY_A, 0x20}, {KEY_S, 0x21}, {KEY_D, 0x22}, {KEY_F, 0x23}, {KEY_G, 0x24},
    {KEY_H, 0x25}, {KEY_J, 0x26}, {KEY_K, 0x27}, {KEY_L, 0x28}, {KEY_SEMICOLON, 0x29},
    {KEY_APOSTROPHE, 0x2A}, {KEY_GRAVE, 0x00}, {KEY_LEFTSHIFT, 0x60}, {KEY_BACKSLASH, 0x0D},
    {KEY_Z, 0x31}, {KEY_X, 0x32}, {KEY_C, 0x33}, {KEY_V, 0x34}, {KEY_B, 0x35}, {KEY_N, 0x36},
    {KEY_M, 0x37}, {KEY_COMMA, 0x38}, {KEY_DOT, 0x39}, {KEY_SLASH, 0x3A}, {KEY_RIGHTSHIFT, 0x61},
    {KEY_KPASTERISK, 0x5D}, {KEY_LEFTALT, 0x64}, {KEY_SPACE, 0x40}, {KEY_CAPSLOCK, 0x62 | kAmigaToggle},
    {KEY_F1, 0x50}, {KEY_F2, 0x51}, {KEY_F3, 0x52}, {KEY_F4, 0x53}, {KEY_F5, 0x54}, {KEY_F6, 0x55},
    {KEY_F7, 0x56}, {KEY_F8, 0x57}, {KEY_F9, 0x58}, {KEY_F10, 0x59}, {KEY_KP7, 0x3D}, {KEY_KP8, 0x3E},
    {KEY_KP9, 0x3F}, {KEY_KPMINUS, 0x4A}, {KEY_KP4, 0x2D}, {KEY_KP5, 0x2E}, {KEY_KP6, 0x2F},
    {KEY_KPPLUS, 0x5E}, {KEY_KP1, 0x1D}, {KEY_KP2, 0x1E}, {KEY_KP3, 0x1F}, {KEY_KP0, 0x0F},
    {KEY_KPDOT, 0x3C}, {KEY_F11, 0x5F}, {KEY_KPENTER, 0x43}, {KEY_RIGHTCTRL, 0x63},
    {KEY_KPSLASH, 0x5C}, {KEY_RIGHTALT, 0x65}, {KEY_HOME, 0x6A}, {KEY_UP, 0x4C}, {KEY_LEFT, 0x4F},
    {KEY_RIGHT, 0x4E}, {KEY_DOWN, 0x4D}, {KEY_INSERT, 0x0D}, {KEY_DELETE, 0x46}, {KEY_LEFTMETA, 0x66},
    {KEY_RIGHTMETA, 0x67}, {KEY_F13, 0x5A}, {KEY_F14, 0x5B}, {KEY_F16, 0x5F}, {KEY_F24, 0x63},
});

// Plain codes without flags. Escape is 0x00, so callers must compare with kNoKey and not test for
// zero. Unlike in the Amiga table, the left and right Control keys stay distinct here (0x3B and
// 0x61), as do the two Alt keys (0x5E and 0x60).
const KeyTable KeyToArchieTable = build({
    {KEY_ESC, 0x00}, {KEY_1, 0x11}, {KEY_2, 0x12}, {KEY_3, 0x13}, {KEY_4, 0x14}, {KEY_5, 0x15},
    {KEY_6, 0x16}, {KEY_7, 0x17}, {KEY_8, 0x18}, {KEY_9, 0x19}, {KEY_0, 0x1A}, {KEY_MINUS, 0x1B},
    {KEY_EQUAL, 0x1C}, {KEY_BACKSPACE, 0x1E}, {KEY_TAB, 0x26}, {KEY_Q, 0x27}, {KEY_W, 0x28},
    {KEY_E, 0x29}, {KEY_R, 0x2A}, {KEY_T, 0x2B}, {KEY_Y, 0x2C}, {KEY_U, 0x2D}, {KEY_I, 0x2E},
    {KEY_O, 0x2F}, {KEY_P, 0x30}, {KEY_LEFTBRACE, 0x31}, {KEY_RIGHTBRACE, 0x32}, {KEY_ENTER, 0x47},
    {KEY_LEFTCTRL, 0x3B}, {KEY_A, 0x3C}, {KEY_S, 0x3D}, {KEY_D, 0x3E}, {KEY_F, 0x3F}, {KEY_G, 0x40},
    {KEY_H, 0x41}, {KEY_J, 0x42}, {KEY_K, 0x43}, {KEY_L, 0x44}, {KEY_SEMICOLON, 0x45},
    {KEY_APOSTROPHE, 0x46}, {KEY_GRAVE, 0x10}, {KEY_LEFTSHIFT, 0x4C}, {KEY_BACKSLASH, 0x33},
    {KEY_Z, 0x4E}, {KEY_X, 0x4F}, {KEY_C, 0x50}, {KEY_V, 0x51}, {KEY_B, 0x52}, {KEY_N, 0x53},
    {KEY_M, 0x54}, {KEY_COMMA, 0x55}, {KEY_DOT, 0x56}, {KEY_SLASH, 0x57}, {KEY_RIGHTSHIFT, 0x58},
    {KEY_KPASTERISK, 0x24}, {KEY_LEFTALT, 0x5E}, {KEY_SPACE, 0x5F}, {KEY_CAPSLOCK, 0x5D},
    {KEY_F1, 0x01}, {KEY_F2, 0x02}, {KEY_F3, 0x03}, {KEY_F4, 0x04}, {KEY_F5, 0x05}, {KEY_F6, 0x06},
    {KEY_F7, 0x07}, {KEY_F8, 0x08}, {KEY_F9, 0x09}, {KEY_F10, 0x0A}, {KEY_NUMLOCK, 0x22},
    {KEY_KP7, 0x37}, {KEY_KP8, 0x38}, {KEY_KP9, 0x39}, {KEY_KPMINUS, 0x3A}, {KEY_KP4, 0x48},
    {KEY_KP5, 0x49}, {KEY_KP6, 0x4A}, {KEY_KPPLUS, 0x4B}, {KEY_KP1, 0x5A}, {KEY_KP2, 0x5B},
    {KEY_KP3, 0x5C}, {KEY_KP0, 0x65}, {KEY_KPDOT, 0x66}, {KEY_F11, 0x0B}, {KEY_F12, 0x0C},
    {KEY_KPENTER, 0x67}, {KEY_RIGHTCTRL, 0x61}, {KEY_KPSLASH, 0x23}, {KEY_SYSRQ, 0x0D},
    {KEY_RIGHTALT, 0x60}, {KEY_HOME, 0x20}, {KEY_UP, 0x59}, {KEY_PAGEUP, 0x21}, {KEY_LEFT, 0x62},
    {KEY_RIGHT, 0x64}, {KEY_END, 0x35}, {KEY_DOWN, 0x63}, {KEY_PAGEDOWN, 0x36}, {KEY_INSERT, 0x1F},
    {KEY_DELETE, 0x34}, {KEY_PAUSE, 0x0F}, {KEY_COMPOSE, 0x71},
});

// Atari ST scan codes as the ST keyboard processor numbers its keys in the
// published ST keyboard chart: the main block follows the PC's first scan-code
// set (Esc 01 to Caps Lock 3A, F1-F10 3B-44), the cursor block is Clr/Home 47,
// up 48, left 4B, right 4D, down 50, Insert 52, Delete 53 with Undo 61 and
// Help 62 above it (reached here by Page Up and Page Down, the keys in that
// place on a PC keyboard), the extra key left of Z is 60, and the keypad is
// ( 63, ) 64, / 65, * 66, 7 8 9 67-69, - 4A, 4 5 6 6A-6C, + 4E, 1 2 3 6D-6F,
// 0 70, . 71, Enter 72. The ST has one Control and one Alternate key, which
// both PC keys of each kind reach.
const KeyTable KeyToStTable = build({
    {KEY_ESC, 0x01}, {KEY_1, 0x02}, {KEY_2, 0x03}, {KEY_3, 0x04}, {KEY_4, 0x05}, {KEY_5, 0x06},
    {KEY_6, 0x07}, {KEY_7, 0x08}, {KEY_8, 0x09}, {KEY_9, 0x0A}, {KEY_0, 0x0B}, {KEY_MINUS, 0x0C},
    {KEY_EQUAL, 0x0D}, {KEY_BACKSPACE, 0x0E}, {KEY_TAB, 0x0F}, {KEY_Q, 0x10}, {KEY_W, 0x11},
    {KEY_E, 0x12}, {KEY_R, 0x13}, {KEY_T, 0x14}, {KEY_Y, 0x15}, {KEY_U, 0x16}, {KEY_I, 0x17},
    {KEY_O, 0x18}, {KEY_P, 0x19}, {KEY_LEFTBRACE, 0x1A}, {KEY_RIGHTBRACE, 0x1B}, {KEY_ENTER, 0x1C},
    {KEY_LEFTCTRL, 0x1D}, {KEY_A, 0x1E}, {KEY_S, 0x1F}, {KEY_D, 0x20}, {KEY_F, 0x21}, {KEY_G, 0x22},
    {KEY_H, 0x23}, {KEY_J, 0x24}, {KEY_K, 0x25}, {KEY_L, 0x26}, {KEY_SEMICOLON, 0x27},
    {KEY_APOSTROPHE, 0x28}, {KEY_GRAVE, 0x29}, {KEY_LEFTSHIFT, 0x2A}, {KEY_BACKSLASH, 0x2B},
    {KEY_Z, 0x2C}, {KEY_X, 0x2D}, {KEY_C, 0x2E}, {KEY_V, 0x2F}, {KEY_B, 0x30}, {KEY_N, 0x31},
    {KEY_M, 0x32}, {KEY_COMMA, 0x33}, {KEY_DOT, 0x34}, {KEY_SLASH, 0x35}, {KEY_RIGHTSHIFT, 0x36},
    {KEY_LEFTALT, 0x38}, {KEY_SPACE, 0x39}, {KEY_CAPSLOCK, 0x3A}, {KEY_F1, 0x3B}, {KEY_F2, 0x3C},
    {KEY_F3, 0x3D}, {KEY_F4, 0x3E}, {KEY_F5, 0x3F}, {KEY_F6, 0x40}, {KEY_F7, 0x41}, {KEY_F8, 0x42},
    {KEY_F9, 0x43}, {KEY_F10, 0x44}, {KEY_HOME, 0x47}, {KEY_UP, 0x48}, {KEY_LEFT, 0x4B},
    {KEY_RIGHT, 0x4D}, {KEY_DOWN, 0x50}, {KEY_INSERT, 0x52}, {KEY_DELETE, 0x53},
    {KEY_PAGEUP, 0x61}, {KEY_PAGEDOWN, 0x62}, {KEY_UNDO, 0x61}, {KEY_HELP, 0x62}, {KEY_102ND, 0x60},
    {KEY_RIGHTCTRL, 0x1D}, {KEY_RIGHTALT, 0x38},
    {KEY_KPLEFTPAREN, 0x63}, {KEY_KPRIGHTPAREN, 0x64}, {KEY_KPSLASH, 0x65}, {KEY_KPASTERISK, 0x66},
    {KEY_KP7, 0x67}, {KEY_KP8, 0x68}, {KEY_KP9, 0x69}, {KEY_KPMINUS, 0x4A}, {KEY_KP4, 0x6A},
    {KEY_KP5, 0x6B}, {KEY_KP6, 0x6C}, {KEY_KPPLUS, 0x4E}, {KEY_KP1, 0x6D}, {KEY_KP2, 0x6E},
    {KEY_KP3, 0x6F}, {KEY_KP0, 0x70}, {KEY_KPDOT, 0x71}, {KEY_KPENTER, 0x72},
});

// Both sides are bytes, so the keys must be below 256. Some targets are also sources: backslash
// gives KEY_KPASTERISK, which itself has a partner. That works because fn_layer_key makes a single
// step and does not look up its own result.
const std::array<std::array<uint8_t, 2>, 30> FnLayerPairs = {{
    {KEY_KPSLASH, KEY_PAUSE}, {KEY_KPASTERISK, KEY_PRINT}, {KEY_LEFT, KEY_HOME}, {KEY_RIGHT, KEY_END},
    {KEY_UP, KEY_PAGEUP}, {KEY_DOWN, KEY_PAGEDOWN}, {KEY_F1, KEY_F11}, {KEY_F2, KEY_F12},
    {KEY_F3, KEY_F17}, {KEY_F4, KEY_F18}, {KEY_F5, KEY_F19}, {KEY_F6, KEY_F20}, {KEY_1, KEY_KP1},
    {KEY_2, KEY_KP2}, {KEY_3, KEY_KP3}, {KEY_4, KEY_KP4}, {KEY_5, KEY_KP5}, {KEY_6, KEY_KP6},
    {KEY_7, KEY_KP7}, {KEY_8, KEY_KP8}, {KEY_9, KEY_KP9}, {KEY_0, KEY_KP0}, {KEY_MINUS, KEY_KPMINUS},
    {KEY_EQUAL, KEY_KPPLUS}, {KEY_BACKSLASH, KEY_KPASTERISK}, {KEY_LEFTBRACE, KEY_F13},
    {KEY_RIGHTBRACE, KEY_F14}, {KEY_DOT, KEY_KPDOT}, {KEY_ENTER, KEY_KPENTER}, {0, 0},
}};

namespace {
// The shared bounds check. The code is unsigned, so a negative number converted by a caller
// becomes very large and also ends as kNoKey; 255 is the last code that reads the table.
uint32_t lookup(const KeyTable& t, uint32_t code) { return code < t.size() ? t[code] : kNoKey; }
}  // namespace

// Returns the whole entry, flags and modifier bit included. For a key without a code the result is
// 0xFF, which has no bits in 8-15, so such a key leaves the modifier word alone.
uint32_t key_to_ps2(uint32_t code) { return lookup(KeyToPs2Table, code); }
// The result may have kAmigaToggle set above the code byte.
uint32_t key_to_amiga(uint32_t code) { return lookup(KeyToAmigaTable, code); }
// Two keys can give the same answer, for instance Page Up and Undo both 0x61, so the result cannot
// be turned back into a key.
uint32_t key_to_st(uint32_t code) { return lookup(KeyToStTable, code); }
uint32_t key_to_archie(uint32_t code) { return lookup(KeyToArchieTable, code); }

// Linear search where the first matching pair wins. The caller decides whether the Fn key is down;
// this function keeps no state.
uint32_t fn_layer_key(uint32_t code) {
  // Stops one short of the end to leave out the closing (0, 0) pair. i + 1 is compared, rather
  // than size() - 1, so the unsigned arithmetic cannot wrap.
  for (size_t i = 0; i + 1 < FnLayerPairs.size(); i++)
    if (FnLayerPairs[i][0] == code) return FnLayerPairs[i][1];
  // Unlisted keys pass through, so with Fn held a letter such as KEY_A still types itself.
  return code;
}
