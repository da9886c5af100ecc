// The pages that are not about one machine: the System page of the running
// core, the reset confirmation, the firmware and core page (the menu core's
// Settings page), and the two pages that drive the input layer's definition
// capture (joystick buttons and keyboard remap).
//
// States of this file and where they lead:
//   MENU_SYSTEM(_KEYS)           -> the core selector, MENU_DEFINE_JOYSTICK,
//                                   MENU_RESET_CONFIRM, MENU_ABOUT, the core's page
//                                   (left or save), MENU_HIDE; a release of Enter
//                                   on Reboot loads the menu core
//   MENU_RESET_CONFIRM(_KEYS)    -> MENU_8BIT_MAIN or MENU_HIDE (Amiga) on yes,
//                                   MENU_SYSTEM on no
//   MENU_FIRMWARE                -> MENU_SETTINGS_KEYS (menu core) or MENU_FIRMWARE_KEYS
//   MENU_FIRMWARE_KEYS           -> the core selector, MENU_ST_MAIN
//   MENU_SETTINGS_KEYS           -> MENU_REMAP_KEYBOARD, MENU_DEFINE_JOYSTICK, MENU_HIDE;
//                                   the storage switch reloads the menu core
//   MENU_DEFINE_JOYSTICK(_KEYS)  -> MENU_FIRMWARE (menu core) or MENU_SYSTEM
//   MENU_REMAP_KEYBOARD(_KEYS)   -> MENU_FIRMWARE
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "board/console_text.h"
#include "menu/filesel.h"
#include "menu/links.h"
#include "menu/menu.h"
#include "menu/states.h"
#include "platform/platform.h"

namespace {

MenuContext& m() { return menu_context(); }

constexpr const char* kDefaultNames[] = {"RIGHT",    "LEFT",     "DOWN",     "UP",         "BUTTON 1",
                                         "BUTTON 2", "BUTTON 3", "BUTTON 4", "KBD TOGGLE", "BUTTON OSD"};
constexpr const char* kUartNames[] = {"   None", "    PPP", "Console"};
constexpr const char* kAmigaButtons[] = {"Red/Fire", "Blue", "Yellow", "Green", "Right Trigger", "Left Trigger",
                                         "Pause"};
constexpr const char* kMenuCoreButtons[] = {"BUTTON 1",      "BUTTON 2",     "BUTTON 3",     "BUTTON 4",
                                            "RIGHT (Alt/M)", "LEFT (Alt/M)", "DOWN (Alt/M)", "UP (Alt/M)",
                                            "L.MOUSE",       "R.MOUSE",      "M.MOUSE",      "Mouse Emu/Sniper"};

int last_line() { return osd_get_lines() - 1; }

template <size_t N>
void set_button_names(const char* const (&names)[N]) {
  static_assert(N <= sizeof JoystickButtonNames.names / sizeof JoystickButtonNames.names[0]);
  for (size_t i = 0; i < N; i++)
    menu_copy(JoystickButtonNames.names[i], sizeof JoystickButtonNames.names[i], names[i]);
  JoystickButtonNames.count = static_cast<int>(N);
}

// The number of entries a joystick definition asks for.
int define_entries() { return JoystickButtonNames.count ? JoystickButtonNames.count + 5 : 9; }

// The UART mode in force, as the platform's marker files tell it.
int uart_mode() {
  char path[512];
  struct stat st;
  if (plat_path(path, sizeof path, "/tmp/uartmode2") && stat(path, &st) == 0) return 2;
  if (plat_path(path, sizeof path, "/tmp/uartmode1") && stat(path, &st) == 0) return 1;
  return 0;
}

// Settings files are named after the core; a name that is not a plain file
// name (none at all, or one with a '/') would land somewhere the start-up
// never reads.
bool plain_name(const char* name) {
  return name && name[0] && !strchr(name, '/') && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

void save_word(const char* name, uint32_t v) {
  uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  FileSaveCfg(name, bytes, 4);
}

// The core's status word into its configuration file.
void save_status_word() {
  const char* name = core_get_cfg_name();
  if (!plain_name(name)) {
    printf("No settings file for a core without a usable name\n");
    return;
  }
  printf("Saving config to %s\n", ConsoleText(name).c_str());
  save_word(name, core_status_update(0, 0));
}

// ---- the System page -------------------------------------------------------

void system_draw(const MenuKeys&) {
  MenuContext& c = m();
  osd_set_lines(16);
  c.line_mask = 0xFB;
  c.help_text = kMenuWelcomeText;
  c.reboot_flag = false;
  osd_set_title("System", 1);
  c.redraw_state = MENU_SYSTEM;
  c.state = MENU_SYSTEM_KEYS;
  int first = 1;
  if (core_get_uart_caps()) {
    char buf[40];
    c.line_mask |= 0x04;
    snprintf(buf, sizeof buf, " UART connection     %s", kUartNames[uart_mode()]);
    osd_print(2, buf, c.line == 2, 0);
    first = 0;
  } else {
    osd_print(0, "", 0, 0);
  }
  menu_print_more(first, " Core", c.line == 0);
  menu_print_more(first + 1, " Define joystick buttons", c.line == 1);
  osd_print(3, "", 0, 0);
  if (core_is_amiga()) {
    osd_print(4, " Reset the core", c.line == 3, 0);
    osd_print(5, "", 0, 0);
    c.line_mask &= ~0x10u;
  } else {
    osd_print(4, " Reset settings", c.line == 3, core_get_type() == CORE_ARCHIE);
    osd_print(5, " Save settings", c.line == 4, 0);
  }
  osd_print(6, "", 0, 0);
  osd_print(7, " Reboot (hold \x16 cold reboot)", c.line == 5, 0);
  osd_print(8, " About", c.line == 6, 0);
  osd_print(last_line(), kMenuExitLine, c.line == 7, 0);
  c.status_deadline = 0;
}

// The core's own page, which LEFT and the save item return to.
uint8_t core_page() {
  if (core_get_type() == CORE_AMIGA) return MENU_AMIGA_MAIN;
  if (core_get_type() == CORE_ARCHIE) return MENU_ARCHIE_MAIN;
  return MENU_8BIT_MAIN;
}

void system_select() {
  MenuContext& c = m();
  switch (c.line) {
    case 0:
      filesel_open("RBF", 12, MENU_CORE_CHOSEN, MENU_SYSTEM, 0);
      c.line = 0;
      break;
    case 1:
      if (core_is_amiga()) set_button_names(kAmigaButtons);
      input_define_start(define_entries());
      c.state = MENU_DEFINE_JOYSTICK;
      c.line = 0;
      break;
    case 2: {
      int mode = uart_mode() + 1;
      char cmd[32];
      snprintf(cmd, sizeof cmd, "uartmode %d", mode);
      plat_system(cmd);
      c.state = MENU_SYSTEM;
      const char* kind = core_get_kind_name();
      if (plain_name(kind)) {
        char name[300];
        snprintf(name, sizeof name, "uartmode.%s", kind);
        save_word(name, static_cast<uint32_t>(mode));
      }
      break;
    }
    case 3:
      if (core_get_type() == CORE_ARCHIE) break;
      c.state = MENU_RESET_CONFIRM;
      c.line = 1;
      break;
    case 4:
      c.line = 0;
      if (core_get_type() == CORE_ARCHIE) {
        archie_config_save();
        c.state = MENU_ARCHIE_MAIN;
        break;
      }
      c.state = MENU_8BIT_MAIN;
      save_status_word();
      if (core_is_qx486()) qx486_config_save();
      break;
    case 5: {
      c.reboot_flag = true;
      int n = c.repeat_count / 3;
      if (n >= 6) system_reboot(1);
      osd_print(7, &" Cold Reboot"[5 - n], c.line == 5, 0);
      break;
    }
    case 6:
      c.state = MENU_ABOUT;
      c.line = 0;
      break;
    case 7:
      c.state = MENU_HIDE;
      c.line = 0;
      break;
    default: break;
  }
}

void system_keys(const MenuKeys& k) {
  MenuContext& c = m();
  if (k.menu) {
    c.state = MENU_HIDE;
  } else if (k.select) {
    system_select();
  } else if (k.left) {
    c.line = 0;
    c.state = core_page();
  }
  // A short press on Reboot restarts into the menu core once the key is let
  // go. The flag goes with it, so a card without "menu.rbf" is not tried
  // again on every turn.
  if (c.repeat_count == 0 && c.reboot_flag) {
    c.reboot_flag = false;
    fpga_program_rbf("menu.rbf", nullptr);
  }
  menu_status_box();
}

// ---- reset confirmation ------------------------------------------------------

void reset_confirm_draw(const MenuKeys&) {
  MenuContext& c = m();
  c.help_text = nullptr;
  osd_set_title("Reset", 0);
  c.redraw_state = MENU_RESET_CONFIRM;
  c.line_mask = 3;
  osd_print(0, "", 0, 0);
  osd_print(1, core_is_amiga() ? "       Reset Dorvale?" : "       Reset settings?", 0, 0);
  osd_print(2, "", 0, 0);
  osd_print(3, "             yes", c.line == 0, 0);
  osd_print(4, "             no", c.line == 1, 0);
  for (int i = 5; i <= last_line(); i++) osd_print(i, "", 0, 0);
  c.state = MENU_RESET_CONFIRM_KEYS;
}

void reset_confirm_keys(const MenuKeys& k) {
  MenuContext& c = m();
  if (k.select && c.line == 0) {
    if (core_is_amiga()) {
      c.state = MENU_HIDE;
      amiga_ide_reconfig();
      return;
    }
    core_status_update(0, 0xFFFFFFFFu);
    save_status_word();
    c.line = 0;
    c.state = MENU_8BIT_MAIN;
  } else if ((k.select && c.line == 1) || k.menu) {
    c.line = 3;
    c.state = MENU_SYSTEM;
  }
}

// ---- firmware and core / Settings ------------------------------------------

void firmware_draw(const MenuKeys&) {
  MenuContext& c = m();
  c.redraw_state = MENU_FIRMWARE;
  c.help_text = nullptr;
  bool menu_core = core_is_menu();
  osd_set_title(menu_core ? "Settings" : "FW & Core", 0);
  osd_print(0, "", 0, 0);
  menu_print_version(1);
  if (menu_core) {
    c.line_mask = 7;
    osd_print(2, "", 0, 0);
    if (storage_get(0)) {
      osd_print(3, "      Using USB storage", 0, 0);
      osd_print(4, "      Switch to SD card", c.line == 0, 0);
    } else if (storage_get(1)) {
      osd_print(3, " No USB found, using SD card", 0, 0);
      osd_print(4, "      Switch to SD card", c.line == 0, 0);
    } else {
      osd_print(3, "        Using SD card", 0, 0);
      osd_print(4, "    Switch to USB storage", c.line == 0, !usb_find());
    }
    osd_print(5, "", 0, 0);
    menu_print_more(6, " Remap keyboard", c.line == 1);
    menu_print_more(7, " Define joystick buttons", c.line == 2);
    osd_print(8, "", 0, 0);
    osd_print(15, "", 0, 0);
    c.status_deadline = 0;
    c.state = MENU_SETTINGS_KEYS;
    return;
  }
  c.line_mask = 3;
  osd_print(2, "", 0, 0);
  osd_print(3, "", 0, 0);
  menu_print_centred(4, osd_get_core_name());
  osd_print(5, "", 0, 0);
  osd_print(6, "       Change FPGA core", c.line == 0, 0);
  for (int i = 7; i < last_line(); i++) osd_print(i, "", 0, 0);
  osd_print(last_line(), kMenuExitLine, c.line == 1, 0);
  c.state = MENU_FIRMWARE_KEYS;
}

void firmware_keys(const MenuKeys& k) {
  MenuContext& c = m();
  if (k.select && c.line == 0) {
    filesel_open("RBF", 12, MENU_CORE_CHOSEN, MENU_FIRMWARE, 0);
  } else if ((k.select && c.line == 1) || k.menu) {
    c.line = 5;
    c.state = MENU_ST_MAIN;
  }
}

void settings_keys(const MenuKeys& k) {
  MenuContext& c = m();
  if (k.menu) {
    c.line = 0;
    c.state = MENU_HIDE;
  } else if (k.select && c.line == 0) {
    if (storage_get(1)) storage_switch(0);
    else if (usb_find()) storage_switch(1);
  } else if (k.select && c.line == 1) {
    input_define_start(0);
    c.line = 0;
    c.state = MENU_REMAP_KEYBOARD;
  } else if (k.select && c.line == 2) {
    set_button_names(kMenuCoreButtons);
    input_define_start(17);
    c.line = 0;
    c.state = MENU_DEFINE_JOYSTICK;
  }
  menu_status_box();
}

// ---- the definition pages ----------------------------------------------------

void definition_draw(const char* title, uint8_t redraw, uint8_t next) {
  MenuContext& c = m();
  c.help_text = nullptr;
  c.line_mask = 1;
  osd_set_title(title, 0);
  c.redraw_state = redraw;
  for (int i = 0; i < last_line(); i++) osd_print(i, "", 0, 0);
  osd_print(last_line(), "           cancel", c.line == 0, 0);
  c.state = next;
}

void define_joystick_draw(const MenuKeys&) {
  definition_draw("Joystick", MENU_DEFINE_JOYSTICK, MENU_DEFINE_JOYSTICK_KEYS);
}

// The name of definition entry p (p below define_entries()).
const char* entry_name(int p) {
  int count = JoystickButtonNames.count;
  if (p < 4) return kDefaultNames[p];
  if (count == 0 && p < 8) return kDefaultNames[p];
  if (count != 0 && p < count + 4) return JoystickButtonNames.names[p - 4];
  return input_define_mode() == 0 ? kDefaultNames[8] : kDefaultNames[9];
}

void definition_done() {
  MenuContext& c = m();
  if (core_is_menu()) {
    c.state = MENU_FIRMWARE;
    c.line = 2;
  } else {
    c.state = MENU_SYSTEM;
    c.line = 1;
  }
}

void define_joystick_keys(const MenuKeys& k) {
  MenuContext& c = m();
  int p = input_define_progress();
  int entries = define_entries();
  // Past the last entry there is no name to ask for: the definition ends
  // below without drawing one.
  if (p >= 0 && p < entries) {
    const char* name = entry_name(p);
    int len = static_cast<int>(strlen(name));
    char buf[64];
    snprintf(buf, sizeof buf, "%*sPress: %s", len < 23 ? (23 - len) / 2 : 0, "", name);
    osd_print(3, buf, 0, 0);
  }
  if (p != 0) {
    int mode = input_define_mode();
    if (mode != 0) osd_print(last_line(), "    finish (SPACE - skip)", c.line == 0, 0);
    else osd_print(last_line(), "", 0, 0);
    char buf[64];
    snprintf(buf, sizeof buf, "   %s ID: %04x:%04x", mode == 0 ? "Keyboard" : "Joystick", input_define_vid(),
             input_define_pid());
    osd_print(5, buf, 0, 0);
  }
  if (k.select) input_define_finish(0);
  else if (k.menu) input_define_finish(1);
  else if (p >= entries) input_define_finish(0);
  else return;
  definition_done();
}

void remap_draw(const MenuKeys&) {
  m().remap_flag = false;
  definition_draw("Keyboard", MENU_REMAP_KEYBOARD, MENU_REMAP_KEYBOARD_KEYS);
}

void remap_keys(const MenuKeys& k) {
  MenuContext& c = m();
  int p = input_define_progress();
  char buf[64];
  if (p == 0) {
    osd_print(3, "     Press key to remap", 0, 0);
    if (c.remap_flag) {
      snprintf(buf, sizeof buf, "  on keyboard ID: %04x:%04x", input_define_vid(), input_define_pid());
      osd_print(5, buf, 0, 0);
    } else {
      osd_print(5, "", 0, 0);
    }
  } else {
    c.remap_flag = true;
    snprintf(buf, sizeof buf, "   Press key to map %02X to", p & 0xFF);
    osd_print(3, buf, 0, 0);
    osd_print(5, "      on any keyboard", 0, 0);
  }
  osd_print(last_line(), "           finish", c.line == 0, 0);
  if (k.select) input_define_finish(0);
  else if (k.menu) input_define_finish(1);
  else return;
  c.state = MENU_FIRMWARE;
  c.line = 1;
}

constexpr MenuStateEntry kStates[] = {
    {MENU_SYSTEM, system_draw},
    {MENU_SYSTEM_KEYS, system_keys},
    {MENU_RESET_CONFIRM, reset_confirm_draw},
    {MENU_RESET_CONFIRM_KEYS, reset_confirm_keys},
    {MENU_FIRMWARE, firmware_draw},
    {MENU_FIRMWARE_KEYS, firmware_keys},
    {MENU_SETTINGS_KEYS, settings_keys},
    {MENU_DEFINE_JOYSTICK, define_joystick_draw},
    {MENU_DEFINE_JOYSTICK_KEYS, define_joystick_keys},
    {MENU_REMAP_KEYBOARD, remap_draw},
    {MENU_REMAP_KEYBOARD_KEYS, remap_keys},
};

}  // namespace

std::span<const MenuStateEntry> menu_system_states() { return kStates; }
