// The page of a core that describes itself with a configuration string:
// the default load line, one line per load, mount, option and action item,
// empty lines where the string asks for them, and the exit line. Nothing is
// kept between turns: every draw and every key press reads the string
// again, once, and takes every item from that one reading.
//
// States of this file and where they lead:
//   MENU_8BIT_MAIN          draws the page          -> MENU_8BIT_MAIN_KEYS, or
//                           MENU_SYSTEM when the string gives no line at all
//   MENU_8BIT_MAIN_KEYS     acts on the keys        -> MENU_FILE_SELECT (load or
//                           mount), MENU_8BIT_MAIN (option stepped, bit pulsed),
//                           MENU_SYSTEM (right), MENU_HIDE (menu key, exit, R item)
//   MENU_8BIT_FILE_CHOSEN   uploads the chosen file -> MENU_HIDE
//   MENU_8BIT_IMAGE_CHOSEN  mounts the chosen image -> MENU_HIDE, or MENU_8BIT_MAIN
//                           after an unmount
#include <cstdio>
#include <cstring>

#include "board/console_text.h"
#include "menu/filesel.h"
#include "menu/links.h"
#include "menu/menu.h"
#include "menu/states.h"

namespace {

MenuContext& m() { return menu_context(); }

constexpr size_t kItemCap = 130;  // the longest item the core string gives, and its NUL
constexpr size_t kLineWidth = 28;

enum class Kind { kDefaultLoad, kFile, kMount, kOption, kAction, kBlank, kVersion, kJoystick, kOther };

bool is_selectable(Kind k) {
  return k == Kind::kDefaultLoad || k == Kind::kFile || k == Kind::kMount || k == Kind::kOption ||
         k == Kind::kAction;
}

Kind kind_of(const char* item) {
  switch (item[0]) {
    case 'F': return Kind::kFile;
    case 'S': return Kind::kMount;
    case 'O': return Kind::kOption;
    case 'T':
    case 'R': return Kind::kAction;
    case '-': return Kind::kBlank;
    case 'V': return Kind::kVersion;
    case 'J': return Kind::kJoystick;
    default: return Kind::kOther;
  }
}

// One line (or side effect) of the page as the walk meets it.
struct PageLine {
  Kind kind;
  const char* item;  // valid until the walk ends
  int index;         // selectable index, -1 for lines that cannot be selected
  int line;          // OSD line, -1 for items that draw nothing
};

// Walks the page exactly as it is drawn; stops when `visit` returns true.
// Item lines stop at the line above the exit line, so a core with many
// items never writes past the page (higher line numbers would reach other
// OSD commands).
// The items of the walk under way; kept between walks only so that their
// buffers are reused.
CfgItems g_items;

template <class Visit>
int walk(Visit visit) {
  CfgItems& items = g_items;
  cfgstr_read_items(&items);
  const int item_lines = osd_get_lines() - 1;
  int line = 0, index = 0;
  if (const char* item = items.get(1)) {
    if (visit(PageLine{Kind::kDefaultLoad, item, index, line})) return line;
    line++, index++;
  }
  for (int n = 2; n < 256; n++) {
    const char* item = items.get(static_cast<size_t>(n));
    if (!item) break;
    Kind kind = kind_of(item);
    if (kind == Kind::kVersion || kind == Kind::kJoystick) {
      if (visit(PageLine{kind, item, -1, -1})) return line;
      continue;
    }
    if (!is_selectable(kind) && kind != Kind::kBlank) continue;
    if (line >= item_lines) continue;
    PageLine pl{kind, item, is_selectable(kind) ? index : -1, line};
    if (visit(pl)) return line;
    line++;
    if (is_selectable(kind)) index++;
  }
  return line;
}

// The status-word position of an option item: after the 'X' of an OX item.
const char* option_field(const char* item) { return item[1] == 'X' ? item + 1 : item; }

// Every field buffer here holds a whole item.
void field(char* out, const char* item, int n) { cfgstr_field_copy(out, kItemCap, item, n); }

// The extension list handed to the file selector: cut to whole groups that
// fit, padded with blanks to at least three characters.
const char* selector_list(const char* list) {
  char* out = m().ext_buffer;
  const size_t cap = sizeof m().ext_buffer - 1;
  size_t n = strlen(list);
  if (n > cap) n = cap / 3 * 3;
  memcpy(out, list, n);
  while (n < 3) out[n++] = ' ';
  out[n] = 0;
  return out;
}

void trim_right(char* s) {
  size_t n = strlen(s);
  while (n && s[n - 1] == ' ') s[--n] = 0;
}

// " label:" and the value name, padded between them to 28 characters. A
// pair too long for the line shares it: each keeps at least 13 characters.
void option_text(char* out, size_t cap, const char* label, const char* value) {
  constexpr size_t kRoom = kLineWidth - 2;  // the leading blank and the colon
  char name[kItemCap];
  menu_copy(name, sizeof name, label);
  trim_right(name);
  size_t ll = strlen(name), vl = strlen(value);
  if (ll + vl > kRoom) {
    size_t keep = kRoom > ll ? kRoom - ll : 0;
    if (keep < kRoom / 2) keep = kRoom / 2;
    if (vl > keep) vl = keep;
    if (ll > kRoom - vl) ll = kRoom - vl;
  }
  size_t pad = kRoom - ll - vl;
  snprintf(out, cap, " %.*s:%*s%.*s", int(ll), name, int(pad), "", int(vl), value);
}

// The value an option shows, reset to 0 when the stored value has no name.
void option_value(const char* item, char* name) {
  const char* pos = option_field(item);
  uint32_t status = core_status_update(0, 0);
  uint32_t value = cfgstr_get_status(pos, status);
  field(name, item, int(value) + 2);
  if (!name[0]) {
    core_status_update(cfgstr_set_status(pos, status, 0), ~0u);
    field(name, item, 2);
  }
}

void item_text(char* out, size_t cap, const PageLine& pl) {
  char f1[kItemCap] = {}, f2[kItemCap] = {};
  switch (pl.kind) {
    case Kind::kDefaultLoad:
      snprintf(out, cap, " Load *.%s", ext_list_text(pl.item));
      return;
    case Kind::kFile:
    case Kind::kMount:
      field(f1, pl.item, 1);
      field(f2, pl.item, 2);
      if (f2[0]) snprintf(out, cap, " %s *.%s", f2, ext_list_text(f1));
      else snprintf(out, cap, " %s *.%s", pl.kind == Kind::kFile ? "Load" : "Mount", ext_list_text(f1));
      return;
    case Kind::kAction:
      field(f1, pl.item, 1);
      snprintf(out, cap, " %s", f1);
      return;
    case Kind::kOption:
      field(f1, pl.item, 1);
      option_value(pl.item, f2);
      option_text(out, cap, f1, f2);
      return;
    default:
      out[0] = 0;
      return;
  }
}

void add_version(const char* item) {
  char version[kItemCap];
  field(version, item, 1);
  char name[44];
  menu_copy(name, sizeof name, osd_get_core_name());
  menu_append(name, sizeof name, " ");
  menu_append(name, sizeof name, version);
  osd_set_core_name(name);
}

void take_button_names(const char* item) {
  JoystickButtonNames.count = 0;
  char name[kItemCap];
  for (int k = 1; k <= 12; k++) {
    field(name, item, k);
    if (!name[0]) break;
    menu_copy(JoystickButtonNames.names[k - 1], sizeof JoystickButtonNames.names[k - 1], name);
    JoystickButtonNames.count = k;
  }
}

void state_main(const MenuKeys&) {
  MenuContext& c = m();
  JoystickButtonNames.count = 0;
  c.line_mask = 0;
  char title[sizeof CoreIdentity::name + 1];
  menu_copy(title, sizeof title, core_get_name()[0] ? core_get_name() : "8BIT");
  osd_set_title(title, 2);
  osd_set_core_name(title);

  int selectables = 0;
  const int lines = walk([&](const PageLine& pl) {
    if (pl.kind == Kind::kVersion) {
      add_version(pl.item);
    } else if (pl.kind == Kind::kJoystick) {
      take_button_names(pl.item);
    } else if (pl.kind == Kind::kBlank) {
      osd_print(pl.line, "", 0, 0);
    } else {
      char text[64];
      item_text(text, sizeof text, pl);
      osd_print(pl.line, text, pl.index == c.line, 0);
      c.line_mask = (c.line_mask << 1) | 1u;
      selectables++;
    }
    return false;
  });

  if (lines == 0) {
    c.line = 0;
    c.state = MENU_SYSTEM;
    return;
  }
  const int last = osd_get_lines() - 1;
  for (int l = lines; l < last; l++) osd_print(l, "", 0, 0);
  osd_print(last, kMenuExitLine, selectables == c.line, 0);
  c.line_mask |= 1u << selectables;

  snprintf(c.core_help, sizeof c.core_help, "%32s%s%s", "", osd_get_core_name(), kMenuWelcomeText);
  c.help_text = c.core_help;
  c.state = MENU_8BIT_MAIN_KEYS;
  c.redraw_state = MENU_8BIT_MAIN;
}

void open_selector(const char* list, uint8_t options, uint8_t select_state) {
  filesel_open(selector_list(list), options, select_state, MENU_8BIT_MAIN, 1);
}

void step_option(const char* item) {
  MenuContext& c = m();
  const char* pos = option_field(item);
  uint32_t status = core_status_update(0, 0);
  uint32_t next = cfgstr_get_status(pos, status) + 1;
  char name[kItemCap];
  field(name, item, int(next) + 2);
  uint32_t value = name[0] ? next : 0;
  core_status_update(cfgstr_set_status(pos, status, value), ~0u);
  if (core_is_qx486() && item[1] == 'X' && item[2] == '2') qx486_set_boot_flag(next % 2 == 0);
  c.state = MENU_8BIT_MAIN;
}

void pulse(const char* item) {
  MenuContext& c = m();
  // The item's bit, read by the same rule as an option's first bit: a value
  // of 1 lands on it.
  const uint32_t bit = cfgstr_set_status(item, 0, 1);
  if (bit == 1 && core_is_qx486()) {
    qx486_start();
    c.state = MENU_HIDE;
    return;
  }
  uint32_t status = core_status_update(0, 0);
  core_status_update(status ^ bit, bit);
  core_status_update(status, bit);
  c.state = item[0] == 'R' ? MENU_HIDE : MENU_8BIT_MAIN;
}

void act(Kind kind, const char* item) {
  MenuContext& c = m();
  char list[kItemCap];
  switch (kind) {
    case Kind::kDefaultLoad:
      open_selector(item, kFileselDirs, MENU_8BIT_FILE_CHOSEN);
      return;
    case Kind::kFile:
      c.mount_slot = 0;
      field(list, item, 1);
      open_selector(list, kFileselDirs, MENU_8BIT_FILE_CHOSEN);
      return;
    case Kind::kMount: {
      int slot = item[1] - '0';
      c.mount_slot = uint8_t(slot >= 0 && slot <= 3 ? slot : 0);
      field(list, item, 1);
      open_selector(list, kFileselDirs | kFileselUnmount, MENU_8BIT_IMAGE_CHOSEN);
      return;
    }
    case Kind::kOption: step_option(item); return;
    case Kind::kAction: pulse(item); return;
    default: return;
  }
}

void state_main_keys(const MenuKeys& k) {
  MenuContext& c = m();
  if (k.menu) {
    c.state = MENU_HIDE;
  } else if (k.right) {
    c.line = 0;
    c.state = MENU_SYSTEM;
  } else if (k.select) {
    char item[kItemCap] = {};
    Kind kind = Kind::kBlank;
    bool found = false;
    walk([&](const PageLine& pl) {
      if (pl.index < 0 || pl.index != c.line) return false;
      menu_copy(item, sizeof item, pl.item);
      kind = pl.kind;
      found = true;
      return true;
    });
    // The exit line follows the last item.
    if (!found) c.state = MENU_HIDE;
    else act(kind, item);
  }
}

uint8_t upload_index(const char* path) {
  return uint8_t((m().line + 1) | (core_ext_subindex(path, m().pFileExt) << 6));
}

void state_file_chosen(const MenuKeys&) {
  MenuContext& c = m();
  printf("File selected: %s\n", ConsoleText(c.path).c_str());
  core_upload_file(c.path, upload_index(c.path));
  c.state = MENU_HIDE;
}

void state_image_chosen(const MenuKeys&) {
  MenuContext& c = m();
  printf("Image selected: %s\n", ConsoleText(c.path).c_str());
  if (core_is_qx486()) {
    qx486_select_image(c.mount_slot, c.path);
  } else {
    core_send_file_index(upload_index(c.path));
    core_mount_image(c.mount_slot, c.path);
  }
  c.state = c.path[0] ? MENU_HIDE : MENU_8BIT_MAIN;
}

constexpr MenuStateEntry kStates[] = {
    {MENU_8BIT_MAIN, state_main},
    {MENU_8BIT_MAIN_KEYS, state_main_keys},
    {MENU_8BIT_FILE_CHOSEN, state_file_chosen},
    {MENU_8BIT_IMAGE_CHOSEN, state_image_chosen},
};

}  // namespace

std::span<const MenuStateEntry> menu_8bit_states() { return kStates; }
