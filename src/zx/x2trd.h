// ZX Spectrum disk images mounted as TR-DOS images: the names that image
// mounting and the directory scan send this way, and the conversion into
// the shared-memory image a slot then serves.
#pragma once

struct FileRecord;

// True for names longer than four characters ending in ".scl", ".fdi" or
// ".udi" (any case).
bool x2trd_accepts(const char* name);

// Converts the file `name` (relative to the root) into a fresh shared-memory
// TR-DOS image held by `record`, at offset 0 with its size set. Returns 1;
// 0 when the image can't be created, written or measured (the record is then
// released). Problems of the source only show as filler sectors.
int x2trd(const char* name, FileRecord* record);
