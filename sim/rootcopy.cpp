// The board folder's SD card is filled from a folder on this PC. Users'
// disk images pass 4 GB and are often sparse, so the copy works in 64-bit
// offsets on both builds, copies only the data regions of a file (the holes
// stay holes, so a sparse 5 GB image costs what its data costs) and keeps
// links and FIFOs as what they are instead of following or reading them.
#include "rootcopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace sim {
namespace {

static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits on every build");

struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

bool fail(const std::string& path, int e, std::string* err) {
  *err = path + ": " + strerror(e);
  return false;
}

bool copy_data(int in, int out, off_t from, off_t to, std::vector<char>& buf, const std::string& path,
               std::string* err) {
  while (from < to) {
    const size_t want = static_cast<size_t>(std::min<off_t>(to - from, static_cast<off_t>(buf.size())));
    const ssize_t got = pread(in, buf.data(), want, from);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(path, errno, err);
    }
    if (got == 0) return true;  // the file shrank while it was copied
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = pwrite(out, buf.data() + done, static_cast<size_t>(got - done), from + done);
      if (put < 0) {
        if (errno == EINTR) continue;
        return fail(path, errno, err);
      }
      done += put;
    }
    from += got;
  }
  return true;
}

// The data regions of `in` up to `size`, copied at their offsets.
bool copy_regions(int in, int out, off_t size, const std::string& src, const std::string& dst, std::string* err) {
  std::vector<char> buf(1 << 20);
  off_t pos = 0;
  while (pos < size) {
    off_t data = lseek(in, pos, SEEK_DATA);
    off_t hole = size;
    if (data < 0) {
      if (errno == ENXIO) break;  // nothing but a hole up to the end
      if (errno != EINVAL && errno != EOPNOTSUPP) return fail(src, errno, err);
      data = pos;  // a file system that cannot tell: all of it is data
    } else {
      hole = lseek(in, data, SEEK_HOLE);
      if (hole < 0) return fail(src, errno, err);
    }
    hole = std::min(hole, size);
    if (data >= hole) break;
    if (!copy_data(in, out, data, hole, buf, dst, err)) return false;
    pos = hole;
  }
  return true;
}

bool copy_file(const std::string& src, const std::string& dst, const struct stat& st, std::string* err) {
  Fd in(open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (in.fd < 0) return fail(src, errno, err);
  Fd out(open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.fd < 0) return fail(dst, errno, err);
  if (!copy_regions(in.fd, out.fd, st.st_size, src, dst, err)) return false;
  // The size last: a hole at the end stays a hole.
  if (ftruncate(out.fd, st.st_size) != 0) return fail(dst, errno, err);
  if (fchmod(out.fd, st.st_mode & 07777) != 0) return fail(dst, errno, err);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (futimens(out.fd, times) != 0) return fail(dst, errno, err);
  const int fd = out.fd;
  out.fd = -1;
  if (close(fd) != 0) return fail(dst, errno, err);
  return true;
}

bool copy_link(const std::string& src, const std::string& dst, const struct stat& st, std::string* err) {
  std::vector<char> target(static_cast<size_t>(st.st_size) + 2);
  const ssize_t n = readlink(src.c_str(), target.data(), target.size());
  if (n < 0) return fail(src, errno, err);
  if (static_cast<size_t>(n) >= target.size()) return fail(src, ENAMETOOLONG, err);  // it changed meanwhile
  target[static_cast<size_t>(n)] = 0;
  if (symlink(target.data(), dst.c_str()) != 0) return fail(dst, errno, err);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  utimensat(AT_FDCWD, dst.c_str(), times, AT_SYMLINK_NOFOLLOW);  // not every file system keeps a link's times
  return true;
}

struct Walk {
  dev_t skip_dev = 0;
  ino_t skip_ino = 0;
  bool have_skip = false;
};

bool copy_entry(const Walk& w, const std::string& src, const std::string& dst, const struct stat& st,
                std::string* err);

bool copy_dir(const Walk& w, const std::string& src, const std::string& dst, const struct stat& st,
              std::string* err) {
  if (mkdir(dst.c_str(), 0700) != 0) return fail(dst, errno, err);
  DIR* d = opendir(src.c_str());
  if (!d) return fail(src, errno, err);
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    errno = 0;
  }
  const int read_error = errno;
  closedir(d);
  if (read_error) return fail(src, read_error, err);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string from = src + "/" + name;
    struct stat est;
    if (lstat(from.c_str(), &est) != 0) return fail(from, errno, err);
    if (w.have_skip && S_ISDIR(est.st_mode) && est.st_dev == w.skip_dev && est.st_ino == w.skip_ino) continue;
    if (!copy_entry(w, from, dst + "/" + name, est, err)) return false;
  }
  // Mode and times last, so that a read-only folder could still be filled.
  if (chmod(dst.c_str(), st.st_mode & 07777) != 0) return fail(dst, errno, err);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (utimensat(AT_FDCWD, dst.c_str(), times, 0) != 0) return fail(dst, errno, err);
  return true;
}

bool copy_entry(const Walk& w, const std::string& src, const std::string& dst, const struct stat& st,
                std::string* err) {
  if (S_ISDIR(st.st_mode)) return copy_dir(w, src, dst, st, err);
  if (S_ISREG(st.st_mode)) return copy_file(src, dst, st, err);
  if (S_ISLNK(st.st_mode)) return copy_link(src, dst, st, err);
  if (S_ISFIFO(st.st_mode)) {
    if (mkfifo(dst.c_str(), st.st_mode & 07777) != 0) return fail(dst, errno, err);
    if (chmod(dst.c_str(), st.st_mode & 07777) != 0) return fail(dst, errno, err);
    return true;
  }
  *err = src + ": a device or socket, which an SD card cannot hold";
  return false;
}

}  // namespace

bool copy_tree(const std::string& src, const std::string& dst, const std::string& skip, std::string* err) {
  Walk w;
  struct stat sk;
  if (!skip.empty() && stat(skip.c_str(), &sk) == 0) {
    w.skip_dev = sk.st_dev;
    w.skip_ino = sk.st_ino;
    w.have_skip = true;
  }
  // The root itself may be a link to the folder.
  struct stat st;
  if (stat(src.c_str(), &st) != 0) return fail(src, errno, err);
  if (!S_ISDIR(st.st_mode)) return fail(src, ENOTDIR, err);
  return copy_dir(w, src, dst, st, err);
}

}  // namespace sim
