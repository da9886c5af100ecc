// USB drives and the SD card's write protection on the simulated board,
// made of real mounts in a mount namespace of the run's own.
#include "drives.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core_io.h"
#include "namespaces.h"
#include "sim.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// Holds the namespace's inode once this run has made it; a restarted
// program inherits it with the environment and sees it is still inside.
constexpr char kNamespaceEnv[] = "OSTREL_SIM_MOUNT_NS";

std::string sys_error(const std::string& what) { return what + ": " + strerror(errno); }

// The inode of this link identifies the mount namespace the process is in; 0 means it could not be
// read.
unsigned long long namespace_id() {
  struct stat st;
  return stat("/proc/self/ns/mnt", &st) == 0 ? static_cast<unsigned long long>(st.st_ino) : 0;
}

std::string usb_path(int index) { return board_path("media/usb" + std::to_string(index)); }

// A mounted file system has another device number than the folder above it. A kFolder drive shares
// the tmpfs of media/ and so gives false, and for a kFile drive the lookup of "/.." fails, which
// gives false too.
bool is_mount_point(const std::string& path) {
  struct stat a, b;
  if (stat(path.c_str(), &a) != 0 || stat((path + "/..").c_str(), &b) != 0) return false;
  return a.st_dev != b.st_dev;
}

}  // namespace

// Works in a fixed order: leave the shared namespace, cut mount propagation, hold the card folder
// open, cover media/ with a tmpfs, bind the card back in. The environment variable is set only
// after all of it has worked, so a half-made setup is not taken for a ready one.
bool drives_ready(std::string* err) {
  const char* made = getenv(kNamespaceEnv);
  unsigned long long id = namespace_id();
  // The variable alone proves nothing, as a child in another namespace could inherit it; the
  // number must also match the namespace the process is in now.
  if (made && id && strtoull(made, nullptr, 10) == id) return true;
  if (board().dir.empty()) {
    *err = "the board has no folder";
    return false;
  }
  std::string why = unshare_own(CLONE_NEWNS);
  if (!why.empty()) {
    *err = "cannot make a private mount namespace: " + why;
    return false;
  }
  // Nothing mounted here reaches the machine's own namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *err = sys_error("cannot make the mounts private");
    return false;
  }
  std::string media = board_path("media"), fat = board_path("media/fat");
  std::error_code ec;
  fs::create_directories(fat, ec);
  // The tmpfs mounted below hides the real card folder, so a descriptor is taken while the path
  // still leads to it. Its /proc/self/fd link then serves as the source of the bind.
  int card = open(fat.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (card < 0) {
    *err = sys_error("cannot open " + fat);
    return false;
  }
  std::string card_link = "/proc/self/fd/" + std::to_string(card);
  bool ok = mount("tmpfs", media.c_str(), "tmpfs", 0, "size=1m,mode=0755") == 0;
  if (!ok) *err = sys_error("cannot mount a tmpfs on " + media);
  // The new tmpfs is empty, so the mount point for the card has to be created in it first.
  if (ok && (mkdir(fat.c_str(), 0755) != 0 || mount(card_link.c_str(), fat.c_str(), nullptr, MS_BIND, nullptr) != 0)) {
    *err = sys_error("cannot bind the SD card at " + fat);
    ok = false;
  }
  // The bind mount holds its own reference to the folder, so the descriptor is no longer needed,
  // whether the mounts worked or not.
  close(card);
  if (!ok) return false;
  setenv(kNamespaceEnv, std::to_string(namespace_id()).c_str(), 1);
  fprintf(stderr, "ostrel-sim: the USB drives are mounts in a private mount namespace of this run\n");
  return true;
}

// Checks that the place is free, then makes a plain file or a folder; for kFat and kBind something
// is mounted over that folder, and kFolder leaves it as it is. A failure after the mkdir leaves
// the folder behind, so the index counts as taken until drive_pull clears it.
std::string drive_plug(int index, DriveKind kind, const std::string& from) {
  std::string err;
  if (!drives_ready(&err)) return err;
  std::string at = usb_path(index);
  // exists() follows links and is false for a dangling one, so links are tested separately.
  if (fs::exists(at) || fs::is_symlink(at)) return "usb" + std::to_string(index) + " is already there";
  if (kind == DriveKind::kFile) {
    FILE* f = fopen(at.c_str(), "w");
    if (!f) return sys_error("cannot make " + at);
    fclose(f);
    return "";
  }
  if (mkdir(at.c_str(), 0755) != 0) return sys_error("cannot make " + at);
  if (kind == DriveKind::kFat) {
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, "size=8m,mode=0777") != 0) return sys_error("cannot mount " + at);
    if (!from.empty()) {
      std::error_code ec;
      // Copies what is inside the folder, subfolders included, straight into the root of the
      // drive. The tmpfs holds 8 MB; a larger source ends in the error below.
      fs::copy(from, at, fs::copy_options::recursive, ec);
      if (ec) return "cannot copy " + from + ": " + ec.message();
    }
  } else if (kind == DriveKind::kBind) {
    // Beside media/, so on the board folder's file system, not the tmpfs.
    std::string src = board_path("drives/usb" + std::to_string(index));
    std::error_code ec;
    fs::create_directories(src, ec);
    if (mount(src.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return sys_error("cannot bind " + src);
  }
  return "";
}

// The unmount must come before the removal: with a kBind drive still mounted, remove_all would
// delete the files in drives/usb<index>. Once detached, only the mount point is removed, and a
// later kBind plug finds the old files again. MNT_DETACH lets this work while the program still
// has files open on the drive.
std::string drive_pull(int index) {
  std::string err;
  if (!drives_ready(&err)) return err;
  std::string at = usb_path(index);
  if (!fs::exists(at) && !fs::is_symlink(at)) return "no drive at usb" + std::to_string(index);
  if (is_mount_point(at) && umount2(at.c_str(), MNT_DETACH) != 0) return sys_error("cannot unmount " + at);
  std::error_code ec;
  fs::remove_all(at, ec);
  if (ec) return "cannot remove " + at + ": " + ec.message();
  return "";
}

std::string card_read_only(bool read_only) {
  std::string err;
  if (!drives_ready(&err)) return err;
  std::string fat = board_path("media/fat");
  // With MS_BIND the remount changes the flags of this one mount and not of the file system below
  // it, so the card's folder stays writable from outside the namespace.
  unsigned long flags = MS_REMOUNT | MS_BIND | (read_only ? MS_RDONLY : 0);
  if (mount(nullptr, fat.c_str(), nullptr, flags, nullptr) != 0) return sys_error("cannot remount " + fat);
  return "";
}

void drives_leave() {
  const char* made = getenv(kNamespaceEnv);
  // Unmounts only inside the namespace recorded in the variable; in another one, media/ could be a
  // mount this run did not make.
  if (!made || strtoull(made, nullptr, 10) != namespace_id() || board().dir.empty()) return;
  // A lazy unmount takes the mounts below media/ along, so the card and the drives need no unmount
  // of their own. With the variable cleared, the next drives_ready starts afresh.
  umount2(board_path("media").c_str(), MNT_DETACH);
  unsetenv(kNamespaceEnv);
}

bool drives_knows(const std::string& op) { return op == "usb" || op == "card"; }

// Checks the word count and the keywords before anything acts, so a dry run accepts the same forms
// as a real one. "usb plug 2 fat games" arrives as four words, and the last becomes the folder to
// copy from. Whether that folder exists shows only when the step runs.
std::string drives_step(const std::string& op, const std::vector<std::string>& a, bool run) {
  const std::string ok;
  if (op == "card") {
    if (a.size() == 1 && (a[0] == "ro" || a[0] == "rw")) return run ? card_read_only(a[0] == "ro") : ok;
    return "card takes ro or rw";
  }
  static const char kUsage[] = "usb plug N fat [FOLDER] | usb plug N bind | usb folder N | usb file N | usb pull N";
  unsigned long n = 0;
  if (a.size() < 2 || !step_uint(a[1], 3, &n)) return kUsage;
  int index = static_cast<int>(n);
  if (a[0] == "plug" && a.size() >= 3) {
    if (a[2] == "fat" && a.size() <= 4) return run ? drive_plug(index, DriveKind::kFat, a.size() == 4 ? a[3] : "") : ok;
    if (a[2] == "bind" && a.size() == 3) return run ? drive_plug(index, DriveKind::kBind) : ok;
  } else if (a.size() == 2) {
    if (a[0] == "folder") return run ? drive_plug(index, DriveKind::kFolder) : ok;
    if (a[0] == "file") return run ? drive_plug(index, DriveKind::kFile) : ok;
    if (a[0] == "pull") return run ? drive_pull(index) : ok;
  }
  return kUsage;
}

}  // namespace sim
