// The Archimedes page: its lines, eject and insert through the file
// selector, the ROM choice and its upload, the aspect ratio and the stereo
// mix with the status bits the core receives, and where its keys lead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machines/archie/archie.h"
#include "machines/archie/archie_hooks.h"
#include "menu/states.h"
#include "menu_fixture.h"
#include "sim/archie_core.h"
#include "sim/core_io.h"

namespace {

using menutest::MenuTest;

constexpr uint16_t kUploadControl = 0x53, kUploadData = 0x54;

class ArchiePageTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    testsupport::write_file(sd("Archie/RISCOS.ROM"), std::string(1024, 'r'));
    testsupport::write_file(sd("Archie/FLOPPY0.ADF"), std::string(4096, 'f'));
  }
  void open_page() {
    core(CORE_ARCHIE, "ARCHIE", "ARCHIE;;");
    sim::archie_core().automatic = false;
    testing::internal::CaptureStdout();
    archie_start();
    testing::internal::GetCapturedStdout();
    turn();  // MENU_HIDE -> MENU_IDLE
    menu_set_key(menukey::kF12);
    turn();  // opens the page
    turn();  // draws it
  }
  void down(int n) {
    for (int i = 0; i < n; i++) {
      press(menukey::kDown);
      turn();
    }
  }
  void select() {
    press(menukey::kEnter);
    turn();
  }
  uint32_t status() { return sim::core_io().status; }
  int slot(int n) { return sim::archie_core().slots[n]; }
};

TEST_F(ArchiePageTest, LinesAsDrawn) {
  open_page();
  EXPECT_EQ(menu().state, MENU_ARCHIE_MAIN_KEYS);
  EXPECT_EQ(menu().line_mask, 0x3Fu);
  const struct {
    int line;
    const char* text;
    bool inverted;
  } lines[] = {{1, " Floppy 0: FLOPPY0.ADF", true},
               {2, " Floppy 1: * no disk *", false},
               {4, " OS ROM: RISCOS.ROM", false},
               {6, " Aspect ratio:      4:3", false},
               {8, " Stereo mix:        0%", false},
               {15, "            exit", false}};
  for (auto& l : lines) {
    EXPECT_EQ(text(l.line), l.text) << l.line;
    EXPECT_EQ(inverted(l.line), l.inverted) << l.line;
  }
  for (int empty : {0, 3, 5, 7, 9, 10, 11, 12, 13, 14}) {
    EXPECT_TRUE(menutest::osd_line(empty).written) << empty;
    EXPECT_EQ(text(empty), "") << empty;
    EXPECT_FALSE(inverted(empty)) << empty;
  }
  // Up from the first item stays; down from the mix reaches the exit line.
  press(menukey::kUp);
  turn();
  EXPECT_EQ(menu().line, 0);
  down(5);
  EXPECT_EQ(menu().line, 5);
  EXPECT_TRUE(inverted(15));
  EXPECT_FALSE(inverted(8));
  select();
  EXPECT_EQ(menu().state, MENU_IDLE) << "exit closes the menu";
}

TEST_F(ArchiePageTest, AspectAndMixChangeTheStatusWordAtOnce) {
  open_page();
  down(3);
  select();
  EXPECT_EQ(text(6), " Aspect ratio:      16:9");
  EXPECT_TRUE(inverted(6));
  EXPECT_EQ(status() & 0xE, 0x2u);
  select();
  EXPECT_EQ(text(6), " Aspect ratio:      4:3");
  EXPECT_EQ(status() & 0xE, 0x0u);

  down(1);
  const struct {
    const char* text;
    uint32_t bits;
  } mixes[] = {{"25%", 0x4}, {"50%", 0x8}, {"100%", 0xC}, {"0%", 0x0}};
  for (auto& mx : mixes) {
    select();
    EXPECT_EQ(text(8), std::string(" Stereo mix:        ") + mx.text);
    EXPECT_EQ(status() & 0xE, mx.bits) << mx.text;
  }
  // Nothing is saved by the page itself.
  EXPECT_FALSE(std::filesystem::exists(sd("config/ARCHIE.CFG")));
}

TEST_F(ArchiePageTest, EjectThenInsertThroughTheSelector) {
  const std::string long_name = "A very long name for a floppy image";  // 35 characters
  testsupport::write_file(sd("Archie/" + long_name + ".adf"), std::string(2048, 'g'));
  open_page();
  select();  // slot 0 holds a disk: ejected, no selector
  EXPECT_EQ(menu().state, MENU_ARCHIE_MAIN_KEYS);
  EXPECT_EQ(text(1), " Floppy 0: * no disk *");
  EXPECT_EQ(slot(0), 0);
  select();  // now the selector opens in the core's folder
  EXPECT_EQ(menu().state, MENU_FILE_SELECT_KEYS);
  EXPECT_STREQ(menu().path, "Archie");
  EXPECT_EQ(text(1).substr(0, 20), " " + long_name.substr(0, 19));
  press(menukey::kDown);
  turn();
  press(menukey::kEnter);
  turn();  // the chosen file goes into the slot
  turn();  // the page again
  EXPECT_EQ(menu().state, MENU_ARCHIE_MAIN_KEYS);
  EXPECT_EQ(slot(0), 1);
  // The OSD line shows 29 cells of the (at most 27-character) name's line.
  EXPECT_EQ(text(1), (" Floppy 0: " + long_name).substr(0, 29));
  EXPECT_TRUE(inverted(1));

  // Slot 1 the same way, and the selector's cancel leaves it empty.
  down(1);
  select();
  EXPECT_EQ(menu().state, MENU_FILE_SELECT_KEYS);
  press(menukey::kF12);
  turn();
  turn();
  EXPECT_EQ(menu().state, MENU_ARCHIE_MAIN_KEYS);
  EXPECT_EQ(text(2), " Floppy 1: * no disk *");
  EXPECT_EQ(slot(1), 0);
}

TEST_F(ArchiePageTest, ChoosingARomUploadsItAtOnce) {
  testsupport::write_file(sd("Archie/Other.rom"), std::string(2048, 'o'));
  open_page();
  down(2);
  // Cancelled: the ROM stays as it was and nothing is sent.
  select();
  EXPECT_EQ(menu().state, MENU_FILE_SELECT_KEYS);
  sim::board().transcript.clear();
  press(menukey::kF12);
  turn();
  turn();
  EXPECT_EQ(text(4), " OS ROM: RISCOS.ROM");
  EXPECT_TRUE(sim::commands(sim::kFpga, kUploadControl).empty());

  select();
  EXPECT_EQ(text(0), " Other") << "the selector lists ROM files only";
  EXPECT_EQ(text(1), " RISCOS");
  press(menukey::kEnter);
  turn();
  turn();
  EXPECT_EQ(text(4), " OS ROM: Other.rom");
  EXPECT_STREQ(archie_settings().rom_path, "Archie/Other.rom");
  auto control = sim::commands(sim::kFpga, kUploadControl);
  ASSERT_EQ(control.size(), 2u);
  EXPECT_EQ(control[0]->sent.at(0), 1) << "the ROM's file id";
  EXPECT_EQ(control[1]->sent.at(0), 0);
  EXPECT_EQ(sim::commands(sim::kFpga, kUploadData).size(), 4u);
  ASSERT_FALSE(sim::core_io().uploads.empty());
  EXPECT_EQ(sim::core_io().uploads.back().data, std::vector<uint8_t>(2048, 'o'));
}

TEST_F(ArchiePageTest, ALongRomNameIsCutOnItsLine) {
  const std::string name(300, 'n');
  open_page();
  archie_set_rom(("Roms/" + name).c_str());
  menu().state = MENU_ARCHIE_MAIN;
  turn();
  EXPECT_EQ(text(4), " OS ROM: " + name.substr(0, 20)) << "the OSD line holds 29 cells";
}

TEST_F(ArchiePageTest, RightLeadsToTheSystemPage) {
  open_page();
  down(2);
  press(menukey::kRight);
  EXPECT_EQ(menu().state, MENU_SYSTEM);
  EXPECT_EQ(menu().line, 0);
}

}  // namespace
