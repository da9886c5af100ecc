// The menu framework: key intake and decoding, auto-repeat, the OSD button,
// line-mask navigation and the states that open and close the menu.
#include <gtest/gtest.h>

#include <linux/input.h>

#include "core/cfgstr.h"
#include "input/routing.h"
#include "menu/menu.h"
#include "menu_fixture.h"

namespace {

using menutest::MenuTest;

// A page whose key state ignores every flag, so that only the framework's
// navigation moves `line`: a move sets MenuState to the redraw state.
void park_on_page(MenuContext& m, uint32_t mask, uint8_t line) {
  m.state = MENU_ERROR;
  m.redraw_state = MENU_IDLE;
  m.line_mask = mask;
  m.line = line;
}

struct NavCase {
  uint32_t mask;
  uint8_t line;
  uint32_t key;
  uint8_t want_line;
  bool moves;
};

class MenuNavigation : public MenuTest, public ::testing::WithParamInterface<NavCase> {};

TEST_P(MenuNavigation, MovesOverSelectableItems) {
  const NavCase& c = GetParam();
  core(CORE_8BIT, "GAME");
  park_on_page(menu(), c.mask, c.line);
  menu_set_key(c.key);
  turn();
  EXPECT_EQ(menu().line, c.want_line);
  EXPECT_EQ(menu().state, c.moves ? MENU_IDLE : MENU_ERROR);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuNavigation,
    ::testing::Values(NavCase{0b1011, 1, menukey::kDown, 3, true},   // skips item 2
                      NavCase{0b1011, 3, menukey::kDown, 3, false},  // last item stays
                      NavCase{0b1011, 3, menukey::kUp, 1, true},
                      NavCase{0b1011, 0, menukey::kUp, 0, false},    // item 0 stays
                      NavCase{0b1010, 1, menukey::kUp, 3, true},     // wraps to the highest
                      NavCase{0x80000001u, 0, menukey::kDown, 31, true},
                      NavCase{0xFFFFFFFFu, 31, menukey::kDown, 31, false},  // no overflow
                      NavCase{0, 2, menukey::kDown, 2, false}));     // the page moves itself

TEST_F(MenuTest, UnservedCoreRunsNoState) {
  core(CORE_NO_UI, "");
  turns(3);
  EXPECT_EQ(menu().state, MENU_HIDE);
}

TEST_F(MenuTest, HeldF12OpensOnceAndEscActsOnItsReleaseOnly) {
  core(CORE_8BIT, "GAME");
  turn();
  ASSERT_EQ(menu().state, MENU_IDLE);
  menu_set_key(menukey::kEsc | kMenuKeyRelease);
  turn();
  EXPECT_EQ(menu().state, MENU_IDLE) << "Esc does nothing while the menu is closed";

  menu_set_key(menukey::kF12);
  turn();
  EXPECT_EQ(menu().state, MENU_8BIT_MAIN);
  EXPECT_EQ(menu().menu_key, menukey::kF12 | kMenuKeyRelease);
  // The error box acts as the idle state: a second menu flag would reopen.
  menu().state = MENU_ERROR;
  turns(80);
  EXPECT_EQ(menu().state, MENU_ERROR);

  menu_set_key(menukey::kEsc);
  turn();
  EXPECT_EQ(menu().state, MENU_ERROR) << "Esc pressed is no menu flag";
  menu_set_key(menukey::kEsc | kMenuKeyRelease);
  turn();
  EXPECT_EQ(menu().state, MENU_8BIT_MAIN);
}

TEST_F(MenuTest, BoardOsdButtonActsOnRelease) {
  core(CORE_8BIT, "GAME");
  turn();
  sim::board().buttons = 1;
  turns(5);
  EXPECT_EQ(menu().state, MENU_IDLE);
  sim::board().buttons = 0;
  turn();
  EXPECT_EQ(menu().state, MENU_8BIT_MAIN);
}

TEST_F(MenuTest, InfoBoxEndsAtItsTimeOutAndASecondMessageRestartsIt) {
  core(CORE_8BIT, "GAME");
  turn();
  menu_info_message("first", 1000);
  turns(60);  // 600 ms
  menu_info_message("second", 1000);
  turns(60);  // 1200 ms after the first
  EXPECT_EQ(menu().state, MENU_INFO);
  turns(50);
  EXPECT_NE(menu().state, MENU_INFO);
  turn();
  EXPECT_EQ(menu().state, MENU_IDLE);
}

TEST_F(MenuTest, MenuCoreReopensItsSelectorAfterAMessage) {
  core(CORE_8BIT, "MENU");
  turns(2);  // the first turn hides the OSD, the second opens the selector
  EXPECT_EQ(menu().state, MENU_FILE_SELECT) << "the menu core always shows its menu";
  menu_error_message("Oops", 3);
  EXPECT_EQ(menu().state, MENU_ERROR);
  turn();
  EXPECT_EQ(menu().state, MENU_FILE_SELECT);
}

// Down held on a page, with one-millisecond turns as on the board: it fires
// on arrival, half a second after the last turn without a key, then every
// 50 ms.
TEST_F(MenuTest, HeldCursorKeyRepeatsAfterHalfASecond) {
  core(CORE_8BIT, "GAME");
  turn(1);
  park_on_page(menu(), 0xFFFFFFFFu, 0);
  menu_set_key(menukey::kDown);
  struct Probe {
    unsigned at_ms;  // after the press
    uint8_t line;
  };
  const Probe probes[] = {{0, 1}, {498, 1}, {499, 2}, {548, 2}, {549, 3}, {599, 4}, {699, 6}};
  unsigned now = 0;
  turn(1);
  for (const Probe& p : probes) {
    while (now < p.at_ms) {
      turn(1);
      now++;
      menu().state = MENU_ERROR;
    }
    EXPECT_EQ(menu().line, p.line) << "at " << p.at_ms << " ms";
  }
  EXPECT_EQ(menu().repeat_count, 6) << "the arrival and five repeats";

  // Another key straight after keeps the running deadline.
  menu_set_key(menukey::kUp);
  turn(1);
  EXPECT_EQ(menu().repeat_count, 1);
  EXPECT_EQ(menu().line, 5);
  turns(48, 1);
  EXPECT_EQ(menu().line, 5);
  turn(1);
  EXPECT_EQ(menu().line, 4) << "the next repeat comes 50 ms after the last one";
  menu_set_key(menukey::kUp | kMenuKeyRelease);
  turn(1);
  EXPECT_EQ(menu().repeat_count, 0);
}

TEST_F(MenuTest, EnterHeldDoesNotRepeat) {
  core(CORE_8BIT, "GAME");
  turn();
  menu_set_key(menukey::kEnter);
  turn();
  const int32_t count = menu().repeat_count;
  turns(100);
  EXPECT_EQ(menu().repeat_count, count);
}

struct OpenCase {
  const char* core;
  uint16_t held;  // a modifier key held on the keyboard, 0 for none
  uint8_t state;
  uint8_t cancel_state;  // of the core selector
};

class MenuOpening : public MenuTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(MenuOpening, MenuKeyOpensTheCoresFirstPage) {
  const OpenCase& c = GetParam();
  core(CORE_8BIT, c.core);
  turn();
  if (c.held) {
    input_event e{};
    e.type = EV_KEY;
    e.code = c.held;
    e.value = 1;
    input_handle_event(e, 0);
  }
  menu().state = MENU_IDLE;
  menu_set_key(menukey::kF12);
  turn();
  EXPECT_EQ(menu().state, c.state);
  EXPECT_TRUE(core_osd_visible()) << "shown in menu mode";
  if (c.state == MENU_FILE_SELECT) {
    EXPECT_STREQ(menu().pFileExt, "RBF");
    EXPECT_EQ(menu().cancel_state, c.cancel_state);
    EXPECT_EQ(menu().select_state, MENU_CORE_CHOSEN);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuOpening,
    ::testing::Values(OpenCase{"GAME", 0, MENU_8BIT_MAIN, 0},
                      OpenCase{"GAME", KEY_LEFTALT, MENU_FILE_SELECT, MENU_HIDE},
                      OpenCase{"GAME", KEY_RIGHTALT, MENU_FILE_SELECT, MENU_HIDE},
                      OpenCase{"GAME", KEY_LEFTMETA, MENU_SYSTEM, 0},
                      OpenCase{"QX486", KEY_RIGHTMETA, MENU_8BIT_MAIN, 0},
                      OpenCase{"MENU", 0, MENU_FILE_SELECT, MENU_FIRMWARE}));

TEST_F(MenuTest, F1OnTheMenuCoreStepsItsFieldAndKeepsIt) {
  std::filesystem::create_directories(sd("config"));
  core(CORE_8BIT, "MENU");
  turns(3);
  struct Step {
    uint32_t before;  // the field's value
    uint32_t after;
  };
  const Step steps[] = {{0, 1}, {4, 5}, {5, 0}, {7, 0}};
  for (const Step& st : steps) {
    core_status_update(st.before << 1 | 0x10, 0x1E);
    press(menukey::kF1);
    turn();
    EXPECT_EQ(core_status_update(0, 0) & 0x1E, st.after << 1 | 0x10) << st.before;
    const std::string saved = testsupport::read_file(sd("config/MENU.CFG"));
    EXPECT_EQ(saved, std::string({char(st.after << 1), 0, 0, 0})) << st.before;
  }
}

TEST_F(MenuTest, F1ElsewhereDoesNothing) {
  core(CORE_8BIT, "GAME");
  turn();
  core_status_update(0x2, ~0u);
  press(menukey::kF1);
  turn();
  EXPECT_EQ(core_status_update(0, 0), 0x2u);
  EXPECT_FALSE(std::filesystem::exists(sd("config/GAME.CFG")));
}

}  // namespace
