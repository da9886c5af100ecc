// The Amiga core's pages: the main page with the four floppy drives, the
// ring of the audio and video, memory and chipset pages, the Kickstart
// reload confirmation and the pages that load and save the nine settings
// slots. Every change goes into the settings record and to the core at
// once; nothing is saved until a slot is saved.
//
// States of this file and where they lead:
//   MENU_AMIGA_MAIN(_KEYS)        main page -> MENU_FILE_SELECT (a drive),
//                                 MENU_AMIGA_HARDDISK, the settings pages,
//                                 MENU_SYSTEM (right), MENU_HIDE
//   MENU_AMIGA_FLOPPY_INSERT      inserts the chosen image -> MENU_AMIGA_MAIN
//   MENU_AMIGA_VIDEO(_KEYS), MENU_AMIGA_MEMORY(_KEYS), MENU_AMIGA_CHIPSET(_KEYS)
//                                 the ring (left, right) -> MENU_AMIGA_MAIN;
//                                 the memory page's ROM item -> MENU_FILE_SELECT
//   MENU_KICKSTART_CHOSEN         -> MENU_KICKSTART_CONFIRM in the same turn
//   MENU_KICKSTART_CONFIRM(_KEYS) reloads the Kickstart -> MENU_HIDE, or
//                                 MENU_AMIGA_MEMORY
//   MENU_AMIGA_LOAD_CONFIG(_KEYS), MENU_AMIGA_SAVE_CONFIG(_KEYS)
//                                 a slot -> MENU_HIDE, or MENU_AMIGA_MAIN
#include <cstdio>
#include <cstring>

#include "menu/filesel.h"
#include "menu/links.h"
#include "menu/menu.h"
#include "menu/page_amiga.h"
#include "menu/states.h"

namespace {

MenuContext& m() { return menu_context(); }
// Returns the live settings record by reference, so the key handlers change it in place and the
// next draw shows the new value.
AmigaConfig& cfg() { return amiga_config(); }

constexpr int kAmigaArrows = kOsdArrowLeft | kOsdArrowRight;
constexpr size_t kNameShown = 22;  // longer image names show their first 21 characters
constexpr char kNotWritable = 0x17;

const char kMemoryHelp[] =
    "                                Dorvale can make use of up to 2 megabytes of Chip RAM, up to 1.5 "
    "megabytes of Slow RAM (A500 Trapdoor RAM), and up to 24 megabytes of true Fast RAM.  To use the "
    "HRTmon feature you will need a file on the SD card named hrtmon.rom. HRTMon is not compatible "
    "with Fast RAM.";
const char kChipsetHelp[] =
    "                                Dorvale's processor core can emulate a 68000 or 68020 processor "
    "(though the 68020 mode is still experimental.)  If you're running software built for 68000, "
    "there's no advantage to using the 68020 mode, since the 68000 emulation runs just as fast.";

constexpr const char* kScanlineNames[] = {"off", "dim", "black"};
constexpr const char* kVideoAreaNames[] = {"Blank", "Blank+"};
constexpr const char* kAspectNames[] = {"4:3", "16:9"};
constexpr const char* kStereoNames[] = {"0%", "25%", "50%", "100%"};

// Taking the table by reference lets the compiler deduce N, so the bound given to amiga_page_name
// always matches the table. The second overload does the same for std::array.
template <size_t N>
const char* name_of(const char* const (&table)[N], unsigned value) {
  return amiga_page_name(table, N, value);
}
template <size_t N>
const char* name_of(const std::array<const char*, N>& table, unsigned value) {
  return amiga_page_name(table.data(), N, value);
}

// Sets up what the pages of this file share but leaves the state alone: each caller moves on to
// its own keys state after drawing. Bit n of mask stands for item n, so 0x1F covers items 0 to 4.
void page_start(const char* title, int arrows, const char* help, uint8_t redraw, uint32_t mask) {
  MenuContext& c = m();
  osd_set_title(title, arrows);
  c.help_text = help;
  c.redraw_state = redraw;
  c.line_mask = mask;
}

void value_line(int line, const char* label, const char* value, int item) {
  char text[64];
  snprintf(text, sizeof text, "%s%s", label, value);
  amiga_page_line(line, text, item, 0);
}

// Draws on the last OSD line, the one amiga_page_blank_to_end leaves untouched, so the two
// together finish a page of any height.
void exit_line(int item) { amiga_page_line(osd_get_lines() - 1, kMenuExitLine, item, 0); }

// The line is an item index on the page being entered, not an OSD line. Returning to the main page
// with 8, for example, puts the cursor back on "Audio & Video".
void go(uint8_t state, uint8_t line) {
  m().state = state;
  m().line = line;
}

// ---- main page ----------------------------------------------------------------

uint8_t core_drives() { return amiga_fdd_core_drives(); }

// Draws drive i's line; true when the drive's item can be chosen.
bool drive_line(int i) {
  // Both values are the index of the last drive, not a count, so 0 still means df0. With d = 1 and
  // cd = 1, df0 and df1 are drawn as drives, i = 2 becomes the key hint and i = 3 an empty line.
  const int d = cfg().floppy_drives, cd = core_drives();
  char text[64];
  snprintf(text, sizeof text, " df%d: ", i);
  if (i == d + 1) {
    amiga_page_line(i + 1, " KP +/- to add/remove drives", i, 1);
    return false;
  }
  if (i > cd) {
    // The settings already include this drive but the core does not run it yet, so it is announced
    // and cannot be chosen. A drive beyond both limits gets an empty line.
    if (i <= d) menu_append(text, sizeof text, "* active after reset *");
    else text[0] = 0;
    amiga_page_line(i + 1, text, i, 1);
    return false;
  }
  const AmigaFloppyDrive& drive = amiga_fdd_drive(i);
  if (drive.status & kFloppyInserted) {
    const char* slash = strrchr(drive.path, '/');
    const char* name = slash ? slash + 1 : drive.path;
    char shown[kNameShown + 1];
    // A name of 22 characters is shown whole, while one of 23 is cut to 21. Either way the copy
    // and its NUL fit in shown.
    size_t n = strlen(name) > kNameShown ? kNameShown - 1 : strlen(name);
    memcpy(shown, name, n);
    shown[n] = 0;
    menu_append(text, sizeof text, shown);
    menu_append(text, sizeof text, " ");
    if (!(drive.status & kFloppyWritable)) {
      const char glyph[2] = {kNotWritable, 0};
      menu_append(text, sizeof text, glyph);
    }
  } else {
    menu_append(text, sizeof text, "* no disk *");
  }
  // Stippled when the settings no longer include a drive the core still runs. It can still be
  // chosen, so its disk can be ejected.
  amiga_page_line(i + 1, text, i, i > d);
  return true;
}

void state_main(const MenuKeys&) {
  // Bits 4 to 11 are the items from the turbo line to the exit line, which can always be chosen.
  // Bits 0 to 3 are added below, one for each drive line that returns true.
  uint32_t mask = 0xFF0;
  osd_set_title("Dorvale", kOsdArrowRight);
  m().help_text = kMenuWelcomeText;
  m().redraw_state = MENU_AMIGA_MAIN;
  amiga_page_line(0, "", -1, 0);
  for (int i = 0; i < kAmigaDrives; i++)
    if (drive_line(i)) mask |= 1u << i;
  m().line_mask = mask;
  value_line(5, " Floppy disk turbo : ", cfg().floppy_speed ? "on" : "off", 4);
  amiga_page_line(6, "", -1, 0);
  amiga_page_line(7, " Hard disk", 5, 0);
  amiga_page_line(8, " Chipset", 6, 0);
  amiga_page_line(9, " Memory", 7, 0);
  amiga_page_line(10, " Audio & Video", 8, 0);
  amiga_page_line(11, "", -1, 0);
  amiga_page_line(12, " Save configuration", 9, 0);
  amiga_page_line(13, " Load configuration", 10, 0);
  amiga_page_blank_to_end(14);
  exit_line(11);
  m().state = MENU_AMIGA_MAIN_KEYS;
}

void state_main_keys(const MenuKeys& k) {
  AmigaConfig& c = cfg();
  MenuContext& mc = m();
  if (k.menu) {
    mc.state = MENU_HIDE;
  } else if (k.plus && c.floppy_drives <= 2) {
    // The limits in the two conditions keep floppy_drives between 0 and 3. Going back to
    // MENU_AMIGA_MAIN redraws the drive lines and rebuilds the mask from the new number.
    c.floppy_drives++;
    amiga_set_floppy(c.floppy_drives, c.floppy_speed);
    mc.state = MENU_AMIGA_MAIN;
  } else if (k.minus && c.floppy_drives >= 1) {
    c.floppy_drives--;
    amiga_set_floppy(c.floppy_drives, c.floppy_speed);
    mc.state = MENU_AMIGA_MAIN;
  } else if (k.select) {
    // Ordered like items 6 to 10 of the main page and indexed by line - 6: item 8, "Audio &
    // Video", takes entry 2. Moving an item on the page means moving its entry here.
    static constexpr uint8_t kPages[] = {MENU_AMIGA_CHIPSET, MENU_AMIGA_MEMORY, MENU_AMIGA_VIDEO,
                                         MENU_AMIGA_SAVE_CONFIG, MENU_AMIGA_LOAD_CONFIG};
    if (mc.line < kAmigaDrives) {
      AmigaFloppyDrive& d = amiga_fdd_drive(mc.line);
      // Must be read before the status is cleared, because it decides what the key does: a drive
      // with a disk is only emptied, and an empty one opens the file selector.
      bool had_disk = d.status & kFloppyInserted;
      d.status = 0;
      if (had_disk) mc.state = MENU_AMIGA_MAIN;
      else filesel_open("ADF", kFileselDirs, MENU_AMIGA_FLOPPY_INSERT, MENU_AMIGA_MAIN, 1);
    } else if (mc.line == 4) {
      c.floppy_speed ^= 1;
      amiga_set_floppy(c.floppy_drives, c.floppy_speed);
      mc.state = MENU_AMIGA_MAIN;
    } else if (mc.line == 5) {
      amiga_hdd_page_backup();
      go(MENU_AMIGA_HARDDISK, 0);
    } else if (mc.line >= 6 && mc.line <= 10) {
      go(kPages[mc.line - 6], 0);
    } else if (mc.line == 11) {
      mc.state = MENU_HIDE;
    }
  } else if (k.key == menukey::kBackspace) {
    // Backspace empties every drive the core runs. The bound is inclusive because core_drives
    // gives the last index.
    for (int i = 0; i <= core_drives(); i++) amiga_fdd_drive(i).status = 0;
    mc.state = MENU_AMIGA_MAIN;
  } else if (k.right) {
    go(MENU_SYSTEM, 0);
  }
}

void state_floppy_insert(const MenuKeys&) {
  MenuContext& c = m();
  // The cursor line doubles as the drive number, since drive i is item i on the main page.
  amiga_fdd_insert(c.line, c.path);
  // Moves the cursor to the next drive so that several disks can be inserted in a row. With
  // core_drives() at 1, inserting into df0 leads to item 1, and inserting into df1 leads to item
  // 6.
  c.line = core_drives() < c.line + 1 ? 6 : uint8_t(c.line + 1);
  c.state = MENU_AMIGA_MAIN;
}

// ---- audio and video ----------------------------------------------------------

void state_video(const MenuKeys&) {
  const AmigaConfig& c = cfg();
  page_start("Video", kAmigaArrows, nullptr, MENU_AMIGA_VIDEO, 0x1F);
  amiga_page_line(0, "", -1, 0);
  amiga_page_line(1, "", -1, 0);
  value_line(2, "  Scanlines     : ", name_of(kScanlineNames, c.video & 3u), 0);
  // The area is a two-bit field with only two names, so a stored 2 or 3 shows as "---" until the
  // item is stepped.
  value_line(3, "  Video area by : ", name_of(kVideoAreaNames, c.video >> 6 & 3u), 1);
  value_line(4, "  Aspect Ratio  : ", name_of(kAspectNames, c.video >> 4 & 1u), 2);
  amiga_page_line(5, "", -1, 0);
  value_line(6, "  Stereo mix    : ", name_of(kStereoNames, c.stereo_mix & 3u), 3);
  amiga_page_blank_to_end(7);
  exit_line(4);
  m().state = MENU_AMIGA_VIDEO_KEYS;
}

void state_video_keys(const MenuKeys& k) {
  AmigaConfig& c = cfg();
  MenuContext& mc = m();
  if (k.select && mc.line <= 2) {
    if (mc.line == 0) {
      unsigned s = c.video & 3u;
      // Steps 0, 1, 2 and back to 0. A stored 3, which has no name, also goes to 0, and the other
      // bits of the byte are kept.
      c.video = uint8_t((c.video & ~3u) | (s >= 2 ? 0 : s + 1));
    } else if (mc.line == 1) {
      // Flips bit 6 and clears bit 7, so the field always ends on a named value: 0 and 1 swap, 2
      // becomes 1 and 3 becomes 0.
      c.video = uint8_t((c.video ^ 0x40u) & ~0x80u);
    } else {
      c.video = uint8_t((c.video ^ 0x10u) & ~0x20u);
    }
    // The video byte is sent whole, together with both option values, whichever of the three items
    // changed.
    amiga_set_video(c.video_opt2, c.video_opt1, c.video);
    mc.state = MENU_AMIGA_VIDEO;
  } else if (k.select && mc.line == 3) {
    c.stereo_mix = uint8_t((c.stereo_mix + 1) & 3);
    amiga_set_audio(c.stereo_mix);
    mc.state = MENU_AMIGA_VIDEO;
  } else if ((k.select && mc.line == 4) || k.menu) {
    go(MENU_AMIGA_MAIN, 8);
  } else if (k.right) {
    go(MENU_AMIGA_CHIPSET, 0);
  } else if (k.left) {
    go(MENU_AMIGA_MEMORY, 0);
  }
}

// ---- memory -------------------------------------------------------------------

void state_memory(const MenuKeys&) {
  const AmigaConfig& c = cfg();
  page_start("Memory", kAmigaArrows, kMemoryHelp, MENU_AMIGA_MEMORY, 0x3F);
  amiga_page_line(0, "", -1, 0);
  value_line(1, "      CHIP  : ", name_of(AmigaChipRamNames, c.memory & 3u), 0);
  value_line(2, "      SLOW  : ", name_of(AmigaSlowRamNames, c.memory >> 2 & 3u), 1);
  value_line(3, "      FAST  : ", name_of(AmigaFastRamNames, c.memory >> 4 & 3u), 2);
  amiga_page_line(4, "", -1, 0);
  char rom[16];
  // The precision cuts the name to the 15 characters that fit in rom with the NUL.
  snprintf(rom, sizeof rom, "%.15s", c.kickstart);
  value_line(5, "      ROM   : ", rom, 3);
  // The trailing blank makes both words equally long.
  value_line(6, "      HRTmon: ", c.memory & 0x40 ? "enabled " : "disabled", 4);
  amiga_page_blank_to_end(7);
  exit_line(5);
  m().state = MENU_AMIGA_MEMORY_KEYS;
}

void state_memory_keys(const MenuKeys& k) {
  AmigaConfig& c = cfg();
  MenuContext& mc = m();
  if (k.select && (mc.line <= 2 || mc.line == 4)) {
    if (mc.line == 4) {
      c.memory ^= 0x40;
    } else {
      // Items 0, 1 and 2 are two-bit fields at bits 0, 2 and 4, so the item number gives the
      // shift. With memory at 0x0C, item 1 reads 3, steps to 4, is masked to 0 and leaves 0x00.
      unsigned shift = 2u * mc.line;
      unsigned v = (c.memory >> shift & 3u) + 1;
      c.memory = uint8_t((c.memory & ~(3u << shift)) | (v & 3u) << shift);
    }
    amiga_set_memory(c.memory);
    mc.state = MENU_AMIGA_MEMORY;
  } else if (k.select && mc.line == 3) {
    filesel_open("ROM", 0, MENU_KICKSTART_CHOSEN, MENU_AMIGA_MEMORY, 1);
  } else if ((k.select && mc.line == 5) || k.menu) {
    go(MENU_AMIGA_MAIN, 7);
  } else if (k.right) {
    // The three pages form a ring: right leads from chipset to memory to video and back to
    // chipset, and left runs the other way. A change here needs its counterpart in the other two
    // key handlers.
    go(MENU_AMIGA_VIDEO, 0);
  } else if (k.left) {
    go(MENU_AMIGA_CHIPSET, 0);
  }
}

// ---- Kickstart reload -----------------------------------------------------------

void state_kickstart_confirm(const MenuKeys&) {
  MenuContext& c = m();
  osd_set_title("Confirm", 0);
  c.line_mask = 3;
  c.redraw_state = MENU_KICKSTART_CONFIRM;
  amiga_page_line(0, "", -1, 0);
  amiga_page_line(1, "       Reload Kickstart?", -1, 0);
  amiga_page_line(2, "", -1, 0);
  amiga_page_line(3, "              yes", 0, 0);
  amiga_page_line(4, "              no", 1, 0);
  // This page has no exit line, so the loop clears the last line too, which
  // amiga_page_blank_to_end would leave as it was.
  for (int l = 5; l < osd_get_lines(); l++) amiga_page_line(l, "", -1, 0);
  c.state = MENU_KICKSTART_CONFIRM_KEYS;
}

void state_kickstart_chosen(const MenuKeys& k) {
  // Puts the cursor on "no" before the page is drawn. This is kept out of state_kickstart_confirm,
  // because a redraw through that state would otherwise undo a move to "yes".
  m().line = 1;
  state_kickstart_confirm(k);
}

void state_kickstart_confirm_keys(const MenuKeys& k) {
  MenuContext& mc = m();
  if (k.select && mc.line == 0) {
    AmigaConfig& c = cfg();
    // The chosen path enters the settings only here, so answering "no" or pressing the menu key
    // leaves the previous Kickstart name in place.
    menu_copy(c.kickstart, sizeof c.kickstart, mc.path);
    amiga_boot_text_home();
    osd_hide();
    // The load has to stay between these reset control calls: 6 comes before it, then 3 and 0
    // after it, in that order.
    amiga_reset_control(6);
    amiga_load_kickstart(c.kickstart);
    amiga_reset_control(3);
    amiga_reset_control(0);
    mc.state = MENU_HIDE;
  } else if ((k.select && mc.line == 1) || k.menu) {
    go(MENU_AMIGA_MEMORY, 2);
  }
}

// ---- chipset and CPU -------------------------------------------------------------

void state_chipset(const MenuKeys&) {
  const AmigaConfig& c = cfg();
  // The mask is empty because this page moves its own cursor: state_chipset_keys handles up and
  // down itself.
  page_start("Chipset", kAmigaArrows, kChipsetHelp, MENU_AMIGA_CHIPSET, 0);
  amiga_page_line(0, "", -1, 0);
  value_line(1, "         CPU : ", name_of(AmigaCpuNames, c.cpu & 3u), 0);
  value_line(2, "       Turbo : ", name_of(AmigaTurboNames, c.cpu >> 2 & 3u), 1);
  amiga_page_line(3, "", -1, 0);
  value_line(4, "       Video : ", c.chipset & 2 ? "NTSC" : "PAL", 2);
  value_line(5, "     Chipset : ", name_of(AmigaChipsetNames, c.chipset >> 2 & 7u), 3);
  amiga_page_line(6, "", -1, 0);
  value_line(7, "     CD32Pad : ", c.ports & 4 ? "ON" : "OFF", 4);
  value_line(8, "    Joy Swap : ", c.ports & 8 ? "ON" : "OFF", 5);
  amiga_page_blank_to_end(9);
  exit_line(6);
  m().state = MENU_AMIGA_CHIPSET_KEYS;
}

// The chipset kinds in the order the page steps through them.
uint8_t next_chipset_kind(uint8_t kind) {
  // Kinds 0, 1, 2 and 6 form the cycle, so after 2 comes 6 and then 0. For any other kind a key
  // press changes nothing.
  switch (kind) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 6;
    case 6: return 0;
    default: return kind;  // a kind without a name stays
  }
}

void state_chipset_keys(const MenuKeys& k) {
  AmigaConfig& c = cfg();
  MenuContext& mc = m();
  if (k.down) {
    // Entering the draw state again is what moves the highlight. The cursor stops at items 0 and 6
    // and does not wrap.
    if (mc.line <= 5) go(MENU_AMIGA_CHIPSET, uint8_t(mc.line + 1));
  } else if (k.up) {
    if (mc.line >= 1) go(MENU_AMIGA_CHIPSET, uint8_t(mc.line - 1));
  } else if (k.select) {
    switch (mc.line) {
      case 0: {
        // Indexed by the current two-bit value: 0 leads to 1, 1 to 3 and 3 to 0. Stepping never
        // produces 2, but a stored 2 moves on to 3.
        static constexpr uint8_t kNextCpu[] = {1, 3, 3, 0};
        c.cpu = uint8_t((c.cpu & ~3u) | kNextCpu[c.cpu & 3u]);
        amiga_set_cpu(c.cpu);
        break;
      }
      case 1:
        // Adding 4 steps the field in bits 2 and 3, and the mask drops the carry. From 0x0D the
        // sum is 0x11, the field becomes 0 and the result is 0x01, with the CPU bits untouched.
        c.cpu = uint8_t((c.cpu & ~0x0Cu) | ((c.cpu + 4u) & 0x0Cu));
        amiga_set_cpu(c.cpu);
        break;
      case 2:
        c.chipset ^= 2;
        amiga_set_chipset(c.chipset);
        break;
      case 3:
        // The kind sits in bits 2 to 4, above the PAL/NTSC bit. From 0x0A, kind 2 steps to 6 and
        // gives 0x1A, still NTSC.
        c.chipset = uint8_t((c.chipset & 3u) | next_chipset_kind(c.chipset >> 2 & 7u) << 2);
        amiga_set_chipset(c.chipset);
        break;
      case 4:
        c.ports ^= 4;
        // Passes the whole byte and, as the second argument, the bit that has just changed.
        amiga_set_ports(c.ports, 4);
        break;
      case 5:
        c.ports ^= 8;
        amiga_set_ports(c.ports, 8);
        break;
      default:
        // Returns at once, because the assignment after the switch would replace the main page
        // with this one.
        go(MENU_AMIGA_MAIN, 6);
        return;
    }
    mc.state = MENU_AMIGA_CHIPSET;
  } else if (k.menu) {
    go(MENU_AMIGA_MAIN, 6);
  } else if (k.right) {
    go(MENU_AMIGA_MEMORY, 0);
  } else if (k.left) {
    go(MENU_AMIGA_VIDEO, 0);
  }
}

// ---- settings slots --------------------------------------------------------------

void slot_lines(const char* indent, uint32_t mask) {
  char text[32];
  amiga_page_line(0, "", -1, 0);
  amiga_page_line(1, "", -1, 0);
  snprintf(text, sizeof text, "%sDefault", indent);
  // Stippled when the slot's bit is clear. Item 0 is the default slot and items 1 to 8 the
  // numbered ones, so item number and slot number are the same.
  amiga_page_line(2, text, 0, !(mask & 1u));
  amiga_page_line(3, "", -1, 0);
  for (int slot = 1; slot <= 8; slot++) {
    snprintf(text, sizeof text, "%s%d", indent, slot);
    amiga_page_line(3 + slot, text, slot, !(mask >> slot & 1u));
  }
  amiga_page_blank_to_end(12);
  exit_line(9);
}

void state_load(const MenuKeys&) {
  MenuContext& c = m();
  c.help_text = nullptr;
  // The slots are looked for once per visit; a cursor move keeps the mask.
  if (c.redraw_state != MENU_AMIGA_LOAD_CONFIG) {
    // Bit 9 is the exit line, which can be chosen even when no slot exists. With slots 0 and 2
    // present the mask becomes 0x205. The test above must run before redraw_state is set below, or
    // the slots would never be looked for.
    c.line_mask = 1u << 9;
    for (int slot = 0; slot < kAmigaConfigSlots; slot++)
      if (amiga_config_exists(slot)) c.line_mask |= 1u << slot;
  }
  c.redraw_state = MENU_AMIGA_LOAD_CONFIG;
  osd_set_title("Load", 0);
  slot_lines("          ", c.line_mask);
  c.state = MENU_AMIGA_LOAD_CONFIG_KEYS;
}

void state_load_keys(const MenuKeys& k) {
  MenuContext& mc = m();
  if (k.select && mc.line <= 8) {
    osd_hide();
    amiga_config_load(mc.line);
    amiga_ide_reconfig();
    mc.state = MENU_HIDE;
  } else if ((k.select && mc.line == 9) || k.menu) {
    go(MENU_AMIGA_MAIN, 10);
  }
}

void state_save(const MenuKeys&) {
  // All ten items can be chosen, since an empty slot is a valid place to save. That is why this
  // page does not look for existing slots.
  page_start("Save", 0, nullptr, MENU_AMIGA_SAVE_CONFIG, 0x3FF);
  slot_lines("        ", 0x3FF);
  m().state = MENU_AMIGA_SAVE_CONFIG_KEYS;
}

void state_save_keys(const MenuKeys& k) {
  MenuContext& mc = m();
  if (k.menu || (k.select && mc.line == 9)) {
    go(MENU_AMIGA_MAIN, 9);
  } else if (k.select && mc.line <= 8) {
    amiga_config_save(mc.line);
    mc.state = MENU_HIDE;
  }
}

// Pairs each state with its handler; a new state of these pages needs a row here as well as its
// function. The hard disk states entered from the main page have no row in this table.
constexpr MenuStateEntry kStates[] = {
    {MENU_AMIGA_MAIN, state_main},
    {MENU_AMIGA_MAIN_KEYS, state_main_keys},
    {MENU_AMIGA_FLOPPY_INSERT, state_floppy_insert},
    {MENU_KICKSTART_CHOSEN, state_kickstart_chosen},
    {MENU_KICKSTART_CONFIRM, state_kickstart_confirm},
    {MENU_KICKSTART_CONFIRM_KEYS, state_kickstart_confirm_keys},
    {MENU_AMIGA_VIDEO, state_video},
    {MENU_AMIGA_VIDEO_KEYS, state_video_keys},
    {MENU_AMIGA_MEMORY, state_memory},
    {MENU_AMIGA_MEMORY_KEYS, state_memory_keys},
    {MENU_AMIGA_CHIPSET, state_chipset},
    {MENU_AMIGA_CHIPSET_KEYS, state_chipset_keys},
    {MENU_AMIGA_LOAD_CONFIG, state_load},
    {MENU_AMIGA_LOAD_CONFIG_KEYS, state_load_keys},
    {MENU_AMIGA_SAVE_CONFIG, state_save},
    {MENU_AMIGA_SAVE_CONFIG_KEYS, state_save_keys},
};

}  // namespace

// The span refers to a table with static storage, so it stays valid for the whole run.
std::span<const MenuStateEntry> menu_amiga_states() { return kStates; }

void amiga_page_line(int line, const char* text, int item, int stipple) {
  // Callers pass -1 for plain text and blank lines. Testing the sign first keeps those from ever
  // being highlighted.
  osd_print(line, text, item >= 0 && item == m().line, stipple);
}

void amiga_page_blank_to_end(int from) {
  for (int l = from; l < osd_get_lines() - 1; l++) osd_print(l, "", 0, 0);
}

const char* amiga_page_name(const char* const* table, size_t count, unsigned value) {
  // The value is unsigned, so one comparison covers the whole range. Fields wider than their table
  // end up here: value 2 in a table of two names gives "---" instead of reading past the end.
  return value < count ? table[value] : "---";
}
