// What the menu uses from the other subsystems, in one place: the OSD
// drawing layer, the file API and directory scan, core services, the input
// layer's modifier word and key tables, and the PC core's hooks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/fpga.h"
#include "board/timer.h"
#include "core/cfgstr.h"
#include "core/identity.h"
#include "core/sdcard.h"
#include "machines/pc/pc_hooks.h"
#include "storage/dir.h"
#include "storage/file.h"

// The directory table as the file selector reads it.
inline int dir_count() { return dir_table().count; }
inline int dir_first() { return dir_table().first_visible; }
inline int dir_selected() { return dir_table().selected; }
inline const char* dir_name(int i) { return dir_table().entries[i].d_name; }
inline int dir_is_directory(int i) { return dir_table().entries[i].d_type == DT_DIR; }

// ---- not yet in the tree: declared here until their modules land --------
// OSD drawing layer.
void osd_set_lines(int n);
int osd_get_lines();  // for now in storage/pending.cpp
void osd_set_title(const char* text, int arrows);
void osd_print_ex(int line, const char* text, int invert, int stipple, int offset, int left_glyph);
void osd_print(int line, const char* text, int invert, int stipple);
void osd_scroll_line(int line, const char* text, int extra, int length, int field, int invert);
void osd_scroll_reset();
void osd_popup_fill(const char* text, int* width, int* height);
void osd_popup_show(int x, int y, int width, int height);
void osd_clear();
void osd_show(int flags);
void osd_hide();
void osd_set_core_name(const char* text);
const char* osd_get_core_name();

// Root storage.
int storage_get(int requested);

// Input layer.
uint32_t input_modifiers();
uint32_t key_to_amiga(uint32_t code);

// Status box: the network connection kind (mode 0).
int net_status(unsigned mode);
