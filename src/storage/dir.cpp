// The directory scan: reads one directory below the root into the table,
// filtered by the selector's options, extension list and name prefix, sorts
// it, and moves the selection and the visible window through it.
#include "storage/dir.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "board/console_text.h"
#include "board/osd.h"
#include "storage/file.h"
#include "zx/x2trd.h"

namespace {

// Lists one directory for the file selector and moves the selection through it. All state is one
// static table: dir_scan with SCAN_INIT refills it from disk, and its other operations only shift
// selected and first_visible over what that scan left. Each readdir record passes a directory or
// file filter before it is copied, and dir_entry_order then sorts the copies. AdjustDirectory and
// dir_opens work on paths and leave the table alone.
DirTable g_table;

constexpr const char* kNeverListed[] = {"menu.rbf", "boot.rom", "boot.vhd"};

bool is_dotdot(const char* name) { return name[0] == '.' && name[1] == '.' && name[2] == 0; }

// Does the name end with "." + ext (longer than that), in any case?
bool has_extension(const char* name, size_t len, const char* ext, size_t ext_len) {
  // At least one character must stand before the dot, which also keeps tail[-1] inside the name.
  // For "TRD", ".trd" fails (4 <= 4) and "a.trd" passes.
  if (len <= ext_len + 1) return false;
  const char* tail = name + len - ext_len;
  return tail[-1] == '.' && strncasecmp(tail, ext, ext_len) == 0;
}

// The list is made of 3-character groups; blanks at the end of a group
// shorten its extension.
bool matches_list(const char* name, const char* list) {
  size_t len = strlen(name);
  size_t list_len = strlen(list);
  // "TRDSCL" is read as TRD and SCL. A last group of one or two characters is used at that length.
  for (size_t i = 0; i < list_len; i += 3) {
    const char* ext = list + i;
    size_t ext_len = std::min<size_t>(3, list_len - i);
    while (ext_len && ext[ext_len - 1] == ' ') ext_len--;
    if (has_extension(name, len, ext, ext_len)) return true;
    // The ZX disk images that convert to TR-DOS images go with the TRD files.
    if (ext_len == 3 && strncasecmp(ext, "TRD", 3) == 0 && x2trd_accepts(name)) return true;
  }
  return false;
}

// The fixed exclusions come first, so neither a matching prefix nor an empty extension list can
// bring those names back.
bool list_file(const char* name, const char* extensions, const char* prefix) {
  for (const char* never : kNeverListed)
    if (strcasecmp(name, never) == 0) return false;
  if (prefix && strncasecmp(name, prefix, strlen(prefix)) != 0) return false;
  if (extensions && extensions[0] && !matches_list(name, extensions)) return false;
  return true;
}

// ".." appears only below the root and only if either directory option is set. With SCAN_UDIR
// alone, other directories need a leading '_'.
bool list_dir(const char* name, bool in_root, int options) {
  if (strcmp(name, ".") == 0) return false;
  if (is_dotdot(name)) return !in_root && (options & (SCAN_DIR | SCAN_UDIR));
  if (options & SCAN_DIR) return true;
  return name[0] == '_' && (options & SCAN_UDIR);
}

void copy_entry(struct dirent* dst, const struct dirent* src) {
  // The zero fill supplies the terminator, because at most size - 1 name bytes are copied over it.
  memset(dst, 0, sizeof *dst);
  dst->d_ino = src->d_ino;
  dst->d_off = src->d_off;
  dst->d_reclen = src->d_reclen;
  dst->d_type = src->d_type;
  // readdir's record may be shorter than the struct: copy the name alone.
  size_t n = strnlen(src->d_name, sizeof dst->d_name - 1);
  memcpy(dst->d_name, src->d_name, n);
}

// path must not point into the shared path buffer: file_build_path empties that buffer before it
// reads the name.
int scan(const char* path, const char* extensions, int options, const char* prefix) {
  DirTable& t = g_table;
  char* full = file_path_buffer();
  bool built = file_build_path(full, kFilePathMax, path);
  const char* shown = built ? full : path;
  printf("Start to scan dir: %s\n", ConsoleText(shown).c_str());
  // Reset before the open, so a directory that cannot be opened leaves an empty table, on which
  // navigate does nothing.
  t.first_visible = t.selected = t.count = 0;
  DIR* d = built ? opendir(full) : nullptr;
  if (!d) {
    printf("Couldn't open dir: %s\n", ConsoleText(shown).c_str());
    return 0;
  }
  bool in_root = path[0] == 0;
  // The cap applies before sorting: a larger directory keeps the first 1000 accepted entries in
  // readdir order.
  while (t.count < kDirTableMax) {
    const struct dirent* e = readdir(d);
    if (!e) break;
    bool listed = false;
    if (e->d_type == DT_DIR)
      listed = list_dir(e->d_name, in_root, options);
    else if (e->d_type == DT_REG)
      listed = list_file(e->d_name, extensions, prefix);
    if (listed) copy_entry(&t.entries[t.count++], e);
  }
  closedir(d);
  printf("Got %d dir entries\n", t.count);
  if (t.count == 0) return 0;
  // std::sort does not preserve the order of equal elements; the full-name tie-break in
  // dir_entry_order makes the result repeatable.
  std::sort(t.entries, t.entries + t.count,
            [](const struct dirent& a, const struct dirent& b) { return dir_entry_order(&a, &b) < 0; });
  return t.count;
}

// Length of a file name without a three-letter extension.
size_t stem_length(const char* name) {
  size_t n = strlen(name);
  // "game.trd" gives 4, while "a.gz" and ".trd" count in full.
  return n > 4 && name[n - 4] == '.' ? n - 4 : n;
}

void centre_on(DirTable& t, int s, int lines) {
  t.selected = s;
  // With 100 entries and 15 lines, selecting 50 puts 44 on the first line; selecting 97 pins the
  // window to the end at 85. A list shorter than the window gives a negative start, clamped to 0
  // below.
  t.first_visible = s + lines / 2 < t.count ? s - lines / 2 + 1 : t.count - lines;
  if (t.first_visible < 0) t.first_visible = 0;
}

void page_down(DirTable& t, int lines) {
  int n = t.count;
  // The first press goes to the last visible line, and only a press made there turns the page.
  // With 25 entries and 10 lines, starting at 0, selected runs 9, 19, 24 and first_visible 0, 10,
  // 15.
  if (t.selected < t.first_visible + lines - 1) {
    t.selected = t.first_visible + lines - 1;
    if (t.selected >= n) t.selected = n - 1;
    return;
  }
  t.selected += lines;
  t.first_visible += lines;
  if (t.selected < n) {
    if (t.first_visible + lines > n) t.first_visible = n - lines;
  } else {
    t.selected = n - 1;
    t.first_visible = std::max(n - lines, 0);
  }
}

void jump_to_char(DirTable& t, int op, int lines) {
  // toupper is defined only for unsigned char values and EOF, so other codes are dropped before it
  // is called.
  if (op < 0 || op > 255) return;
  int c = toupper(op);
  if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return;
  auto starts = [&](int i) { return toupper(static_cast<unsigned char>(t.entries[i].d_name[0])) == c; };
  // Searching starts after the selection and then wraps to the top, so repeating a key cycles
  // through the names with that initial. Without a match nothing moves.
  for (int i = t.selected + 1; i < t.count; i++) {
    if (starts(i)) return centre_on(t, i, lines);
  }
  for (int i = 0; i < t.count; i++) {
    if (starts(i)) return centre_on(t, i, lines);
  }
}

void navigate(int op, const char* name, int lines) {
  DirTable& t = g_table;
  if (t.count == 0) return;
  switch (op) {
    case SCAN_NEXT:
      if (t.selected + 1 < t.count) {
        t.selected++;
        if (t.selected >= t.first_visible + lines) t.first_visible = t.selected - lines + 1;
      }
      break;
    case SCAN_PREV:
      if (t.selected > 0) {
        t.selected--;
        if (t.selected < t.first_visible) t.first_visible = t.selected;
      }
      break;
    case SCAN_NEXT_PAGE:
      page_down(t, lines);
      break;
    case SCAN_PREV_PAGE:
      // Mirrors page_down: the first press goes to the top line, the next one moves the window
      // back by a page, stopping at 0.
      if (t.selected == t.first_visible) t.first_visible = std::max(t.first_visible - lines, 0);
      t.selected = t.first_visible;
      break;
    case SCAN_SET_ITEM:
      if (!name) break;
      for (int i = 0; i < t.count; i++) {
        // The name must match exactly, including case, and files are passed over; if nothing
        // matches, the selection stays.
        if (t.entries[i].d_type == DT_DIR && strcmp(t.entries[i].d_name, name) == 0) return centre_on(t, i, lines);
      }
      break;
    default:
      jump_to_char(t, op, lines);
  }
}

}  // namespace

DirTable& dir_table() { return g_table; }

int dir_scan(const char* path, int op, const char* extensions, int options, const char* prefix) {
  if (op == SCAN_INIT) return scan(path, extensions, options, prefix);
  // For SCAN_SET_ITEM the extensions argument carries the directory name; path, options and prefix
  // are ignored for every move.
  navigate(op, extensions, osd_get_lines());
  return 0;
}

int dir_entry_order(const struct dirent* a, const struct dirent* b) {
  bool up_a = is_dotdot(a->d_name), up_b = is_dotdot(b->d_name);
  // The bools subtract as ints: -1 when only a is "..", 1 when only b is, 0 when both are.
  if (up_a || up_b) return up_b - up_a;
  bool dir_a = a->d_type == DT_DIR, dir_b = b->d_type == DT_DIR;
  if (dir_a != dir_b) return dir_a ? -1 : 1;
  int r;
  if (dir_a) {
    r = strcasecmp(a->d_name, b->d_name);
  } else {
    size_t la = stem_length(a->d_name), lb = stem_length(b->d_name);
    // Comparing stems puts "game.trd" before "game-1.trd"; on full names '-' would sort ahead of
    // '.'.
    r = strncasecmp(a->d_name, b->d_name, std::min(la, lb));
    if (r == 0) r = la < lb ? -1 : la > lb ? 1 : 0;
  }
  if (r) return r;
  // Equal so far: the full names decide, so the order never depends on
  // the order the file system returned them in.
  r = strcasecmp(a->d_name, b->d_name);
  return r ? r : strcmp(a->d_name, b->d_name);
}

// Edits path in place: "games/a.trd" becomes "games", and "a.trd" becomes "". A directory is left
// as it is. As in scan, path must not be the shared buffer.
void AdjustDirectory(char* path) {
  char* full = file_path_buffer();
  struct stat st;
  int r = file_build_path(full, kFilePathMax, path) ? stat(full, &st) : -1;
  if (r < 0) {
    printf("AdjustDirectory(stat) path:%s, error: %d.\n", ConsoleText(full[0] ? full : path).c_str(), r);
    path[0] = 0;
    return;
  }
  if (S_ISDIR(st.st_mode)) return;
  char* slash = strrchr(path, '/');
  if (slash)
    *slash = 0;
  else
    path[0] = 0;
}

int dir_opens(const char* path) {
  // A local buffer leaves the shared path buffer untouched by this check.
  char full[kFilePathMax];
  if (!file_build_path(full, sizeof full, path)) return 0;
  DIR* d = opendir(full);
  if (!d) return 0;
  closedir(d);
  return 1;
}
