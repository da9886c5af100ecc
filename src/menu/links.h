// What the menu uses from the other subsystems, in one place: the OSD
// drawing layer, the file API and directory scan, core services, the input
// layer's modifier word, key tables and definition capture, the machine
// supports' hooks, the battery gauge and the version text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/battery.h"
#include "board/fpga.h"
#include "board/osd.h"
#include "board/startup.h"
#include "board/timer.h"
#include "core/cfgstr.h"
#include "core/core.h"
#include "core/identity.h"
#include "core/sdcard.h"
#include "input/keytables.h"
#include "input/maps.h"
#include "input/routing.h"
#include "machines/amiga/amiga_hooks.h"
#include "machines/amiga/boot.h"
#include "machines/amiga/config.h"
#include "machines/amiga/floppy.h"
#include "machines/amiga/hardfile.h"
#include "machines/archie/archie.h"
#include "machines/archie/archie_hooks.h"
#include "machines/pc/pc_hooks.h"
#include "machines/st/st_hooks.h"
#include "storage/dir.h"
#include "storage/file.h"
#include "storage/storage.h"

// The directory table as the file selector reads it.
inline int dir_count() { return dir_table().count; }
inline int dir_first() { return dir_table().first_visible; }
inline int dir_selected() { return dir_table().selected; }
inline const char* dir_name(int i) { return dir_table().entries[i].d_name; }
inline int dir_is_directory(int i) { return dir_table().entries[i].d_type == DT_DIR; }

// The network test of the status box and the date line: mode 0 the
// connection kind (2 wireless, 1 wired, 0 none).
int net_status(unsigned mode);
// Mode 1 (wired) or 2 (wireless): "IP: " and the interface's IPv4 address,
// or null when it has none. The text lives until the next call.
const char* net_address(unsigned mode);
// Draws the status box when its deadline has passed (every 2 s).
void menu_status_box();
