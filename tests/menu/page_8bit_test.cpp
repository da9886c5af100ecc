// The page built from a core's configuration string: its lines and line
// mask, option stepping, action pulses, loads and mounts, and the limits
// that keep a long string inside the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machines/pc/qx486.h"
#include "menu/filesel.h"
#include "menu/links.h"
#include "menu_fixture.h"
#include "sim/osd.h"


namespace {

using menutest::MenuTest;

constexpr uint16_t kStatusWord = 0x1E, kMount = 0x1C, kUploadIndex = 0x55;

// Each test hands the simulated core a configuration string, opens its page with F12 and works it
// by keys. The checks read the OSD lines, the menu's state and line mask, and the commands the
// core received.
class PageTest : public MenuTest {
 protected:
  // Loads a core with that string and opens its page.
  void open_page(const std::string& cfgstr, const char* name = "NAME", uint32_t status = 0) {
    core(CORE_8BIT, name, cfgstr.c_str());
    // The full mask covers all 32 bits, and this comes before the page opens so that the first
    // drawing already shows the wanted option values.
    core_status_update(status, ~0u);
    turn();  // MENU_HIDE -> MENU_IDLE
    menu_set_key(menukey::kF12);
    turn();  // opens the page
    turn();  // draws it
  }
  void redraw() { turn(); }
  // Moves down to selectable item n, presses Enter and lets the result draw.
  void choose_item(int n) {
    // The count is of selectable items from where the cursor stands, so empty lines do not count.
    for (int i = 0; i < n; i++) {
      press(menukey::kDown);
      redraw();
    }
    press(menukey::kEnter);
    turn();
  }
  // The status travels as two 16-bit words, low half first; shorter commands are passed over. The
  // order sent is kept, so a pulse shows as two entries.
  std::vector<uint32_t> status_words() {
    std::vector<uint32_t> out;
    for (const sim::Command* c : sim::commands(sim::kIo, kStatusWord))
      if (c->sent.size() >= 2) out.push_back(c->sent[0] | uint32_t(c->sent[1]) << 16);
    return out;
  }
  void file(const std::string& rel) { testsupport::write_file(sd(rel), "content"); }
};

TEST_F(PageTest, LinesAndMaskFollowTheString) {
  open_page("NAME;BINROM;O1,Scan,Off,On;-;T0,Reset");
  EXPECT_EQ(menu().state, MENU_8BIT_MAIN_KEYS);
  EXPECT_EQ(text(0), " Load *.BIN,ROM");
  EXPECT_TRUE(inverted(0));
  EXPECT_EQ(text(1), pad(" Scan:", 25) + "Off");
  EXPECT_FALSE(inverted(1));
  EXPECT_EQ(text(2), "");
  EXPECT_EQ(text(3), " Reset");
  EXPECT_EQ(text(15), "            exit");
  EXPECT_EQ(menu().line_mask, 0xFu);

  press(menukey::kDown);
  redraw();
  EXPECT_TRUE(inverted(1));
  press(menukey::kDown);
  redraw();
  EXPECT_TRUE(inverted(3)) << "the empty line is skipped";
  press(menukey::kDown);
  redraw();
  EXPECT_TRUE(inverted(15));
  press(menukey::kEnter);
  EXPECT_EQ(menu().state, MENU_HIDE);
}

// J and V fill in the button names and the version but take no line, and the empty second field
// leaves out the load line. That leaves Scan and exit, mask 0x3. O1 is bit 1 of the status, so
// switching it on sends 0x2.
TEST_F(PageTest, OptionFirstWhenThereIsNoDefaultLoad) {
  open_page("NAME;;J,A,B;O1,Scan,Off,On;V,1.5");
  EXPECT_EQ(text(0), pad(" Scan:", 25) + "Off");
  EXPECT_STREQ(osd_get_core_name(), "NAME 1.5");
  EXPECT_EQ(JoystickButtonNames.count, 2);
  EXPECT_STREQ(JoystickButtonNames.names[1], "B");
  EXPECT_EQ(menu().line_mask, 0x3u);

  press(menukey::kEnter);
  EXPECT_EQ(menu().state, MENU_8BIT_MAIN);
  ASSERT_FALSE(status_words().empty());
  EXPECT_EQ(status_words().back(), 0x2u);
  redraw();
  EXPECT_EQ(text(0), pad(" Scan:", 26) + "On");

  press(menukey::kEnter);
  EXPECT_EQ(status_words().back(), 0x0u) << "past the last name the value wraps to 0";
}

// The two bits of 0x3 are the load line and exit; the option after the empty item gets neither a
// line nor a bit.
TEST_F(PageTest, AnEmptyItemEndsThePage) {
  open_page("NAME;BIN;;O1,Scan,Off,On");
  EXPECT_EQ(text(0), " Load *.BIN");
  EXPECT_EQ(text(1), "");
  EXPECT_EQ(menu().line_mask, 0x3u);
}

// O12 covers status bits 1 and 2. The stored 0x6 is value 3 there, but A, B and C stand for 0 to
// 2, so drawing falls back to A and clears both bits in the core.
TEST_F(PageTest, AStoredValueWithoutANameIsResetWhenDrawn) {
  open_page("NAME;;O12,Mode,A,B,C", "NAME", 0x6);
  EXPECT_EQ(text(0), pad(" Mode:", 27) + "A");
  ASSERT_FALSE(status_words().empty());
  EXPECT_EQ(status_words().back() & 0x6u, 0u);
}

// A pulse sends the status with the bit flipped and then the status as it was: T5 with bit 5
// already set sends 0x00 and then 0x20. One character after T names the bit, so T12 is bit 1, and
// with none it is bit 0.
TEST_F(PageTest, ActionsPulseTheirBitAndRClosesTheMenu) {
  struct Case {
    const char* item;
    uint32_t status;
    std::vector<uint32_t> sent;
    uint8_t state;
  };
  const Case cases[] = {
      {"T5,Pulse", 0x20, {0x00, 0x20}, MENU_8BIT_MAIN},
      {"T,Pulse", 0x100, {0x101, 0x100}, MENU_8BIT_MAIN},
      {"R0,Reset", 0x100, {0x101, 0x100}, MENU_HIDE},
      {"TV1,Last", 0x0, {0x80000000u, 0x0}, MENU_8BIT_MAIN},  // V is 31; the 1 is not read
      {"T12,Two", 0x0, {0x2, 0x0}, MENU_8BIT_MAIN},
  };
  for (const Case& c : cases) {
    open_page(std::string("NAME;;") + c.item, "NAME", c.status);
    sim::board().transcript.clear();
    press(menukey::kEnter);
    EXPECT_EQ(status_words(), c.sent) << c.item;
    EXPECT_EQ(menu().state, c.state) << c.item;
    // A fresh record lets open_page start from a closed menu again.
    menu_context() = MenuContext{};
  }
}

TEST_F(PageTest, ResetOnThePcCoreRestartsItInstead) {
  open_page("QX486;;R0,Reset", "QX486", 0x40);
  sim::board().transcript.clear();
  press(menukey::kEnter);
  // The restart holds the core in reset around its set-up instead of a pulse.
  EXPECT_EQ(status_words(), (std::vector<uint32_t>{0x41, 0x40}));
  // Counts the four-word commands whose first word lies in 0x8C00 to 0x8DFF; a bare reset pulse
  // would leave this at 0.
  size_t cmos = 0;
  for (const sim::Command* c : sim::commands(sim::kFpga, 0x61))
    if (c->sent.size() == 4 && c->sent[1] == 0 && c->sent[0] >= 0x8C00 && c->sent[0] < 0x8E00) cmos++;
  EXPECT_EQ(cmos, 128u);
  EXPECT_EQ(menu().state, MENU_HIDE);
}

// The index word joins two numbers: 1 for the first item, and the place of the file's extension in
// the list, shifted up by six bits. ROM is the second extension, place 1, so the result is 0x40 +
// 1 = 0x41.
TEST_F(PageTest, ChosenFileIsUploadedWithItsIndexAndSubIndex) {
  file("GAME.ROM");
  open_page("NAME;BINROM");
  press(menukey::kEnter);
  EXPECT_EQ(menu().state, MENU_FILE_SELECT);
  turn();
  EXPECT_EQ(text(0), " GAME.ROM") << "two extensions: none is hidden";
  press(menukey::kEnter);
  EXPECT_EQ(menu().state, MENU_8BIT_FILE_CHOSEN);
  turn();
  const sim::Command* index = sim::last_command(sim::kFpga, kUploadIndex);
  ASSERT_NE(index, nullptr);
  ASSERT_FALSE(index->sent.empty());
  EXPECT_EQ(index->sent[0], 0x41);
  EXPECT_EQ(menu().state, MENU_HIDE);
}

// The slot item is the third, so its upload index is 3. The mount command carries a bit for slot
// 1, 0x02, and an empty path adds 0x80. The image is on the selector's second row, which is why
// one Down comes before Enter.
TEST_F(PageTest, ChosenImageIsMountedOnItsSlotAndBackspaceEjects) {
  file("NAME/disk.dsk");
  open_page("NAME;BIN;F,TAP;S1,DSK,Drive");
  EXPECT_EQ(text(2), " Drive *.DSK");
  choose_item(2);
  EXPECT_STREQ(menu().path, "NAME") << "the selector starts in the core's folder";
  EXPECT_EQ(text(1), " disk");
  press(menukey::kDown);
  turn();
  press(menukey::kEnter);
  turn();
  const sim::Command* index = sim::last_command(sim::kFpga, kUploadIndex);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->sent.at(0), 3);
  const sim::Command* mount = sim::last_command(sim::kIo, kMount);
  ASSERT_NE(mount, nullptr);
  EXPECT_EQ(mount->sent.at(0), 0x02) << "slot 1, read-write";
  EXPECT_EQ(menu().state, MENU_HIDE);

  menu_context().state = MENU_IDLE;
  menu_set_key(menukey::kF12);
  turn();
  turn();
  choose_item(2);
  press(menukey::kBackspace);
  turn();  // mounts the empty path
  turn();  // draws the page again
  mount = sim::last_command(sim::kIo, kMount);
  EXPECT_EQ(mount->sent.at(0), 0x82) << "slot 1 empty";
  EXPECT_EQ(menu().state, MENU_8BIT_MAIN_KEYS) << "the page is drawn again";
}

// The slot number picks the drive: S0 is the floppy, which is set up at once, and S2 the first
// hard disk, whose path is only recorded. Both paths are checked after the loop, so the second
// choice must leave the first one alone.
TEST_F(PageTest, ImagesChosenOnThePcCoreGoToItsDisks) {
  testsupport::write_file(sd("QX486/f.img"), std::string(737280, 0));
  testsupport::write_file(sd("QX486/d.vhd"), std::string(1032192, 0));
  struct Case {
    int item;
    const char* path;
    size_t floppy_setups;
  } cases[] = {{0, "QX486/f.img", 1}, {1, "QX486/d.vhd", 0}};
  for (const Case& c : cases) {
    open_page("QX486;;S0,IMG,Floppy;S2,VHD,Disk 0", "QX486");
    sim::board().transcript.clear();
    choose_item(c.item);
    press(menukey::kDown);
    turn();
    press(menukey::kEnter);
    turn();
    EXPECT_EQ(menu().state, MENU_HIDE);
    size_t floppy = 0, identify = 0;
    for (const sim::Command* cmd : sim::commands(sim::kFpga, CMD_PC_WRITE)) {
      floppy += cmd->sent.at(0) == 0x8800;
      identify += cmd->sent.at(0) == 0x8840;
    }
    EXPECT_EQ(floppy, c.floppy_setups) << c.path;
    EXPECT_EQ(identify, 0u) << "a hard disk waits for the next start";
    EXPECT_TRUE(sim::commands(sim::kIo, kMount).empty()) << "no SD slot is involved";
    menu_context() = MenuContext{};
  }
  EXPECT_STREQ(qx486_config().floppy, "QX486/f.img");
  EXPECT_STREQ(qx486_config().hdd0, "QX486/d.vhd");
}

TEST_F(PageTest, ItemsStopAboveTheExitLine) {
  std::string s = "NAME;";
  for (int i = 0; i < 20; i++) s += ";O" + std::to_string(i % 10) + ",Opt" + std::to_string(i) + ",Off,On";
  open_page(s);
  EXPECT_EQ(text(14), pad(" Opt14:", 25) + "Off");
  EXPECT_EQ(text(15), "            exit");
  EXPECT_EQ(menu().line_mask, 0xFFFFu);
  for (const sim::Command& c : sim::board().transcript) {
    if (c.target == sim::kOsd && (c.code & 0xE0) == 0x20) {
      EXPECT_LT(c.code & 0x1F, 16);
    }
  }
  for (int i = 0; i < 20; i++) {
    press(menukey::kDown);
    redraw();
  }
  EXPECT_EQ(menu().line, 15);
  press(menukey::kEnter);
  EXPECT_EQ(menu().state, MENU_HIDE);
}

// The core restarts its string at every select, so one reading serves
// every item: a draw reads the string once, and Enter on an item once to
// find it and once for the redraw, however many items there are.
TEST_F(PageTest, OneReadingOfTheStringPerDrawAndPerKey) {
  constexpr uint16_t kConfigString = 0x14;
  std::string s = "NAME;ROM";
  for (int i = 0; i < 40; i++) s += ";O" + std::to_string(i % 10) + ",Opt" + std::to_string(i) + ",Off,On";
  open_page(s);
  // The record grows over the whole test, so each step is measured as a difference.
  auto readings = [] { return sim::commands(sim::kIo, kConfigString).size(); };
  size_t before = readings();
  menu().state = MENU_8BIT_MAIN;
  redraw();
  EXPECT_EQ(readings() - before, 1u);
  EXPECT_EQ(text(1), pad(" Opt0:", 25) + "Off");
  before = readings();
  press(menukey::kDown);
  redraw();
  EXPECT_EQ(readings() - before, 1u) << "a move is one redraw";
  before = readings();
  press(menukey::kEnter);
  redraw();
  EXPECT_EQ(readings() - before, 2u);
  EXPECT_EQ(text(1), pad(" Opt0:", 26) + "On");
}

// Label and value are cut to 13 characters each: a blank, 13, a colon and 13 make 28 cells. An
// action has no value, so its label may take 28 after the blank.
TEST_F(PageTest, LongLabelsAndNamesStayOnTheirLine) {
  const std::string label(40, 'L'), value(40, 'V');
  open_page("NAME;;O1," + label + "," + value + ",x;T1," + label);
  EXPECT_EQ(text(0), " " + label.substr(0, 13) + ":" + value.substr(0, 13));
  EXPECT_EQ(text(1), " " + label.substr(0, 28)) << "the OSD line holds 29 cells";
}

TEST_F(PageTest, HelpScrollsInAfterTenQuietSeconds) {
  open_page("NAME;;O1,Scan,Off,On");
  turns(990);  // 9.9 s
  EXPECT_EQ(text(15), "            exit");
  turns(30);   // the exit line starts to slide down
  EXPECT_GT(menutest::osd_line(15).offset, 0);
  // Slid away, a second's wait, then the help text scrolls in a pixel at a
  // time: the core's name comes by once the 32 leading blanks have passed.
  bool seen = false;
  for (int i = 0; i < 300 && !seen; i++) {
    turn();
    seen = text(15).find("NAME") != std::string::npos;
  }
  EXPECT_TRUE(seen);
  press(menukey::kDown);
  EXPECT_EQ(text(15), "            exit") << "a key brings the exit line back";
}

TEST_F(PageTest, MenuKeyClosesAndRightLeadsToTheSystemPage) {
  open_page("NAME;BIN;O1,Scan,Off,On");
  // The release of Esc is what closes the page here, so the key is sent with its release bit set.
  press(menukey::kEsc | kMenuKeyRelease);
  EXPECT_EQ(menu().state, MENU_HIDE);
  turn();
  EXPECT_FALSE(core_osd_visible());

  menu_set_key(menukey::kF12);
  turn();
  turn();
  press(menukey::kDown);
  redraw();
  // The page is open again, on its second line, and its title shows the
  // arrow that RIGHT follows: the change below is RIGHT's alone.
  ASSERT_EQ(menu().state, MENU_8BIT_MAIN_KEYS);
  ASSERT_EQ(menu().line, 1);
  EXPECT_TRUE(core_osd_visible());
  EXPECT_TRUE(sim::osd_read_line(osd_get_lines() - 1).right_arrow);
  press(menukey::kRight);
  EXPECT_EQ(menu().state, MENU_SYSTEM);
  EXPECT_EQ(menu().line, 0);
  // The System page takes the page's place: the menu stays open.
  turn();
  EXPECT_EQ(menu().state, MENU_SYSTEM_KEYS);
  EXPECT_TRUE(core_osd_visible());
  EXPECT_EQ(text(4), " Reset settings");
}

// V and J make no lines and there is no load item, so the page would hold nothing to choose but
// exit.
TEST_F(PageTest, AStringWithNoLinesShowsTheSystemPage) {
  open_page("NAME;;V,1.0;J,Fire");
  EXPECT_NE(menu().state, MENU_8BIT_MAIN_KEYS);
  EXPECT_EQ(menu().line, 0);
}

}  // namespace
