// The loaded core's identity record and its accessors.
#include "core/identity.h"

#include <cstdio>
#include <strings.h>

#include "board/fpga.h"

namespace {
// Holds the single record describing the loaded core and answers questions about it from the type,
// the name and a few flags. Writers change the record through core_identity(); the name tests run
// once and keep their answer in it.
CoreIdentity g_id;

// The first answer sticks until the field is set back to 0, so a test asked before the name is
// filled in keeps the answer for the empty name.
int cached(int32_t* test, bool (*compute)()) {
  if (*test == 0) *test = compute() ? 1 : 2;
  return *test == 1 ? 1 : 0;
}
}  // namespace

CoreIdentity& core_identity() { return g_id; }

uint8_t core_get_type() { return g_id.type; }
int core_is_amiga() { return g_id.type == CORE_AMIGA; }
int core_is_archie() { return g_id.type == CORE_ARCHIE; }
// One unsigned comparison covers both ends: 0xA6 gives 3 and passes, while 0xA0 wraps to 0xFD and
// fails.
int core_is_served() { return static_cast<uint8_t>(g_id.type - CORE_ST) <= 3; }
const char* core_get_name() { return g_id.name; }

void core_make_cfg_name() { snprintf(g_id.cfg_name, sizeof g_id.cfg_name, "%s.CFG", g_id.name); }

const char* core_get_cfg_name() {
  g_id.cfg_name[0] = 0;
  if (g_id.name[0]) core_make_cfg_name();
  return g_id.cfg_name;
}

const char* core_get_kind_name() {
  switch (g_id.type) {
    case CORE_ST: return "ST";
    case CORE_8BIT: return g_id.name;
    case CORE_AMIGA: return "DORVALE";
    case CORE_ARCHIE: return "ARCHIE";
    default: return "";
  }
}

int core_has_kind_name() {
  return cached(&g_id.kind_test, [] { return core_get_kind_name()[0] != 0; });
}

int core_is_menu() {
  return cached(&g_id.menu_test, [] { return strcasecmp(g_id.name, "MENU") == 0; });
}

int core_is_qx486() {
  return cached(&g_id.qx486_test, [] { return strcasecmp(g_id.name, "QX486") == 0; });
}

int core_menu_key_allowed() { return g_id.x_flag ? 0 : core_has_kind_name(); }

uint8_t core_osd_visible() { return g_id.osd_visible; }

void core_set_osd_visible(uint32_t value) {
  printf("OSD is now %s\n", value ? "visible" : "invisible");
  g_id.osd_visible = static_cast<uint8_t>(value);
}

int core_menu_button() { return fpga_buttons() & 1; }

int core_user_button() {
  // The menu button wins: buttons 0b10 give 1, but 0b11 give 0.
  if (fpga_buttons() & 1) return 0;
  return (fpga_buttons() >> 1) & 1;
}
