// The board's SD card copied from a folder: every file byte for byte with
// its holes kept, links and FIFOs as what they are, modes and times kept,
// the board folder left out, and each failure naming the file and why.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "sim/rootcopy.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::read_file;
using testsupport::write_file;

class RootCopyTest : public ::testing::Test {
 protected:
  std::string dir, src, dst;
  void SetUp() override {
    dir = testsupport::make_temp_dir();
    ASSERT_FALSE(dir.empty());
    src = dir + "/src";
    dst = dir + "/dst";
    std::filesystem::create_directories(src);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

struct stat lstat_of(const std::string& path) {
  struct stat st;
  memset(&st, 0, sizeof st);
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

TEST_F(RootCopyTest, ExactCopyKeepsHolesLinksAndFifos) {
  write_file(src + "/GAME/a/b/prog.bin", "program");
  write_file(src + "/empty.txt", "");
  std::filesystem::create_directories(src + "/nothing");
  // A sparse image: data at 16 MiB and in its last block, holes elsewhere
  // (and at its start).
  const std::string img = src + "/GAME/disk.img";
  {
    int fd = open(img.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 64 << 20), 0);
    const std::string block(4096, 'd');
    ASSERT_EQ(pwrite(fd, block.data(), block.size(), 16 << 20), 4096);
    ASSERT_EQ(pwrite(fd, block.data(), block.size(), (64 << 20) - 4096), 4096);
    close(fd);
  }
  ASSERT_EQ(symlink("a/b/prog.bin", (src + "/GAME/link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (src + "/dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((src + "/pipe").c_str(), 0640), 0);
  ASSERT_EQ(chmod((src + "/GAME/a/b/prog.bin").c_str(), 0444), 0);
  const struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (src + "/empty.txt").c_str(), old_times, 0), 0);
  // The board folder inside the root is not part of the card.
  write_file(src + "/board/state.txt", "x");

  std::string err;
  ASSERT_TRUE(sim::copy_tree(src, dst, src + "/board", &err)) << err;

  EXPECT_EQ(read_file(dst + "/GAME/a/b/prog.bin"), "program");
  EXPECT_EQ(lstat_of(dst + "/GAME/a/b/prog.bin").st_mode & 07777, 0444u);
  EXPECT_EQ(read_file(dst + "/empty.txt"), "");
  EXPECT_EQ(lstat_of(dst + "/empty.txt").st_mtim.tv_sec, 1000000000);
  EXPECT_TRUE(S_ISDIR(lstat_of(dst + "/nothing").st_mode));
  EXPECT_FALSE(std::filesystem::exists(dst + "/board"));

  const struct stat s_img = lstat_of(img), d_img = lstat_of(dst + "/GAME/disk.img");
  EXPECT_EQ(d_img.st_size, s_img.st_size);
  EXPECT_LE(d_img.st_blocks, s_img.st_blocks) << "holes stay holes";
  EXPECT_EQ(std::system(("cmp -s '" + img + "' '" + dst + "/GAME/disk.img'").c_str()), 0) << "the same bytes";

  const struct stat link = lstat_of(dst + "/GAME/link");
  ASSERT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(std::filesystem::read_symlink(dst + "/GAME/link").string(), "a/b/prog.bin");
  EXPECT_EQ(read_file(dst + "/GAME/link"), "program");
  EXPECT_TRUE(S_ISLNK(lstat_of(dst + "/dangling").st_mode));
  const struct stat fifo = lstat_of(dst + "/pipe");
  EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
  EXPECT_EQ(fifo.st_mode & 0777, 0640u);
}

TEST_F(RootCopyTest, FailuresNameTheFileAndTheReason) {
  struct Case {
    const char* what;
    std::string root;
    std::string names;  // the file the message names, and why
  };
  write_file(dir + "/plain", "x");
  // A socket cannot be on a card.
  std::filesystem::create_directories(src + "/SOCK");
  const std::string sock = src + "/SOCK/s";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
  const Case cases[] = {
      {"missing", dir + "/none", dir + "/none: No such file or directory"},
      {"a file", dir + "/plain", dir + "/plain: Not a directory"},
      {"a socket", src, sock + ": a device or socket"},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    std::filesystem::remove_all(dst, ec);
    std::string err;
    EXPECT_FALSE(sim::copy_tree(c.root, dst, "", &err)) << c.what;
    EXPECT_EQ(err.rfind(c.names, 0), 0u) << c.what << ": " << err;
  }
  // The copy goes into a new folder: one in the way is named too.
  std::string err;
  std::filesystem::create_directories(dst);
  std::filesystem::remove(sock);
  EXPECT_FALSE(sim::copy_tree(src, dst, "", &err));
  EXPECT_EQ(err, dst + ": File exists");
}

}  // namespace
