// The key tables against the published scan-code charts, written here by
// the kernel's key names.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include "input/keytables.h"

namespace {

// Compares the functions that turn Linux key codes into PS/2, Amiga, Archimedes and ST codes with
// rows of expected values, then checks the Fn layer, which swaps one Linux code for another. A row
// table gives the codes that must be there; loops over 0 to 255 and calls with larger numbers
// cover the keys no row names. The tests need no board and share only constant tables, so their
// order does not matter.
struct Ps2Row {
  unsigned key;
  uint8_t code;
  // Tells apart keys that share a code byte: KEY_ENTER and KEY_KPENTER are both 0x5A, and only the
  // second has the E0 prefix.
  bool e0;
};

// PS/2 scan-code set 2, make codes, as the published set-2 chart lists them.
const Ps2Row kSet2[] = {
    {KEY_ESC, 0x76, false}, {KEY_1, 0x16, false}, {KEY_2, 0x1E, false}, {KEY_3, 0x26, false},
    {KEY_4, 0x25, false}, {KEY_5, 0x2E, false}, {KEY_6, 0x36, false}, {KEY_7, 0x3D, false},
    {KEY_8, 0x3E, false}, {KEY_9, 0x46, false}, {KEY_0, 0x45, false}, {KEY_MINUS, 0x4E, false},
    {KEY_EQUAL, 0x55, false}, {KEY_BACKSPACE, 0x66, false}, {KEY_TAB, 0x0D, false},
    {KEY_Q, 0x15, false}, {KEY_W, 0x1D, false}, {KEY_E, 0x24, false}, {KEY_R, 0x2D, false},
    {KEY_T, 0x2C, false}, {KEY_Y, 0x35, false}, {KEY_U, 0x3C, false}, {KEY_I, 0x43, false},
    {KEY_O, 0x44, false}, {KEY_P, 0x4D, false}, {KEY_LEFTBRACE, 0x54, false},
    {KEY_RIGHTBRACE, 0x5B, false}, {KEY_ENTER, 0x5A, false}, {KEY_LEFTCTRL, 0x14, false},
    {KEY_A, 0x1C, false}, {KEY_S, 0x1B, false}, {KEY_D, 0x23, false}, {KEY_F, 0x2B, false},
    {KEY_G, 0x34, false}, {KEY_H, 0x33, false}, {KEY_J, 0x3B, false}, {KEY_K, 0x42, false},
    {KEY_L, 0x4B, false}, {KEY_SEMICOLON, 0x4C, false}, {KEY_APOSTROPHE, 0x52, false},
    {KEY_GRAVE, 0x0E, false}, {KEY_LEFTSHIFT, 0x12, false}, {KEY_BACKSLASH, 0x5D, false},
    {KEY_Z, 0x1A, false}, {KEY_X, 0x22, false}, {KEY_C, 0x21, false}, {KEY_V, 0x2A, false},
    {KEY_B, 0x32, false}, {KEY_N, 0x31, false}, {KEY_M, 0x3A, false}, {KEY_COMMA, 0x41, false},
    {KEY_DOT, 0x49, false}, {KEY_SLASH, 0x4A, false}, {KEY_RIGHTSHIFT, 0x59, false},
    {KEY_KPASTERISK, 0x7C, false}, {KEY_LEFTALT, 0x11, false}, {KEY_SPACE, 0x29, false},
    {KEY_CAPSLOCK, 0x58, false}, {KEY_F1, 0x05, false}, {KEY_F2, 0x06, false}, {KEY_F3, 0x04, false},
    {KEY_F4, 0x0C, false}, {KEY_F5, 0x03, false}, {KEY_F6, 0x0B, false}, {KEY_F7, 0x83, false},
    {KEY_F8, 0x0A, false}, {KEY_F9, 0x01, false}, {KEY_F10, 0x09, false}, {KEY_NUMLOCK, 0x77, false},
    {KEY_SCROLLLOCK, 0x7E, false}, {KEY_KP7, 0x6C, false}, {KEY_KP8, 0x75, false},
    {KEY_KP9, 0x7D, false}, {KEY_KPMINUS, 0x7B, false}, {KEY_KP4, 0x6B, false},
    {KEY_KP5, 0x73, false}, {KEY_KP6, 0x74, false}, {KEY_KPPLUS, 0x79, false}, {KEY_KP1, 0x69, false},
    {KEY_KP2, 0x72, false}, {KEY_KP3, 0x7A, false}, {KEY_KP0, 0x70, false}, {KEY_KPDOT, 0x71, false},
    {KEY_F11, 0x78, false}, {KEY_F12, 0x07, false}, {KEY_KPENTER, 0x5A, true},
    {KEY_RIGHTCTRL, 0x14, true}, {KEY_KPSLASH, 0x4A, true}, {KEY_RIGHTALT, 0x11, true},
    {KEY_HOME, 0x6C, true}, {KEY_UP, 0x75, true}, {KEY_PAGEUP, 0x7D, true}, {KEY_LEFT, 0x6B, true},
    {KEY_RIGHT, 0x74, true}, {KEY_END, 0x69, true}, {KEY_DOWN, 0x72, true}, {KEY_PAGEDOWN, 0x7A, true},
    {KEY_INSERT, 0x70, true}, {KEY_DELETE, 0x71, true}, {KEY_LEFTMETA, 0x1F, true},
    {KEY_RIGHTMETA, 0x27, true},
};

TEST(KeyTables, Ps2MatchesTheSet2Chart) {
  for (const Ps2Row& r : kSet2) {
    uint32_t e = key_to_ps2(r.key);
    // The returned word also carries modifier and local flags, so the code byte and the prefix
    // flag are picked out one by one. Whole-word equality would fail for KEY_RIGHTCTRL, whose word
    // has 0x1000 on top of 0x14 and the prefix.
    EXPECT_EQ(e & 0xFF, r.code) << "key " << r.key;
    EXPECT_EQ((e & kPs2Ext) != 0, r.e0) << "key " << r.key;
  }
  // Beyond the chart only the keys this system gives a meaning of its own.
  const unsigned extra[] = {KEY_SYSRQ, KEY_PAUSE, KEY_F17, KEY_F18, KEY_F19, KEY_F20, KEY_F24};
  int coded = 0;
  // Counting catches a code given to a key that no row lists. The total must be the chart rows
  // plus the seven extra keys, so a new table entry needs a row or an extra here, and a row listed
  // twice would break the sum.
  for (unsigned k = 0; k < 256; k++) coded += key_to_ps2(k) != kNoKey;
  EXPECT_EQ(coded, static_cast<int>(std::size(kSet2) + std::size(extra)));
  // On PS/2 these two keys send longer sequences than one byte with an optional E0, so they have
  // constants of their own instead of chart rows.
  EXPECT_EQ(key_to_ps2(KEY_SYSRQ), kPs2PrintScreen);
  EXPECT_EQ(key_to_ps2(KEY_PAUSE), kPs2Pause);
  for (unsigned k : {KEY_102ND, KEY_F13, KEY_F16, KEY_F21, KEY_F23}) EXPECT_EQ(key_to_ps2(k), kNoKey) << k;
}

TEST(KeyTables, Ps2ModifierAndLocalFlags) {
  struct {
    unsigned key;
    // Bits 8 to 11 are the left-hand modifiers and bits 12 to 15 the right-hand ones in the same
    // order, so left Ctrl 0x100 shifted by four gives right Ctrl 0x1000.
    uint32_t mod;
  } mods[] = {{KEY_LEFTCTRL, 0x100},  {KEY_LEFTSHIFT, 0x200}, {KEY_LEFTALT, 0x400},  {KEY_LEFTMETA, 0x800},
              {KEY_RIGHTCTRL, 0x1000}, {KEY_RIGHTSHIFT, 0x2000}, {KEY_RIGHTALT, 0x4000}, {KEY_RIGHTMETA, 0x8000},
              {KEY_F24, 0x1000},      {KEY_A, 0},             {KEY_CAPSLOCK, 0}};
  for (auto& m : mods) EXPECT_EQ(key_to_ps2(m.key) & 0xFF00, m.mod) << m.key;
  // The whole word is compared: F24 must match right Ctrl in code and prefix too, not just in the
  // modifier bit.
  EXPECT_EQ(key_to_ps2(KEY_F24), key_to_ps2(KEY_RIGHTCTRL));
  EXPECT_TRUE(key_to_ps2(KEY_NUMLOCK) & kPs2LockKey);
  EXPECT_TRUE(key_to_ps2(KEY_SCROLLLOCK) & kPs2EmuKey);
  const unsigned fixed[] = {KEY_F17, KEY_F18, KEY_F19, KEY_F20};
  // F17 to F20 carry the numbers 1 to 4 in place of a set-2 code. The flag has to be tested first,
  // because 0x01, 0x03 and 0x04 are also the set-2 codes of F9, F5 and F3.
  for (unsigned i = 0; i < 4; i++) EXPECT_EQ(key_to_ps2(fixed[i]), kPs2EmuKey | (i + 1));
}

struct CodeRow {
  unsigned key;
  uint8_t code;
};

// Amiga raw key codes from the Amiga keyboard chart.
const CodeRow kAmiga[] = {
    {KEY_GRAVE, 0x00}, {KEY_1, 0x01}, {KEY_0, 0x0A}, {KEY_BACKSLASH, 0x0D}, {KEY_KP0, 0x0F},
    {KEY_Q, 0x10}, {KEY_P, 0x19}, {KEY_A, 0x20}, {KEY_L, 0x28}, {KEY_Z, 0x31}, {KEY_SLASH, 0x3A},
    {KEY_KPDOT, 0x3C}, {KEY_SPACE, 0x40}, {KEY_BACKSPACE, 0x41}, {KEY_TAB, 0x42}, {KEY_KPENTER, 0x43},
    {KEY_ENTER, 0x44}, {KEY_ESC, 0x45}, {KEY_DELETE, 0x46}, {KEY_KPMINUS, 0x4A}, {KEY_UP, 0x4C},
    {KEY_DOWN, 0x4D}, {KEY_RIGHT, 0x4E}, {KEY_LEFT, 0x4F}, {KEY_F1, 0x50}, {KEY_F10, 0x59},
    {KEY_LEFTSHIFT, 0x60}, {KEY_RIGHTSHIFT, 0x61}, {KEY_LEFTCTRL, 0x63}, {KEY_LEFTALT, 0x64},
    {KEY_RIGHTALT, 0x65}, {KEY_LEFTMETA, 0x66}, {KEY_RIGHTMETA, 0x67},
};

// Archimedes key numbers (row, column) from the Archimedes keyboard chart.
const CodeRow kArchie[] = {
    {KEY_ESC, 0x00}, {KEY_F1, 0x01}, {KEY_F12, 0x0C}, {KEY_SYSRQ, 0x0D}, {KEY_PAUSE, 0x0F},
    {KEY_GRAVE, 0x10}, {KEY_1, 0x11}, {KEY_BACKSPACE, 0x1E}, {KEY_INSERT, 0x1F}, {KEY_HOME, 0x20},
    {KEY_TAB, 0x26}, {KEY_Q, 0x27}, {KEY_DELETE, 0x34}, {KEY_END, 0x35}, {KEY_LEFTCTRL, 0x3B},
    {KEY_A, 0x3C}, {KEY_ENTER, 0x47}, {KEY_LEFTSHIFT, 0x4C}, {KEY_Z, 0x4E}, {KEY_RIGHTSHIFT, 0x58},
    {KEY_UP, 0x59}, {KEY_CAPSLOCK, 0x5D}, {KEY_LEFTALT, 0x5E}, {KEY_SPACE, 0x5F}, {KEY_LEFT, 0x62},
    {KEY_DOWN, 0x63}, {KEY_RIGHT, 0x64}, {KEY_KP0, 0x65}, {KEY_KPENTER, 0x67},
};

// Atari ST scan codes from the ST keyboard chart.
const CodeRow kSt[] = {
    {KEY_ESC, 0x01}, {KEY_1, 0x02}, {KEY_0, 0x0B}, {KEY_BACKSPACE, 0x0E}, {KEY_TAB, 0x0F},
    {KEY_Q, 0x10}, {KEY_ENTER, 0x1C}, {KEY_LEFTCTRL, 0x1D}, {KEY_A, 0x1E}, {KEY_GRAVE, 0x29},
    {KEY_LEFTSHIFT, 0x2A}, {KEY_BACKSLASH, 0x2B}, {KEY_Z, 0x2C}, {KEY_SLASH, 0x35},
    {KEY_RIGHTSHIFT, 0x36}, {KEY_LEFTALT, 0x38}, {KEY_SPACE, 0x39}, {KEY_CAPSLOCK, 0x3A},
    {KEY_F1, 0x3B}, {KEY_F10, 0x44}, {KEY_HOME, 0x47}, {KEY_UP, 0x48}, {KEY_LEFT, 0x4B},
    {KEY_RIGHT, 0x4D}, {KEY_DOWN, 0x50}, {KEY_INSERT, 0x52}, {KEY_DELETE, 0x53}, {KEY_102ND, 0x60},
    {KEY_UNDO, 0x61}, {KEY_HELP, 0x62}, {KEY_KPSLASH, 0x65}, {KEY_KPASTERISK, 0x66}, {KEY_KP7, 0x67},
    {KEY_KP1, 0x6D}, {KEY_KP0, 0x70}, {KEY_KPDOT, 0x71}, {KEY_KPENTER, 0x72},
};

TEST(KeyTables, MachineTablesMatchTheirCharts) {
  // Only the Amiga result is masked, since it can hold kAmigaToggle above the code byte. The other
  // two are compared whole, so a stray high bit there fails the test.
  for (auto& r : kAmiga) EXPECT_EQ(key_to_amiga(r.key) & 0xFF, r.code) << "amiga " << r.key;
  for (auto& r : kArchie) EXPECT_EQ(key_to_archie(r.key), r.code) << "archie " << r.key;
  for (auto& r : kSt) EXPECT_EQ(key_to_st(r.key), r.code) << "st " << r.key;
  EXPECT_EQ(key_to_amiga(KEY_CAPSLOCK), 0x62u | kAmigaToggle);
  EXPECT_EQ(key_to_amiga(KEY_F12), kNoKey);
  EXPECT_EQ(key_to_amiga(KEY_GRAVE), 0x00u);  // a real code, not "none"
  for (unsigned k = 0; k < 256; k++) {
    uint32_t st = key_to_st(k);
    // An ST release is the press code with bit 7 set, 0x72 becoming 0xF2, so a code of 0x80 or
    // more could not be told from a release.
    EXPECT_TRUE(st == kNoKey || st < 0x80) << "ST code " << k << " must leave bit 7 for the release";
  }
}

TEST(KeyTables, CodesAbove255HaveNoKey) {
  // These would hit real keys if the code were cut to a byte: 300 would become 44, KEY_Z, and
  // 0x308 would become 8, KEY_7.
  for (unsigned code : {256u, 300u, 0x308u, 0xFFFFFFFFu}) {
    EXPECT_EQ(key_to_ps2(code), kNoKey);
    EXPECT_EQ(key_to_amiga(code), kNoKey);
    EXPECT_EQ(key_to_st(code), kNoKey);
    EXPECT_EQ(key_to_archie(code), kNoKey);
  }
}

TEST(KeyTables, FnLayer) {
  struct {
    unsigned from, to;
  } cases[] = {{KEY_LEFT, KEY_HOME},         {KEY_F3, KEY_F17},           {KEY_1, KEY_KP1},
               {KEY_ENTER, KEY_KPENTER},     {KEY_LEFTBRACE, KEY_F13},    {KEY_KPSLASH, KEY_PAUSE},
               {KEY_BACKSLASH, KEY_KPASTERISK},  // the replacement is not looked up again
               {KEY_KPASTERISK, KEY_PRINT},  {KEY_A, KEY_A},              {0, 0}};
  // A key without a pair comes back unchanged, as KEY_A does. Backslash stops at KEY_KPASTERISK
  // although that key has its own pair leading to KEY_PRINT.
  for (auto& c : cases) EXPECT_EQ(fn_layer_key(c.from), c.to) << c.from;
  // The list ends in a 0,0 pair. Key 0 gives 0 whether a lookup matches this pair or finds
  // nothing.
  EXPECT_EQ(FnLayerPairs.back()[0], 0);
  EXPECT_EQ(FnLayerPairs.back()[1], 0);
}

}  // namespace
