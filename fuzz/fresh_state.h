// The program's module state back to what a fresh process starts with, so
// that every fuzz input runs alone and a crashing input reproduces by itself.
#pragma once

#include "board/osd.h"
#include "core/cfgstr.h"
#include "core/identity.h"
#include "core/keys.h"
#include "core/poll.h"
#include "input/input.h"
#include "input/maps.h"
#include "input/routing.h"
#include "machines/amiga/boot.h"
#include "machines/amiga/config.h"
#include "machines/amiga/floppy.h"
#include "machines/amiga/hardfile.h"
#include "menu/menu.h"
#include "storage/settings.h"

namespace fuzzstate {

inline void fresh_program() {
  if (input_define_active()) input_define_finish(1);
  input_define_pending_clear();
  for (int i = 0; i < kInputDevices; i++) input_device(i) = InputDevice{};
  input_routing_reset();
  core_keys_reset();
  core_poll_reset();
  osd_state_reset();
  cfgstr_reset();
  core_identity() = CoreIdentity{};
  system_settings() = SystemSettings{};
  menu_context() = MenuContext{};
  amiga_config_state_reset();
  amiga_boot_state_reset();
  amiga_fdd_state_reset();
  amiga_hdd_state_reset();
}

}  // namespace fuzzstate
