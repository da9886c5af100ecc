// The Amiga hard-disk pages: the IDE controller switch, the kind and image
// of the master and slave hard files, the probe of a chosen image with its
// two warnings, and the reset question when the page is left after a
// change (refusing it undoes the page's changes).
//
// States of this file and where they lead:
//   MENU_AMIGA_HARDDISK(_KEYS)      the page -> MENU_FILE_SELECT (an image),
//                                   MENU_AMIGA_HARDDISK_CHANGED (exit)
//   MENU_AMIGA_HARDFILE_PROBE       examines the chosen image -> MENU_AMIGA_HARDDISK,
//                                   MENU_AMIGA_NO_PARTITION or MENU_AMIGA_NO_FILESYSTEM
//   MENU_AMIGA_HARDDISK_CHANGED     -> MENU_AMIGA_MAIN, or MENU_AMIGA_HARDDISK_RESET
//   MENU_AMIGA_HARDDISK_RESET(_KEYS) -> MENU_HIDE (reset), or MENU_AMIGA_MAIN (undone)
//   MENU_AMIGA_NO_PARTITION, MENU_AMIGA_NO_FILESYSTEM, MENU_AMIGA_WARNING_KEYS
//                                   -> MENU_AMIGA_HARDDISK
#include <cstdio>
#include <cstring>

#include "menu/filesel.h"
#include "menu/links.h"
#include "menu/menu.h"
#include "menu/page_amiga.h"
#include "menu/states.h"

namespace {

MenuContext& m() { return menu_context(); }
AmigaConfig& cfg() { return amiga_config(); }

const char kHarddiskHelp[] =
    "                                Dorvale can emulate an A600/A1200 IDE harddisk interface.  The "
    "emulation can make use of Dorvale-style hardfiles (complete disk images) or UAE-style hardfiles "
    "(filesystem images with no partition table).";

constexpr const char* kKindNames[] = {"Disabled",           "Hardfile (disk img)", "MMC/SD card",
                                      "MMC/SD partition 1", "MMC/SD partition 2",  "MMC/SD partition 3",
                                      "MMC/SD partition 4"};

// The entries as they were when the page was opened.
AmigaHardfileEntry g_backup[2];

// Tests for 0x81 before masking, because 0x81 & 0x0F is 1 and would come out as "Hardfile (disk
// img)". Other values use their low four bits as the table index: 3 gives "MMC/SD partition 1",
// while 7 lies past the seven names and gives "---".
const char* kind_name(uint8_t enabled) {
  if (enabled == 0x81) return "Hardfile (filesys)";
  return amiga_page_name(kKindNames, std::size(kKindNames), enabled & 0x0Fu);
}

// The path is cut to 21 characters behind seven spaces, so the text stays well inside the buffer.
// A line that is not selectable is stippled and is not drawn inverted, even if the selection still
// stands on it.
void file_line(int line, const AmigaHardfileEntry& e, int item, bool selectable, bool ide) {
  char text[40] = "       ** file not found **";
  if (e.present) snprintf(text, sizeof text, "       %.21s", e.path);
  osd_print(line, text, ide && selectable && item == m().line, !selectable);
}

void kind_line(int line, const char* label, const AmigaHardfileEntry& e, int item, bool ide) {
  char text[48];
  snprintf(text, sizeof text, "%s%s", label, kind_name(e.enabled));
  osd_print(line, text, ide && item == m().line, !ide);
}

void state_harddisk(const MenuKeys&) {
  MenuContext& c = m();
  const AmigaConfig& a = cfg();
  const bool ide = a.ide_enable != 0;
  // Both hardfile kinds, 1 and 0x81, have 1 in the low four bits, so either one opens the image
  // line below it. Disabled and the card kinds leave that line closed.
  const bool master = ide && (a.hardfile[0].enabled & 0x0F) == 1;
  const bool slave = ide && (a.hardfile[1].enabled & 0x0F) == 1;
  c.help_text = kHarddiskHelp;
  osd_set_title("Harddisks", 0);
  c.redraw_state = MENU_AMIGA_HARDDISK;
  // One bit for each item: 0x2B allows items 0, 1, 3 and 5, and 0x21 only the IDE switch and the
  // exit. The image lines add 4 (item 2) and 16 (item 4). With IDE on, a master hardfile and a
  // disabled slave, the mask is 0x2F.
  c.line_mask = (ide ? 0x2Bu : 0x21u) | (master ? 4u : 0u) | (slave ? 16u : 0u);
  amiga_page_line(0, "", -1, 0);
  amiga_page_line(1, ide ? "   A600/A1200 IDE : on " : "   A600/A1200 IDE : off", 0, 0);
  amiga_page_line(2, "", -1, 0);
  kind_line(3, " Master : ", a.hardfile[0], 1, ide);
  file_line(4, a.hardfile[0], 2, master, ide);
  amiga_page_line(5, "", -1, 0);
  kind_line(6, "  Slave : ", a.hardfile[1], 3, ide);
  file_line(7, a.hardfile[1], 4, slave, ide);
  amiga_page_blank_to_end(8);
  amiga_page_line(osd_get_lines() - 1, kMenuExitLine, 5, 0);
  c.state = MENU_AMIGA_HARDDISK_KEYS;
}

void state_harddisk_keys(const MenuKeys& k) {
  MenuContext& c = m();
  AmigaConfig& a = cfg();
  if (k.select && c.line == 0) {
    a.ide_enable = a.ide_enable ? 0 : 1;
    c.state = MENU_AMIGA_HARDDISK;
  } else if (k.select && (c.line == 1 || c.line == 3)) {
    uint8_t& enabled = a.hardfile[c.line == 1 ? 0 : 1].enabled;
    // Steps through disk image, filesystem image and disabled: 1, 0x81, 0, then 1 again. A card
    // kind (2 to 6) is not part of the cycle and goes straight to 1.
    enabled = enabled == 1 ? 0x81 : enabled == 0x81 ? 0 : 1;
    c.state = MENU_AMIGA_HARDDISK;
  } else if (k.select && (c.line == 2 || c.line == 4)) {
    // The selection is left as it is, because state_probe reads it again to tell whether the image
    // is meant for the master (2) or the slave (4).
    filesel_open("HDF", kFileselDirs, MENU_AMIGA_HARDFILE_PROBE, MENU_AMIGA_HARDDISK, 1);
  } else if ((k.select && c.line == 5) || k.menu) {
    c.state = MENU_AMIGA_HARDDISK_CHANGED;
  }
}

void state_probe(const MenuKeys&) {
  MenuContext& c = m();
  // The page is the default way out; only the result without a known layout replaces it with a
  // warning further down.
  c.state = MENU_AMIGA_HARDDISK;
  // Only the two file lines choose an image.
  if (c.line != 2 && c.line != 4) return;
  AmigaHardfileEntry& e = cfg().hardfile[c.line == 2 ? 0 : 1];
  menu_copy(e.path, sizeof e.path, c.path);
  switch (amiga_hdd_probe(e.path)) {
    case kProbeRdb:
      // The probe overrules the kind the user had set: an image with a partition table becomes
      // kind 1, and a bare filesystem becomes 0x81.
      e.enabled = 1;
      e.present = 1;
      break;
    case kProbeFilesystem:
      e.enabled = 0x81;
      e.present = 1;
      break;
    case kProbeNothing:
      e.present = 1;
      // With nothing recognised the chosen kind stays and decides the warning: kind 1 expected a
      // partition table, 0x81 a filesystem. The selection moves to 0 because OK is the only item
      // on the warning page, so the hard-disk page then reopens on its first item.
      c.state = e.enabled == 1 ? MENU_AMIGA_NO_PARTITION : MENU_AMIGA_NO_FILESYSTEM;
      c.line = 0;
      break;
    default:
      // The new path stays in the entry, but the page shows "file not found" instead of it.
      e.present = 0;
      break;
  }
}

bool entry_changed(int unit) {
  const AmigaHardfileEntry& e = cfg().hardfile[unit];
  // Compares kind and path but not the present flag. A unit is reopened on reset only when one of
  // these two differs from the backup.
  return e.enabled != g_backup[unit].enabled || strcmp(e.path, g_backup[unit].path) != 0;
}

void state_changed(const MenuKeys&) {
  MenuContext& c = m();
  // Compares both entries byte for byte, the present flag included, so this test is stricter than
  // entry_changed.
  if (!memcmp(cfg().hardfile, g_backup, sizeof g_backup)) {
    c.state = MENU_AMIGA_MAIN;
    c.line = 5;
  } else {
    c.state = MENU_AMIGA_HARDDISK_RESET;
    // Preselects "no", so a hasty select does not reset the machine.
    c.line = 1;
  }
}

// A page of text lines with one or two answers below them.
void question_page(const char* title, uint8_t redraw, uint32_t mask, const char* const* lines, int count,
                   int first_item_line, const char* const* items, int item_count) {
  MenuContext& c = m();
  osd_set_title(title, 0);
  c.line_mask = mask;
  c.redraw_state = redraw;
  amiga_page_line(0, "", -1, 0);
  for (int l = 1; l < osd_get_lines(); l++) {
    const char* text = l <= count ? lines[l - 1] : "";
    int item = l - first_item_line;
    if (item >= 0 && item < item_count) amiga_page_line(l, items[item], item, 0);
    else amiga_page_line(l, text, -1, 0);
  }
}

void state_reset(const MenuKeys&) {
  static const char* const kLines[] = {"    Changing configuration", "      requires reset.", "",
                                       "       Reset Dorvale?"};
  static const char* const kItems[] = {"             yes", "             no"};
  question_page("Confirm", MENU_AMIGA_HARDDISK_RESET, 3, kLines, 4, 6, kItems, 2);
  m().state = MENU_AMIGA_HARDDISK_RESET_KEYS;
}

void state_reset_keys(const MenuKeys& k) {
  MenuContext& c = m();
  if (k.select && c.line == 0) {
    // Opens just the units whose image or kind changed, before the IDE setup is renewed below. The
    // backup must still hold the old entries here, as entry_changed compares against it.
    for (int unit = 0; unit < 2; unit++)
      if (entry_changed(unit)) amiga_hdd_open(unit);
    amiga_ide_reconfig();
    c.state = MENU_HIDE;
  } else if ((k.select && c.line == 1) || k.menu) {
    // The menu key counts as "no". Both entries return as a whole, so a new path, kind and present
    // flag are undone together.
    memcpy(cfg().hardfile, g_backup, sizeof g_backup);
    c.state = MENU_AMIGA_MAIN;
    c.line = 3;
  }
}

const char* const kOk[] = {"             OK"};

void state_no_partition(const MenuKeys&) {
  static const char* const kLines[] = {" No partition table found -", " Hardfile image may need",
                                       " to be prepped with HDToolbox,", " then formatted."};
  question_page("Warning", MENU_AMIGA_NO_PARTITION, 1, kLines, 4, 7, kOk, 1);
  m().state = MENU_AMIGA_WARNING_KEYS;
}

void state_no_filesystem(const MenuKeys&) {
  static const char* const kLines[] = {" No filesystem recognised.", " Hardfile may need formatting",
                                       " (or may simply be an", " unrecognised filesystem)"};
  question_page("Warning", MENU_AMIGA_NO_FILESYSTEM, 1, kLines, 4, 7, kOk, 1);
  m().state = MENU_AMIGA_WARNING_KEYS;
}

void state_warning_keys(const MenuKeys& k) {
  if (k.select || k.menu) m().state = MENU_AMIGA_HARDDISK;
}

constexpr MenuStateEntry kStates[] = {
    {MENU_AMIGA_HARDDISK, state_harddisk},
    {MENU_AMIGA_HARDDISK_KEYS, state_harddisk_keys},
    {MENU_AMIGA_HARDFILE_PROBE, state_probe},
    {MENU_AMIGA_HARDDISK_CHANGED, state_changed},
    {MENU_AMIGA_HARDDISK_RESET, state_reset},
    {MENU_AMIGA_HARDDISK_RESET_KEYS, state_reset_keys},
    {MENU_AMIGA_NO_PARTITION, state_no_partition},
    {MENU_AMIGA_WARNING_KEYS, state_warning_keys},
    {MENU_AMIGA_NO_FILESYSTEM, state_no_filesystem},
};

}  // namespace

std::span<const MenuStateEntry> menu_amiga_hdd_states() { return kStates; }

// Has to run before the page is first drawn, since the change test, the reopening and the undo all
// measure against this copy. state_harddisk cannot take it, because that state runs again after
// each edit and would overwrite the old values.
void amiga_hdd_page_backup() { memcpy(g_backup, cfg().hardfile, sizeof g_backup); }
