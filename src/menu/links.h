// What the menu uses from the other subsystems, in one place: the OSD
// drawing layer, the file API and directory scan, core services, the input
// layer's modifier word and key tables, and the PC core's hooks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/fpga.h"
#include "board/osd.h"
#include "board/timer.h"
#include "core/cfgstr.h"
#include "core/identity.h"
#include "core/sdcard.h"
#include "input/keytables.h"
#include "input/routing.h"
#include "machines/archie/archie.h"
#include "machines/pc/pc_hooks.h"
#include "storage/dir.h"
#include "storage/file.h"
#include "storage/storage.h"

// The directory table as the file selector reads it.
inline int dir_count() { return dir_table().count; }
inline int dir_first() { return dir_table().first_visible; }
inline int dir_selected() { return dir_table().selected; }
inline const char* dir_name(int i) { return dir_table().entries[i].d_name; }
inline int dir_is_directory(int i) { return dir_table().entries[i].d_type == DT_DIR; }

// Status box: the network connection kind (mode 0); for now in menu/pending.cpp.
int net_status(unsigned mode);
