// Event routing, driven through input_handle_event on device records of
// the simulated board: what the core and the menu receive.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include "core/poll.h"
#include "core/identity.h"
#include "core/keys.h"
#include "input/board_fixture.h"
#include "input/maps.h"
#include "input/routing.h"
#include "menu/menu.h"
#include "storage/settings.h"

using namespace testfix;

namespace {

using Bytes = std::vector<uint16_t>;


// The words of each joystick command of player 0 on an 8-bit core.
std::vector<uint16_t> joy0() {
  std::vector<uint16_t> out;
  for (auto& s : io_sent(0x02)) out.push_back(s.at(0));
  return out;
}

TEST(Routing, ThrottledMotionDividesSigned) {
  make_board(CORE_8BIT, "GEN");
  system_settings().mouse_throttle = 3;
  std::vector<int> dx, rest;
  for (int32_t v : {2, 2, 2, -2, -2, -2}) {
    ev(0, EV_REL, REL_X, v);
    core_ps2_mouse_report();
    advance_ms(20);
    auto sent = io_sent(0x04);
    dx.push_back(static_cast<int8_t>(sent.back().at(1)));
    rest.push_back(input_device(0).rel_x_rest);
  }
  EXPECT_EQ(dx, (std::vector<int>{0, 1, 1, 0, -1, -1}));
  EXPECT_EQ(rest, (std::vector<int>{2, 1, 0, -2, -1, 0}));

  // A throttle of 0 is taken as 1 and stored back; Y runs the same way.
  system_settings().mouse_throttle = 0;
  ev(0, EV_REL, REL_Y, -7);
  core_ps2_mouse_report();
  EXPECT_EQ(system_settings().mouse_throttle, 1);
  EXPECT_EQ(io_sent(0x04).back(), (Bytes{0x08, 0, 7}));
}

TEST(Routing, MouseButtonsPassCaptureAndOsd) {
  make_board(CORE_8BIT, "GEN");
  core_identity().osd_visible = 1;
  input_define_start(0);
  key(0, BTN_RIGHT, 1);
  key(0, BTN_RIGHT, 2);  // ignored
  core_identity().osd_visible = 0;
  core_ps2_mouse_report();
  EXPECT_EQ(io_sent(0x04), (std::vector<Bytes>{{0x0A, 0, 0}}));
  EXPECT_EQ(input_define_progress(), 0);  // not captured
}

constexpr uint32_t kAdapter = 0x16c00000u | 0x05df;

TEST(Routing, AdapterFnLayer) {
  make_board(CORE_8BIT, "GEN");
  system_settings().keyrah_mode = kAdapter;
  device(0, 0x16c0, 0x05df);
  device(1, 0x1111, 0x2222);

  tap(0, KEY_102ND);  // Fn alone: the menu on its release
  EXPECT_EQ(menu_get_key(), KEY_F12);
  EXPECT_TRUE(io_sent(0x05).empty());

  menu_set_key(0);
  key(0, KEY_102ND, 1);
  key(0, KEY_102ND, 2);
  key(0, KEY_LEFT, 1);   // HOME
  key(0, KEY_102ND, 2);  // a repeat of Fn keeps "another key was used"
  key(0, KEY_102ND, 0);  // Fn let go first ...
  key(0, KEY_LEFT, 0);   // ... HOME still is what gets released
  EXPECT_EQ(menu_get_key(), 0u);
  EXPECT_EQ(io_sent(0x05), (std::vector<Bytes>{{0xE0, 0x6C}, {0xE0, 0xF0, 0x6C}}));

  // Not the adapter: no Fn layer.
  key(1, KEY_102ND, 1);
  key(1, KEY_LEFT, 1);
  EXPECT_EQ(io_sent(0x05).back(), (Bytes{0xE0, 0x6B}));
}

TEST(Routing, AdapterNumLockIsF13) {
  make_board(CORE_AMIGA, "");
  system_settings().keyrah_mode = kAdapter;
  device(0, 0x16c0, 0x05df);
  key(0, KEY_NUMLOCK, 1);
  advance_ms(20);
  key(0, KEY_SCROLLLOCK, 1);
  advance_ms(20);
  key(0, KEY_INSERT, 1);
  EXPECT_EQ(io_sent(0x05), (std::vector<Bytes>{{0x5A}, {0x5B}, {0x5F}}));
}

TEST(Routing, RemapAndMenuAsRightGui) {
  make_board(CORE_8BIT, "GEN");
  device(0, 0x046d, 0xc31c);
  std::vector<uint8_t> remap(256, 0);
  remap[KEY_A] = KEY_B;
  write_file(config_path("kbd_046d_c31c.map"), remap);
  system_settings().key_menu_as_rgui = 1;
  key(0, KEY_A, 1);
  key(0, KEY_MENU, 1);
  key(0, KEY_A, 0);
  EXPECT_EQ(io_sent(0x05), (std::vector<Bytes>{{0x32}, {0xE0, 0x27}, {0xF0, 0x32}}));
  EXPECT_EQ(input_modifiers(), 0x8000u);
  EXPECT_EQ(menu_get_key(), 0u);
}

TEST(Routing, ResetCombinationKeyWord) {
  make_board(CORE_8BIT, "GEN");
  system_settings().keyrah_mode = kAdapter;
  device(0, 0x16c0, 0x05df);
  device(1, 0x1111, 0x2222);
  // RESET_COMBO 0 is checked as 1 for the adapter's keys.
  for (uint16_t k : {KEY_LEFTCTRL, KEY_LEFTMETA, KEY_RIGHTMETA}) key(0, k, 1);
  EXPECT_EQ(core_user_button_flag(), 1);
  for (uint16_t k : {KEY_LEFTCTRL, KEY_LEFTMETA, KEY_RIGHTMETA}) key(0, k, 0);
  for (uint16_t k : {KEY_LEFTCTRL, KEY_LEFTMETA, KEY_RIGHTMETA}) key(1, k, 1);
  EXPECT_EQ(core_user_button_flag(), 0);
  for (uint16_t k : {KEY_LEFTCTRL, KEY_LEFTMETA, KEY_RIGHTMETA}) key(1, k, 0);

  // RESET_COMBO 2: Delete adds bit 8 on its press and its release.
  system_settings().reset_combo = 2;
  key(1, KEY_LEFTCTRL, 1);
  key(1, KEY_LEFTALT, 1);
  EXPECT_EQ(core_user_button_flag(), 0);
  key(1, KEY_DELETE, 1);
  EXPECT_EQ(core_user_button_flag(), 1);
  core_user_button_flag_set(0);
  key(1, KEY_DELETE, 0);
  EXPECT_EQ(core_user_button_flag(), 1);
  key(1, KEY_LEFTSHIFT, 1);
  key(1, KEY_DELETE, 1);
  EXPECT_EQ(core_reset_combo_flag(), 1u);
}

TEST(Routing, KeyboardAsJoystickUsesTheRawCode) {
  make_board(CORE_8BIT, "GEN");
  device(0, 0x1234, 0x0001);
  write_file(config_path("GEN_input_1234_0001.map"),
             map_file({{0, KEY_RIGHT}, {4, KEY_D}, {16, KEY_F11}}));
  std::vector<uint8_t> remap(256, 0);
  remap[KEY_D] = KEY_X;
  write_file(config_path("kbd_1234_0001.map"), remap);
  core_set_emu_mode(2);

  key(0, KEY_D, 1);
  key(0, KEY_D, 2);
  input_emu_output();
  key(0, KEY_RIGHT, 1);
  input_emu_output();
  key(0, KEY_D, 0);
  key(0, KEY_RIGHT, 0);
  input_emu_output();
  EXPECT_EQ(joy0(), (std::vector<uint16_t>{0x10, 0x11, 0x00}));
  EXPECT_TRUE(io_sent(0x05).empty());

  // KBD TOGGLE hands the keyboard back to the core, and again to the stick.
  tap(0, KEY_F11);
  tap(0, KEY_D);
  tap(0, KEY_F11);
  key(0, KEY_D, 1);
  input_emu_output();
  EXPECT_EQ(io_sent(0x05), (std::vector<Bytes>{{0x22}, {0xF0, 0x22}}));  // X, the remapped key
  EXPECT_EQ(joy0().back(), 0x10);
}

TEST(Routing, KeyboardAsMouse) {
  make_board(CORE_8BIT, "GEN");
  device(0, 0x1234, 0x0001);
  write_file(config_path("GEN_input_1234_0001.map"), map_file({{16, KEY_F11}}));
  write_file(config_path("input_1234_0001.map"), map_file({{8, KEY_L}, {11, KEY_I}, {12, KEY_SPACE}, {15, KEY_S}}));
  core_set_emu_mode(1);
  input_device(0);  // records cleared at open: maps load on the first event

  tap(0, KEY_L);  // emulation off: an ordinary key
  EXPECT_EQ(io_sent(0x05).size(), 2u);
  key(0, KEY_F11, 1);  // on
  key(0, KEY_L, 1);
  key(0, KEY_I, 1);
  std::vector<Bytes> packets;
  for (int t = 0; t < 45; t++) {
    input_emu_output();
    core_ps2_mouse_report();
    advance_ms(1);
  }
  // Every 20 ms: x +10, y -10 (PS/2 y points up).
  auto sent = io_sent(0x04);
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[1], (Bytes{0x08, 10, 10}));
  EXPECT_EQ(sent[2], (Bytes{0x08, 10, 10}));
  key(0, KEY_S, 1);  // sniper: at most 2 a step
  key(0, KEY_SPACE, 1);
  for (int t = 0; t < 25; t++) {
    input_emu_output();
    core_ps2_mouse_report();
    advance_ms(1);
  }
  EXPECT_EQ(io_sent(0x04).back(), (Bytes{0x09, 2, 2}));
  EXPECT_EQ(io_sent(0x05).size(), 2u);  // no mapped key reached the core
}

void write_pad_maps() {
  write_file(config_path("GEN_input_0e8f_0003.map"),
             map_file({{0, 0x309}, {1, 0x308}, {2, 0x30B}, {3, 0x30A}, {4, BTN_SOUTH}, {5, BTN_EAST},
                       {7, BTN_Y}, {17, BTN_MODE}}));
  write_file(config_path("input_0e8f_0003.map"), map_file({{15, BTN_THUMBL}}));
}

TEST(Routing, JoystickToTheMenu) {
  make_board(CORE_8BIT, "GEN");
  device(2, 0x0e8f, 0x0003);
  write_pad_maps();
  key(2, BTN_SOUTH, 1);
  input_emu_output();
  EXPECT_EQ(joy0(), (std::vector<uint16_t>{0x10}));

  core_identity().osd_visible = 1;
  key(2, BTN_EAST, 1);  // button 2: ESC to the menu, both words cleared
  EXPECT_EQ(menu_get_key(), static_cast<uint32_t>(KEY_ESC));
  input_emu_output();
  EXPECT_EQ(joy0().back(), 0);
  key(2, BTN_SOUTH, 1);
  EXPECT_EQ(menu_get_key(), static_cast<uint32_t>(KEY_ENTER));
  key(2, BTN_SOUTH, 0);
  EXPECT_EQ(menu_get_key(), KEY_ENTER | 0x400000u);
  key(2, BTN_Y, 1);  // slot 7 makes key 0, which reaches nobody
  EXPECT_EQ(menu_get_key(), KEY_ENTER | 0x400000u);
  key(2, BTN_MODE, 1);
  EXPECT_EQ(menu_get_key(), static_cast<uint32_t>(KEY_F12));
  core_identity().osd_visible = 0;
  key(2, BTN_MODE, 0);
  key(2, BTN_MODE, 1);  // BUTTON OSD opens the menu with the OSD hidden too
  EXPECT_EQ(menu_get_key(), static_cast<uint32_t>(KEY_F12));
  // Releases go to the core as well: Enter, and the menu key as F12.
  EXPECT_EQ(io_sent(0x05), (std::vector<Bytes>{{0xF0, 0x5A}, {0xF0, 0x07}}));
}

TEST(Routing, AutofireBlinksOnTheVirtualClock) {
  make_board(CORE_8BIT, "GEN");
  device(2, 0x0e8f, 0x0003);
  write_pad_maps();
  key(2, BTN_SOUTH, 1);
  key(2, BTN_MODE, 1);  // with a button held: autofire on for it
  key(2, BTN_MODE, 0);
  std::vector<std::pair<uint32_t, uint16_t>> seen;  // (ms, word)
  size_t n = 0;
  for (uint32_t t = 0; t < 230; t++) {
    input_emu_output();
    auto w = joy0();
    if (w.size() != n) seen.push_back({t, w.back()});
    n = w.size();
    advance_ms(1);
  }
  // Sent at once, then released and pressed every 50 ms.
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen[0], (std::pair<uint32_t, uint16_t>{0, 0x10}));
  for (size_t i = 1; i < 5; i++) {
    EXPECT_EQ(seen[i].second, i % 2 ? 0 : 0x10) << i;
    EXPECT_NEAR(static_cast<double>(seen[i].first - seen[i - 1].first), 50.0, 1.0) << i;
  }

  // With only a direction held, BUTTON OSD sets the period: left is 100 ms.
  key(2, BTN_SOUTH, 0);
  key(2, 0x308, 1);
  key(2, BTN_MODE, 1);
  key(2, BTN_MODE, 0);
  key(2, 0x308, 0);
  key(2, BTN_SOUTH, 1);
  seen.clear();
  n = joy0().size();
  for (uint32_t t = 0; t < 400; t++) {
    input_emu_output();
    auto w = joy0();
    if (w.size() != n) seen.push_back({t, w.back()});
    n = w.size();
    advance_ms(1);
  }
  ASSERT_GE(seen.size(), 3u);
  EXPECT_NEAR(static_cast<double>(seen[2].first - seen[1].first), 100.0, 1.0);
}

TEST(Routing, AnalogSticks) {
  make_board(CORE_8BIT, "GEN");
  device(2, 0x045e, 0x028e);
  ev(2, EV_ABS, ABS_X, 32767);  // no joystick known yet: dropped
  EXPECT_TRUE(io_sent(0x1A).empty());
  key(2, BTN_SOUTH, 1);
  ev(2, EV_ABS, ABS_X, 0);      // reads 128: dead band
  ev(2, EV_ABS, ABS_X, 32767);  // reads 255
  ev(2, EV_ABS, ABS_Y, -32768);
  ev(2, EV_ABS, ABS_RX, 5);     // other axes: nothing
  EXPECT_EQ(io_sent(0x1A), (std::vector<Bytes>{{0, 0, 0}, {0, 127, 0}, {0, 127, 0x80}}));
  core_identity().osd_visible = 1;
  ev(2, EV_ABS, ABS_X, 0);
  EXPECT_EQ(io_sent(0x1A).size(), 3u);
}

TEST(Routing, JoystickMouseEmulation) {
  make_board(CORE_8BIT, "GEN");
  device(2, 0x0e8f, 0x0003);
  write_pad_maps();
  key(2, BTN_THUMBL, 1);  // the emulation button: on while held
  EXPECT_EQ(input_mouse_emu(), 1u);
  ev(2, EV_ABS, ABS_X, 255);  // speed (255 - 128) / 12 = 10
  ev(2, EV_ABS, ABS_Y, 128);
  for (int t = 0; t < 25; t++) {
    input_emu_output();
    core_ps2_mouse_report();
    advance_ms(1);
  }
  EXPECT_EQ(io_sent(0x04).at(0), (Bytes{0x08, 10, 0}));
  key(2, BTN_THUMBL, 1);  // a press while set is dropped
  key(2, BTN_THUMBL, 0);
  EXPECT_EQ(input_mouse_emu(), 0u);
  EXPECT_TRUE(io_sent(0x1A).empty());  // the stick drove the mouse, not the core's stick
}

// A device may report any 32-bit axis value: the ends of the range give
// the clamped analog value's low byte, or the fastest emulated mouse.
struct AxisEndCase {
  const char* what;
  int32_t value;
  uint16_t analog;  // low byte of value - 128, within 32 bits
  Bytes mouse;      // the first PS/2 mouse report with the stick driving the mouse
};
const AxisEndCase kAxisEndCases[] = {
    {"lowest", INT32_MIN, 0x00, {0x58, 0x01, 0}},  // -255 with sign and overflow
    {"highest", INT32_MAX, 0x7F, {0x48, 0xFF, 0}},  // +255 with overflow
    {"zero", 0, 0x80, {0x18, 0xF6, 0}},             // (0 - 128) / 12 = -10
    {"dead band", 128, 0x00, {0x08, 0, 0}},         // the emulation's start, no motion
};
class AxisEnds : public testing::TestWithParam<AxisEndCase> {};

TEST_P(AxisEnds, StayWithinRange) {
  const AxisEndCase& c = GetParam();
  make_board(CORE_8BIT, "GEN");
  device(2, 0x0e8f, 0x0003);
  write_pad_maps();
  key(2, BTN_SOUTH, 1);
  ev(2, EV_ABS, ABS_X, c.value);
  ASSERT_EQ(io_sent(0x1A).size(), 1u);
  EXPECT_EQ(io_sent(0x1A).back(), (Bytes{0, c.analog, 0}));

  key(2, BTN_THUMBL, 1);  // the stick drives the mouse while held
  ev(2, EV_ABS, ABS_X, c.value);
  input_emu_output();
  core_ps2_mouse_report();
  auto reports = io_sent(0x04);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), c.mouse);
}
INSTANTIATE_TEST_SUITE_P(Routing, AxisEnds, testing::ValuesIn(kAxisEndCases), case_name<AxisEndCase>);

}  // namespace
