// Fuzzes what the directory scan and the file layer take from outside: the
// extension list and name prefix of a core's configuration string, stored
// paths (AdjustDirectory, scan paths) and names built from them. A fixed
// small directory is scanned, then navigated by the remaining bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "sim/sim.h"
#include "board/osd.h"
#include "storage/dir.h"
#include "storage/file.h"

namespace fs = std::filesystem;

namespace {

std::string g_dir, g_root;

void setup() {
  char templ[] = "/tmp/ostrel-fuzz-dir-XXXXXX";
  if (!mkdtemp(templ)) abort();
  g_dir = templ;
  sim::board_reset();
  sim::board().dir = g_dir;
  g_root = g_dir + "/media/fat";
  for (const char* d : {"", "/g", "/g/_x", "/g/Sub", "/_top"}) fs::create_directories(g_root + d);
  for (const char* f : {"/g/a.rom", "/g/B.BIN", "/g/c.scl", "/g/d.trd", "/g/e", "/g/menu.rbf", "/top.a", "/g/Game 2.rom",
                        "/g/game.ROM"}) {
    int fd = open((g_root + f).c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) close(fd);
  }
  atexit([] {
    std::error_code ec;
    fs::remove_all(g_dir, ec);
  });
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
}

// Splits the input at NUL bytes into up to three texts and the rest.
const uint8_t* take(const uint8_t* p, const uint8_t* end, std::string* out) {
  const uint8_t* z = static_cast<const uint8_t*>(memchr(p, 0, static_cast<size_t>(end - p)));
  const uint8_t* stop = z ? z : end;
  out->assign(reinterpret_cast<const char*>(p), static_cast<size_t>(stop - p));
  return z ? z + 1 : end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (setup(), true);
  (void)ready;
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  std::string path, ext, prefix;
  p = take(p, end, &path);
  p = take(p, end, &ext);
  p = take(p, end, &prefix);

  // A name the file layer accepts resolves below the root.
  char full[kFilePathMax];
  if (file_build_path(full, sizeof full, path.c_str())) {
    std::string norm = fs::path(full).lexically_normal().string();
    if (norm.compare(0, g_root.size(), g_root) != 0) abort();
  }

  int options = size ? data[0] & 5 : 0;
  int n = dir_scan(path.c_str(), SCAN_INIT, ext.c_str(), options, prefix.empty() ? nullptr : prefix.c_str());
  DirTable& t = dir_table();
  if (n != (t.count ? t.count : 0) || t.count < 0 || t.count > kDirTableMax) abort();
  for (int i = 1; i < t.count; i++)
    if (dir_entry_order(&t.entries[i - 1], &t.entries[i]) > 0) abort();
  for (; p < end; p++) {
    static const int kOps[] = {SCAN_NEXT, SCAN_PREV, SCAN_NEXT_PAGE, SCAN_PREV_PAGE, SCAN_SET_ITEM};
    int op = *p < 5 ? kOps[*p] : *p;
    dir_scan(path.c_str(), op, "Sub", 0, nullptr);
    if (t.count && (t.selected < 0 || t.selected >= t.count || t.first_visible < 0 ||
                    t.first_visible > t.selected || t.selected >= t.first_visible + osd_get_lines()))
      abort();
  }

  char adjusted[kFilePathMax];
  snprintf(adjusted, sizeof adjusted, "%s", path.c_str());
  AdjustDirectory(adjusted);
  if (strlen(adjusted) > path.size()) abort();
  return 0;
}
