// What the Amiga pages share between their two files: the drawing of a
// page line and the hard-file backup the main page takes before it opens
// the hard-disk page.
#pragma once

#include <cstddef>
#include <cstdint>

// Draws OSD line `line`, inverted when `item` is the selected item.
void amiga_page_line(int line, const char* text, int item, int stipple);
// Empty lines from `from` up to the line before the last.
void amiga_page_blank_to_end(int from);
// A name from a table, or "---" for a value past its end.
const char* amiga_page_name(const char* const* table, size_t count, unsigned value);

// Copies the two hard-file entries of the settings record into the backup.
void amiga_hdd_page_backup();
