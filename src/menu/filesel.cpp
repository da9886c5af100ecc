// The file selector that every page uses to pick a file, and the core
// selection that follows the choice of a bitstream (with its optional
// boot-parameter text file).
//
// States of this file and where they lead:
//   MENU_FILE_SELECT         draws the listing            -> MENU_FILE_SELECT_KEYS
//   MENU_FILE_SELECT_KEYS    moves, enters directories    -> MENU_FILE_SELECT (redraw),
//                            the caller's select state (a file chosen, or the
//                            Backspace unmount) or its cancel state (menu key)
//   MENU_CORE_CHOSEN         a bitstream was chosen: loads it, or looks for its
//                            boot-parameter files         -> MENU_CORE_LOAD_WITH_TXT,
//                            MENU_FILE_SELECT (choose one) or MENU_HIDE
//   MENU_CORE_LOAD_WITH_TXT  loads the bitstream with the chosen file -> MENU_HIDE
//   MENU_CORE_TXT_CANCEL     back to the core selector    -> MENU_FILE_SELECT
#include "menu/filesel.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "board/console_text.h"
#include "menu/links.h"
#include "menu/menu.h"
#include "menu/states.h"
#include "platform/platform.h"

namespace {

constexpr size_t kMaxDirPath = 924;  // longest current directory before a descent
constexpr uint32_t kDirGlyphAbove = 0x11, kDirGlyphBelow = 0x10, kLongNameGlyph = 0x16;

MenuContext& m() { return menu_context(); }

// The extension list cut to the whole three-character groups that fit the
// selector's buffer.
void copy_list(char* out, size_t cap, const char* list) {
  size_t n = list ? strlen(list) : 0;
  if (n > cap - 1) n = (cap - 1) / 3 * 3;
  memcpy(out, list ? list : "", n);
  out[n] = 0;
}

// A directory name taken from the core: used only when it names a folder
// right below the root.
bool plain_name(const char* name) {
  if (!name || !*name || strchr(name, '/')) return false;
  return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

int scan_with(const char* path, const char* list, uint8_t options) {
  return dir_scan(path, 0, list, options & (kFileselDirs | kFileselUnderscore), nullptr);
}

// Cuts path back to the nearest directory at or above it that opens (the
// root at last): a folder that cannot be read would list nothing, not even
// "..", and leave the user no way up. The name of the directory just below
// the one kept goes to `below` (empty when path opened as it was).
void nearest_open(char* path, char* below, size_t cap) {
  below[0] = 0;
  if (!path[0] || dir_opens(path)) return;
  char wanted[sizeof m().path];
  menu_copy(wanted, sizeof wanted, path);
  while (path[0] && !dir_opens(path)) {
    char* slash = strrchr(path, '/');
    menu_copy(below, cap, slash ? slash + 1 : path);
    if (slash) *slash = 0;
    else path[0] = 0;
  }
  printf("Cannot open the directory %s, showing %s instead\n", ConsoleText(wanted).c_str(),
         path[0] ? ConsoleText(path).c_str() : "the root");
}

// A full scan of path, or of the nearest directory above it that opens,
// with the cursor on the directory it came from.
int scan_nearest(char* path, const char* list, uint8_t options) {
  char below[256];
  nearest_open(path, below, sizeof below);
  int n = scan_with(path, list, options);
  if (below[0]) dir_scan(path, SCAN_SET_ITEM, below, 0, nullptr);
  return n;
}

int scan(char* path) { return scan_nearest(path, m().pFileExt, m().options); }

// The length a file's name is shown with: a single-extension list hides
// that extension.
size_t shown_length(const char* name, bool directory) {
  size_t len = strlen(name);
  if (directory || m().ext_len > 3) return len;
  char ext[4] = {};
  size_t el = 0;
  while (el < 3 && m().pFileExt[el] && m().pFileExt[el] != ' ') {
    ext[el] = m().pFileExt[el];
    el++;
  }
  if (el == 0 || len <= el + 1) return len;
  if (name[len - el - 1] == '.' && strcasecmp(name + len - el, ext) == 0) return len - el - 1;
  return len;
}

bool is_up_dir(const char* name) { return strcmp(name, "..") == 0; }

void state_draw(const MenuKeys&) {
  // The selector moves its own cursor: the opening page's line mask must
  // not take the first key.
  m().line_mask = 0;
  m().help_text = nullptr;
  osd_set_title("Select", 0);
  filesel_draw();
  m().state = MENU_FILE_SELECT_KEYS;
}

void redraw() { m().state = MENU_FILE_SELECT; }

void choose(const char* name) {
  MenuContext& c = m();
  size_t dir_len = strlen(c.path);
  size_t need = dir_len + (dir_len ? 1 : 0) + strlen(name) + 1;
  // A path that would not fit is refused whole: the selector stays open.
  if (need > sizeof c.path) {
    printf("File path too long, not chosen: %s/%s\n", ConsoleText(c.path).c_str(), ConsoleText(name).c_str());
    return;
  }
  memcpy(c.chosen_dir, c.path, dir_len + 1);
  if (dir_len) c.path[dir_len++] = '/';
  memcpy(c.path + dir_len, name, strlen(name) + 1);
  c.state = c.select_state;
}

void unmount() {
  int lines = osd_get_lines();
  for (int i = 0; i < lines; i++) osd_print(i, "", 0, 0);
  osd_print(lines / 2, "   Unmounting the image", 0, 0);
  plat_usleep(1500000);
  m().path[0] = 0;
  m().state = m().select_state;
}

void state_keys(const MenuKeys& k) {
  MenuContext& c = m();
  c.line_mask = 0;
  filesel_scroll_name();
  const uint32_t key = k.key;
  char jump = menu_key_ascii(key);
  if (key == menukey::kHome) {
    scan(c.path);
    redraw();
  } else if (key == menukey::kBackspace && (c.options & kFileselUnmount)) {
    unmount();
  } else if (key == menukey::kPageUp || key == menukey::kLeft) {
    dir_scan(c.path, -2, nullptr, 0, nullptr);
    redraw();
  } else if (key == menukey::kRight || key == menukey::kPageDown) {
    dir_scan(c.path, 2, nullptr, 0, nullptr);
    redraw();
  } else if (k.down) {
    dir_scan(c.path, 1, nullptr, 0, nullptr);
    redraw();
  } else if (k.up) {
    dir_scan(c.path, -1, nullptr, 0, nullptr);
    redraw();
  } else if (isalnum(static_cast<unsigned char>(jump))) {
    dir_scan(c.path, jump, nullptr, 0, nullptr);
    redraw();
  } else if (k.select) {
    if (dir_count() == 0) return;
    int sel = dir_selected();
    const char* name = dir_name(sel);
    if (dir_is_directory(sel)) {
      filesel_change_dir(name);
      redraw();
    } else {
      choose(name);
    }
  } else if (k.menu) {
    c.state = c.cancel_state;
  }
}

void load_core_alone() {
  osd_hide();
  fpga_program_rbf(m().core_path, nullptr);
}

void state_core_chosen(const MenuKeys&) {
  MenuContext& c = m();
  c.state = MENU_HIDE;
  memcpy(c.core_path, c.path, sizeof c.core_path);
  if (storage_get(0) != 0) {
    load_core_alone();
    return;
  }
  size_t len = strlen(c.path);
  if (len >= 4) c.path[len - 4] = 0;
  len = strlen(c.path);
  size_t dir_len = strlen(c.chosen_dir);
  const char* prefix = dir_len && dir_len < len ? c.path + dir_len + 1 : c.path;
  int found = dir_scan(c.chosen_dir, 0, "TXT", 0, prefix);
  if (found == 0) {
    load_core_alone();
    return;
  }
  if (found == 1 && len + 4 < sizeof c.path) {
    char txt[sizeof c.path];
    menu_copy(txt, sizeof txt, c.path);
    menu_append(txt, sizeof txt, ".txt");
    if (FileLoad(txt, nullptr, 0, 0) > 0) {
      memcpy(c.path, txt, sizeof c.path);
      c.state = MENU_CORE_LOAD_WITH_TXT;
      return;
    }
  }
  // Several boot-parameter files, or one with a longer name: the user picks.
  memcpy(c.path, c.core_path, sizeof c.path);
  AdjustDirectory(c.path);
  c.options = 0;
  c.saved_cancel_state = c.cancel_state;
  c.select_state = MENU_CORE_LOAD_WITH_TXT;
  c.cancel_state = MENU_CORE_TXT_CANCEL;
  c.state = MENU_FILE_SELECT;
}

void state_core_load_with_txt(const MenuKeys&) {
  osd_hide();
  fpga_program_rbf(m().core_path, m().path);
  m().state = MENU_HIDE;
}

void state_core_txt_cancel(const MenuKeys&) {
  filesel_open("RBF", kFileselUnderscore | kFileselRescanHere, MENU_CORE_CHOSEN,
               m().saved_cancel_state, 0);
}

constexpr MenuStateEntry kStates[] = {
    {MENU_FILE_SELECT, state_draw},
    {MENU_FILE_SELECT_KEYS, state_keys},
    {MENU_CORE_CHOSEN, state_core_chosen},
    {MENU_CORE_LOAD_WITH_TXT, state_core_load_with_txt},
    {MENU_CORE_TXT_CANCEL, state_core_txt_cancel},
};

}  // namespace

std::span<const MenuStateEntry> menu_filesel_states() { return kStates; }

void filesel_open(const char* list, uint8_t options, uint8_t select_state, uint8_t cancel_state,
                  int start_dir) {
  MenuContext& c = m();
  char ext[sizeof c.pFileExt];
  copy_list(ext, sizeof ext, list);
  printf("%s - %s\n", ConsoleText(ext).c_str(), ConsoleText(c.pFileExt).c_str());
  AdjustDirectory(c.path);

  const bool rescan = options & (kFileselRescanRoot | kFileselRescanHere);
  bool same = strncmp(ext, c.pFileExt, 12) == 0 && c.path[0] && !rescan;
  // A directory that no longer opens is not reopened: the listing moves up
  // to the nearest one that does.
  const bool stuck = same && !dir_opens(c.path);
  if (stuck) same = false;
  if (!same) {
    if (!(options & kFileselRescanHere) && !stuck) c.path[0] = 0;
    const uint8_t type = core_get_type();
    const char* own = nullptr;
    if (start_dir && !rescan && !stuck) {
      if (type == CORE_AMIGA) own = "Amiga";
      else if (type == CORE_ARCHIE) own = "Archie";
      else if (type == CORE_8BIT) own = core_get_name();
    }
    if (plain_name(own) && strlen(own) < sizeof c.path) {
      menu_copy(c.path, sizeof c.path, own);
      if (scan_with(c.path, ext, options) == 0) {
        c.path[0] = 0;
        scan_with(c.path, ext, options);
      }
    } else {
      scan_nearest(c.path, ext, options);
    }
  }

  printf("pFileExt = %3s\n", ext);
  memcpy(c.pFileExt, ext, sizeof c.pFileExt);
  c.ext_len = uint8_t(strlen(c.pFileExt));
  c.options = options & uint8_t(~(kFileselRescanRoot | kFileselRescanHere));
  c.select_state = select_state;
  c.cancel_state = cancel_state;
  c.state = MENU_FILE_SELECT;
}

int filesel_change_dir(const char* name) {
  MenuContext& c = m();
  char before[sizeof c.path];
  menu_copy(before, sizeof before, c.path);
  // The cursor lands on the directory just left when going up.
  char cursor[256] = {};
  if (name && *name && !is_up_dir(name)) {
    size_t len = strlen(c.path);
    if (len + strlen(name) > kMaxDirPath) return 0;
    if (len) menu_append(c.path, sizeof c.path, "/");
    menu_append(c.path, sizeof c.path, name);
  } else {
    if (!c.path[0]) return 0;
    char* slash = strrchr(c.path, '/');
    menu_copy(cursor, sizeof cursor, slash ? slash + 1 : c.path);
    if (slash) *slash = 0;
    else c.path[0] = 0;
  }
  // A directory that cannot be opened is not entered: the listing stays
  // on (or climbs to) the nearest one that opens, on the way taken.
  char below[256];
  nearest_open(c.path, below, sizeof below);
  if (below[0]) menu_copy(cursor, sizeof cursor, below);
  scan_with(c.path, c.pFileExt, c.options);
  if (cursor[0]) dir_scan(c.path, SCAN_SET_ITEM, cursor, 0, nullptr);
  return strcmp(before, c.path) != 0;
}

void filesel_draw() {
  MenuContext& c = m();
  osd_scroll_reset();
  const int lines = osd_get_lines();
  const int count = dir_count(), first = dir_first(), selected = dir_selected();
  for (int i = 0; i < lines; i++) {
    char cells[33];
    memset(cells, ' ', 32);
    cells[32] = 0;
    const int e = first + i;
    if (e < count) {
      const char* name = dir_name(e);
      if (dir_is_directory(e)) {
        const char* shown = name;
        if ((c.options & kFileselUnderscore) && shown[0] == '_') shown++;
        size_t len = strlen(shown);
        if (len > 28) len = 27;
        memcpy(cells + 1, shown, len);
        if (is_up_dir(name)) memcpy(cells + 19, " <UP-DIR>", 9);
        else memcpy(cells + 22, " <DIR>", 6);
        cells[28] = 0;
      } else {
        size_t len = shown_length(name, false);
        if (len <= 28) {
          memcpy(cells + 1, name, len);
        } else {
          memcpy(cells + 1, name, 27);
          cells[28] = char(kLongNameGlyph);
        }
      }
    } else if (count == 0 && i == 0) {
      snprintf(cells, sizeof cells, "          No files!");
    }
    uint32_t glyph = 0;
    if (i == 0 && first > 0) glyph = kDirGlyphAbove;
    else if (i == lines - 1 && e < count - 1) glyph = kDirGlyphBelow;
    osd_print_ex(i, cells, e == selected, 0, 0, int(glyph));
  }
}

void filesel_scroll_name() {
  if (dir_count() == 0) return;
  const int sel = dir_selected();
  const char* name = dir_name(sel);
  const bool directory = dir_is_directory(sel);
  int length = int(shown_length(name, directory));
  osd_scroll_line(sel - dir_first(), name, 2, length, directory ? 25 : 30, 1);
}

const char* ext_list_text(const char* list) {
  char* out = m().ext_text;
  const size_t cap = sizeof m().ext_text - 1;
  size_t o = 0;
  const size_t n = list ? strlen(list) : 0;
  for (size_t i = 0; i < n; i += 3) {
    size_t group = n - i < 3 ? n - i : 3;
    if (o + (o ? 1 : 0) + group > cap) break;
    if (o) out[o++] = ',';
    memcpy(out + o, list + i, group);
    o += group;
  }
  out[o] = 0;
  return out;
}
