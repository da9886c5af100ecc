// The message layouts: the box text laid over lines 0 to 7 with its code,
// the framed line, and the menu core's date line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu/links.h"
#include "menu_fixture.h"
#include "sim/netns.h"
#include "sim/osd.h"

namespace {

using menutest::MenuTest;

// The fixture loads an 8-bit core with a 16-line OSD, so the tests can also see what happens below
// the eight lines of the box. The message functions are called directly and the result is read
// back from the commands the simulated core received.
class MessageTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    core(CORE_8BIT, "GAME");
    osd_set_lines(16);
  }
  std::vector<std::string> box() {
    std::vector<std::string> out;
    for (int i = 0; i < 8; i++) out.push_back(text(i));
    return out;
  }
};

TEST_F(MessageTest, TextIsLaidFromLineOneWithItsCode) {
  struct Case {
    std::string text;
    int code;
    std::vector<std::string> lines;
  };
  const std::string l28(28, 'x'), l40 = std::string(28, 'y') + "tail of it";
  const Case cases[] = {
      {"Hello\nWorld", 0, {"", "Hello", "World", "", "", "", "", ""}},
      {"Disk error", 7, {"", "Disk error", " Code: #7", "", "", "", "", ""}},
      {"1\n2\n3\n4\n5\n6", -2, {"", "1", "2", "3", "4", "5", "6", " Code: #-2"}},
      {"1\n2\n3\n4\n5\n6\n7", 9, {"", "1", "2", "3", "4", "5", "6", "7"}},
      {l40, 0, {"", std::string(28, 'y'), "tail of it", "", "", "", "", ""}},
      {l28 + "\nnext", 0, {"", l28, "next", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    // Lines are decoded from the recorded commands, so the record is emptied to keep a longer case
    // from showing through in a shorter one.
    sim::board().transcript.clear();
    menu_write_message(c.text.c_str(), c.code);
    EXPECT_EQ(box(), c.lines) << c.text;
  }
}

TEST_F(MessageTest, TextPastTheBoxIsDropped) {
  menu_write_message("1\n2\n3\n4\n5\n6\n7\n8\n9", 0);
  EXPECT_EQ(text(7), "7");
  EXPECT_FALSE(menutest::osd_line(8).written);
}

// A framed line is 29 cells: a bar, 27 cells of text and a bar. For "IP" 25 blanks remain, 12
// before and 13 after, so the odd one goes to the right; 30 characters are cut to 27.
TEST_F(MessageTest, FramedLinesAreCentredBetweenBars) {
  struct Case {
    std::string text;
    std::string want;
  };
  const std::string bar = "\x83";
  const Case cases[] = {
      {"IP", bar + std::string(12, ' ') + "IP" + std::string(13, ' ') + bar},
      {"", bar + std::string(27, ' ') + bar},
      {std::string(30, 'n'), bar + std::string(27, 'n') + bar},
  };
  for (const Case& c : cases) {
    menu_write_framed(3, c.text.c_str());
    EXPECT_EQ(text(3), c.want) << c.text;
  }
}

TEST_F(MessageTest, MenuCoreShowsItsDateLine) {
  core(CORE_8BIT, "MENU");
  turn();
  const menutest::OsdLine date = menutest::osd_line(17);
  EXPECT_EQ(date.text.substr(0, 8), "  Ostrel");
  EXPECT_TRUE(date.inverted);
  EXPECT_TRUE(menutest::osd_line(16).written);
  EXPECT_TRUE(menutest::osd_line(18).written);
  const size_t sends = sim::commands(sim::kOsd, 0x20 | 17).size();
  turns(50);  // half a second: no new date line yet
  EXPECT_EQ(sim::commands(sim::kOsd, 0x20 | 17).size(), sends);
  turns(60);
  EXPECT_GT(sim::commands(sim::kOsd, 0x20 | 17).size(), sends);
}

TEST_F(MessageTest, DateLineShowsTheClockOnlyWhenItIsSet) {
  // The date line's glyph comes from the network: none here.
  std::string why = sim::netns_enter();
  if (!why.empty()) GTEST_SKIP() << "no network namespace here: " << why;
  // The expected hour is given in UTC, so the zone is pinned to make the test independent of the
  // host.
  setenv("TZ", "UTC", 1);
  tzset();
  core(CORE_8BIT, "MENU");
  struct Case {
    int64_t wall;
    const char* want;
  } cases[] = {
      {1798207205, "  Ostrel   Dec 25 Fri 14:00:05"},  // 2026-12-25
      {1451606400, "  Ostrel   "},                      // 2016-01-01: a clock never set
  };
  for (const Case& c : cases) {
    sim::board().wall_time = c.wall;
    // These turns are eleven virtual seconds, yet the line must still read 14:00:05: the wall time
    // is set by hand and does not follow the virtual clock.
    turns(1100);  // past the one-second period
    std::string line = menutest::osd_line(17).text;
    line.erase(line.find_last_not_of(' ') + 1);  // what a person sees, without the blank tail
    std::string want = c.want;
    want.erase(want.find_last_not_of(' ') + 1);
    EXPECT_EQ(line, want) << c.wall;
  }
}

TEST_F(MessageTest, PopUpOnlyWhileTheMenuIsClosed) {
  turn();
  menu_popup_message("Volume 5", 2000);
  EXPECT_EQ(menu().state, MENU_INFO);
  ASSERT_NE(sim::last_command(sim::kOsd, 0x45), nullptr);

  // A message is up at this point; going back to idle lets F12 open the menu proper.
  menu().state = MENU_IDLE;
  menu_set_key(menukey::kF12);
  turn();
  sim::board().transcript.clear();
  menu_popup_message("Volume 6", 2000);
  EXPECT_EQ(sim::last_command(sim::kOsd, 0x45), nullptr);
  EXPECT_NE(menu().state, MENU_INFO);
}

TEST_F(MessageTest, BoxesShowTheirTitleWithoutTakingTheKeys) {
  turn();
  osd_set_lines(8);
  menu_error_message("Disk full", 3);
  EXPECT_EQ(menu().state, MENU_ERROR);
  EXPECT_EQ(sim::osd_read_title(8), "Error");
  EXPECT_TRUE(sim::osd_frame().shown);
  EXPECT_FALSE(sim::osd_frame().menu_mode) << "message mode";
  EXPECT_FALSE(core_osd_visible());
  EXPECT_EQ(text(1), "Disk full");
  EXPECT_EQ(text(2), " Code: #3");

  menu().state = MENU_IDLE;
  menu_info_message("Saved", 1000);
  EXPECT_EQ(sim::osd_read_title(8), "Message");
  // The second message must replace the text without another 0x41, so the count is taken between
  // the two.
  const size_t shows = sim::commands(sim::kOsd, 0x41).size();
  menu_info_message("Saved again", 1000);
  EXPECT_EQ(sim::commands(sim::kOsd, 0x41).size(), shows) << "the box is already up";
  EXPECT_EQ(text(1), "Saved again");
}

}  // namespace
