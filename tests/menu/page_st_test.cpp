// The Atari ST core's pages: what each page shows, each change as the OSD
// shows it with the control word the core receives (only the changed
// item's bits differ), the value sequences of the stepping items, and the
// actions that eject, select and save.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "machines/st/tos.h"
#include "menu/links.h"
#include "menu/states.h"
#include "menu_fixture.h"
#include "sim/osd.h"
#include "sim/st_core.h"

namespace {

using menutest::MenuTest;
using testsupport::read_file;
using testsupport::write_file;

constexpr uint32_t kDefault = 0x00080006;

class StPageTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    std::filesystem::create_directories(sd("config"));
    core(CORE_ST, "Quor");
    quiet_run([] { tos_config_load(); });
    // The menu opens on the ST main page.
    turn();
    menu_set_key(menukey::kF12);
    turn();
    menu_set_key(menukey::kF12 | kMenuKeyRelease);
    turn();
  }
  template <class F>
  void quiet_run(F fn) {
    testing::internal::CaptureStdout();
    fn();
    log += testing::internal::GetCapturedStdout();
  }
  // Opens a page with an item selected.
  void open(uint8_t state, int item) {
    menu().line = static_cast<uint8_t>(item);
    menu().state = state;
    quiet_run([&] { turn(); });
  }
  // Selects an item of the page shown and lets the result draw.
  void choose(int item) {
    open(menu().redraw_state, item);
    quiet_run([&] {
      press(menukey::kEnter);
      turn();
    });
  }
  void key(uint32_t k) {
    quiet_run([&] {
      press(k);
      turn();
    });
  }
  std::vector<std::string> page() {
    std::vector<std::string> out;
    for (int l = 0; l < 8; l++) out.push_back(text(l));
    return out;
  }
  bool stippled(int line) {
    sim::OsdLine l = sim::osd_read_line(line);
    for (bool s : l.stippled)
      if (s) return true;
    return false;
  }
  uint32_t sent() { return sim::st_core().controls.empty() ? 0 : sim::st_core().controls.back(); }
  void set_word(uint32_t w) { quiet_run([&] { tos_update_control(w); }); }
  std::string log;
};

std::string more(const std::string& text) { return text + std::string(27 - text.size(), ' ') + "\x16"; }

TEST_F(StPageTest, EveryPageAsDrawn) {
  EXPECT_EQ(menu().state, MENU_ST_MAIN_KEYS);
  EXPECT_EQ(page(), (std::vector<std::string>{" A: * no disk *", " Screen: Mono", more(" Storage"), more(" System"),
                                              more(" Audio / Video"), more(" Firmware & Core"), " Save config",
                                              "            exit"}));
  EXPECT_TRUE(inverted(0));
  EXPECT_EQ(menu().line_mask, 0xFFu);
  EXPECT_EQ(sim::osd_read_title(8), "Quor");

  struct Page {
    uint8_t state;
    uint32_t mask;
    const char* title;
    std::vector<std::string> lines;
  };
  const Page pages[] = {
      {MENU_ST_STORAGE, 0x7F, "Storage",
       {" A: * no disk *", " B: * no disk *", " Write protect: none", "", " ACSI0 direct SD: off",
        " ACSI0: * no disk *", " ACSI1: * no disk *", "            exit"}},
      {MENU_ST_SYSTEM, 0xFF, "System",
       {" Memory:    4 MB", " CPU:       68000", " TOS:       TOS.IMG", " Cartridge: * no cartridge *",
        " USB I/O:   NONE", " Reset", " Cold boot", "            exit"}},
      {MENU_ST_VIDEO_AUDIO, 0x7F, "A/V",
       {" Screen:        Mono", " Viking/SM194:  off", " Blitter:       on", " Chipset:       ST",
        more(" Video adjust"), " YM-Audio:      Mono", "", "            exit"}},
      {MENU_ST_VIDEO_ADJUST, 0x1F, "V-adjust",
       {"", " PAL mode:    56Hz", " Scanlines:   Off", "", " Horizontal:  0", " Vertical:    0", "",
        "            exit"}},
  };
  for (const Page& p : pages) {
    open(p.state, 0);
    EXPECT_EQ(page(), p.lines) << p.title;
    EXPECT_EQ(menu().line_mask, p.mask) << p.title;
    EXPECT_EQ(sim::osd_read_title(8), p.title);
    EXPECT_EQ(menu().state, p.state + 1);
    for (int l = 0; l < 8; l++) EXPECT_FALSE(stippled(l)) << p.title << " " << l;
  }
}

struct Change {
  const char* name;
  uint8_t page;
  int item;
  int line;          // the OSD line that shows it
  uint32_t bits;     // the control bits that change
  std::string text;  // the line afterwards
};

class StChangeTest : public StPageTest, public testing::WithParamInterface<Change> {};

TEST_P(StChangeTest, OnlyTheItemsBitsChange) {
  const Change& c = GetParam();
  open(c.page, c.item);
  uint32_t before = tos_get_control();
  size_t words = sim::st_core().controls.size();
  choose(c.item);
  EXPECT_EQ(sim::st_core().controls.size(), words + 1);
  EXPECT_EQ(sent() ^ before, c.bits);
  EXPECT_EQ(tos_get_control(), sent());
  EXPECT_EQ(text(c.line), c.text);
  EXPECT_TRUE(inverted(c.line));
  EXPECT_EQ(menu().state, c.page + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Items, StChangeTest,
    testing::Values(Change{"main_screen", MENU_ST_MAIN, 1, 1, 1u << 8, " Screen: Color"},
                    Change{"write_protect", MENU_ST_STORAGE, 2, 2, 1u << 6, " Write protect: A:"},
                    Change{"av_screen", MENU_ST_VIDEO_AUDIO, 0, 0, 1u << 8, " Screen:        Color"},
                    Change{"viking", MENU_ST_VIDEO_AUDIO, 1, 1, 1u << 28, " Viking/SM194:  on"},
                    Change{"blitter", MENU_ST_VIDEO_AUDIO, 2, 2, 1u << 19, " Blitter:       off"},
                    Change{"chipset", MENU_ST_VIDEO_AUDIO, 3, 3, 1u << 23, " Chipset:       STE"},
                    Change{"stereo", MENU_ST_VIDEO_AUDIO, 5, 5, 1u << 22, " YM-Audio:      Stereo"},
                    Change{"pal", MENU_ST_VIDEO_ADJUST, 0, 1, 1u << 9, " PAL mode:    50Hz"},
                    Change{"scanlines", MENU_ST_VIDEO_ADJUST, 1, 2, 1u << 20, " Scanlines:   25%"}),
    [](const testing::TestParamInfo<Change>& i) { return std::string(i.param.name); });

TEST_F(StPageTest, SteppingItemsGoThroughTheirValues) {
  // Memory from 512 kB: up to 14 MB, then 4 MB again; each change reloads TOS.
  set_word(kDefault & ~st_ctrl::kMemoryMask);
  open(MENU_ST_SYSTEM, 0);
  std::vector<std::string> shown;
  for (int i = 0; i < 6; i++) {
    choose(0);
    shown.push_back(text(0));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{" Memory:    1 MB", " Memory:    2 MB", " Memory:    4 MB",
                                             " Memory:    8 MB", " Memory:    14 MB", " Memory:    4 MB"}));
  size_t reloads = 0;
  for (size_t p = log.find("Uploading TOS ..."); p != std::string::npos; p = log.find("Uploading TOS ...", p + 1))
    reloads++;
  EXPECT_EQ(reloads, 6u);
  // CPU: 68000, 68010, 68020, 68000.
  shown.clear();
  for (int i = 0; i < 3; i++) {
    choose(1);
    shown.push_back(text(1));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{" CPU:       68010", " CPU:       68020", " CPU:       68000"}));
  // Values the tables do not name.
  set_word((kDefault & ~st_ctrl::kMemoryMask & ~st_ctrl::kCpuMask) | 6u << 1 | 2u << 4);
  open(MENU_ST_SYSTEM, 0);
  EXPECT_EQ(text(0), " Memory:    --");
  EXPECT_EQ(text(1), " CPU:       -----");

  // The chipset with the Viking card on steps 0 to 3 and back, nothing else
  // of the word moving; past 8 MB the card's line is stippled.
  set_word(kDefault | st_ctrl::kViking | 5u << 1);
  open(MENU_ST_VIDEO_AUDIO, 3);
  EXPECT_TRUE(stippled(1));
  EXPECT_EQ(text(1), " Viking/SM194:  off");
  std::vector<std::string> chipsets;
  for (int i = 0; i < 4; i++) {
    choose(3);
    chipsets.push_back(text(3));
    EXPECT_EQ(sent() & ~st_ctrl::kChipsetMask, kDefault | st_ctrl::kViking | 5u << 1);
    // Other chipsets always have the blitter, shown stippled.
    EXPECT_EQ(stippled(2), i != 3);
  }
  EXPECT_EQ(chipsets, (std::vector<std::string>{" Chipset:       STE", " Chipset:       MegaSTE",
                                                " Chipset:       Kestrune", " Chipset:       ST"}));
  // With the STE chipset the blitter line does nothing.
  choose(3);
  size_t words = sim::st_core().controls.size();
  choose(2);
  EXPECT_EQ(sim::st_core().controls.size(), words);
}

TEST_F(StPageTest, VideoOffsetsStopAtOneHundredAndWrapBelowZero) {
  open(MENU_ST_VIDEO_ADJUST, 2);
  key(menukey::kLeft);
  EXPECT_EQ(text(4), " Horizontal:  255");
  EXPECT_EQ(sim::st_core().video.back(), (std::pair<uint8_t, uint8_t>{255, 0}));
  open(MENU_ST_VIDEO_ADJUST, 3);
  for (int i = 0; i < 102; i++) key(menukey::kRight);
  EXPECT_EQ(text(5), " Vertical:    100");
  EXPECT_EQ(tos_get_video_adjust(1), 100);
  // Left and right elsewhere do nothing.
  size_t sends = sim::st_core().video.size();
  open(MENU_ST_VIDEO_ADJUST, 0);
  key(menukey::kRight);
  EXPECT_EQ(sim::st_core().video.size(), sends);
  // The menu key goes back to the audio and video page, on its item.
  key(menukey::kF12);
  EXPECT_EQ(menu().state, MENU_ST_VIDEO_AUDIO_KEYS);
  EXPECT_EQ(menu().line, 4);
}

TEST_F(StPageTest, EjectSelectAndSave) {
  ASSERT_EQ(std::system(("mformat -C -i '" + sd("DISK_A.ST") + "' -t 80 -h 2 -s 9 :: 2>/dev/null").c_str()), 0);
  write_file(sd("HD/GAMES.HD"), std::string(4096, 'g'));
  quiet_run([] {
    tos_insert_floppy(0, "DISK_A.ST");
    tos_insert_floppy(3, "HD/GAMES.HD");
  });
  open(MENU_ST_MAIN, 0);
  EXPECT_EQ(text(0), " A: DISK_A.ST");
  // Drive A holds a disk: select ejects it; the next select opens the selector.
  choose(0);
  EXPECT_EQ(text(0), " A: * no disk *");
  EXPECT_EQ(sent() & st_ctrl::kProtectA, st_ctrl::kProtectA);  // the media change
  choose(0);
  EXPECT_EQ(menu().select_state, MENU_ST_FLOPPY_INSERT);
  EXPECT_EQ(menu().cancel_state, MENU_ST_MAIN);
  // The chosen file goes into drive A.
  menu_copy(menu().path, sizeof menu().path, "DISK_A.ST");
  menu().state = MENU_ST_FLOPPY_INSERT;
  quiet_run([&] { turns(2); });
  EXPECT_EQ(text(0), " A: DISK_A.ST");

  // Storage: the hard disk of target 1 is detached by its line, and a new
  // one attached through the selector.
  open(MENU_ST_STORAGE, 5);
  EXPECT_EQ(text(6), " ACSI1: GAMES.HD");
  choose(5);
  EXPECT_EQ(text(6), " ACSI1: * no disk *");
  EXPECT_EQ(sent() & st_ctrl::kAcsi1, 0u);
  choose(5);
  EXPECT_EQ(menu().select_state, MENU_ST_STORAGE_INSERT);
  menu_copy(menu().path, sizeof menu().path, "HD/GAMES.HD");
  menu().state = MENU_ST_STORAGE_INSERT;
  quiet_run([&] { turns(2); });
  EXPECT_EQ(text(6), " ACSI1: GAMES.HD");
  EXPECT_EQ(sent() & st_ctrl::kAcsi1, st_ctrl::kAcsi1);
  EXPECT_NE(log.find("Insert image for disk 3\n"), std::string::npos);
  key(menukey::kF12);
  EXPECT_EQ(menu().state, MENU_ST_MAIN_KEYS);
  EXPECT_EQ(menu().line, 2);

  // Firmware & Core, and back on its item.
  choose(5);
  EXPECT_EQ(menu().state, MENU_FIRMWARE_KEYS);
  key(menukey::kF12);
  EXPECT_EQ(menu().state, MENU_ST_MAIN_KEYS);
  EXPECT_EQ(menu().line, 5);

  // Save config writes the whole record and closes the menu.
  choose(1);
  choose(6);
  EXPECT_EQ(menu().state, MENU_IDLE);
  std::string cfg = read_file(sd("config/QUOR.CFG"));
  ASSERT_EQ(cfg.size(), 4104u);
  EXPECT_EQ(static_cast<uint8_t>(cfg[1]), 0x09);  // bits 8 (colour) and 11 (ACSI1)
  EXPECT_EQ(cfg.substr(3076, 12), std::string("HD/GAMES.HD") + '\0');
}

}  // namespace
