// The OSD menu: one state machine stepped once per main-loop turn, its
// process-wide record, the menu key handed over by the key dispatch and the
// input layer, and the message boxes through which the rest of the program
// tells the user something.
#pragma once

#include <cstdint>

enum MenuState : uint8_t {
  MENU_HIDE = 0,
  MENU_IDLE = 1,
  MENU_AMIGA_MAIN = 2,
  MENU_AMIGA_MAIN_KEYS = 3,
  MENU_FILE_SELECT = 4,
  MENU_FILE_SELECT_KEYS = 5,
  MENU_AMIGA_FLOPPY_INSERT = 6,
  MENU_RESET_CONFIRM = 7,
  MENU_RESET_CONFIRM_KEYS = 8,
  MENU_KICKSTART_CHOSEN = 13,
  MENU_KICKSTART_CONFIRM = 14,
  MENU_KICKSTART_CONFIRM_KEYS = 15,
  MENU_AMIGA_VIDEO = 16,
  MENU_AMIGA_VIDEO_KEYS = 17,
  MENU_AMIGA_MEMORY = 18,
  MENU_AMIGA_MEMORY_KEYS = 19,
  MENU_AMIGA_CHIPSET = 20,
  MENU_AMIGA_CHIPSET_KEYS = 21,
  MENU_AMIGA_HARDDISK = 24,
  MENU_AMIGA_HARDDISK_KEYS = 25,
  MENU_AMIGA_HARDFILE_PROBE = 28,
  MENU_AMIGA_HARDDISK_CHANGED = 29,
  MENU_AMIGA_HARDDISK_RESET = 30,
  MENU_AMIGA_HARDDISK_RESET_KEYS = 31,
  MENU_AMIGA_NO_PARTITION = 32,
  MENU_AMIGA_WARNING_KEYS = 33,
  MENU_AMIGA_NO_FILESYSTEM = 34,
  MENU_AMIGA_LOAD_CONFIG = 36,
  MENU_AMIGA_LOAD_CONFIG_KEYS = 37,
  MENU_AMIGA_SAVE_CONFIG = 38,
  MENU_AMIGA_SAVE_CONFIG_KEYS = 39,
  MENU_FIRMWARE = 40,
  MENU_FIRMWARE_KEYS = 41,
  MENU_CORE_CHOSEN = 42,
  MENU_CORE_LOAD_WITH_TXT = 43,
  MENU_CORE_TXT_CANCEL = 44,
  MENU_ERROR = 45,
  MENU_INFO = 46,
  MENU_SETTINGS_KEYS = 47,
  MENU_DEFINE_JOYSTICK = 48,
  MENU_DEFINE_JOYSTICK_KEYS = 49,
  MENU_REMAP_KEYBOARD = 50,
  MENU_REMAP_KEYBOARD_KEYS = 51,
  MENU_ST_MAIN = 52,
  MENU_ST_MAIN_KEYS = 53,
  MENU_ST_FLOPPY_INSERT = 54,
  MENU_ST_STORAGE = 55,
  MENU_ST_STORAGE_KEYS = 56,
  MENU_ST_STORAGE_INSERT = 57,
  MENU_ST_SYSTEM = 58,
  MENU_ST_SYSTEM_KEYS = 59,
  MENU_ST_ROM_CHOSEN = 60,
  MENU_ST_VIDEO_AUDIO = 61,
  MENU_ST_VIDEO_AUDIO_KEYS = 62,
  MENU_ST_VIDEO_ADJUST = 63,
  MENU_ST_VIDEO_ADJUST_KEYS = 64,
  MENU_ARCHIE_MAIN = 65,
  MENU_ARCHIE_MAIN_KEYS = 66,
  MENU_ARCHIE_FILE_CHOSEN = 67,
  MENU_8BIT_MAIN = 68,
  MENU_8BIT_MAIN_KEYS = 69,
  MENU_8BIT_FILE_CHOSEN = 70,
  MENU_8BIT_IMAGE_CHOSEN = 71,
  MENU_SYSTEM = 72,
  MENU_SYSTEM_KEYS = 73,
  MENU_ABOUT = 74,
  MENU_ABOUT_KEYS = 75,
};
// The highest state that runs anything; above it a turn runs only the tail.
constexpr unsigned kMenuStateLast = 75;

// The menu key: a Linux key code in bits 0-15, this bit for a release.
constexpr uint32_t kMenuKeyRelease = 0x400000u;

// Key codes the menu acts on.
namespace menukey {
constexpr uint32_t kEsc = 1, kMinus = 12, kEqual = 13, kBackspace = 14, kEnter = 28, kSpace = 57,
                   kF1 = 59, kKpMinus = 74, kKpPlus = 78, kF12 = 88, kHome = 102, kUp = 103,
                   kPageUp = 104, kLeft = 105, kRight = 106, kDown = 108, kPageDown = 109;
}

struct MenuContext {
  uint8_t state = MENU_HIDE;
  uint8_t line = 0;
  uint32_t line_mask = 0;
  uint8_t redraw_state = MENU_HIDE;
  uint32_t menu_key = 0;
  uint32_t last_key = 0;
  int32_t repeat_count = 0;
  uint32_t repeat_deadline = 0;
  uint8_t osd_button_level = 0;
  const char* help_text = nullptr;
  uint8_t help_step = 0;
  uint32_t help_deadline = 0;
  uint32_t message_timeout = 0;
  uint32_t date_deadline = 0;
  char core_help[1024] = {};

  // The file selector.
  char path[1024] = {};
  char pFileExt[16] = "xxx";
  uint8_t ext_len = 3;
  uint8_t options = 0;
  uint8_t select_state = MENU_HIDE;
  uint8_t cancel_state = MENU_HIDE;
  char chosen_dir[1024] = {};
  char core_path[1024] = {};
  uint8_t saved_cancel_state = MENU_HIDE;
  char ext_text[32] = {};

  // The 8-bit core page.
  uint8_t mount_slot = 0;
  char ext_buffer[16] = {};

  // The System and settings pages.
  bool reboot_flag = false;      // Enter acted on the Reboot line
  bool remap_flag = false;       // the keyboard remap has taken its first key
  uint32_t status_deadline = 0;  // the status box's next draw (0: the next turn)
};

// The key flags of one turn; at most one flag is set.
struct MenuKeys {
  bool select = false, menu = false, up = false, down = false, left = false, right = false,
       plus = false, minus = false;
  uint32_t key = 0;  // the new key itself, 0 when none arrived
};

// The menu's record (its pages and their tests read and set it).
MenuContext& menu_context();

// One turn of the menu; called by the main loop after the core poll and the
// input service.
void menu_step();
// Stores the menu key (a level: it stays until the next call).
void menu_set_key(uint32_t key);
// The menu key last stored (0 for none).
uint32_t menu_get_key();

// The error box: stays until the menu key.
void menu_error_message(const char* text, int32_t code);
// The info box, shown for `timeout` ms; a second one replaces its text.
void menu_info_message(const char* text, int32_t timeout);
// A frameless pop-up while the OSD is hidden, shown for `timeout` ms.
void menu_popup_message(const char* text, int32_t timeout);
// One line of cells 0-28 framed by vertical bars, the text centred.
void menu_write_framed(uint8_t line, const char* text);
// An item text padded to 27 characters and followed by the "more" glyph
// (0x16): the item leads to a page of its own.
void menu_print_more(int line, const char* text, bool invert);
// A text of at most 30 characters centred in a field of 30 (core names).
void menu_print_centred(int line, const char* text);
// "   ARM  s/w ver. " and the version text.
void menu_print_version(int line);
// Lays a message into OSD lines 0 to 7, with " Code: #%d" when code != 0.
void menu_write_message(const char* text, int32_t code);

// Texts the pages share.
extern const char kMenuWelcomeText[];
extern const char kMenuExitLine[];
