// The file selector: what a listing shows, moving and choosing, directories
// and "..", reopening, unmounting, refusing paths that do not fit, and the
// core selection with its boot-parameter files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <linux/capability.h>
#include <unistd.h>
#include <vector>

#include "menu/filesel.h"
#include "menu/links.h"
#include "menu_fixture.h"
#include "board/osd.h"
#include "sim/osd.h"

namespace {

using menutest::MenuTest;

// Starts each test on an 8-bit core with the menu closed and an OSD of 16 lines; the page
// arithmetic in the tests below rests on that height. Paths given to file() and dir() are relative
// to the SD card root, and files must exist before open(), which reads the listing.
class FileselTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    core(CORE_8BIT, "GAME");
    turn();  // MENU_HIDE -> MENU_IDLE
    osd_set_lines(16);
  }
  // Parent folders need no dir() call first: the core selection fixture writes _Computers/Core.rbf
  // straight away.
  void file(const std::string& rel, const std::string& data = "data") {
    testsupport::write_file(sd(rel), data);
  }
  void dir(const std::string& rel) { std::filesystem::create_directories(sd(rel)); }
  // Opens the selector as a page would and lets it draw.
  void open(const char* list, uint8_t options, int start_dir = 0) {
    // A choice ends in MENU_8BIT_FILE_CHOSEN and a cancel in MENU_8BIT_MAIN, so the tests can tell
    // the outcome from menu().state alone.
    filesel_open(list, options, MENU_8BIT_FILE_CHOSEN, MENU_8BIT_MAIN, start_dir);
    turn();
  }
  void settle() { turn(); }  // a move redraws on the next turn
};

TEST_F(FileselTest, ListingShowsDirectoriesFilesAndLongNames) {
  dir("Sub");
  file("Game.ADF");
  const std::string long_name = "An adventure with a very long title.ADF";  // 35 before the dot
  file(long_name);
  file("notes.txt");
  open("ADF", kFileselDirs);

  // The suffixes are placed so that both kinds of directory line end at the same column: 22 + 6
  // for <DIR>, 19 + 9 for <UP-DIR>.
  EXPECT_EQ(text(0), pad(" Sub", 22) + " <DIR>");
  EXPECT_TRUE(inverted(0));
  // The name has 39 characters with its extension. The line keeps a leading space and the first
  // 27, then glyph 0x16 marks the cut, 29 columns in total.
  EXPECT_EQ(text(1), " " + long_name.substr(0, 27) + "\x16");
  EXPECT_FALSE(inverted(1));
  EXPECT_EQ(text(2), " Game") << "a single extension is hidden";
  EXPECT_EQ(text(3), "") << "other extensions are not listed";

  press(menukey::kEnter);  // into Sub
  settle();
  EXPECT_EQ(text(0), pad(" ..", 19) + " <UP-DIR>");
  EXPECT_EQ(text(1), "");
}

TEST_F(FileselTest, EmptyDirectoryAndUnmountSayWhatHappens) {
  open("ADF", kFileselDirs | kFileselUnmount);
  EXPECT_EQ(text(0), "          No files!");
  // The key is set directly and given a single turn, after which the message is still on the
  // display to be read.
  menu_set_key(menukey::kBackspace);
  turn();
  EXPECT_EQ(text(8), "   Unmounting the image");
  EXPECT_EQ(text(0), "");
}

// The glyph drawn in place of line n's part of the title bar: 0x11 (more
// entries above the page), 0x10 (more below) or 0 (the title's own slice).
uint32_t side_glyph(int line) {
  const int lines = osd_get_lines();
  const std::vector<uint8_t> strip = sim::osd_title_columns(lines);
  const size_t at = static_cast<size_t>(lines - 1 - line) * 8;
  // The font also takes 8 bytes a glyph, so code 0x10 is compared with font bytes 128 to 135.
  for (uint32_t code : {0x10u, 0x11u})
    if (std::equal(strip.begin() + static_cast<long>(at), strip.begin() + static_cast<long>(at + 8), OsdFont.begin() + code * 8))
      return code;
  return 0;
}

TEST_F(FileselTest, PagesShowArrowsWhereEntriesLieBeyondThem) {
  // The numbers run from 100 to 139, all three digits wide, so sorting by name keeps the order of
  // creation and entry i is f(100 + i).
  for (int i = 0; i < 40; i++) file("f" + std::to_string(100 + i) + ".adf");
  open("ADF", 0);
  // The glyphs of lines 0, 7 and 15.
  auto glyphs = [&] { return std::vector<uint32_t>{side_glyph(0), side_glyph(7), side_glyph(15)}; };
  EXPECT_FALSE(sim::osd_read_line(0).left_arrow);
  EXPECT_EQ(text(15), " f115");
  EXPECT_EQ(glyphs(), (std::vector<uint32_t>{0, 0, 0x10})) << "only entries below";
  press(menukey::kPageDown);
  turn();
  // The first Page Down goes to the bottom of the current page, the next one a whole page further:
  // 0, 15, 31. Page Up likewise goes first to the top of its page, entry 16.
  EXPECT_EQ(dir_table().selected, 15);
  press(menukey::kPageDown);
  turn();
  EXPECT_EQ(dir_table().selected, 31);
  EXPECT_EQ(text(0), " f116");
  EXPECT_TRUE(inverted(15));
  EXPECT_EQ(glyphs(), (std::vector<uint32_t>{0x11, 0, 0x10})) << "entries above and below";
  press(menukey::kPageUp);
  turn();
  EXPECT_EQ(dir_table().selected, 16);
  for (int i = 0; i < 3; i++) {
    press(menukey::kPageDown);
    turn();
  }
  // The last page is kept full: it shows entries 24 to 39 rather than starting at 32 with empty
  // lines below.
  EXPECT_EQ(text(15), " f139");
  EXPECT_EQ(glyphs(), (std::vector<uint32_t>{0x11, 0, 0})) << "the last entry is on the page";
}

TEST_F(FileselTest, OnlyASelectedNameTooLongForItsLineScrolls) {
  file("A name much too long to be shown on one line.adf");
  file("Short.adf");
  open("ADF", 0);
  // The counter of display changes stands in for comparing pictures. A turn is 10 ms, so the
  // checks fall 900 ms and 1200 ms after the drawing, on either side of the one-second delay.
  uint64_t before = sim::osd_frame().changes;
  turns(90);
  EXPECT_EQ(sim::osd_frame().changes, before) << "a new name stays in place for a second";
  turns(30);
  EXPECT_GT(sim::osd_frame().changes, before) << "then it scrolls";

  press(menukey::kDown);
  turn();
  before = sim::osd_frame().changes;
  // Three seconds, well past the delay after which a long name would have moved.
  turns(300);
  EXPECT_EQ(sim::osd_frame().changes, before) << "a name that fits never moves";

  press(menukey::kHome);
  turn();
  EXPECT_EQ(dir_table().selected, 0) << "Home rescans and selects the first entry";
}

TEST_F(FileselTest, EnterInAnEmptyRootDoesNothing) {
  open("ADF", kFileselDirs);
  press(menukey::kEnter);
  EXPECT_EQ(menu().state, MENU_FILE_SELECT_KEYS);
  EXPECT_STREQ(menu().path, "");
}

TEST_F(FileselTest, ChoiceLeavesPathAndUpDirReturnsToTheDirectoryLeft) {
  dir("Alpha");
  dir("Beta");
  dir("Gamma");
  file("Beta/disk.adf");
  open("ADF", kFileselDirs);
  press(menukey::kDown);
  settle();
  press(menukey::kEnter);  // into Beta
  settle();
  press(menukey::kEnter);  // ".." is the first entry
  settle();
  EXPECT_STREQ(menu().path, "");
  // The root lists Alpha, Beta and Gamma, so Beta is entry 1; a cursor reset to the top would give
  // 0.
  EXPECT_EQ(dir_table().selected, 1) << "the cursor stays on the directory just left";

  press(menukey::kEnter);  // Beta again
  settle();
  press(menukey::kDown);
  settle();
  press(menukey::kEnter);
  EXPECT_EQ(menu().state, MENU_8BIT_FILE_CHOSEN);
  EXPECT_STREQ(menu().path, "Beta/disk.adf");
  EXPECT_STREQ(menu().chosen_dir, "Beta");
}

TEST_F(FileselTest, ReopeningKeepsPlaceUnlessARescanIsAsked) {
  dir("Sub");
  for (const char* n : {"a.adf", "b.adf", "c.adf"}) file(std::string("Sub/") + n);
  open("ADF", kFileselDirs);
  press(menukey::kEnter);
  settle();
  press(menukey::kDown);
  settle();
  press(menukey::kDown);
  settle();
  press(menukey::kEnter);
  ASSERT_STREQ(menu().path, "Sub/b.adf");

  open("ADF", kFileselDirs);
  // The path still held the chosen file, Sub/b.adf. Reopening splits it into the folder to list
  // and the entry to select, which is 2 after ".." and a.adf.
  EXPECT_STREQ(menu().path, "Sub");
  EXPECT_EQ(dir_table().selected, 2) << "b.adf stays selected";

  open("ADF", kFileselDirs | kFileselRescanRoot);
  EXPECT_STREQ(menu().path, "");
  // The root holds just Sub, and no ".." is listed there.
  EXPECT_EQ(dir_table().count, 1);
  EXPECT_EQ(dir_table().selected, 0);
}

// Root reads every folder whatever its mode: this process (each test runs
// in one of its own) gives up that right, so that a folder of mode 000
// cannot be opened, as for any other user. False when it still opens.
bool lock_folder(const std::string& path) {
  // Version 3 of the capability interface passes 64 bits as two 32-bit words, hence two data
  // structs; pid 0 means the caller.
  __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct d[2] = {};
  if (syscall(SYS_capget, &h, d) == 0) {
    // bit / 32 picks the word and bit % 32 the bit in it. The effective set alone is cleared,
    // which is the one the kernel checks on file access.
    for (int bit : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) d[bit / 32].effective &= ~(1u << (bit % 32));
    syscall(SYS_capset, &h, d);
  }
  chmod(path.c_str(), 0);
  // dir_opens() takes a path relative to the card, so the part up to and including "/media/fat/",
  // 11 characters long, is cut off. The path passed in must contain it.
  return !dir_opens(path.substr(path.find("/media/fat/") + 11).c_str());
}

// A folder that cannot be opened never traps the selector: it is not
// entered, and a reopening climbs to the nearest folder that opens.
TEST_F(FileselTest, AFolderThatCannotBeOpenedIsNotATrap) {
  dir("Locked");
  dir("Games/Sub/Deep");
  file("Games/Sub/Deep/disk.adf");
  file("Games/Sub/b.adf");
  if (!lock_folder(sd("Locked"))) GTEST_SKIP() << "this process reads folders of mode 000";

  open("ADF", kFileselDirs);
  ASSERT_EQ(text(1), pad(" Locked", 22) + " <DIR>");
  press(menukey::kDown);
  settle();
  // The capture spans just the key press, so the message must come from the attempt to enter. Each
  // capture has to be fetched before another one starts.
  testing::internal::CaptureStdout();
  press(menukey::kEnter);
  std::string log = testing::internal::GetCapturedStdout();
  settle();
  EXPECT_STREQ(menu().path, "") << "not entered";
  EXPECT_EQ(dir_table().selected, 1) << "the cursor stays on it";
  EXPECT_NE(log.find("Cannot open the directory Locked, showing the root instead\n"), std::string::npos) << log;

  // The selector left in a folder; then that folder stops opening.
  press(menukey::kUp);  // Games
  settle();
  press(menukey::kEnter);
  settle();
  press(menukey::kDown);  // Sub, the entry after ".."
  settle();
  press(menukey::kEnter);
  settle();
  ASSERT_STREQ(menu().path, "Games/Sub");
  press(menukey::kF12);  // leave it with the menu key
  // This takes effect because lock_folder() has already given up the override rights for the rest
  // of the process. The menu path still names Games/Sub at this point.
  chmod(sd("Games/Sub").c_str(), 0);
  testing::internal::CaptureStdout();
  open("ADF", kFileselDirs);
  log = testing::internal::GetCapturedStdout();
  EXPECT_STREQ(menu().path, "Games");
  EXPECT_EQ(text(0), pad(" ..", 19) + " <UP-DIR>") << "a way up again";
  EXPECT_STREQ(dir_name(dir_selected()), "Sub");
  EXPECT_NE(log.find("Cannot open the directory Games/Sub, showing Games instead\n"), std::string::npos) << log;
  // Every later load opens there too, not in the folder that failed.
  open("ADF", kFileselDirs);
  EXPECT_STREQ(menu().path, "Games");
  // Readable again, so that the board folder can be removed.
  chmod(sd("Games/Sub").c_str(), 0755);
  chmod(sd("Locked").c_str(), 0755);
}

TEST_F(FileselTest, BackspaceUnmountsOnlyWhenThePageAllowsIt) {
  file("disk.adf");
  open("ADF", kFileselDirs);
  press(menukey::kBackspace);
  EXPECT_EQ(menu().state, MENU_FILE_SELECT_KEYS);

  open("ADF", kFileselDirs | kFileselUnmount);
  const uint64_t before = sim::board().vclock_ns;
  menu_set_key(menukey::kBackspace);
  turn();
  // One turn is worth 10 ms, so the rest of the 1.5 seconds is the selector holding its message on
  // the simulated clock. An empty path with the chosen state is how the page learns of the
  // unmount.
  EXPECT_GE(sim::board().vclock_ns - before, 1500ull * 1000000ull);
  EXPECT_STREQ(menu().path, "");
  EXPECT_EQ(menu().state, MENU_8BIT_FILE_CHOSEN);
}

TEST_F(FileselTest, AChoiceWhosePathWouldNotFitIsRefused) {
  // Four levels of 200 characters and one of 120: 924 characters of path.
  std::string path;
  // Each name stays below the 255 characters a Linux file system allows for one component, so the
  // length has to come from depth.
  for (int i = 0; i < 4; i++) path += (path.empty() ? "" : "/") + std::string(200, char('a' + i));
  path += "/" + std::string(120, 'e');
  ASSERT_EQ(path.size(), 924u);
  dir(path);
  // With the slash and the 104 characters of this name the path would reach 1029, while the
  // folder's own 924 still fit.
  file(path + "/" + std::string(100, 'f') + ".adf");
  // The path is set directly, and kFileselRescanHere makes the selector list that folder instead
  // of starting at the root.
  snprintf(menu().path, sizeof menu().path, "%s", path.c_str());
  open("ADF", kFileselDirs | kFileselRescanHere);
  press(menukey::kDown);  // past ".."
  settle();
  press(menukey::kEnter);
  EXPECT_EQ(menu().state, MENU_FILE_SELECT_KEYS) << "the selector stays open";
  EXPECT_EQ(std::string(menu().path), path);
}

TEST_F(FileselTest, DescentPastTheLongestDirectoryIsRefused) {
  std::string path = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" +
                     std::string(200, 'c') + "/" + std::string(200, 'd') + "/" +
                     std::string(96, 'e');
  ASSERT_EQ(path.size(), 900u);
  dir(path + "/" + std::string(24, 'q'));  // folders that cannot be opened are not entered
  snprintf(menu().path, sizeof menu().path, "%s", path.c_str());
  // 900 + 1 + 25 gives 926 characters, which is refused with the path left as it was; 24 letters
  // give 925, which is accepted.
  EXPECT_EQ(filesel_change_dir(std::string(25, 'q').c_str()), 0);
  EXPECT_EQ(std::string(menu().path), path);
  EXPECT_EQ(filesel_change_dir(std::string(24, 'q').c_str()), 1);
  EXPECT_EQ(filesel_change_dir(".."), 1);
  EXPECT_EQ(std::string(menu().path), path);
  menu().path[0] = 0;
  EXPECT_EQ(filesel_change_dir(".."), 0) << "nothing above the root";
}

TEST_F(FileselTest, StartDirectoryComesFromAPlainCoreName) {
  struct Case {
    const char* core_name;
    bool make_dir;
    const char* want;
  };
  // The order matters: the folder made for the first case is removed at the end of its round, so
  // the second finds none and stays at the root. A core named ".." must not lead out of the card
  // even though that directory exists.
  const Case cases[] = {{"GAME", true, "GAME"}, {"GAME", false, ""}, {"..", true, ""}};
  for (const Case& c : cases) {
    core(CORE_8BIT, c.core_name);
    if (c.make_dir) file(std::string(c.core_name) + "/x.bin");
    file("top.bin");
    // Cleared so that the start directory comes from the core name and not from the round before.
    menu().path[0] = 0;
    open("BIN", kFileselDirs, 1);
    EXPECT_STREQ(menu().path, c.want) << c.core_name;
    std::filesystem::remove_all(sd("GAME"));
  }
}

TEST_F(FileselTest, TypedLetterJumpsToTheNextNameAndWraps) {
  for (const char* n : {"apple.adf", "Banana.adf", "berry.adf", "cherry.adf", "7up.adf"}) file(n);
  open("ADF", 0);
  struct Step {
    uint32_t key;
    const char* want;
  };
  // Linux key codes, as the keyboard delivers them, not characters.
  constexpr uint32_t kKeyB = 48, kKeyC = 46, kKey7 = 8, kKeyX = 45, kKeyComma = 51;
  // The steps build on each other. B finds Banana and berry whatever their case, then wraps back
  // to Banana; 7 wraps as well. X matches no name and the comma is no letter or digit, so both
  // leave the cursor alone.
  const Step steps[] = {{kKeyB, "Banana.adf"}, {kKeyB, "berry.adf"}, {kKeyB, "Banana.adf"},
                        {kKeyC, "cherry.adf"}, {kKey7, "7up.adf"},   {kKeyX, "7up.adf"},
                        {kKeyComma, "7up.adf"}};
  for (const Step& st : steps) {
    press(st.key);
    turn();
    EXPECT_STREQ(dir_table().entries[dir_table().selected].d_name, st.want) << st.key;
  }
}

TEST(ExtListText, JoinsGroupsWithCommas) {
  struct Case {
    const char* list;
    const char* want;
  };
  // Groups are three characters wide, a trailing space counts as one of them, and a shorter rest
  // stands as it is. Eight groups with seven commas make 31 characters; a ninth is dropped even
  // when it is a single letter.
  const Case cases[] = {{"BINROM", "BIN,ROM"},
                        {"ST ", "ST "},
                        {"A", "A"},
                        {"BINRO", "BIN,RO"},
                        {"", ""},
                        {"AAABBBCCCDDDEEEFFFGGGHHH", "AAA,BBB,CCC,DDD,EEE,FFF,GGG,HHH"},
                        // a ninth group no longer fits: whole groups only
                        {"AAABBBCCCDDDEEEFFFGGGHHHIII", "AAA,BBB,CCC,DDD,EEE,FFF,GGG,HHH"},
                        {"AAABBBCCCDDDEEEFFFGGGHHHI", "AAA,BBB,CCC,DDD,EEE,FFF,GGG,HHH"}};
  for (const Case& c : cases) EXPECT_STREQ(ext_list_text(c.list), c.want) << c.list;
}

// ---- core selection ---------------------------------------------------------

class CoreSelectTest : public FileselTest {
 protected:
  void SetUp() override {
    FileselTest::SetUp();
    // A text file stands in for the bitstream; its name line is what the simulated board reports
    // as the loaded core. The base SetUp runs first, as it prepares the board.
    file("_Computers/Core.rbf", "OSTREL-SIM-CORE\nname Core\ntype a4\ncfgstr CORE;;\n");
  }
  // Calls filesel_open() itself because open() would set the 8-bit page's states. A failed ASSERT
  // here leaves this helper but not the test that called it.
  void choose_core() {
    filesel_open("RBF", 12, MENU_CORE_CHOSEN, MENU_HIDE, 0);
    turn();
    press(menukey::kEnter);  // into _Computers
    settle();
    press(menukey::kDown);   // past ".."
    settle();
    press(menukey::kEnter);
    ASSERT_EQ(menu().state, MENU_CORE_CHOSEN);
  }
  // The simulator reports a restart or reboot by throwing sim::Ended out of a turn. If five turns
  // pass without one, kError is returned, which differs from what the tests expect and so fails
  // them.
  sim::End run_until_end() {
    try {
      turns(5);
    } catch (const sim::Ended& e) {
      return e.kind;
    }
    return sim::End::kError;
  }
};

TEST_F(CoreSelectTest, BitstreamAloneRestartsIntoTheCore) {
  choose_core();
  EXPECT_EQ(run_until_end(), sim::End::kRestart);
  EXPECT_EQ(sim::board().core.name, "Core");
}

TEST_F(CoreSelectTest, OneMatchingTextFileBootsWithIt) {
  file("_Computers/Core.txt", "boot parameters\n");
  choose_core();
  // The turn after the choice looks for text files beside the core. A single match replaces the
  // bitstream in menu().path, and the run then ends in a reboot instead of a restart.
  turn();
  EXPECT_EQ(menu().state, MENU_CORE_LOAD_WITH_TXT);
  EXPECT_STREQ(menu().path, "_Computers/Core.txt");
  EXPECT_EQ(run_until_end(), sim::End::kReboot);
}

TEST_F(CoreSelectTest, SeveralTextFilesAreChosenAndCancellingReturnsToTheCores) {
  file("_Computers/Core.txt", "one\n");
  // Core2.txt counts as a match too, since its name begins with the core's name.
  file("_Computers/Core2.txt", "two\n");
  choose_core();
  turn();
  EXPECT_EQ(menu().state, MENU_FILE_SELECT);
  turn();
  // The first turn opened the second selector and this one filled it: just the two text files,
  // without ".." or the bitstream.
  ASSERT_EQ(dir_table().count, 2);
  EXPECT_STREQ(dir_table().entries[0].d_name, "Core.txt");
  EXPECT_STREQ(dir_table().entries[1].d_name, "Core2.txt");
  // Esc acts on its release, so the release code is sent.
  press(menukey::kEsc | kMenuKeyRelease);
  EXPECT_EQ(menu().state, MENU_CORE_TXT_CANCEL);
  turns(2);
  EXPECT_STREQ(menu().path, "_Computers");
  EXPECT_EQ(menu().cancel_state, MENU_HIDE) << "the core selector's own cancel state comes back";
  EXPECT_STREQ(menu().pFileExt, "RBF");
  // The folder is listed for RBF again: ".." and Core.rbf, with the text files gone.
  ASSERT_EQ(dir_table().count, 2);
  EXPECT_STREQ(dir_table().entries[1].d_name, "Core.rbf");
}

}  // namespace
