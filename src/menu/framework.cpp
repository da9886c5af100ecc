// The menu framework: one turn of the state machine (key intake, auto-repeat,
// the board's OSD button, decoding into key flags, the help marquee and the
// line-mask navigation), the states that open and close the menu, the
// message boxes and the menu core's date line.
//
// States of this file and where they lead:
//   MENU_HIDE   hides the OSD                       -> MENU_IDLE
//   MENU_IDLE   waits for the menu flag             -> the core type's first page:
//               the core selector (MENU_FILE_SELECT), MENU_AMIGA_MAIN,
//               MENU_ST_MAIN, MENU_ARCHIE_MAIN, MENU_8BIT_MAIN or MENU_SYSTEM
//   MENU_ERROR  error box shown; acts as MENU_IDLE
//   MENU_INFO   info box or pop-up shown            -> MENU_HIDE at its time-out;
//               otherwise acts as MENU_IDLE
#include <cstdio>
#include <cstring>
#include <ctime>

#include "menu/filesel.h"
#include "menu/links.h"
#include "menu/menu.h"
#include "menu/states.h"
#include "platform/platform.h"

const char kMenuWelcomeText[] =
    "                                Welcome to Ostrel!  Use the cursor keys to navigate the "
    "menus.  Use space bar or enter to select an item.  Press Esc or F12 to exit the menus.  "
    "Joystick emulation on the numeric keypad can be toggled with the numlock or scrlock key, "
    "while pressing Ctrl-Alt-0 (numeric keypad) toggles autofire mode.";
const char kMenuExitLine[] = "            exit";

namespace {

MenuContext g_menu;

// Characters of the Amiga key codes: the digits, the letters and the four
// cursor keys (drawn as arrow glyphs); every other code has none.
constexpr char kAmigaKeyAscii[128] = {
    0,   '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 0,   0,   0,   0,   0,    // 0x00
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', 0,   0,   0,   0,   0,   0,    // 0x10
    'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', 0,   0,   0,   0,   0,   0,   0,    // 0x20
    0,   'Z', 'X', 'C', 'V', 'B', 'N', 'M', 0,   0,   0,   0,   0,   0,   0,   0,    // 0x30
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0x12, 0x13, 0x11, 0x10,  // 0x40
};

// 2^(n+1) without overflow for every line number a page can hold.
uint64_t bit_above(unsigned line) { return line >= 62 ? ~0ull : 1ull << (line + 1); }

int last_line() { return osd_get_lines() - 1; }

bool key_repeats(uint32_t key) {
  if (menu_key_ascii(key)) return true;
  return g_menu.state == MENU_SYSTEM_KEYS && g_menu.line == 5;
}

// F1 on the menu core steps the menu core's own field of the status word
// (bits 1-3, values 0-5) and keeps it for the next start.
void step_menu_core_field() {
  uint32_t value = (core_status_update(0, 0) >> 1) & 7u;
  value = value >= 5 ? 0 : value + 1;
  uint32_t field = value << 1;
  core_status_update(field, 0xEu);
  uint8_t bytes[4] = {uint8_t(field), uint8_t(field >> 8), uint8_t(field >> 16),
                      uint8_t(field >> 24)};
  FileSaveCfg(core_get_cfg_name(), bytes, 4);
}

MenuKeys decode(uint32_t key) {
  MenuKeys k;
  k.key = key;
  switch (key) {
    case menukey::kF12:
      k.menu = true;
      // A held F12 acts once: the level now reads as its release.
      g_menu.menu_key = menukey::kF12 | kMenuKeyRelease;
      break;
    case menukey::kEsc | kMenuKeyRelease:
      k.menu = g_menu.state != MENU_IDLE;
      break;
    case menukey::kEnter:
    case menukey::kSpace:
      k.select = true;
      break;
    case menukey::kUp: k.up = true; break;
    case menukey::kDown: k.down = true; break;
    case menukey::kLeft: k.left = true; break;
    case menukey::kRight: k.right = true; break;
    case menukey::kKpPlus:
    case menukey::kEqual:
      k.plus = true;
      break;
    case menukey::kKpMinus:
    case menukey::kMinus:
      k.minus = true;
      break;
    case menukey::kF1:
      if (core_is_menu()) step_menu_core_field();
      break;
    default: break;
  }
  return k;
}

void help_after_key(const MenuKeys& k) {
  if (!(k.select || k.menu || k.up || k.down || k.left || k.right)) return;
  if (g_menu.help_step) {
    bool on_exit = uint64_t(g_menu.line_mask) == bit_above(g_menu.line) - 1;
    osd_print(last_line(), kMenuExitLine, on_exit, 0);
  }
  g_menu.help_step = 0;
  g_menu.help_deadline = timer_at(10000);
}

void help_marquee() {
  if (!g_menu.help_text) return;
  if (g_menu.help_step <= 8) {
    if (!timer_passed(g_menu.help_deadline)) return;
    g_menu.help_deadline = timer_at(150);
    osd_print_ex(last_line(), kMenuExitLine, 0, 0, g_menu.help_step, 0);
    g_menu.help_step++;
  } else if (g_menu.help_step == 9) {
    osd_scroll_reset();
    g_menu.help_step = 10;
  } else {
    osd_scroll_line(last_line(), g_menu.help_text, 0, 0, 0, 0);
  }
}

bool selectable(uint32_t mask, int item) { return item >= 0 && item < 32 && ((mask >> item) & 1u); }

// Moves the selection; true when it moved (the page's draw state then runs
// in this same turn).
bool navigate(const MenuKeys& k) {
  uint32_t mask = g_menu.line_mask;
  if (!mask) return false;
  if (k.down) {
    if (uint64_t(mask) < bit_above(g_menu.line)) return false;
    int item = g_menu.line + 1;
    while (!selectable(mask, item)) item++;
    g_menu.line = uint8_t(item);
  } else if (k.up) {
    if (g_menu.line == 0) return false;
    int item = g_menu.line > 32 ? 31 : g_menu.line - 1;
    while (item >= 0 && !selectable(mask, item)) item--;
    if (item < 0) {
      item = 31;
      while (!selectable(mask, item)) item--;
    }
    g_menu.line = uint8_t(item);
  } else {
    return false;
  }
  g_menu.state = g_menu.redraw_state;
  return true;
}

void date_line() {
  if (g_menu.date_deadline && !timer_passed(g_menu.date_deadline)) return;
  g_menu.date_deadline = timer_at(1000);
  char text[64] = "  Ostrel   ";
  time_t now = plat_time();
  struct tm local {};
  if (localtime_r(&now, &local) && local.tm_year + 1900 > 2016) {
    size_t used = strlen(text);
    strftime(text + used, sizeof text - used, "%b %d %a %H:%M:%S", &local);
  }
  int net = net_status(0);
  if (net == 1) text[9] = '\x1c';
  if (net == 2) text[9] = '\x1d';
  osd_print(16, "", 1, 0);
  osd_print(17, text, 1, 0);
  osd_print(18, "", 1, 0);
}

// ---- the states of this file ---------------------------------------------

void state_hide(const MenuKeys&) {
  g_menu.line_mask = 0;
  g_menu.help_text = nullptr;
  osd_hide();
  g_menu.state = MENU_IDLE;
  osd_set_lines(8);
}

void open_first_page() {
  uint32_t mods = input_modifiers();
  if (mods & 0x4400u) {
    filesel_open("RBF", 12, MENU_CORE_CHOSEN, MENU_HIDE, 0);
  } else if (core_get_type() == CORE_AMIGA) {
    g_menu.state = MENU_AMIGA_MAIN;
  } else if (core_get_type() == CORE_ST) {
    g_menu.state = MENU_ST_MAIN;
  } else if (core_get_type() == CORE_ARCHIE) {
    g_menu.state = MENU_ARCHIE_MAIN;
  } else if (core_is_menu()) {
    osd_set_core_name("");
    filesel_open("RBF", 12, MENU_CORE_CHOSEN, MENU_FIRMWARE, 0);
  } else if ((mods & 0x8800u) && !core_is_qx486() && core_menu_key_allowed()) {
    g_menu.state = MENU_SYSTEM;
  } else {
    g_menu.state = MENU_8BIT_MAIN;
  }
  osd_set_lines(16);
  g_menu.line = 0;
  osd_clear();
  osd_show(2);
}

void state_idle(const MenuKeys& k) {
  if (k.menu) open_first_page();
}

void state_info(const MenuKeys& k) {
  if (timer_passed(g_menu.message_timeout)) g_menu.state = MENU_HIDE;
  state_idle(k);
}

constexpr MenuStateEntry kStates[] = {
    {MENU_HIDE, state_hide},
    {MENU_IDLE, state_idle},
    {MENU_ERROR, state_idle},
    {MENU_INFO, state_info},
};

uint32_t deadline_in(int32_t ms) { return timer_at(ms > 0 ? uint32_t(ms) : 0u); }

}  // namespace

std::span<const MenuStateEntry> menu_framework_states() { return kStates; }

MenuContext& menu_context() { return g_menu; }

char menu_key_ascii(uint32_t key) {
  if (key == 0 || (key & kMenuKeyRelease)) return 0;
  return kAmigaKeyAscii[key_to_amiga(key & 0xFFFFu) & 0x7Fu];
}

void menu_set_key(uint32_t key) { g_menu.menu_key = key; }
uint32_t menu_get_key() { return g_menu.menu_key; }

void menu_step() {
  if (!core_is_served()) return;

  uint32_t key = g_menu.menu_key;
  uint32_t fresh = 0;
  if (key != g_menu.last_key) {
    fresh = key;
    g_menu.repeat_count = 1;
  }
  g_menu.last_key = key;

  // The menu core always shows its menu: closing it reopens it.
  if (!core_osd_visible() && core_is_menu()) fresh = menukey::kF12;

  if ((key & kMenuKeyRelease) || key == 0) {
    g_menu.repeat_count = 0;
    g_menu.repeat_deadline = timer_at(500);
  } else if (timer_passed(g_menu.repeat_deadline)) {
    g_menu.repeat_deadline = timer_at(50);
    if (key_repeats(key)) {
      g_menu.repeat_count++;
      fresh = key;
    }
  }

  // The board's OSD button acts on its release.
  if (!fresh) {
    uint8_t level = uint8_t(core_menu_button());
    if (!level && g_menu.osd_button_level) fresh = menukey::kF12;
    g_menu.osd_button_level = level;
  }

  MenuKeys keys = decode(fresh);
  help_after_key(keys);
  help_marquee();
  navigate(keys);

  if (MenuHandler run = menu_handler(g_menu.state)) run(keys);

  if (core_is_menu()) date_line();
}

void menu_error_message(const char* text, int32_t code) {
  g_menu.state = MENU_ERROR;
  osd_set_title("Error", 0);
  menu_write_message(text, code);
  osd_show(0);
}

void menu_info_message(const char* text, int32_t timeout) {
  if (g_menu.state != MENU_INFO) {
    osd_set_title("Message", 0);
    osd_show(0);
  }
  menu_write_message(text, 0);
  g_menu.message_timeout = deadline_in(timeout);
  g_menu.state = MENU_INFO;
}

void menu_popup_message(const char* text, int32_t timeout) {
  if (core_osd_visible()) return;
  int width = 0, height = 0;
  osd_popup_fill(text ? text : "", &width, &height);
  osd_popup_show(20, 10, width, height);
  g_menu.message_timeout = deadline_in(timeout);
  g_menu.state = MENU_INFO;
}

void menu_write_message(const char* text, int32_t code) {
  constexpr int kLastLine = 7, kWidth = 28;
  const char* p = text ? text : "";
  osd_print(0, "", 0, 0);
  int line = 1;
  // Text past the box's last line is dropped; over-long lines break.
  while (*p && line <= kLastLine) {
    char buf[kWidth + 1];
    int len = 0;
    while (*p && *p != '\n' && len < kWidth) buf[len++] = *p++;
    buf[len] = 0;
    if (*p == '\n') p++;
    osd_print(line++, buf, 0, 0);
  }
  if (code && line <= kLastLine) {
    char buf[24];
    snprintf(buf, sizeof buf, " Code: #%d", int(code));
    osd_print(line++, buf, 0, 0);
  }
  while (line <= kLastLine) osd_print(line++, "", 0, 0);
}

void menu_print_more(int line, const char* text, bool invert) {
  char buf[32];
  snprintf(buf, sizeof buf, "%-27.27s\x16", text);
  osd_print(line, buf, invert, 0);
}

void menu_print_centred(int line, const char* text) {
  char buf[64];
  int len = static_cast<int>(strnlen(text ? text : "", 30));
  snprintf(buf, sizeof buf, "%*s%.*s", (30 - len) / 2, "", len, text ? text : "");
  osd_print(line, buf, 0, 0);
}

void menu_print_version(int line) {
  char buf[64];
  snprintf(buf, sizeof buf, "   ARM  s/w ver. %s", version_text());
  osd_print(line, buf, 0, 0);
}

void menu_write_framed(uint8_t line, const char* text) {
  constexpr int kCells = 29, kInner = 27;
  char cells[kCells + 1];
  memset(cells, ' ', kCells);
  cells[kCells] = 0;
  cells[0] = cells[kCells - 1] = '\x83';
  size_t len = text ? strlen(text) : 0;
  if (len > size_t(kInner)) len = kInner;
  size_t start = 1 + (kInner - len) / 2;
  if (len) memcpy(cells + start, text, len);
  osd_print(line, cells, 0, 0);
}
