// The directory table behind the file selector: one directory below the
// root, filtered and sorted, with the selection and the visible window that
// the selector moves through it one entry per OSD line.
#pragma once

#include <dirent.h>

constexpr int kDirTableMax = 1000;

struct DirTable {
  struct dirent entries[kDirTableMax];  // as readdir returns them (64-bit form)
  int count;
  int first_visible;  // the entry on the selector's first line
  int selected;
};

// The operations of dir_scan; any other value is a character to jump to.
enum DirScanOp : int {
  SCAN_INIT = 0,
  SCAN_NEXT = 1,
  SCAN_PREV = -1,
  SCAN_NEXT_PAGE = 2,
  SCAN_PREV_PAGE = -2,
  SCAN_SET_ITEM = 3,  // the directory named by the extensions argument
};

// Scan option bits (the low bits of the selector's options).
constexpr int SCAN_DIR = 1;   // list directories
constexpr int SCAN_UDIR = 4;  // list directories beginning with '_'

// Reads the table and returns the entry count (op SCAN_INIT), or moves
// through it and returns 0. path is relative to the root ("" is the root);
// extensions is a list of 3-character groups ("" admits every file);
// prefix may be null.
int dir_scan(const char* path, int op, const char* extensions, int options, const char* prefix);
// The sort order: "..", directories, then files by their names without a
// three-letter extension. Names that compare equal are ordered by their full
// names, so every scan of a directory sorts the same way.
int dir_entry_order(const struct dirent* a, const struct dirent* b);
// Reduces a stored path to the directory the selector should open: a file
// becomes its directory, a path that cannot be stat'ed becomes the root ("").
void AdjustDirectory(char* path);
// 1 when the directory at path (relative to the root) can be opened.
int dir_opens(const char* path);

DirTable& dir_table();
