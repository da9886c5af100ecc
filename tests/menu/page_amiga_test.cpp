// The Amiga pages: what each page draws (text, inverted and stippled
// lines, the selectable items), each change and the command the core
// receives for it, the ring of settings pages, the Kickstart reload, the
// load and save slots, and the hard-disk pages with the probe, the
// warnings and the reset question.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machines/amiga/amiga_hooks.h"
#include "machines/amiga/config.h"
#include "machines/amiga/floppy.h"
#include "menu/filesel.h"
#include "menu_fixture.h"
#include "sim/amiga_core.h"
#include "sim/osd.h"

namespace {

using menutest::MenuTest;
using Setting = std::pair<uint16_t, uint16_t>;

// Tests start on the drawn main page of an Amiga core with default settings, three drives beyond
// df0 and an empty command record. They reach a page by keys, or by writing the menu's state and
// running a turn, and then compare the OSD lines, the settings and the commands sent.
class AmigaPageTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    // The base fixture lets the clock stand still within a turn; with a step of 1 ms per reading,
    // a loop that waits on the clock inside one turn comes to an end.
    sim::board().read_step_ns = 1000000;  // the reload's waits end
    std::filesystem::create_directories(sd("config"));
    core(CORE_AMIGA, "");
    amiga_config_defaults(&amiga_config());
    amiga_fdd_set_core_drives(3);
    turn();  // MENU_HIDE -> MENU_IDLE
    press(menukey::kF12);
    turn();  // the main page draws
    sim::board().transcript.clear();
  }
  // Opens a page from the main page's item and lets it draw.
  void open(int item) {
    // The loop ends only when the cursor stands on the item, so it has to be one that Down can
    // reach from the current line.
    while (menu().line != item) {
      press(menukey::kDown);
      turn();
    }
    press(menukey::kEnter);
    turn();
    sim::board().transcript.clear();
  }
  void key(uint32_t k) {
    press(k);
    turn();
  }
  // Down to item n of the current page (from item 0).
  void down_to(int n) {
    while (menu().line < n) key(menukey::kDown);
  }
  bool stippled(int line) { return sim::osd_read_line(line).all_stippled_or_blank(); }
  // Picks the setting commands out of the OSD traffic by code: a multiple of 4 from 0x04 to 0x74,
  // three codes excepted, with at least one word sent. The first word is kept with its code, in
  // the order sent, so comparing whole lists also shows that no other setting went out.
  std::vector<Setting> settings() const {
    std::vector<Setting> out;
    for (const sim::Command& c : sim::board().transcript)
      if (c.target == sim::kOsd && (c.code & 0x03) == 0 && c.code >= 0x04 && c.code <= 0x74 && c.code != 0x1C &&
          c.code != 0x0C && c.code != 0x28 && !c.sent.empty())
        out.emplace_back(c.code, c.sent[0]);
    return out;
  }
  std::string title() { return sim::osd_read_title(16); }
  void image(const std::string& rel, size_t n) { testsupport::write_file(sd(rel), std::string(n, '\0')); }
};

// The settings allow one drive beyond df0 while the core has three, so the key hint takes the
// place of df2 and cannot be selected: bit 2 is missing from 0xFFB. The other bits are the
// remaining drives, the turbo, the six pages and exit.
TEST_F(AmigaPageTest, MainPageShowsTheDrivesTheCoreHas) {
  image("Amiga/ThisDiskImageNameIsThirty.adf", 901120);                   // 30 characters
  image("Amiga/TwentyTwoChars.adf", 901120);                               // 22 characters
  std::filesystem::permissions(sd("Amiga/TwentyTwoChars.adf"), std::filesystem::perms::owner_read);
  ASSERT_TRUE(amiga_fdd_insert(0, "Amiga/ThisDiskImageNameIsThirty.adf"));
  ASSERT_TRUE(amiga_fdd_insert(1, "Amiga/TwentyTwoChars.adf"));
  menu().state = MENU_AMIGA_MAIN;
  turn();
  EXPECT_EQ(title(), "Dorvale");
  EXPECT_EQ(text(1), " df0: ThisDiskImageNameIsTh");  // its first 21 characters
  EXPECT_TRUE(inverted(1));
  EXPECT_EQ(text(2), " df1: TwentyTwoChars.adf \x17");  // whole, and the read-only glyph
  EXPECT_EQ(text(3), " KP +/- to add/remove drives");
  EXPECT_TRUE(stippled(3));
  EXPECT_EQ(text(4), " df3: * no disk *");
  EXPECT_TRUE(stippled(4));
  EXPECT_EQ(text(5), " Floppy disk turbo : on");
  EXPECT_EQ(text(7), " Hard disk");
  EXPECT_EQ(text(10), " Audio & Video");
  EXPECT_EQ(text(13), " Load configuration");
  EXPECT_EQ(text(15), "            exit");
  EXPECT_EQ(menu().line_mask, 0xFFBu) << "df3 stippled but selectable, line 3 not";
  EXPECT_EQ(sim::last_command(sim::kFpga, 0x1011), nullptr) << "the status goes with the poll, not the page";
}

// The core has df0 and df1 while the settings already ask for df2, so df2 is shown as waiting for
// a reset and the hint moves one line down. Neither can be selected: 0xFF3 lacks bits 2 and 3.
TEST_F(AmigaPageTest, DrivesTheCoreDoesNotHaveYet) {
  amiga_fdd_set_core_drives(1);
  amiga_config().floppy_drives = 2;
  menu().state = MENU_AMIGA_MAIN;
  turn();
  EXPECT_EQ(text(3), " df2: * active after reset *");
  EXPECT_TRUE(stippled(3));
  EXPECT_EQ(text(4), " KP +/- to add/remove drives");
  EXPECT_EQ(menu().line_mask, 0xFF3u);
}

// Where before and after are equal the key ran into a limit, and the empty list says that the core
// must not be told anything.
struct DrivesCase {
  uint8_t before;
  uint32_t key;
  uint8_t after;
  std::vector<Setting> sent;
};

class DrivesKeyTest : public AmigaPageTest, public testing::WithParamInterface<DrivesCase> {};

TEST_P(DrivesKeyTest, PlusAndMinusStayInRange) {
  amiga_config().floppy_drives = GetParam().before;
  key(GetParam().key);
  EXPECT_EQ(amiga_config().floppy_drives, GetParam().after);
  EXPECT_EQ(settings(), GetParam().sent);
}

// The count of extra drives runs from 0 to 3. The word for 0x44 holds it from bit 2 up, with bit 0
// set while the floppy turbo is on: two drives give 2 * 4 + 1 = 0x09 and one gives 0x05.
INSTANTIATE_TEST_SUITE_P(Keys, DrivesKeyTest,
                         testing::Values(DrivesCase{3, menukey::kKpPlus, 3, {}}, DrivesCase{0, menukey::kKpMinus, 0, {}},
                                         DrivesCase{1, menukey::kKpPlus, 2, {{0x44, 0x09}}},
                                         DrivesCase{2, menukey::kMinus, 1, {{0x44, 0x05}}}));

// Takes a drive through insert, eject by Enter and eject by Backspace, then tries the turbo item.
// The selector is opened but no file is picked in it: the test writes the path and the state that
// a choice would leave, and the next turn inserts the image.
TEST_F(AmigaPageTest, InsertEjectAndTurbo) {
  image("disk.adf", 901120);
  amiga_fdd_set_core_drives(1);
  menu().state = MENU_AMIGA_MAIN;
  turn();
  down_to(1);
  key(menukey::kEnter);
  EXPECT_EQ(menu().state, MENU_FILE_SELECT_KEYS);
  // The selector hands over the chosen path.
  snprintf(menu().path, sizeof menu().path, "disk.adf");
  menu().state = MENU_AMIGA_FLOPPY_INSERT;
  turn();
  EXPECT_EQ(amiga_fdd_drive(1).status, 0x11);
  EXPECT_EQ(menu().line, 6) << "the core's last drive: the cursor moves to Chipset";
  turn();
  EXPECT_EQ(text(2), " df1: disk.adf");
  // Select on a drive with a disk ejects it.
  menu().line = 1;
  menu().state = MENU_AMIGA_MAIN;
  turn();
  key(menukey::kEnter);
  turn();
  EXPECT_EQ(amiga_fdd_drive(1).status, 0);
  EXPECT_EQ(text(2), " df1: * no disk *");
  // Backspace ejects every drive of the core.
  ASSERT_TRUE(amiga_fdd_insert(0, "disk.adf"));
  ASSERT_TRUE(amiga_fdd_insert(1, "disk.adf"));
  key(menukey::kBackspace);
  EXPECT_EQ(amiga_fdd_drive(0).status | amiga_fdd_drive(1).status, 0);
  // The turbo item toggles the speed.
  menu().line = 4;
  sim::board().transcript.clear();
  key(menukey::kEnter);
  EXPECT_EQ(text(5), " Floppy disk turbo : off");
  // One extra drive is 4 and the turbo bit is now clear, so the word is 0x04.
  EXPECT_EQ(settings(), (std::vector<Setting>{{0x44, 0x04}}));
}

// A track is 11 sectors of 512 bytes, 5632 in all, so 5631 bytes are one too few. A refused or
// missing image leaves the disk already in the drive as it was. Long images are held to 166
// tracks, although 1000000 / 5632 would give 177.
TEST_F(AmigaPageTest, ImagesSmallerThanOneTrackAreRefused) {
  image("tiny.adf", 5631);
  image("good.adf", 5632 * 160);
  ASSERT_TRUE(amiga_fdd_insert(2, "good.adf"));
  EXPECT_FALSE(amiga_fdd_insert(2, "tiny.adf"));
  EXPECT_FALSE(amiga_fdd_insert(2, "missing.adf"));
  EXPECT_STREQ(amiga_fdd_drive(2).path, "good.adf");
  EXPECT_EQ(amiga_fdd_drive(2).tracks, 160);
  image("long.adf", 1000000);
  ASSERT_TRUE(amiga_fdd_insert(2, "long.adf"));
  EXPECT_EQ(amiga_fdd_drive(2).tracks, 166);
}

// ---- the settings ring ----------------------------------------------------------

struct RingCase {
  uint8_t page;
  uint32_t key;
  uint8_t next;
};

class RingTest : public AmigaPageTest, public testing::WithParamInterface<RingCase> {};

// The next page is expected at its state plus one, because a page's key-waiting state directly
// follows its drawing state in the numbering, and key() runs the extra turn that draws.
TEST_P(RingTest, LeftAndRightTurnThePages) {
  menu().state = GetParam().page;
  turn();
  key(GetParam().key);
  EXPECT_EQ(menu().state, GetParam().next + 1) << "the next page drew and waits for keys";
}

INSTANTIATE_TEST_SUITE_P(
    Pages, RingTest,
    testing::Values(RingCase{MENU_AMIGA_CHIPSET, menukey::kRight, MENU_AMIGA_MEMORY},
                    RingCase{MENU_AMIGA_MEMORY, menukey::kRight, MENU_AMIGA_VIDEO},
                    RingCase{MENU_AMIGA_VIDEO, menukey::kRight, MENU_AMIGA_CHIPSET},
                    RingCase{MENU_AMIGA_CHIPSET, menukey::kLeft, MENU_AMIGA_VIDEO},
                    RingCase{MENU_AMIGA_VIDEO, menukey::kLeft, MENU_AMIGA_MEMORY},
                    RingCase{MENU_AMIGA_MEMORY, menukey::kLeft, MENU_AMIGA_CHIPSET}));

// Items 6 to 10 open the three settings pages and the save and load pages. F12 inside one of them
// goes up to the main page instead of closing the menu. Item 5, the hard disks, has its own tests,
// since leaving that page may raise a question.
TEST_F(AmigaPageTest, PagesReturnToTheItemThatOpenedThem) {
  const std::pair<int, int> kItems[] = {{6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}};
  for (auto [item, back] : kItems) {
    menu().line = uint8_t(item);
    menu().state = MENU_AMIGA_MAIN;
    turn();
    key(menukey::kEnter);
    key(menukey::kF12);
    EXPECT_EQ(menu().state, MENU_AMIGA_MAIN_KEYS) << item;
    EXPECT_EQ(menu().line, back) << item;
  }
  // The main page's right leads on to the System page.
  key(menukey::kRight);
  EXPECT_NE(menu().state, MENU_AMIGA_MAIN_KEYS);
}

// One row is one item with a starting value. The field is a pointer to a member, so a single test
// body can set and check different bytes of the settings. The OSD line is given apart from the
// item number because headings and gaps make the two differ.
struct ChangeCase {
  const char* what;
  uint8_t page;
  int item;
  uint8_t AmigaConfig::*field;
  uint8_t before, after;
  int line;  // OSD line of the item
  const char* before_text;
  const char* after_text;
  Setting sent;
};

class ChangeTest : public AmigaPageTest, public testing::WithParamInterface<ChangeCase> {};

// One Enter must give exactly one command. It goes out even when the value stays the same, as in
// the kind5 row.
TEST_P(ChangeTest, SelectChangesTheRecordAndTellsTheCore) {
  const ChangeCase& k = GetParam();
  amiga_config().*k.field = k.before;
  menu().state = k.page;
  turn();
  down_to(k.item);
  EXPECT_EQ(text(k.line), k.before_text);
  sim::board().transcript.clear();
  key(menukey::kEnter);
  EXPECT_EQ(amiga_config().*k.field, k.after);
  EXPECT_EQ(text(k.line), k.after_text);
  EXPECT_TRUE(inverted(k.line));
  EXPECT_EQ(settings(), std::vector<Setting>{k.sent});
}

// Several options share a byte, and a step must leave its neighbours alone. Chip memory goes from
// 0x13 to 0x10: the two low bits wrap from 3 to 0 while the 0x10 above them stays. For code 0x34
// the upper four bits are sent four places higher, so 0x41 becomes 0x401. For 0x64 the high byte
// names the bit that changed and the low byte is the new value: 0x0804 is the swap bit 0x08
// changed, leaving 0x04.
INSTANTIATE_TEST_SUITE_P(
    Items, ChangeTest,
    testing::Values(
        ChangeCase{"scanlines", MENU_AMIGA_VIDEO, 0, &AmigaConfig::video, 0x02, 0x00, 2, "  Scanlines     : black",
                   "  Scanlines     : off", {0x34, 0x000}},
        ChangeCase{"scanlines3", MENU_AMIGA_VIDEO, 0, &AmigaConfig::video, 0x03, 0x00, 2, "  Scanlines     : ---",
                   "  Scanlines     : off", {0x34, 0x000}},
        ChangeCase{"area", MENU_AMIGA_VIDEO, 1, &AmigaConfig::video, 0x81, 0x41, 3, "  Video area by : ---",
                   "  Video area by : Blank+", {0x34, 0x401}},
        ChangeCase{"aspect", MENU_AMIGA_VIDEO, 2, &AmigaConfig::video, 0x20, 0x10, 4, "  Aspect Ratio  : 4:3",
                   "  Aspect Ratio  : 16:9", {0x34, 0x100}},
        ChangeCase{"stereo", MENU_AMIGA_VIDEO, 3, &AmigaConfig::stereo_mix, 3, 0, 6, "  Stereo mix    : 100%",
                   "  Stereo mix    : 0%", {0x74, 0}},
        ChangeCase{"chip", MENU_AMIGA_MEMORY, 0, &AmigaConfig::memory, 0x13, 0x10, 1, "      CHIP  : 2mb",
                   "      CHIP  : 512kb", {0x24, 0x10}},
        ChangeCase{"slow", MENU_AMIGA_MEMORY, 1, &AmigaConfig::memory, 0x11, 0x15, 2, "      SLOW  : none",
                   "      SLOW  : 512kb", {0x24, 0x15}},
        ChangeCase{"fast", MENU_AMIGA_MEMORY, 2, &AmigaConfig::memory, 0x31, 0x01, 3, "      FAST  : 24mb",
                   "      FAST  : none", {0x24, 0x01}},
        ChangeCase{"hrtmon", MENU_AMIGA_MEMORY, 4, &AmigaConfig::memory, 0x11, 0x51, 6, "      HRTmon: disabled",
                   "      HRTmon: enabled", {0x24, 0x51}},
        ChangeCase{"cpu020", MENU_AMIGA_CHIPSET, 0, &AmigaConfig::cpu, 0x03, 0x00, 1, "         CPU : 68020",
                   "         CPU : 68000", {0x14, 0x00}},
        ChangeCase{"cpu2", MENU_AMIGA_CHIPSET, 0, &AmigaConfig::cpu, 0x02, 0x03, 1, "         CPU : -----",
                   "         CPU : 68020", {0x14, 0x03}},
        ChangeCase{"turbo", MENU_AMIGA_CHIPSET, 1, &AmigaConfig::cpu, 0x0D, 0x01, 2, "       Turbo : BOTH",
                   "       Turbo : none", {0x14, 0x01}},
        ChangeCase{"ntsc", MENU_AMIGA_CHIPSET, 2, &AmigaConfig::chipset, 0x00, 0x02, 4, "       Video : PAL",
                   "       Video : NTSC", {0x04, 0x02}},
        ChangeCase{"aga", MENU_AMIGA_CHIPSET, 3, &AmigaConfig::chipset, 0xFB, 0x03, 5, "     Chipset : AGA",
                   "     Chipset : OCS-A500", {0x04, 0x03}},
        ChangeCase{"kind5", MENU_AMIGA_CHIPSET, 3, &AmigaConfig::chipset, 0x15, 0x15, 5, "     Chipset : ---",
                   "     Chipset : ---", {0x04, 0x15}},
        ChangeCase{"ecs", MENU_AMIGA_CHIPSET, 3, &AmigaConfig::chipset, 0x09, 0x19, 5, "     Chipset : ECS",
                   "     Chipset : AGA", {0x04, 0x19}},
        ChangeCase{"cd32", MENU_AMIGA_CHIPSET, 4, &AmigaConfig::ports, 0x00, 0x04, 7, "     CD32Pad : OFF",
                   "     CD32Pad : ON", {0x64, 0x0404}},
        ChangeCase{"swap", MENU_AMIGA_CHIPSET, 5, &AmigaConfig::ports, 0x0C, 0x04, 8, "    Joy Swap : ON",
                   "    Joy Swap : OFF", {0x64, 0x0804}}),
    [](const testing::TestParamInfo<ChangeCase>& i) { return std::string(i.param.what); });

// Memory, Chipset and Harddisks carry a help text, the other three none. The exit line comes in
// two forms because the three pages of the ring show a left arrow and the rest do not.
TEST_F(AmigaPageTest, PageTitlesAndHelp) {
  struct Page {
    uint8_t state;
    const char* title;
    bool help;
  };
  for (const Page& p : {Page{MENU_AMIGA_VIDEO, "Video", false}, Page{MENU_AMIGA_MEMORY, "Memory", true},
                        Page{MENU_AMIGA_CHIPSET, "Chipset", true}, Page{MENU_AMIGA_LOAD_CONFIG, "Load", false},
                        Page{MENU_AMIGA_SAVE_CONFIG, "Save", false}, Page{MENU_AMIGA_HARDDISK, "Harddisks", true}}) {
    menu().state = p.state;
    menu().redraw_state = MENU_HIDE;
    turn();
    EXPECT_EQ(title(), p.title);
    EXPECT_EQ(menu().help_text != nullptr, p.help) << p.title;
    // (the left arrow takes the first three cells of every line)
    EXPECT_EQ(text(15), p.state == MENU_AMIGA_LOAD_CONFIG || p.state == MENU_AMIGA_SAVE_CONFIG ||
                                p.state == MENU_AMIGA_HARDDISK
                            ? "            exit"
                            : "         exit")
        << p.title;
  }
}

// ---- Kickstart reload ------------------------------------------------------------

TEST_F(AmigaPageTest, KickstartReloadAsksFirstAndReleasesTheResetWhateverLoads) {
  // 1000 bytes is not an accepted ROM size, so the load fails on purpose and the test can watch
  // what happens to the reset.
  testsupport::write_file(sd("Amiga/odd.rom"), std::string(1000, 'k'));
  menu().state = MENU_AMIGA_MEMORY;
  turn();
  down_to(3);
  EXPECT_EQ(text(5), "      ROM   : Amiga/KICK.ROM");
  key(menukey::kEnter);
  EXPECT_EQ(menu().state, MENU_FILE_SELECT_KEYS);
  snprintf(menu().path, sizeof menu().path, "Amiga/odd.rom");
  menu().state = MENU_KICKSTART_CHOSEN;
  turn();
  EXPECT_EQ(title(), "Confirm");
  EXPECT_EQ(text(1), "       Reload Kickstart?");
  EXPECT_EQ(text(4), "              no");
  EXPECT_TRUE(inverted(4));
  EXPECT_EQ(text(15), "");
  // "no" goes back to the memory page.
  key(menukey::kEnter);
  EXPECT_EQ(menu().state, MENU_AMIGA_MEMORY_KEYS);
  EXPECT_EQ(menu().line, 2);
  // "yes": held in reset, the ROM tried, released all the same.
  menu().state = MENU_KICKSTART_CHOSEN;
  turn();
  // The question opens on "no", so one Up is needed to reach "yes".
  key(menukey::kUp);
  sim::board().transcript.clear();
  testing::internal::CaptureStdout();
  key(menukey::kEnter);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Unsupported ROM file size!"), std::string::npos);
  // Of the three writes to 0x08 the last, 0, lets the core go although the ROM was refused. The
  // chosen path stays in the settings as well.
  EXPECT_EQ(settings(), (std::vector<Setting>{{0x08, 6}, {0x08, 3}, {0x08, 0}}));
  EXPECT_STREQ(amiga_config().kickstart, "Amiga/odd.rom");
  EXPECT_EQ(menu().state, MENU_IDLE);
}

// ---- load and save ----------------------------------------------------------------

TEST_F(AmigaPageTest, LoadPageOffersTheSlotsThatExist) {
  // The two slots get different cpu values, so the value after loading tells which file was read.
  amiga_config().cpu = 1;
  ASSERT_TRUE(amiga_config_save(0));
  amiga_config().cpu = 3;
  ASSERT_TRUE(amiga_config_save(3));
  menu().line = 10;
  menu().state = MENU_AMIGA_MAIN;
  turn();
  key(menukey::kEnter);
  EXPECT_EQ(menu().line_mask, 0x209u);
  EXPECT_EQ(text(2), "          Default");
  EXPECT_FALSE(stippled(2));
  EXPECT_TRUE(stippled(5)) << "slot 2 has no file";
  EXPECT_FALSE(stippled(6));
  key(menukey::kDown);
  EXPECT_TRUE(inverted(6)) << "the cursor skips to slot 3";
  sim::board().transcript.clear();
  testing::internal::CaptureStdout();
  key(menukey::kEnter);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(amiga_config().cpu, 3);
  EXPECT_EQ(menu().state, MENU_IDLE);
  // The apply, then the IDE reconfiguration inside a reset.
  std::vector<Setting> s = settings();
  // Without this check the step back of three from the end would leave the vector if fewer
  // commands had been sent.
  ASSERT_GE(s.size(), 3u);
  EXPECT_EQ(std::vector<Setting>(s.end() - 3, s.end()), (std::vector<Setting>{{0x08, 1}, {0x54, 0}, {0x08, 0}}));
}

// Saving needs no existing file, so nine slots and exit are selectable, the ten bits of 0x3FF.
// Eight Downs from Default reach slot 8, whose number becomes part of the file name.
TEST_F(AmigaPageTest, SavePageOffersAllSlots) {
  menu().line = 9;
  menu().state = MENU_AMIGA_MAIN;
  turn();
  key(menukey::kEnter);
  EXPECT_EQ(menu().line_mask, 0x3FFu);
  EXPECT_EQ(text(11), "        8");
  for (int i = 0; i < 8; i++) key(menukey::kDown);
  key(menukey::kEnter);
  EXPECT_TRUE(std::filesystem::exists(sd("config/DORVALE8.CFG")));
  EXPECT_EQ(std::filesystem::file_size(sd("config/DORVALE8.CFG")), 3100u);
  EXPECT_EQ(menu().state, MENU_IDLE);
}

// ---- hard disks ------------------------------------------------------------------------

class HarddiskPageTest : public AmigaPageTest {
 protected:
  void SetUp() override {
    AmigaPageTest::SetUp();
    open(5);
  }
  // The selector's choice of an image for the file line `item`.
  void choose(int item, const std::string& path) {
    // The cursor must not be below the item yet, because down_to moves downwards only. A failed
    // ASSERT in here leaves just this helper, not the test that called it.
    down_to(item);
    key(menukey::kEnter);
    ASSERT_EQ(menu().state, MENU_FILE_SELECT_KEYS);
    snprintf(menu().path, sizeof menu().path, "%s", path.c_str());
    menu().state = MENU_AMIGA_HARDFILE_PROBE;
    turn();
  }
};

// The six items are the controller, a kind and a file each for master and slave, and exit. With
// the controller off only bits 0 and 5 are set, so one Down jumps from the first item to exit;
// switching it on gives 0x3F.
TEST_F(HarddiskPageTest, ControllerOffLeavesOnlyItsLineAndExit) {
  EXPECT_EQ(title(), "Harddisks");
  EXPECT_EQ(text(1), "   A600/A1200 IDE : off");
  EXPECT_EQ(text(3), " Master : Hardfile (disk img)");
  EXPECT_TRUE(stippled(3));
  EXPECT_EQ(text(4), "       ** file not found **");
  EXPECT_TRUE(stippled(4));
  EXPECT_EQ(menu().line_mask, 0x21u);
  key(menukey::kDown);
  EXPECT_EQ(menu().line, 5);
  key(menukey::kUp);
  key(menukey::kEnter);
  EXPECT_EQ(text(1), "   A600/A1200 IDE : on");
  EXPECT_EQ(menu().line_mask, 0x3Fu);
  EXPECT_FALSE(stippled(3));
  EXPECT_TRUE(sim::board().transcript.empty() || settings().empty()) << "nothing goes to the core here";
}

// A partition's number is two less than its value, so 6 shows as partition 4, and the values 7 and
// 15 have no name. The second half steps the master's kind, starting from 5, which lies outside
// the cycle and so has to go to 1.
TEST_F(HarddiskPageTest, KindNames) {
  amiga_config().ide_enable = 1;
  const std::pair<uint8_t, const char*> kKinds[] = {
      {0, "Disabled"}, {1, "Hardfile (disk img)"}, {0x81, "Hardfile (filesys)"}, {2, "MMC/SD card"},
      {6, "MMC/SD partition 4"}, {7, "---"}, {15, "---"}};
  for (auto [enabled, name] : kKinds) {
    amiga_config().hardfile[1].enabled = enabled;
    menu().state = MENU_AMIGA_HARDDISK;
    turn();
    EXPECT_EQ(text(6), std::string("  Slave : ") + name);
  }
  // The kind item steps 1 -> 0x81 -> 0 -> 1, anything else to 1.
  amiga_config().hardfile[0].enabled = 5;
  const uint8_t kSteps[] = {1, 0x81, 0, 1};
  down_to(1);
  for (uint8_t want : kSteps) {
    key(menukey::kEnter);
    EXPECT_EQ(amiga_config().hardfile[0].enabled, want);
  }
}

// The mark is written at the start of block mark_block in an otherwise zero-filled image; the
// other fields give the kind before and after, and where the menu ends up.
struct ProbeCase {
  const char* what;
  int mark_block;       // -1: none
  const char* mark;
  uint8_t enabled_before, enabled_after;
  uint8_t state;        // the state after the probe drew
  const char* line1;    // its OSD line 1
};

class ProbeTest : public HarddiskPageTest, public testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeTest, TheChosenImageSetsTheKind) {
  const ProbeCase& k = GetParam();
  std::string img(16 * 512, '\0');
  if (k.mark_block >= 0) img.replace(size_t(k.mark_block) * 512, strlen(k.mark), k.mark);
  testsupport::write_file(sd("hdf/disk.hdf"), img);
  amiga_config().ide_enable = 1;
  amiga_config().hardfile[1].enabled = k.enabled_before;
  menu().state = MENU_AMIGA_HARDDISK;
  turn();
  // The selector's choice for the slave's file line (a disabled entry's
  // line cannot be reached on the page, but its probe acts the same).
  menu().line = 4;
  snprintf(menu().path, sizeof menu().path, "hdf/disk.hdf");
  menu().state = MENU_AMIGA_HARDFILE_PROBE;
  // The first turn probes the image, the second draws the page or the warning that follows.
  turn();
  turn();
  const AmigaHardfileEntry& e = amiga_config().hardfile[1];
  EXPECT_EQ(e.enabled, k.enabled_after);
  EXPECT_EQ(e.present, 1);
  EXPECT_STREQ(e.path, "hdf/disk.hdf");
  EXPECT_EQ(menu().state, k.state);
  EXPECT_EQ(text(1), k.line1);
  if (k.state == MENU_AMIGA_WARNING_KEYS) {
    EXPECT_EQ(title(), "Warning");
    EXPECT_EQ(text(7), "             OK");
    EXPECT_TRUE(inverted(7));
    key(menukey::kEnter);
    EXPECT_EQ(menu().state, MENU_AMIGA_HARDDISK_KEYS);
  }
  EXPECT_EQ(text(7), "       hdf/disk.hdf");
}

// The marks sit in different blocks, up to the last of the 16, and a recognised one sets the kind
// whatever it was: RDSK gives 1, DOS and SFS give 0x81. An image with no mark keeps the kind it
// had and brings a warning, whose text depends on that kind.
INSTANTIATE_TEST_SUITE_P(
    Images, ProbeTest,
    testing::Values(ProbeCase{"rdsk", 3, "RDSK", 0, 1, MENU_AMIGA_HARDDISK_KEYS, "   A600/A1200 IDE : on"},
                    ProbeCase{"dos", 0, "DOS\x01", 1, 0x81, MENU_AMIGA_HARDDISK_KEYS, "   A600/A1200 IDE : on"},
                    ProbeCase{"sfs", 15, "SFS", 0, 0x81, MENU_AMIGA_HARDDISK_KEYS, "   A600/A1200 IDE : on"},
                    ProbeCase{"zeros_plain", -1, "", 1, 1, MENU_AMIGA_WARNING_KEYS, " No partition table found -"},
                    ProbeCase{"zeros_filesys", -1, "", 0x81, 0x81, MENU_AMIGA_WARNING_KEYS, " No filesystem recognised."}),
    [](const testing::TestParamInfo<ProbeCase>& i) { return std::string(i.param.what); });

// The entry starts out as present with an old path, so a 0 afterwards shows that the failed choice
// cleared the flag. The kind is kept.
TEST_F(HarddiskPageTest, AnImageThatCannotBeOpenedShowsNotFound) {
  amiga_config().ide_enable = 1;
  amiga_config().hardfile[0].present = 1;
  strcpy(amiga_config().hardfile[0].path, "hdf/old.hdf");
  menu().state = MENU_AMIGA_HARDDISK;
  turn();
  choose(2, "hdf/gone.hdf");
  turn();
  EXPECT_EQ(amiga_config().hardfile[0].present, 0);
  EXPECT_EQ(amiga_config().hardfile[0].enabled, 1);
  EXPECT_EQ(text(4), "       ** file not found **");
}

// The question depends on the values and not on the keys pressed: three steps bring the kind back
// to 1, as it was on entry. The controller stays switched on without a question.
TEST_F(HarddiskPageTest, LeavingWithoutAChangeAsksNothing) {
  key(menukey::kEnter);  // the controller on: not compared
  down_to(1);
  key(menukey::kEnter);  // 1 -> 0x81
  key(menukey::kEnter);  // -> 0
  key(menukey::kEnter);  // -> 1 again
  key(menukey::kF12);
  turn();
  EXPECT_EQ(menu().state, MENU_AMIGA_MAIN_KEYS);
  EXPECT_EQ(menu().line, 5);
  EXPECT_EQ(amiga_config().ide_enable, 1);
}

// The same change is made twice. Answering "no" brings the old kind back; answering "yes" sets up
// the IDE between two writes to 0x08, where 1 holds the core in reset and 0 releases it.
TEST_F(HarddiskPageTest, ResetQuestionUndoesOrResets) {
  testsupport::write_file(sd("hdf/a.hdf"), std::string(1 << 20, '\0'));
  key(menukey::kEnter);  // controller on
  down_to(1);
  key(menukey::kEnter);  // master 1 -> 0x81
  key(menukey::kF12);
  turn();
  EXPECT_EQ(title(), "Confirm");
  EXPECT_EQ(text(1), "    Changing configuration");
  EXPECT_EQ(text(4), "       Reset Dorvale?");
  EXPECT_TRUE(inverted(7)) << "\"no\" is selected";
  key(menukey::kEnter);
  EXPECT_EQ(amiga_config().hardfile[0].enabled, 1) << "undone";
  EXPECT_EQ(menu().state, MENU_AMIGA_MAIN_KEYS);
  EXPECT_EQ(menu().line, 3);

  // Again, and this time yes.
  menu().line = 5;
  menu().state = MENU_AMIGA_MAIN;
  turn();
  key(menukey::kEnter);
  // Written straight into the settings once the page is open, so that they differ from what the
  // page found on entry.
  amiga_config().hardfile[0].enabled = 0x81;
  strcpy(amiga_config().hardfile[0].path, "hdf/a.hdf");
  menu().line = 5;
  key(menukey::kEnter);
  turn();
  key(menukey::kUp);
  sim::board().transcript.clear();
  testing::internal::CaptureStdout();
  key(menukey::kEnter);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(settings(), (std::vector<Setting>{{0x08, 1}, {0x54, 0x03}, {0x08, 0}}));
  EXPECT_NE(log.find("HARDFILE 0 (with fake RDB):"), std::string::npos);
  EXPECT_EQ(menu().state, MENU_IDLE);
}

}  // namespace
