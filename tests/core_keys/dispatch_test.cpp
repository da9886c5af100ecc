// Key dispatch and the key senders: what the core and the menu receive for
// each (core, OSD state, flags, key), in exact bytes.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include "core/cfgstr.h"
#include "core/core.h"
#include "core/poll.h"
#include "core/identity.h"
#include "core/keys.h"
#include "input/board_fixture.h"
#include "input/keytables.h"
#include "input/routing.h"
#include "menu/menu.h"
#include "storage/settings.h"

using namespace testfix;

namespace {

using Bytes = std::vector<uint16_t>;

// value follows evdev: 1 is a press, 2 an autorepeat, 0 a release.
struct Ev {
  uint16_t code;
  int32_t value;
};

// The rows of kCases fill these fields by position, so a new field belongs at the end, or every
// row has to change with it.
struct DispatchCase {
  const char* what;
  uint8_t type;
  const char* name;
  bool osd, x_flag, ps2_mode;
  std::vector<Ev> events;        // through the whole keyboard path
  // One inner list is one transfer, so the grouping is checked too: {0xF0, 0x07} is a release sent
  // in a single command. An empty outer list asserts that the core got no keyboard command.
  std::vector<Bytes> keyboard;   // every CMD_KEYBOARD the core received
  // 0 means no key is waiting. A release carries 0x400000 on top of the key code, as in KEY_A |
  // 0x400000.
  uint32_t menu_key;             // the menu key left at the end
};

// Modifiers reach the core as they are pressed, before a later F12 decides anything. With the X
// item, LAlt then F12 therefore still sends 0x11, and only the F12 goes to the menu instead.
const DispatchCase kCases[] = {
    {"named core F12 opens the menu", CORE_8BIT, "GEN", false, false, false, {{KEY_F12, 1}}, {}, KEY_F12},
    {"X item keeps F12 for the core", CORE_8BIT, "GEN", false, true, false, {{KEY_F12, 1}, {KEY_F12, 0}},
     {{0x07}, {0xF0, 0x07}}, 0},
    {"X item with LAlt opens the menu", CORE_8BIT, "GEN", false, true, false, {{KEY_LEFTALT, 1}, {KEY_F12, 1}},
     {{0x11}}, KEY_F12},
    {"PC core keeps F12", CORE_8BIT, "QX486", false, false, false, {{KEY_F12, 1}}, {{0x07}}, 0},
    {"PC core LGui F12 opens the menu", CORE_8BIT, "QX486", false, false, false, {{KEY_LEFTMETA, 1}, {KEY_F12, 1}},
     {{0xE0, 0x1F}}, KEY_F12},
    {"PC core LAlt F12 still goes to the core", CORE_8BIT, "QX486", false, false, false,
     {{KEY_LEFTALT, 1}, {KEY_F12, 1}}, {{0x11}, {0x07}}, 0},
    {"PC core KEY_MENU opens the menu", CORE_8BIT, "QX486", false, false, false, {{KEY_MENU, 1}}, {}, KEY_F12},
    {"unnamed core KEY_MENU goes as F12", CORE_8BIT, "", false, false, false, {{KEY_MENU, 1}, {KEY_MENU, 0}},
     {{0x07}, {0xF0, 0x07}}, 0},
    {"OSD: press to the menu only", CORE_8BIT, "GEN", true, false, false, {{KEY_A, 1}, {KEY_A, 2}}, {}, KEY_A},
    {"OSD: release to the menu and the core", CORE_8BIT, "GEN", true, false, false, {{KEY_A, 0}},
     {{0xF0, 0x1C}}, KEY_A | 0x400000},
    {"OSD: KEY_MENU release reaches the menu as F12", CORE_8BIT, "GEN", true, false, false, {{KEY_MENU, 0}},
     {{0xF0, 0x07}}, KEY_F12 | 0x400000},
    {"E0 keys", CORE_8BIT, "GEN", false, false, false,
     {{KEY_RIGHTCTRL, 1}, {KEY_RIGHTCTRL, 0}, {KEY_KPENTER, 1}, {KEY_DELETE, 0}},
     {{0xE0, 0x14}, {0xE0, 0xF0, 0x14}, {0xE0, 0x5A}, {0xE0, 0xF0, 0x71}}, 0},
    {"repeats dropped outside PS/2 mode", CORE_8BIT, "GEN", false, false, false, {{KEY_A, 1}, {KEY_A, 2}, {KEY_A, 0}},
     {{0x1C}, {0xF0, 0x1C}}, 0},
    {"repeats sent in PS/2 mode", CORE_8BIT, "GEN", false, false, true, {{KEY_A, 1}, {KEY_A, 2}},
     {{0x1C}, {0x1C}}, 0},
    {"Pause on the press only", CORE_8BIT, "GEN", false, false, true, {{KEY_PAUSE, 1}, {KEY_PAUSE, 2}, {KEY_PAUSE, 0}},
     {{0xE1, 0x14, 0x77, 0xE1, 0xF0, 0x14, 0xF0, 0x77}}, 0},
    {"Print Screen make and break", CORE_8BIT, "GEN", false, false, true,
     {{KEY_SYSRQ, 1}, {KEY_SYSRQ, 2}, {KEY_SYSRQ, 0}},
     {{0xE0, 0x12, 0xE0, 0x7C}, {0xE0, 0xF0, 0x7C, 0xE0, 0xF0, 0x12}}, 0},
    {"Num Lock is a key in PS/2 mode", CORE_8BIT, "GEN", false, false, true, {{KEY_NUMLOCK, 1}, {KEY_NUMLOCK, 0}},
     {{0x77}, {0xF0, 0x77}}, 0},
    {"Num Lock is local outside PS/2 mode", CORE_8BIT, "GEN", false, false, false,
     {{KEY_NUMLOCK, 1}, {KEY_NUMLOCK, 0}}, {}, 0},
    {"emulation keys never reach the core", CORE_8BIT, "GEN", false, false, false,
     {{KEY_SCROLLLOCK, 1}, {KEY_SCROLLLOCK, 0}, {KEY_F18, 1}, {KEY_F18, 0}}, {}, 0},
    {"keys without a code", CORE_8BIT, "GEN", false, false, false,
     {{KEY_102ND, 1}, {KEY_F13, 1}, {KEY_VOLUMEUP, 1}, {KEY_MUTE, 1}, {KEY_F21, 1}, {KEY_F21, 0}}, {}, 0},
    {"a core without interface takes no keys", CORE_NO_UI, "", false, false, false, {{KEY_A, 1}, {KEY_F12, 1}}, {}, 0},
};

// The core reports PS/2 mode in its LED state reply; the poll routine's
// first LED sync takes it.
void enter_ps2_mode() {
  // Replies are keyed by target in the upper 16 bits and command in the lower, so this sets the
  // answer to command 0x1F on the IO target.
  sim::board().core.replies[static_cast<uint32_t>(sim::kIo) << 16 | 0x1F] = {0x100};
  core_poll();
  // ASSERT_EQ returns from the function it stands in, which is why this helper must return void.
  ASSERT_EQ(core_ps2_mode(), 1);
  // Drops what the poll itself sent, so the transcript starts with the keys of the case.
  sim::board().transcript.clear();
}

class Dispatch : public testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, CoreAndMenuReceive) {
  const DispatchCase& c = GetParam();
  // Must come before the flags below: make_board overwrites the whole core identity with a fresh
  // one.
  make_board(c.type, c.name);
  core_identity().osd_visible = c.osd;
  core_identity().x_flag = c.x_flag;
  if (c.ps2_mode) enter_ps2_mode();
  for (const Ev& e : c.events) {
    key(0, e.code, e.value);
  }
  // Compares the complete list, so an extra, missing or reordered transfer fails as well as a
  // wrong byte.
  EXPECT_EQ(io_sent(0x05), c.keyboard);
  EXPECT_EQ(menu_get_key(), c.menu_key);
}

INSTANTIATE_TEST_SUITE_P(CoreKeys, Dispatch, testing::ValuesIn(kCases), case_name<DispatchCase>);

// Calls the dispatcher directly, without the input routing that key() in the test above goes
// through.
void press(uint16_t code) {
  core_key_dispatch(code, 1);
  core_key_dispatch(code, 0);
}

std::vector<uint16_t> emu_words() {
  std::vector<uint16_t> out;
  for (auto& s : io_sent(0x25)) out.push_back(s.at(0));
  return out;
}

// The mode starts at 0 and wraps after 3, so four presses visit each mode once and end where they
// began.
TEST(CoreKeys, ScrollLockStepsTheEmulationMode) {
  make_board(CORE_8BIT, "GEN");
  std::vector<uint32_t> modes;
  std::vector<uint8_t> leds;
  for (int i = 0; i < 4; i++) {
    press(KEY_SCROLLLOCK);
    modes.push_back(core_get_emu_mode());
    leds.push_back(input_host_leds());
  }
  EXPECT_EQ(modes, (std::vector<uint32_t>{1, 2, 3, 0}));
  // Num Lock (1) lit in modes 1 and 2, Scroll Lock (4) in 1 and 3.
  EXPECT_EQ(leds, (std::vector<uint8_t>{5, 1, 4, 0}));
  // The low byte mirrors the lamps: 0x20 goes with Num Lock and 0x40 with Scroll Lock, so mode 1
  // with both lit gives 0x60. The high byte stays 0x60 throughout.
  EXPECT_EQ(emu_words(), (std::vector<uint16_t>{0x6060, 0x6020, 0x6040, 0x6000}));
}

TEST(CoreKeys, NoMouseSkipsModeOne) {
  make_board(CORE_8BIT, "GEN");
  system_settings().kbd_nomouse = 1;
  std::vector<uint32_t> modes;
  for (int i = 0; i < 4; i++) {
    press(KEY_SCROLLLOCK);
    modes.push_back(core_get_emu_mode());
  }
  // Without mode 1 the cycle is three long, so the fourth press is already back at 2.
  EXPECT_EQ(modes, (std::vector<uint32_t>{2, 3, 0, 2}));
}

TEST(CoreKeys, J1LockKeepsTheJoystickModes) {
  make_board(CORE_8BIT, "GEN");
  // Set after make_board, which resets the board that holds the string. cfgstr_parse then has to
  // run for the J1 item to take effect.
  sim::board().core.cfgstr = "GEN;;J1,Fire";
  cfgstr_parse();
  ASSERT_EQ(core_j1_lock(), 1u);
  // Parsing alone has moved the mode from 0 to 2, before any key is pressed.
  ASSERT_EQ(core_get_emu_mode(), 2u);
  std::vector<uint32_t> modes;
  // Under the lock, F17 and F18 both end in mode 2 and F19 in mode 3. Scroll Lock only swaps 2 and
  // 3, so modes 0 and 1 stay out of reach.
  for (uint16_t k : {KEY_F17, KEY_F19, KEY_F18, KEY_SCROLLLOCK, KEY_SCROLLLOCK}) {
    press(k);
    modes.push_back(core_get_emu_mode());
  }
  EXPECT_EQ(modes, (std::vector<uint32_t>{2, 3, 2, 3, 2}));
}

std::vector<uint16_t> amiga_keys() {
  std::vector<uint16_t> out;
  for (auto& s : io_sent(0x05)) out.push_back(s.at(0));
  return out;
}

// Seventeen presses arrive with the clock standing still. The first goes out at once, the next
// fifteen fill the ring, and the last finds no room.
TEST(CoreKeys, AmigaRingHoldsFifteen) {
  make_board(CORE_AMIGA, "");
  const uint16_t keys[] = {KEY_Q, KEY_W, KEY_E, KEY_R, KEY_T, KEY_Y, KEY_U, KEY_I, KEY_O,
                           KEY_P, KEY_A, KEY_S, KEY_D, KEY_F, KEY_G, KEY_H, KEY_J};
  for (uint16_t k : keys) core_key_dispatch(k, 1);
  EXPECT_EQ(amiga_keys().size(), 1u);
  // One queued key per poll, 10 ms apart.
  core_amiga_key_service();
  // No time has passed since the first key, so the service call must not send a second one yet.
  EXPECT_EQ(amiga_keys().size(), 1u);
  // Fifteen turns would empty the ring; the other five show that nothing more comes out.
  for (int i = 0; i < 20; i++) {
    advance_ms(10);
    core_amiga_key_service();
  }
  std::vector<uint16_t> want;
  // Bit 7 marks a release on this path, so it is masked off to get the code expected for a press.
  for (int i = 0; i < 16; i++) want.push_back(static_cast<uint16_t>(key_to_amiga(keys[i]) & 0x7F));
  EXPECT_EQ(amiga_keys(), want);  // the seventeenth was dropped
  core_key_dispatch(KEY_Q, 0);
  // The release of Q is its press code 0x10 with bit 7 set: 0x10 | 0x80 = 0x90.
  EXPECT_EQ(amiga_keys().back(), 0x90);  // sent at once: ring empty, 10 ms passed
}

TEST(CoreKeys, AmigaCapsLockToggles) {
  make_board(CORE_AMIGA, "");
  std::vector<uint8_t> leds;
  for (int i = 0; i < 2; i++) {
    // Longer than the 10 ms spacing, so a key can go out at once and does not wait in the ring.
    advance_ms(20);
    core_key_dispatch(KEY_CAPSLOCK, 1);
    // Bit 2 is the Caps Lock lamp; the mask keeps the other lamps out of the comparison.
    leds.push_back(input_host_leds() & 2);
    core_key_dispatch(KEY_CAPSLOCK, 2);
    advance_ms(20);
    core_key_dispatch(KEY_CAPSLOCK, 0);
  }
  // Only presses send anything: the first press gives 0x62, the second 0x62 | 0x80 = 0xE2. The
  // repeats and releases in between leave no transfer.
  EXPECT_EQ(amiga_keys(), (std::vector<uint16_t>{0x62, 0xE2}));
  EXPECT_EQ(leds, (std::vector<uint8_t>{2, 0}));
}

struct MouseCase {
  const char* what;
  uint8_t type;
  // These are accumulated back to back before the first report step, so a row with two entries
  // tests how they merge.
  std::vector<std::array<int, 3>> reports;  // buttons, dx, dy
  int sends;                                // report steps, 20 ms apart
  std::vector<Bytes> want;                  // CMD_MOUSE transfers
};

// In the first PS/2 row 300 is cut to 0xFF with overflow bit 0x40, and dy 10 becomes -10, which is
// 0xF6 with sign bit 0x20; with the constant 0x08 the flags are 0x68. The cut-off 45 is not sent
// later. An Amiga core keeps the rest instead: 300 leaves as 127, 127 and 46. In the saturation
// row, a 16-bit sum of 60000 would wrap to a negative number, and the clear sign bit 0x10 in 0x48
// shows it does not.
const MouseCase kMouseCases[] = {
    {"PS2 dy negated and overflow", CORE_8BIT, {{0, 300, 10}}, 3, {{0x68, 0xFF, 0xF6}}},
    {"PS2 negative overflow", CORE_8BIT, {{0, -300, -3}}, 1, {{0x58, 0x01, 0x03}}},
    {"PS2 fast click ends in a release", CORE_8BIT, {{1, 0, 0}, {0, 0, 0}}, 3, {{0x09, 0, 0}, {0x08, 0, 0}}},
    {"PS2 buttons ORed between packets", CORE_8BIT, {{2, 1, 0}, {6, 1, 0}}, 3, {{0x0E, 2, 0}}},
    {"PS2 accumulator saturates", CORE_8BIT, {{0, 30000, 0}, {0, 30000, 0}}, 1, {{0x48, 0xFF, 0}}},
    {"Amiga remainder kept", CORE_AMIGA, {{1, 300, -5}}, 4, {{127, 0xFB, 1}, {127, 0, 1}, {46, 0, 1}}},
    {"Amiga fast click ends in a release", CORE_AMIGA, {{1, 0, 0}, {0, 0, 0}}, 3, {{0, 0, 1}, {0, 0, 0}}},
    {"ST and other cores send no packet", CORE_ST, {{1, 5, 5}}, 2, {}},
};

class Mouse : public testing::TestWithParam<MouseCase> {};

TEST_P(Mouse, Reports) {
  const MouseCase& c = GetParam();
  make_board(c.type, "GEN");
  for (auto& r : c.reports)
    core_mouse_accumulate(static_cast<uint8_t>(r[0]), static_cast<int16_t>(r[1]), static_cast<int16_t>(r[2]));
  for (int i = 0; i < c.sends; i++) {
    // The ST row goes through the PS/2 reporter as well, so it shows that this function itself
    // sends nothing for such a core.
    if (c.type == CORE_AMIGA) core_amiga_mouse_report();
    else core_ps2_mouse_report();
    // Makes the next report due; a second one within 20 ms would be held back.
    advance_ms(20);
  }
  EXPECT_EQ(io_sent(0x04), c.want);
}

INSTANTIATE_TEST_SUITE_P(CoreKeys, Mouse, testing::ValuesIn(kMouseCases), case_name<MouseCase>);

TEST(CoreKeys, MouseWaitsForItsTimerAndTheOsd) {
  make_board(CORE_8BIT, "GEN");
  core_mouse_accumulate(0, 5, 0);
  core_ps2_mouse_report();
  core_mouse_accumulate(0, 5, 0);
  core_ps2_mouse_report();  // within 20 ms: held back
  EXPECT_EQ(io_sent(0x04).size(), 1u);
  advance_ms(20);
  core_identity().osd_visible = 1;
  core_ps2_mouse_report();  // due, but the OSD holds it back (and drops it)
  // The timer has run out again, so if the last call sends nothing it is because the movement is
  // gone, not because it came too early.
  advance_ms(20);
  core_identity().osd_visible = 0;
  core_ps2_mouse_report();
  EXPECT_EQ(io_sent(0x04).size(), 1u);
}

// Sticks 0 and 1 use commands 0x02 and 0x03; from stick 2 on it is 0x10 + n - 2, so stick 5 gets
// 0x13. Stick 6 has no command, an Amiga core takes no stick 2, and an ST core no stick 0.
TEST(CoreKeys, Joysticks) {
  struct {
    uint8_t type;
    uint32_t n;
    int cmd;  // -1: nothing sent
  } cases[] = {{CORE_8BIT, 0, 0x02}, {CORE_8BIT, 1, 0x03}, {CORE_8BIT, 2, 0x10}, {CORE_8BIT, 5, 0x13},
               {CORE_8BIT, 6, -1},   {CORE_AMIGA, 1, 0x03}, {CORE_AMIGA, 2, -1},  {CORE_ST, 0, -1},
               {CORE_ST, 3, 0x11},   {CORE_ARCHIE, 4, 0x12}};
  for (auto& c : cases) {
    make_board(c.type, "GEN");
    core_send_joystick(c.n, 0x1234);
    std::vector<Bytes> got;
    // Gathers the transfers of every command, so a row with -1 also fails if the stick goes out
    // under some other code.
    for (const sim::Command& cmd : sim::board().transcript) got.push_back(cmd.sent);
    if (c.cmd < 0) {
      EXPECT_TRUE(got.empty()) << int(c.type) << " " << c.n;
    } else {
      auto sent = io_sent(static_cast<uint16_t>(c.cmd));
      EXPECT_EQ(sent, (std::vector<Bytes>{{0x1234}})) << int(c.type) << " " << c.n;
    }
  }
}

TEST(CoreKeys, AnalogStick) {
  make_board(CORE_8BIT, "GEN");
  core_send_analog_joy(1, 0x80, 0x7F);
  EXPECT_EQ(io_sent(0x1A), (std::vector<Bytes>{{1, 0x80, 0x7F}}));
  make_board(CORE_8BIT, "GEN");
  core_identity().iover = 1;
  core_send_analog_joy(0, 0x80, 0x7F);
  // With iover set the two axes share one word, the second in the high byte: 0x7F << 8 | 0x80 =
  // 0x7F80.
  EXPECT_EQ(io_sent(0x1A), (std::vector<Bytes>{{0, 0x7F80}}));
  make_board(CORE_AMIGA, "");
  core_send_analog_joy(0, 1, 2);
  EXPECT_TRUE(io_sent(0x1A).empty());
}

// The bits must match exactly, apart from left Shift (0x02): 0x045 belongs to combination 0, 0x089
// to 1 and 0x105 to 2, while 0x145 with its extra bit matches nothing for 0. Combination 5 is
// treated like 0.
TEST(CoreKeys, ResetCombination) {
  struct {
    uint32_t keys, combo;
    uint8_t type;
    // Rows without a match start at 1 so that the clearing is visible; the others start at 0 so
    // that a set flag can only come from the check.
    int before;  // both flags before the check
    uint32_t reset_flag;
    uint8_t user_flag;
  } cases[] = {
      // no match clears both
      {0x005, 2, CORE_8BIT, 1, 0, 0},   {0x045, 1, CORE_8BIT, 1, 0, 0},   {0x145, 0, CORE_8BIT, 1, 0, 0},
      // with left Shift: the reset flag
      {0x047, 0, CORE_8BIT, 0, 1, 0},   {0x107, 2, CORE_ST, 0, 1, 0},
      // without: the user button on 8-bit and Archimedes cores only
      {0x045, 0, CORE_8BIT, 0, 0, 1},   {0x045, 5, CORE_8BIT, 0, 0, 1},   {0x089, 1, CORE_ARCHIE, 0, 0, 1},
      {0x105, 2, CORE_8BIT, 0, 0, 1},   {0x045, 0, CORE_ST, 0, 0, 0},     {0x045, 0, CORE_AMIGA, 0, 0, 0},
  };
  for (auto& c : cases) {
    make_board(c.type, "GEN");
    core_user_button_flag_set(static_cast<uint8_t>(c.before));
    core_reset_combo_flag_set(static_cast<uint32_t>(c.before));
    core_reset_combo_check(c.keys, c.combo);
    EXPECT_EQ(core_reset_combo_flag(), c.reset_flag) << std::hex << c.keys << " " << c.combo;
    EXPECT_EQ(core_user_button_flag(), c.user_flag) << std::hex << c.keys << " " << c.combo;
  }
}

}  // namespace

namespace {

TEST(CoreKeys, MenuCorePrintsMousePackets) {
  make_board(CORE_8BIT, "MENU");
  testing::internal::CaptureStdout();
  core_mouse_accumulate(0, 300, 10);
  core_ps2_mouse_report();
  advance_ms(20);
  // The call itself makes a packet due, even without movement or buttons. Report steps with no new
  // accumulate call send nothing, as the PS/2 rows with three steps and one packet show.
  core_mouse_accumulate(0, 0, 0);  // an empty packet: sent, not printed
  core_ps2_mouse_report();
  fflush(stdout);
  // The flags are printed in hex, the movement in signed decimal after the cut to 255 and the
  // change of sign.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "PS2 MOUSE: 68 255 -10\n");
  EXPECT_EQ(io_sent(0x04), (std::vector<Bytes>{{0x68, 0xFF, 0xF6}, {0x08, 0, 0}}));
}

}  // namespace
