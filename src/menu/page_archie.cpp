// The page of the Archimedes core: the first two floppy drives, the OS ROM,
// the aspect ratio, the stereo mix and the exit line. Everything it shows
// and changes lives in the Archimedes support; the page keeps nothing.
//
// States of this file and where they lead:
//   MENU_ARCHIE_MAIN         draws the page          -> MENU_ARCHIE_MAIN_KEYS
//   MENU_ARCHIE_MAIN_KEYS    acts on the keys        -> MENU_FILE_SELECT (insert a
//                            floppy, choose a ROM), MENU_ARCHIE_MAIN (eject,
//                            aspect, mix), MENU_SYSTEM (right), MENU_HIDE (menu
//                            key, exit)
//   MENU_ARCHIE_FILE_CHOSEN  takes the chosen file   -> MENU_ARCHIE_MAIN
#include <cstdio>

#include "menu/filesel.h"
#include "menu/links.h"
#include "menu/menu.h"
#include "menu/states.h"

namespace {

MenuContext& m() { return menu_context(); }

enum Item : uint8_t { kFloppy0 = 0, kFloppy1 = 1, kRom = 2, kAspect = 3, kMix = 4, kExit = 5 };
constexpr uint32_t kItems = 0x3F;
constexpr int kExitLine = 15;
// Lines are built here and cut to fit; the OSD shows only their start.
constexpr size_t kLineCap = 64;

const char* mix_text(int mix) {
  static constexpr const char* kMix[] = {"0%", "25%", "50%", "100%"};
  return kMix[mix & 3];
}

// The OSD line of each item; every other line is empty.
int line_of(int item) {
  static constexpr int kLines[] = {1, 2, 4, 6, 8, kExitLine};
  return kLines[item];
}

void item_text(int item, char* out) {
  switch (item) {
    case kFloppy0:
    case kFloppy1:
      snprintf(out, kLineCap, " Floppy %d: %.27s", item, archie_floppy_title(item));
      return;
    case kRom: snprintf(out, kLineCap, " OS ROM: %s", archie_rom_title()); return;
    case kAspect: snprintf(out, kLineCap, " Aspect ratio:      %s", archie_get_aspect() ? "16:9" : "4:3"); return;
    case kMix: snprintf(out, kLineCap, " Stereo mix:        %s", mix_text(archie_get_mix())); return;
    default: snprintf(out, kLineCap, "%s", kMenuExitLine); return;
  }
}

void state_main(const MenuKeys&) {
  MenuContext& c = m();
  char title[sizeof CoreIdentity::name + 1];
  menu_copy(title, sizeof title, core_get_name());
  osd_set_title(title, kOsdArrowRight);
  c.line_mask = kItems;
  int item = 0;
  for (int line = 0; line < 16; line++) {
    if (item <= kExit && line == line_of(item)) {
      char text[kLineCap];
      item_text(item, text);
      osd_print(line, text, c.line == item, 0);
      item++;
    } else {
      osd_print(line, "", 0, 0);
    }
  }
  c.state = MENU_ARCHIE_MAIN_KEYS;
  c.redraw_state = MENU_ARCHIE_MAIN;
  snprintf(c.core_help, sizeof c.core_help, "%32s%s%s", "", osd_get_core_name(), kMenuWelcomeText);
  c.help_text = c.core_help;
}

void state_main_keys(const MenuKeys& k) {
  MenuContext& c = m();
  if (k.menu) {
    c.state = MENU_HIDE;
  } else if (k.select) {
    switch (c.line) {
      case kFloppy0:
      case kFloppy1:
        if (archie_floppy_in(c.line)) {
          archie_floppy_change(c.line, nullptr);
          c.state = MENU_ARCHIE_MAIN;
        } else {
          filesel_open("ADF", kFileselDirs, MENU_ARCHIE_FILE_CHOSEN, MENU_ARCHIE_MAIN, 1);
        }
        break;
      case kRom: filesel_open("ROM", 0, MENU_ARCHIE_FILE_CHOSEN, MENU_ARCHIE_MAIN, 1); break;
      case kAspect:
        archie_set_aspect(!archie_get_aspect());
        c.state = MENU_ARCHIE_MAIN;
        break;
      case kMix:
        archie_set_mix(archie_get_mix() + 1);  // 100% is followed by 0%
        c.state = MENU_ARCHIE_MAIN;
        break;
      default: c.state = MENU_HIDE; break;
    }
  } else if (k.right) {
    c.state = MENU_SYSTEM;
    c.line = 0;
  }
}

void state_file_chosen(const MenuKeys&) {
  MenuContext& c = m();
  if (c.line == kFloppy0 || c.line == kFloppy1) archie_floppy_change(c.line, c.path);
  else if (c.line == kRom) archie_set_rom(c.path);
  c.state = MENU_ARCHIE_MAIN;
}

constexpr MenuStateEntry kStates[] = {
    {MENU_ARCHIE_MAIN, state_main},
    {MENU_ARCHIE_MAIN_KEYS, state_main_keys},
    {MENU_ARCHIE_FILE_CHOSEN, state_file_chosen},
};

}  // namespace

std::span<const MenuStateEntry> menu_archie_states() { return kStates; }
