// Which core is loaded, how its data is framed, what it is called, and
// whether the OSD holds the input. Filled by the core start-up and the
// configuration-string parser, read by nearly everything.
#pragma once

#include <cstdint>

enum CoreType : uint8_t {
  CORE_UNIDENTIFIED = 0x55,
  CORE_NO_UI = 0xA0,
  CORE_ST = 0xA3,
  CORE_8BIT = 0xA4,
  CORE_AMIGA = 0xA5,
  CORE_ARCHIE = 0xA6,
};

struct CoreIdentity {
  uint8_t type = CORE_UNIDENTIFIED;
  uint32_t wide = 0;        // I/O width flag: block data two bytes per transfer
  uint32_t iover = 0;       // I/O version 0-3
  char name[20] = {};       // item 0 of the configuration string
  char cfg_name[40] = {};   // name + ".CFG" (the start-up reuses it for ROM and VHD names)
  int32_t menu_test = 0;    // cached answers: 0 not asked, 1 yes, 2 no
  int32_t qx486_test = 0;
  int32_t kind_test = 0;
  uint32_t x_flag = 0;      // an 'X' item: F12 stays with the core
  uint32_t uart_caps = 0;   // the core's reply to the UART capability command
  uint8_t osd_visible = 0;  // the OSD's menu-mode bit while it is shown
};

// The record itself, for its writers in core services (start-up, name and
// configuration string); everyone else uses the accessors.
CoreIdentity& core_identity();

uint8_t core_get_type();
int core_is_amiga();
int core_is_archie();
// 1 for the served types 0xA3 to 0xA6, which are polled, run the menu and take keys.
int core_is_served();
const char* core_get_name();
void core_make_cfg_name();
const char* core_get_cfg_name();
const char* core_get_kind_name();
int core_has_kind_name();
int core_is_menu();
int core_is_qx486();
int core_menu_key_allowed();
uint8_t core_osd_visible();
void core_set_osd_visible(uint32_t value);
int core_menu_button();
int core_user_button();
