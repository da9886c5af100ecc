// The System page (its items with and without a UART and on each core kind,
// the UART mode, reset, save, the reboot by a short and a held Enter), the
// reset confirmation, the firmware page and the menu core's Settings page,
// and the joystick and keyboard definition pages over the input layer's
// capture.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include "input/input.h"
#include "machines/pc/qx486.h"
#include "menu/links.h"
#include "menu_fixture.h"
#include "sim/osd.h"

namespace {

using testsupport::read_file;

// Drives the menu's state machine on the simulated board and checks what it leaves behind: the
// lines drawn on the OSD, the menu's state and cursor item, and the files under config. A test
// picks a core, open() places the menu on a page and runs one turn, then key presses and further
// turns move it on. A press can change the state at once, but the new page's text is there to read
// only after a turn. The definition pages get their keys through capture() and tap(), which feed
// the input layer directly.
class SystemTest : public menutest::MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    std::filesystem::create_directories(sd("config"));
  }
  // A line that ends in the "more" glyph: its text before the glyph.
  std::string more(int line) {
    // The text must be the full 28 cells, the last being the glyph; a shorter line fails the check
    // but still returns what it has.
    std::string t = text(line);
    EXPECT_EQ(t.size(), 28u) << line;
    return t.substr(0, 27);
  }
  // Sets state and item directly, with no navigation. The line is an item number, not an OSD row:
  // Save is item 4 but is drawn on row 5. The one turn draws the page and moves it on to its
  // key-handling state.
  void open(uint8_t state = MENU_SYSTEM, int line = 0) {
    osd_set_lines(16);  // as the menu opens
    menu().state = state;
    menu().line = static_cast<uint8_t>(line);
    turn();
  }
  std::string cfg(const std::string& name) { return read_file(sd("config/" + name)); }
  bool stippled(int line) {
    sim::OsdLine l = sim::osd_read_line(line);
    for (size_t i = 0; i < l.stippled.size(); i++)
      if (l.stippled[i]) return true;
    return false;
  }
  // A key event of device 0 into the definition capture.
  void capture(uint16_t code, int value) {
    // Runs no turn, so a caller can queue several events before the page sees them; value 1 is a
    // key going down, 0 its release.
    input_event e{};
    e.type = EV_KEY;
    e.code = code;
    e.value = value;
    input_define_capture(e, 0);
  }
  // Press and release both arrive before the single turn, so one tap answers one prompt.
  void tap(uint16_t code) {
    capture(code, 1);
    capture(code, 0);
    turn();
  }
};

// Low byte first, the order of the saved words: 0x12345678 becomes the bytes 78 56 34 12.
std::string le32(uint32_t v) {
  return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

TEST_F(SystemTest, ItemsAndCursorByCoreAndUart) {
  struct Case {
    const char* what;
    uint8_t type;
    uint32_t uart;
    // Bit n lets the cursor stop on item n. 0xEB is 1110 1011, so items 2 and 4 are skipped and
    // Down visits 1, 3, 5, 6, 7.
    uint32_t mask;
    // OSD row and its expected text; a leading @ marks a row that ends in the "more" glyph and is
    // compared without it.
    std::vector<std::pair<int, std::string>> lines;
    std::vector<int> cursor;  // the items Down visits from item 0
  };
  const std::string core_item = "@ Core";
  const std::string joy = "@ Define joystick buttons";
  const Case cases[] = {
      {"8-bit core with a UART", CORE_8BIT, 1, 0xFF,
       {{0, core_item}, {1, joy}, {2, " UART connection        None"}, {4, " Reset settings"}, {5, " Save settings"},
        {7, " Reboot (hold \x16 cold reboot)"}, {8, " About"}},
       {1, 2, 3, 4, 5, 6, 7}},
      {"8-bit core without one", CORE_8BIT, 0, 0xFB,
       {{0, ""}, {1, core_item}, {2, joy}, {4, " Reset settings"}, {5, " Save settings"}},
       {1, 3, 4, 5, 6, 7}},
      {"Amiga core", CORE_AMIGA, 0, 0xEB, {{4, " Reset the core"}, {5, ""}}, {1, 3, 5, 6, 7}},
      {"Archimedes core", CORE_ARCHIE, 0, 0xFB, {{4, " Reset settings"}, {5, " Save settings"}}, {1, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core(c.type, c.type == CORE_8BIT ? "SPECTRUM" : "");
    // Must be set before open(), because the turn in there builds the rows and the mask from it.
    core_identity().uart_caps = c.uart;
    open();
    EXPECT_EQ(menu().state, MENU_SYSTEM_KEYS);
    EXPECT_EQ(menu().line_mask, c.mask);
    for (auto& [line, want] : c.lines) {
      // For an empty string want[0] is the terminating zero, so blank rows take the plain
      // comparison.
      if (want[0] == '@') EXPECT_EQ(more(line), pad(want.substr(1), 27)) << line;
      else EXPECT_EQ(text(line), want) << line;
    }
    // Only the Archimedes core greys out the reset item, yet its mask keeps bit 3 set, so the
    // cursor still stops there.
    EXPECT_EQ(stippled(4), c.type == CORE_ARCHIE);
    // Without a UART row 0 stays blank and Core moves down to row 1, while its item number remains
    // 0.
    EXPECT_TRUE(inverted(c.uart ? 0 : 1));  // item 0, Core
    for (int item : c.cursor) {
      press(menukey::kDown);
      turn();
      EXPECT_EQ(menu().line, item);
    }
    EXPECT_TRUE(inverted(15));  // the exit line
  }
}

TEST_F(SystemTest, UartModeSteppingRunsTheCommandAndKeepsTheMode) {
  core(CORE_8BIT, "SPECTRUM");
  core_identity().uart_caps = 1;
  open(MENU_SYSTEM, 2);
  // None, PPP, Console, then 3, which the page shows as None, then PPP again.
  const struct {
    // The number passed to the command and stored in the file, even for 3, which is displayed as
    // None.
    int mode;
    // Right-aligned in seven cells, which with the 21 cells before it fill the 28-cell line.
    const char* shown;
  } steps[] = {{1, "    PPP"}, {2, "Console"}, {3, "   None"}, {1, "    PPP"}};
  for (const auto& s : steps) {
    press(menukey::kEnter);
    turn();
    EXPECT_EQ(sim::board().commands_run.back(), "uartmode " + std::to_string(s.mode));
    EXPECT_EQ(cfg("uartmode.SPECTRUM"), le32(static_cast<uint32_t>(s.mode)));
    EXPECT_EQ(text(2), std::string(" UART connection     ") + s.shown);
  }
}

TEST_F(SystemTest, ResetAndSaveSettingsByCoreKind) {
  // Save: the status word into the core's file.
  core(CORE_8BIT, "SPECTRUM");
  // The full mask replaces all 32 bits of the status word, so the saved file can be compared
  // exactly.
  core_status_update(0x12345678, 0xFFFFFFFF);
  open(MENU_SYSTEM, 4);
  testing::internal::CaptureStdout();
  press(menukey::kEnter);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Saving config to SPECTRUM.CFG\n"), std::string::npos);
  EXPECT_EQ(cfg("SPECTRUM.CFG"), le32(0x12345678));
  EXPECT_EQ(menu().state, MENU_8BIT_MAIN);
  // Reset: "no" comes back to the item, "yes" saves a zero word.
  open(MENU_SYSTEM, 3);
  press(menukey::kEnter);
  turn();
  EXPECT_EQ(text(1), "       Reset settings?");
  // The cursor starts on "no" (item 1, row 4), so a second Enter without moving cancels the reset.
  EXPECT_EQ(menu().line, 1);
  EXPECT_TRUE(inverted(4));
  press(menukey::kEnter);
  EXPECT_EQ(menu().state, MENU_SYSTEM);
  EXPECT_EQ(menu().line, 3);
  // The page has to be drawn again before it can take the next Enter.
  turn();
  press(menukey::kEnter);
  turn();
  press(menukey::kUp);
  turn();
  press(menukey::kEnter);
  EXPECT_EQ(cfg("SPECTRUM.CFG"), le32(0));
  // A zero mask changes no bit, so this call only reads the current word.
  EXPECT_EQ(core_status_update(0, 0), 0u);
  EXPECT_EQ(menu().state, MENU_8BIT_MAIN);
  EXPECT_EQ(menu().line, 0);
}

TEST_F(SystemTest, SaveOnThePcCoreKeepsItsImagePathsToo) {
  core(CORE_8BIT, "QX486", "QX486;;S0,IMG,Floppy");
  core_status_update(0x4, 0xFFFFFFFF);
  snprintf(qx486_config().hdd0, kQx486PathMax, "PC/disk.vhd");
  open(MENU_SYSTEM, 4);
  testing::internal::CaptureStdout();
  press(menukey::kEnter);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(cfg("QX486.CFG"), le32(0x4));
  // The comparison covers the whole file: apart from the first byte and the path at 1028, every
  // byte must be zero. The path is 11 characters long, so replace() keeps the size at 3076.
  std::string want(3076, 0);
  want[0] = 2;
  want.replace(1028, 11, "PC/disk.vhd");
  EXPECT_EQ(cfg("qx486sys.cfg"), want);
}

TEST_F(SystemTest, NothingIsSavedForACoreWithoutAPlainName) {
  // Joined into a path, the empty name would give config/.CFG and "A/B" would reach into a folder
  // config/A; neither may appear.
  for (const char* name : {"", "A/B"}) {
    SCOPED_TRACE(name);
    core(CORE_8BIT, name);
    open(MENU_SYSTEM, 4);
    testing::internal::CaptureStdout();
    press(menukey::kEnter);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Saving config"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(sd("config/A")));
    EXPECT_FALSE(std::filesystem::exists(sd("config/.CFG")));
  }
}

TEST_F(SystemTest, ArchimedesResetItemDoesNothingAndAmigaAsksForTheCore) {
  core(CORE_ARCHIE, "");
  open(MENU_SYSTEM, 3);
  // Enter on the greyed item is accepted by the cursor but must open no confirmation.
  press(menukey::kEnter);
  turn();
  EXPECT_EQ(menu().state, MENU_SYSTEM_KEYS);
  core(CORE_AMIGA, "");
  open(MENU_SYSTEM, 3);
  press(menukey::kEnter);
  turn();
  EXPECT_EQ(menu().state, MENU_RESET_CONFIRM_KEYS);
  EXPECT_EQ(text(1), "       Reset Dorvale?");
}

TEST_F(SystemTest, ShortEnterOnRebootLoadsTheMenuCoreOnRelease) {
  core(CORE_8BIT, "SPECTRUM");
  open(MENU_SYSTEM, 5);
  // Sets the key without a release, unlike a complete press, because the page acts on how long
  // Enter stays down.
  menu_set_key(menukey::kEnter);
  turn();
  EXPECT_TRUE(menu().reboot_flag);
  // Without "menu.rbf" the load fails once; the flag goes with it.
  testing::internal::CaptureStdout();
  menu_set_key(menukey::kEnter | kMenuKeyRelease);
  // More turns than the release needs, so a load that was retried on each turn would show up as a
  // second "Loading RBF".
  turns(3);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(menu().reboot_flag);
  size_t first = out.find("Loading RBF: menu.rbf");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find("Loading RBF", first + 1), std::string::npos) << out;
  // With it, the release restarts the program onto the menu core.
  testsupport::write_file(sd("menu.rbf"), "OSTREL-SIM-CORE\nname Menu\n");
  open(MENU_SYSTEM, 5);
  menu_set_key(menukey::kEnter);
  turn();
  menu_set_key(menukey::kEnter | kMenuKeyRelease);
  testing::internal::CaptureStdout();
  // A restart leaves turn() as an exception, so reaching the line after it is the failure. The
  // output capture is closed after the try block, on either path.
  try {
    turn();
    ADD_FAILURE() << "no restart";
  } catch (const sim::Ended& e) {
    EXPECT_EQ(e.kind, sim::End::kRestart);
  }
  testing::internal::GetCapturedStdout();
}

TEST_F(SystemTest, HeldEnterOnRebootCountsDownToAColdReboot) {
  core(CORE_8BIT, "SPECTRUM");
  open(MENU_SYSTEM, 5);
  menu_set_key(menukey::kEnter);
  std::vector<std::string> seen;
  // Time is taken from the board's virtual clock, so the limits below don't depend on the speed of
  // the host.
  uint64_t start = sim::board().vclock_ns;
  try {
    // The bound makes a missing reboot fail the test instead of hanging it.
    for (int i = 0; i < 400; i++) {
      turn(10);
      std::string t = text(7);
      // Keeps a label only when it differs from the last, which reduces the samples to the steps
      // of the animation: "Cold" slides in from the left one letter at a time.
      if (seen.empty() || seen.back() != t) seen.push_back(t);
    }
    ADD_FAILURE() << "no reboot";
  } catch (const sim::Ended& e) {
    EXPECT_EQ(e.kind, sim::End::kReboot);
    EXPECT_EQ(e.detail, 0);  // cold: the boot loader's flag is 0
  }
  uint64_t held_ms = (sim::board().vclock_ns - start) / 1000000;
  EXPECT_GE(held_ms, 1300u);
  EXPECT_LE(held_ms, 1450u);
  EXPECT_EQ(seen, (std::vector<std::string>{" Reboot", "d Reboot", "ld Reboot", "old Reboot", "Cold Reboot",
                                            " Cold Reboot"}));
}

TEST_F(SystemTest, LeftReturnsToTheCorePage) {
  for (auto [type, page] : {std::pair{CORE_8BIT, MENU_8BIT_MAIN}, std::pair{CORE_AMIGA, MENU_AMIGA_MAIN},
                            std::pair{CORE_ARCHIE, MENU_ARCHIE_MAIN}}) {
    core(type, "X");
    open(MENU_SYSTEM, 6);
    press(menukey::kLeft);
    EXPECT_EQ(menu().state, page);
    EXPECT_EQ(menu().line, 0);
  }
}

TEST_F(SystemTest, MenuCoreSettingsPage) {
  core(CORE_8BIT, "MENU");
  osd_show(2);  // the menu core's menu is open
  open(MENU_FIRMWARE);
  EXPECT_EQ(menu().state, MENU_SETTINGS_KEYS);
  // Bits 0 to 2: the storage switch, the keyboard remap and the joystick definition.
  EXPECT_EQ(menu().line_mask, 7u);
  // Only the fixed 17 characters are compared; the version that follows them is left out.
  EXPECT_EQ(text(1).substr(0, 17), "   ARM  s/w ver. ");
  EXPECT_EQ(text(3), "        Using SD card");
  EXPECT_EQ(text(4), "    Switch to USB storage");
  EXPECT_TRUE(stippled(4));  // no USB drive
  EXPECT_EQ(more(6), pad(" Remap keyboard", 27));
  EXPECT_EQ(more(7), pad(" Define joystick buttons", 27));
  // Without a drive the switch does nothing.
  press(menukey::kEnter);
  EXPECT_EQ(menu().state, MENU_SETTINGS_KEYS);
  // Define joystick buttons: the menu core's twelve names, 17 entries.
  open(MENU_FIRMWARE, 2);
  press(menukey::kEnter);
  EXPECT_EQ(menu().state, MENU_DEFINE_JOYSTICK);
  // Five entries come on top of the names, 12 + 5 = 17: four directions before them and the rest
  // after.
  EXPECT_EQ(JoystickButtonNames.count, 12);
  EXPECT_STREQ(JoystickButtonNames.names[11], "Mouse Emu/Sniper");
  EXPECT_TRUE(input_define_active());
}

TEST_F(SystemTest, StFirmwarePage) {
  core(CORE_ST, "");
  osd_set_core_name("ATARI ST");
  open(MENU_FIRMWARE);
  EXPECT_EQ(menu().state, MENU_FIRMWARE_KEYS);
  EXPECT_EQ(text(4), std::string(11, ' ') + "ATARI ST");
  EXPECT_EQ(text(6), "       Change FPGA core");
  EXPECT_TRUE(inverted(6));
  // Down reaches the exit item, which leads back to the ST main page; Enter on the first item
  // opens the file selector instead.
  press(menukey::kDown);
  turn();
  press(menukey::kEnter);
  EXPECT_EQ(menu().state, MENU_ST_MAIN);
  EXPECT_EQ(menu().line, 5);
  open(MENU_FIRMWARE);
  press(menukey::kEnter);
  EXPECT_EQ(menu().state, MENU_FILE_SELECT);
}

TEST_F(SystemTest, JoystickDefinitionAsksForEachEntryAndFinishesByItself) {
  struct Case {
    const char* what;
    bool keyboard;
    // The nine entries use consecutive codes from here, base to base + 8, so no key is given
    // twice.
    uint16_t base;  // codes of the device's keys
    const char* last;
    std::string finish_line;
  };
  const Case cases[] = {
      {"a keyboard used as joystick", true, KEY_A, "KBD TOGGLE", ""},
      {"a game controller", false, BTN_SOUTH, "BUTTON OSD", "    finish (SPACE - skip)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core(CORE_8BIT, "SPECTRUM");
    // With no names from the core the page falls back to BUTTON 1 to 4: four directions, four
    // buttons and the last entry make nine.
    JoystickButtonNames.count = 0;
    // These two IDs appear in the page's ID line and in the name of the map file.
    input_device(0).vendor = 0x045e;
    input_device(0).product = 0x028e;
    open(MENU_SYSTEM, 1);
    press(menukey::kEnter);
    turn();
    EXPECT_EQ(text(15), "           cancel");
    turn();
    const char* names[] = {"RIGHT", "LEFT", "DOWN", "UP", "BUTTON 1", "BUTTON 2", "BUTTON 3", "BUTTON 4", c.last};
    for (int i = 0; i < 9; i++) {
      std::string name = names[i];
      // The name is centred by its own length: RIGHT has 5 letters, so (23 - 5) / 2 = 9 blanks
      // come first.
      EXPECT_EQ(text(3), std::string((23 - name.size()) / 2, ' ') + "Press: " + name) << i;
      tap(static_cast<uint16_t>(c.base + i));
      // After the ninth tap the definition is over, so its ID and finish lines are checked for the
      // first eight only.
      if (i < 8) {
        EXPECT_EQ(text(5), std::string("   ") + (c.keyboard ? "Keyboard" : "Joystick") + " ID: 045e:028e");
        EXPECT_EQ(text(15), c.finish_line);
      }
    }
    // The ninth entry ends it: back to the System page's item.
    EXPECT_EQ(menu().state, MENU_SYSTEM);
    EXPECT_EQ(menu().line, 1);
    EXPECT_FALSE(input_define_active());
    EXPECT_EQ(cfg("SPECTRUM_input_045e_028e.map").size(), 128u);
  }
}

TEST_F(SystemTest, CoreNamesAndTheAmigaButtons) {
  core(CORE_AMIGA, "");
  open(MENU_SYSTEM, 1);
  press(menukey::kEnter);
  turn();
  EXPECT_EQ(JoystickButtonNames.count, 7);
  // Four taps answer the directions, so the fifth prompt is the first Amiga name. Six more reach
  // the seventh name, Pause, and one more the OSD button.
  for (int i = 0; i < 4; i++) tap(static_cast<uint16_t>(BTN_SOUTH + i));
  EXPECT_EQ(text(3), std::string(7, ' ') + "Press: Red/Fire");
  for (int i = 4; i < 10; i++) tap(static_cast<uint16_t>(BTN_SOUTH + i));
  EXPECT_EQ(text(3), std::string(9, ' ') + "Press: Pause");
  tap(BTN_SOUTH + 10);
  EXPECT_EQ(text(3), std::string(6, ' ') + "Press: BUTTON OSD");
  EXPECT_EQ(menu().state, MENU_DEFINE_JOYSTICK_KEYS);
  tap(BTN_SOUTH + 11);  // the twelfth of count + 5 entries
  EXPECT_EQ(menu().state, MENU_SYSTEM);
}

TEST_F(SystemTest, KeyboardRemapPage) {
  core(CORE_8BIT, "MENU");
  osd_show(2);
  input_device(0).vendor = 0x046d;
  input_device(0).product = 0xc31c;
  open(MENU_FIRMWARE, 1);
  press(menukey::kEnter);
  EXPECT_EQ(menu().state, MENU_REMAP_KEYBOARD);
  // As on the joystick page, the prompt is read after two turns.
  turn();
  turn();
  EXPECT_EQ(text(3), "     Press key to remap");
  EXPECT_EQ(text(5), "");
  EXPECT_EQ(text(15), "           finish");
  capture(KEY_A, 1);
  turn();
  // The key is shown by its code in hex: KEY_A is 30, or 1E.
  EXPECT_EQ(text(3), "   Press key to map 1E to");
  EXPECT_EQ(text(5), "      on any keyboard");
  // The second key is the target; the pair is complete on its press, and the page asks for the
  // next key to remap.
  capture(KEY_B, 1);
  turn();
  EXPECT_EQ(text(3), "     Press key to remap");
  EXPECT_EQ(text(5), "  on keyboard ID: 046d:c31c");
  press(menukey::kEnter);
  EXPECT_EQ(menu().state, MENU_FIRMWARE);
  EXPECT_EQ(menu().line, 1);
  std::string map = cfg("kbd_046d_c31c.map");
  // Stops the test on a wrong size, since the next line indexes the map by key code: entry 30
  // (KEY_A) must hold 48 (KEY_B).
  ASSERT_EQ(map.size(), 256u);
  EXPECT_EQ(map[KEY_A], char(KEY_B));
}

}  // namespace
