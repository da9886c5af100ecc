// The Atari ST core's pages: the main page (drive A, screen, the sub-pages,
// save), storage (floppies and hard disks), system (memory, CPU, TOS,
// cartridge, resets), audio and video, and the video adjustment. They keep
// nothing of their own: every draw reads the ST support's control word,
// images and offsets, and every change goes straight back to the core.
//
// States of this file and where they lead:
//   MENU_ST_MAIN(_KEYS)          -> the file selector (MENU_ST_FLOPPY_INSERT),
//                                   MENU_ST_STORAGE, MENU_ST_SYSTEM,
//                                   MENU_ST_VIDEO_AUDIO, MENU_FIRMWARE, MENU_HIDE
//   MENU_ST_FLOPPY_INSERT        -> MENU_ST_MAIN
//   MENU_ST_STORAGE(_KEYS)       -> the file selector (MENU_ST_STORAGE_INSERT),
//                                   MENU_ST_MAIN
//   MENU_ST_STORAGE_INSERT       -> MENU_ST_STORAGE
//   MENU_ST_SYSTEM(_KEYS)        -> the file selector (MENU_ST_ROM_CHOSEN),
//                                   MENU_ST_MAIN, MENU_HIDE
//   MENU_ST_ROM_CHOSEN           -> MENU_ST_SYSTEM
//   MENU_ST_VIDEO_AUDIO(_KEYS)   -> MENU_ST_VIDEO_ADJUST, MENU_ST_MAIN
//   MENU_ST_VIDEO_ADJUST(_KEYS)  -> MENU_ST_VIDEO_AUDIO
#include <cstdio>

#include "menu/filesel.h"
#include "menu/links.h"
#include "menu/menu.h"
#include "menu/states.h"

namespace {

MenuContext& m() { return menu_context(); }

// Indexed by the two protect bits moved down to 0..3: 1 stands for A:, 2 for B: and 3 for both.
constexpr const char* kProtectNames[] = {"none", "A:", "B:", "A: and B:"};

// Asks the ST support on each call and keeps no copy, so an expression built from it starts from
// the current settings.
uint32_t word() { return tos_get_control(); }
// Cuts one setting out of the control word and moves it down to start at zero. With mask 0xC0 and
// shift 6, a word of 0x80 gives 2.
uint32_t field(uint32_t mask, uint32_t shift) { return (word() & mask) >> shift; }
uint32_t memory_code() { return field(st_ctrl::kMemoryMask, st_ctrl::kMemoryShift); }

// The page starts its draw: line mask and title (never with page arrows).
void begin(uint32_t mask, const char* title, uint8_t draw, uint8_t keys) {
  // The key state is set already here, before the caller has drawn its lines. That is fine because
  // the caller finishes its draw in the same call. redraw_state names the state that can paint the
  // page again.
  MenuContext& c = m();
  c.line_mask = mask;
  osd_set_title(title, 0);
  c.redraw_state = draw;
  c.state = keys;
}

// `line` is the OSD row and `index` the item number. They drift apart below an empty row: on the
// storage page row 4 is item 3.
void item(int line, const char* text, int index, int stipple = 0) {
  osd_print(line, text, m().line == index, stipple);
}

// " A: " or " B: ", the drive's disk, and glyph 0x17 when it is protected.
void drive_line(int line, int drive) {
  // The drive number also serves as the item number, which holds because drives A and B are items
  // 0 and 1 on the pages that show them. snprintf cuts a name that is too long for the buffer.
  char text[kFileNameMax + 16];
  bool prot = word() & (drive ? st_ctrl::kProtectB : st_ctrl::kProtectA);
  snprintf(text, sizeof text, " %c: %s%s", 'A' + drive, tos_slot_name(drive), prot ? " \x17" : "");
  item(line, text, drive);
}

const char* on_off(bool on) { return on ? "on" : "off"; }
const char* screen_name() { return word() & st_ctrl::kColour ? "Color" : "Mono"; }

// The control word takes the new value and the page draws again.
void changed(uint32_t w, uint8_t draw) {
  // The word is handed over first, so the draw state that follows reads the new value back and
  // shows it.
  tos_update_control(w);
  m().state = draw;
}

void go(uint8_t state, uint8_t line) {
  m().line = line;
  m().state = state;
}

// The selected item is not changed here. The states that take the chosen file look at it again to
// find out which drive, disk or ROM the file is for.
void selector(const char* list, uint8_t options, uint8_t select, uint8_t cancel) {
  filesel_open(list, options, select, cancel, 0);
}

// ---- main page -----------------------------------------------------------------

void main_draw(const MenuKeys&) {
  // The other ST pages draw rows 0 to 7 as well but do not set the height themselves; they rely on
  // this call.
  osd_set_lines(8);
  begin(0xFF, "Quor", MENU_ST_MAIN, MENU_ST_MAIN_KEYS);
  drive_line(0, 0);
  char text[40];
  snprintf(text, sizeof text, " Screen: %s", screen_name());
  item(1, text, 1);
  menu_print_more(2, " Storage", m().line == 2);
  menu_print_more(3, " System", m().line == 3);
  menu_print_more(4, " Audio / Video", m().line == 4);
  menu_print_more(5, " Firmware & Core", m().line == 5);
  item(6, " Save config                ", 6);
  item(7, kMenuExitLine, 7);
}

void main_keys(const MenuKeys& k) {
  MenuContext& c = m();
  if (k.menu) {
    c.state = MENU_HIDE;
    return;
  }
  // Without a select the state stays as it is, and the handler simply runs again on the next turn.
  if (!k.select) return;
  switch (c.line) {
    case 0:
      // Select works as a toggle: a loaded disk is ejected and the page redrawn, an empty drive
      // opens the selector. Swapping disks therefore takes two selects.
      if (tos_slot_loaded(0)) {
        tos_insert_floppy(0, nullptr);
        c.state = MENU_ST_MAIN;
      } else {
        selector("ST ", kFileselDirs, MENU_ST_FLOPPY_INSERT, MENU_ST_MAIN);
      }
      return;
    case 1: changed(word() ^ st_ctrl::kColour, MENU_ST_MAIN); return;
    case 2: go(MENU_ST_STORAGE, 0); return;
    case 3: go(MENU_ST_SYSTEM, 0); return;
    case 4: go(MENU_ST_VIDEO_AUDIO, 0); return;
    case 5: go(MENU_FIRMWARE, 0); return;
    case 6:
      tos_config_save();
      c.state = MENU_HIDE;
      return;
    default: c.state = MENU_HIDE; return;
  }
}

void floppy_insert(const MenuKeys&) {
  // The main page offers drive A alone, so the slot is fixed at 0 and the line need not be looked
  // at.
  tos_insert_floppy(0, m().path);
  m().state = MENU_ST_MAIN;
}

// ---- storage page --------------------------------------------------------------

void storage_draw(const MenuKeys&) {
  // Seven items on eight rows: row 3 is empty, so from there on each item number is one less than
  // its row.
  begin(0x7F, "Storage", MENU_ST_STORAGE, MENU_ST_STORAGE_KEYS);
  drive_line(0, 0);
  drive_line(1, 1);
  char text[kFileNameMax + 16];
  snprintf(text, sizeof text, " Write protect: %s", kProtectNames[field(st_ctrl::kProtectA | st_ctrl::kProtectB, 6)]);
  item(2, text, 2);
  osd_print(3, "", 0, 0);
  item(4, tos_direct_sd_active() ? " ACSI0 direct SD: on" : " ACSI0 direct SD: off", 3);
  for (int target = 0; target < 2; target++) {
    // Slots 0 and 1 are the floppies, and the hard disks follow as slots 2 and 3. ACSI0 is thus
    // slot 2 on row 5 as item 4, and ACSI1 is slot 3 on row 6 as item 5.
    snprintf(text, sizeof text, " ACSI%d: %s", target, tos_slot_name(2 + target));
    item(5 + target, text, 4 + target);
  }
  item(7, kMenuExitLine, 6);
}

void storage_keys(const MenuKeys& k) {
  MenuContext& c = m();
  if (k.menu) {
    go(MENU_ST_MAIN, 2);
    return;
  }
  if (!k.select) return;
  switch (c.line) {
    case 0:
    case 1:
      if (tos_slot_loaded(c.line)) {
        tos_insert_floppy(c.line, nullptr);
        c.state = MENU_ST_STORAGE;
      } else {
        selector("ST ", kFileselDirs, MENU_ST_STORAGE_INSERT, MENU_ST_STORAGE);
      }
      return;
    case 2: {
      // Steps through none, A:, B:, both and back to none, since 3 + 1 = 4 and 4 & 3 is 0. Both
      // bits are cleared before the new pair goes in; a plain OR could not switch a protection
      // off.
      uint32_t next = (field(st_ctrl::kProtectA | st_ctrl::kProtectB, 6) + 1) & 3;
      changed((word() & ~(st_ctrl::kProtectA | st_ctrl::kProtectB)) | next << 6, MENU_ST_STORAGE);
      return;
    }
    case 3:
      // Select on this item only switches direct SD off. The redraw then asks for the state again
      // instead of assuming the outcome.
      tos_direct_sd_off(0);
      c.state = MENU_ST_STORAGE;
      return;
    case 4:
    case 5: {
      // Items 4 and 5 become slots 2 and 3, the reverse of the numbering in storage_draw.
      // storage_insert uses the same offset, so the three must change together.
      int slot = c.line - 2;
      printf("Select image for disk %d\n", slot);
      if (tos_slot_loaded(slot)) {
        tos_insert_floppy(slot, nullptr);
        c.state = MENU_ST_STORAGE;
      } else {
        selector("HD ", 0, MENU_ST_STORAGE_INSERT, MENU_ST_STORAGE);
      }
      return;
    }
    default: go(MENU_ST_MAIN, 2); return;
  }
}

void storage_insert(const MenuKeys&) {
  MenuContext& c = m();
  // -1 means the selection is on no item that takes an image; the chosen file is then ignored and
  // the page is just drawn again.
  int slot = -1;
  if (c.line <= 1) {
    slot = c.line;
  } else if (c.line == 4 || c.line == 5) {
    slot = c.line - 2;
    printf("Insert image for disk %d\n", slot);
  }
  if (slot >= 0) tos_insert_floppy(slot, c.path);
  c.state = MENU_ST_STORAGE;
}

// ---- system page ---------------------------------------------------------------

void system_draw(const MenuKeys&) {
  begin(0xFF, "System", MENU_ST_SYSTEM, MENU_ST_SYSTEM_KEYS);
  char text[kStPathSize + 16];
  snprintf(text, sizeof text, " Memory:    %s", tos_memory_name(word()));
  item(0, text, 0);
  snprintf(text, sizeof text, " CPU:       %s", tos_cpu_name(word()));
  item(1, text, 1);
  snprintf(text, sizeof text, " TOS:       %s", tos_image_name());
  item(2, text, 2);
  snprintf(text, sizeof text, " Cartridge: %s", tos_cart_name());
  item(3, text, 3);
  item(4, " USB I/O:   NONE", 4);
  item(5, " Reset", 5);
  item(6, " Cold boot", 6);
  item(7, kMenuExitLine, 7);
}

void system_keys(const MenuKeys& k) {
  MenuContext& c = m();
  if (k.menu) {
    go(MENU_ST_MAIN, 3);
    return;
  }
  if (!k.select) return;
  switch (c.line) {
    case 0: {
      // 512 kB up to 14 MB, then back to 4 MB (never to 512 kB).
      uint32_t code = memory_code() + 1;
      // Code 5 steps to 6, which is out of range and becomes 3. Codes 0 to 2 are therefore passed
      // once on the way up and not reached again from this item.
      if (code >= 6) code = 3;
      changed((word() & ~st_ctrl::kMemoryMask) | code << st_ctrl::kMemoryShift, MENU_ST_SYSTEM);
      // The same call as "Cold boot", made after the new memory size is in the control word. A CPU
      // change below makes do with the call behind "Reset".
      tos_reset(1);
      return;
    }
    case 1: {
      // 68000, 68010, 68020: code 2 is no CPU.
      uint32_t code = field(st_ctrl::kCpuMask, st_ctrl::kCpuShift);
      // The codes run 0, 1, 3, 0. Should the word hold the unused 2, the last branch moves it on
      // to 3.
      code = code == 0 ? 1 : code == 3 ? 0 : 3;
      changed((word() & ~st_ctrl::kCpuMask) | code << st_ctrl::kCpuShift, MENU_ST_SYSTEM);
      tos_reset(0);
      return;
    }
    case 3:
      // An inserted cartridge is removed first. With none inserted, control falls into the TOS
      // case, as both use the same selector; rom_chosen tells them apart by the line.
      if (tos_cart_set()) {
        tos_load_cart("");
        c.state = MENU_ST_SYSTEM;
        return;
      }
      [[fallthrough]];
    case 2: selector("IMG", 0, MENU_ST_ROM_CHOSEN, MENU_ST_SYSTEM); return;
    // The USB entry has a fixed text and no setting behind it, so select merely redraws the page.
    case 4: c.state = MENU_ST_SYSTEM; return;
    case 5:
      tos_reset(0);
      c.state = MENU_HIDE;
      return;
    case 6:
      tos_reset(1);
      c.state = MENU_HIDE;
      return;
    default: go(MENU_ST_MAIN, 3); return;
  }
}

void rom_chosen(const MenuKeys&) {
  MenuContext& c = m();
  // Item 2 is the TOS image and item 3 the cartridge, the two items that open the selector on this
  // page.
  if (c.line == 2) tos_upload(c.path);
  else if (c.line == 3) tos_load_cart(c.path);
  c.state = MENU_ST_SYSTEM;
}

// ---- audio and video -----------------------------------------------------------

void video_audio_draw(const MenuKeys&) {
  begin(0x7F, "A/V", MENU_ST_VIDEO_AUDIO, MENU_ST_VIDEO_AUDIO_KEYS);
  char text[40];
  snprintf(text, sizeof text, " Screen:        %s", screen_name());
  item(0, text, 0);
  bool viking_offered = memory_code() <= 4;
  // At memory code 5 the line is stippled and reads "off" even while the Viking bit is set. Only
  // the display is overruled; the draw does not touch the bit.
  snprintf(text, sizeof text, " Viking/SM194:  %s", on_off((word() & st_ctrl::kViking) && viking_offered));
  item(1, text, 1, !viking_offered);
  bool st_chipset = field(st_ctrl::kChipsetMask, st_ctrl::kChipsetShift) == 0;
  // The blitter bit counts only for chipset 0. With another chipset the line reads "on" whatever
  // the bit says, and is stippled.
  snprintf(text, sizeof text, " Blitter:       %s", on_off(!st_chipset || (word() & st_ctrl::kBlitter)));
  item(2, text, 2, !st_chipset);
  snprintf(text, sizeof text, " Chipset:       %s", tos_chipset_name(word()));
  item(3, text, 3);
  menu_print_more(4, " Video adjust", m().line == 4);
  snprintf(text, sizeof text, " YM-Audio:      %s", word() & st_ctrl::kStereo ? "Stereo" : "Mono");
  item(5, text, 5);
  osd_print(6, "", 0, 0);
  item(7, kMenuExitLine, 6);
}

void video_audio_keys(const MenuKeys& k) {
  MenuContext& c = m();
  if (k.menu) {
    go(MENU_ST_MAIN, 4);
    return;
  }
  if (!k.select) return;
  switch (c.line) {
    case 0: changed(word() ^ st_ctrl::kColour, MENU_ST_VIDEO_AUDIO); return;
    case 1: changed(word() ^ st_ctrl::kViking, MENU_ST_VIDEO_AUDIO); return;
    case 2:
      if (!(word() & (1u << st_ctrl::kChipsetShift))) changed(word() ^ st_ctrl::kBlitter, MENU_ST_VIDEO_AUDIO);
      return;
    case 3: {
      // The two-bit chipset code wraps from 3 to 0. As in the other cycles, the old code is masked
      // out before the new one is shifted into place.
      uint32_t next = (field(st_ctrl::kChipsetMask, st_ctrl::kChipsetShift) + 1) & 3;
      changed((word() & ~st_ctrl::kChipsetMask) | next << st_ctrl::kChipsetShift, MENU_ST_VIDEO_AUDIO);
      return;
    }
    case 4: go(MENU_ST_VIDEO_ADJUST, 0); return;
    case 5: changed(word() ^ st_ctrl::kStereo, MENU_ST_VIDEO_AUDIO); return;
    default: go(MENU_ST_MAIN, 4); return;
  }
}

// ---- video adjustment ----------------------------------------------------------

void video_adjust_draw(const MenuKeys&) {
  // Five items on rows 1, 2, 4, 5 and 7; rows 0, 3 and 6 are spacers, so item and row numbers
  // differ throughout.
  begin(0x1F, "V-adjust", MENU_ST_VIDEO_ADJUST, MENU_ST_VIDEO_ADJUST_KEYS);
  char text[40];
  osd_print(0, "", 0, 0);
  snprintf(text, sizeof text, " PAL mode:    %s", word() & st_ctrl::kPal50 ? "50Hz" : "56Hz");
  item(1, text, 0);
  snprintf(text, sizeof text, " Scanlines:   %s", tos_scanlines_name(word()));
  item(2, text, 1);
  osd_print(3, "", 0, 0);
  snprintf(text, sizeof text, " Horizontal:  %d", tos_get_video_adjust(0));
  item(4, text, 2);
  snprintf(text, sizeof text, " Vertical:    %d", tos_get_video_adjust(1));
  item(5, text, 3);
  osd_print(6, "", 0, 0);
  item(7, kMenuExitLine, 4);
}

void video_adjust_keys(const MenuKeys& k) {
  MenuContext& c = m();
  if (k.menu) {
    go(MENU_ST_VIDEO_AUDIO, 4);
    return;
  }
  if ((k.left || k.right) && (c.line == 2 || c.line == 3)) {
    // Items 2 and 3 become axis 0 (horizontal) and 1 (vertical), the same numbers the draw passes
    // to tos_get_video_adjust.
    int axis = c.line - 2;
    // Left has no lower limit (0 wraps to 255); right stops at 100.
    if (k.left) tos_video_adjust(axis, -1);
    else if (tos_get_video_adjust(axis) <= 99) tos_video_adjust(axis, 1);
    // Also set when the value is already at its upper limit; the page is then redrawn with the
    // same number.
    c.state = MENU_ST_VIDEO_ADJUST;
  }
  if (!k.select) return;
  switch (c.line) {
    case 0: changed(word() ^ st_ctrl::kPal50, MENU_ST_VIDEO_ADJUST); return;
    case 1: {
      uint32_t next = (field(st_ctrl::kScanlinesMask, st_ctrl::kScanlinesShift) + 1) & 3;
      changed((word() & ~st_ctrl::kScanlinesMask) | next << st_ctrl::kScanlinesShift, MENU_ST_VIDEO_ADJUST);
      return;
    }
    case 4: go(MENU_ST_VIDEO_AUDIO, 4); return;
    // Select does nothing on the two offsets, which react to left and right instead.
    default: return;
  }
}

constexpr MenuStateEntry kStates[] = {
    {MENU_ST_MAIN, main_draw},
    {MENU_ST_MAIN_KEYS, main_keys},
    {MENU_ST_FLOPPY_INSERT, floppy_insert},
    {MENU_ST_STORAGE, storage_draw},
    {MENU_ST_STORAGE_KEYS, storage_keys},
    {MENU_ST_STORAGE_INSERT, storage_insert},
    {MENU_ST_SYSTEM, system_draw},
    {MENU_ST_SYSTEM_KEYS, system_keys},
    {MENU_ST_ROM_CHOSEN, rom_chosen},
    {MENU_ST_VIDEO_AUDIO, video_audio_draw},
    {MENU_ST_VIDEO_AUDIO_KEYS, video_audio_keys},
    {MENU_ST_VIDEO_ADJUST, video_adjust_draw},
    {MENU_ST_VIDEO_ADJUST_KEYS, video_adjust_keys},
};

}  // namespace

// The span points at the constant table, which lives as long as the program, so the caller may
// keep it.
std::span<const MenuStateEntry> menu_st_states() { return kStates; }
