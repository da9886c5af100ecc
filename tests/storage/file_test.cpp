// The file layer on a simulated SD card: the recorded offset against the
// descriptor's position, short reads, files beyond 4 GiB, a full file
// system, refused names, whole-file load and save, the shared-memory record.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "board/fpga.h"
#include "board/startup.h"
#include "platform/platform.h"
#include "storage/file.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::read_file;
using testsupport::write_file;
namespace fs = std::filesystem;

// Bytes that differ at every position within a block and between blocks.
std::string pattern(size_t n, unsigned seed = 1) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
  return s;
}

off_t descriptor_pos(const FileRecord& f) { return lseek(f.fd, 0, SEEK_CUR); }

class FileTest : public testsupport::SimBoardTest {
 protected:
  FileRecord rec{};
  void TearDown() override {
    FileRelease(&rec);
    SimBoardTest::TearDown();
  }
  std::string run_quiet(const std::function<void()>& fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(FileTest, OpenFillsTheRecordAndCloseOnExec) {
  std::string data = pattern(2048);
  write_file(sd("games/disk.img"), data);
  ASSERT_EQ(FileOpenEx(&rec, "games/disk.img", O_RDWR | O_SYNC), 1);
  EXPECT_GT(rec.fd, 2);
  EXPECT_EQ(rec.mode, O_RDWR | O_SYNC);
  EXPECT_EQ(rec.type, 0);
  EXPECT_EQ(rec.size, 2048u);
  EXPECT_EQ(rec.offset, 0u);
  EXPECT_STREQ(rec.name, "disk.img");
  EXPECT_STREQ(full_path("games/disk.img"), sd("games/disk.img").c_str());
  // The program re-executes itself on every core load.
  EXPECT_NE(fcntl(rec.fd, F_GETFD) & FD_CLOEXEC, 0);
  // The open itself must not leave the descriptor non-blocking.
  EXPECT_EQ(fcntl(rec.fd, F_GETFL) & O_NONBLOCK, 0);

  // A file created by the open gets the layer's permissions, not garbage.
  mode_t old_mask = umask(022);
  ASSERT_EQ(FileOpenEx(&rec, "new.img", O_RDWR | O_CREAT), 1);
  umask(old_mask);
  EXPECT_EQ(rec.size, 0u);
  struct stat st;
  ASSERT_EQ(stat(sd("new.img").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // data: no execute bits
}

// The program re-executes itself on every core load: what the layer holds
// open must not reach the new program.
TEST_F(FileTest, RecordsDoNotSurviveExec_HostOnly) {
  write_file(sd("disk.img"), "x");
  FileRecord shm{};
  ASSERT_EQ(FileOpenRead(&rec, "disk.img"), 1);
  ASSERT_EQ(FileOpenEx(&shm, "vtrd", kFileShm), 1);
  std::string script = "[ ! -e /proc/$$/fd/" + std::to_string(rec.fd) + " ] && [ ! -e /proc/$$/fd/" +
                       std::to_string(shm.fd) + " ]";
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  FileRelease(&shm);
}

TEST_F(FileTest, RecordedOffsetAndDescriptorPosition) {
  std::string data = pattern(2048);
  write_file(sd("disk.img"), data);
  ASSERT_EQ(FileOpenRead(&rec, "disk.img"), 1);
  char buf[1024];

  // Block reads seek to the recorded offset and leave it where it was.
  ASSERT_EQ(FileSeekBlock(&rec, 1), 1);
  ASSERT_EQ(FileReadBlock(&rec, buf), 1);
  EXPECT_EQ(std::string(buf, 512), data.substr(512, 512));
  EXPECT_EQ(rec.offset, 512u);
  EXPECT_EQ(descriptor_pos(rec), 1024);

  // Here they differ: the stream read starts at the descriptor (1024), and
  // the recorded offset only grows by the count (512 + 512).
  ASSERT_EQ(FileReadAdv(&rec, buf, 512), 512u);
  EXPECT_EQ(std::string(buf, 512), data.substr(1024, 512));
  EXPECT_EQ(rec.offset, 1024u);
  EXPECT_EQ(descriptor_pos(rec), 1536);

  // The next block read goes back to the recorded offset.
  ASSERT_EQ(FileReadBlock(&rec, buf), 1);
  EXPECT_EQ(std::string(buf, 512), data.substr(1024, 512));

  // After a block seek both agree again.
  ASSERT_EQ(FileSeekBlock(&rec, 3), 1);
  ASSERT_EQ(FileReadAdvBlock(&rec, buf), 512u);
  EXPECT_EQ(std::string(buf, 512), data.substr(1536, 512));
  EXPECT_EQ(rec.offset, 2048u);
  EXPECT_EQ(descriptor_pos(rec), 2048);
}

TEST_F(FileTest, ShortReadsAtTheEnd) {
  std::string data = pattern(2048 + 100);
  write_file(sd("disk.img"), data);
  ASSERT_EQ(FileOpenRead(&rec, "disk.img"), 1);
  char buf[1024];

  // Two blocks asked where only the last whole block and 100 bytes remain.
  memset(buf, 0x5A, sizeof buf);
  ASSERT_EQ(FileSeekTo(&rec, 1536, SEEK_SET), 1);
  ASSERT_EQ(FileRead(&rec, buf, 2), 1);
  EXPECT_EQ(std::string(buf, 612), data.substr(1536, 612));
  EXPECT_EQ(std::string(buf + 612, 412), std::string(412, '\0'));
  EXPECT_EQ(rec.offset, 1536u);

  // Past the end: success, all zeros; the stream read returns the count.
  ASSERT_EQ(FileSeekBlock(&rec, 8), 1);
  memset(buf, 0x5A, sizeof buf);
  ASSERT_EQ(FileReadBlock(&rec, buf), 1);
  EXPECT_EQ(std::string(buf, 512), std::string(512, '\0'));
  ASSERT_EQ(FileSeekBlock(&rec, 4), 1);
  EXPECT_EQ(FileReadAdvBlock(&rec, buf), 100u);
  EXPECT_EQ(rec.offset, 2148u);

  // Moving on past the end of the file is allowed.
  ASSERT_EQ(FileSeekBlock(&rec, 4), 1);
  EXPECT_EQ(FileNextBlock(&rec), 1);
  EXPECT_EQ(rec.offset, 2560u);
  EXPECT_EQ(descriptor_pos(rec), 2560);
}

TEST_F(FileTest, WritesKeepOrMoveTheOffset) {
  write_file(sd("disk.img"), std::string(2048, 'x'));
  ASSERT_EQ(FileOpenEx(&rec, "disk.img", O_RDWR | O_SYNC), 1);
  std::string a = pattern(512, 2), b = pattern(512, 3);
  ASSERT_EQ(FileSeekBlock(&rec, 2), 1);
  ASSERT_EQ(FileWrite(&rec, a.data()), 1);
  EXPECT_EQ(rec.offset, 1024u);
  // Rewriting the same block needs no seek from the caller.
  ASSERT_EQ(FileWrite(&rec, b.data()), 1);
  EXPECT_EQ(FileWriteAdvBlock(&rec, a.data()), 512u);
  EXPECT_EQ(rec.offset, 1536u);
  FileRelease(&rec);
  std::string disk = read_file(sd("disk.img"));
  EXPECT_EQ(disk.substr(1024, 512), b);
  EXPECT_EQ(disk.substr(1536, 512), a);
  EXPECT_EQ(disk.substr(0, 1024), std::string(1024, 'x'));
}

// A hard-disk image beyond 4 GiB: every offset is 64-bit, on the 32-bit
// board too.
TEST_F(FileTest, SparseFileBeyondFourGiB) {
  constexpr uint64_t kSize = 5ull << 30;
  {
    write_file(sd("big.vhd"), "");
    fs::resize_file(sd("big.vhd"), kSize);
  }
  ASSERT_EQ(FileOpenEx(&rec, "big.vhd", O_RDWR | O_SYNC), 1);
  EXPECT_EQ(rec.size, kSize);
  EXPECT_EQ(FileLoad("big.vhd", nullptr, 0, 0), kSize);

  const uint32_t block = static_cast<uint32_t>((4ull << 30) / 512) + 3;  // 4 GiB + 1536
  const uint64_t at = static_cast<uint64_t>(block) * 512;
  std::string data = pattern(512, 9);
  ASSERT_EQ(FileSeekBlock(&rec, block), 1);
  EXPECT_EQ(rec.offset, at);
  ASSERT_EQ(FileWrite(&rec, data.data()), 1);
  ASSERT_EQ(FileNextBlock(&rec), 1);
  EXPECT_EQ(rec.offset, at + 512);
  ASSERT_EQ(FileWriteAdvBlock(&rec, data.data()), 512u);
  EXPECT_EQ(rec.offset, at + 1024);

  char buf[1024];
  ASSERT_EQ(FileSeekTo(&rec, at, SEEK_SET), 1);
  ASSERT_EQ(FileRead(&rec, buf, 2), 1);
  EXPECT_EQ(std::string(buf, 512), data);
  EXPECT_EQ(std::string(buf + 512, 512), data);

  // Checked with a descriptor of the test's own, away from the layer.
  int fd = open(sd("big.vhd").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char check[512];
  ASSERT_EQ(pread(fd, check, 512, static_cast<off_t>(at + 512)), 512);
  close(fd);
  EXPECT_EQ(std::string(check, 512), data);
  // Nothing landed 4 GiB lower, where a 32-bit offset would have put it.
  ASSERT_EQ(FileSeekTo(&rec, at - (4ull << 30), SEEK_SET), 1);
  ASSERT_EQ(FileReadBlock(&rec, buf), 1);
  EXPECT_EQ(std::string(buf, 512), std::string(512, '\0'));
}

TEST_F(FileTest, MissingFileClosesWhatTheRecordHeld) {
  write_file(sd("a.img"), "abc");
  ASSERT_EQ(FileOpenRead(&rec, "a.img"), 1);
  int old = rec.fd;
  std::string out = run_quiet([&] {
    EXPECT_EQ(FileOpenRead(&rec, "nothing.img"), 0);
    EXPECT_EQ(fcntl(old, F_GETFD), -1);  // the old descriptor was closed
  });
  EXPECT_EQ(out, "FileOpenEx(open) File:" + sd("nothing.img") + ", error: -1.\n");
  EXPECT_EQ(rec.fd, -1);
  // A closed record never touches descriptor 0.
  FileRecord zero{};
  char buf[512];
  run_quiet([&] {
    EXPECT_EQ(FileSeekTo(&zero, 0, SEEK_SET), 0);
    EXPECT_EQ(FileReadBlock(&zero, buf), 0);
    EXPECT_EQ(FileReadAdv(&zero, buf, 10), 0u);
  });
  FileRelease(&zero);
  EXPECT_EQ(zero.fd, -1);
}

// Names that must never reach the file system.
TEST_F(FileTest, RefusedNames) {
  fs::create_directories(dir + "/media/outside");
  write_file(dir + "/media/secret", "secret");
  fs::create_directories(sd("sub"));
  std::string long_name(1300, 'n');
  std::string cfg_long(249, 'c');
  struct Case {
    std::string name;
    bool refused_by_name;  // refused before any system call
  };
  const Case cases[] = {
      {"../secret", true},          {"sub/../../secret", true}, {"..", true},
      {"sub/..", true},             {long_name, true},          {"", false},
      {"sub", false},               {"sub/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    char buf[16];
    std::string out = run_quiet([&] {
      EXPECT_EQ(FileOpenRead(&rec, c.name.c_str()), 0);
      EXPECT_EQ(rec.fd, -1);
      EXPECT_EQ(FileLoad(c.name.c_str(), buf, 0, sizeof buf), 0u);
      EXPECT_EQ(FileLoad(c.name.c_str(), nullptr, 0, 0), 0u);
      EXPECT_EQ(FileSave(c.name.c_str(), "x", 1), 0u);
      if (c.refused_by_name) {
        EXPECT_EQ(FileCanWrite(c.name.c_str()), 0);
      }
    });
    EXPECT_NE(out.find("FileOpenEx(open) File:"), std::string::npos);
    EXPECT_NE(out.find("FileLoad(open) File:"), std::string::npos);
    if (c.refused_by_name) {
      EXPECT_NE(out.find("error: -1.\n"), std::string::npos);
      EXPECT_STREQ(full_path(c.name.c_str()), "");
    }
  }
  EXPECT_EQ(read_file(dir + "/media/secret"), "secret");
  EXPECT_TRUE(fs::is_empty(dir + "/media/outside"));
  // The "config/" buffer holds names up to 248 characters.
  run_quiet([&] {
    EXPECT_EQ(FileSaveCfg(cfg_long.c_str(), "x", 1), 0u);
    EXPECT_EQ(FileSaveCfg(cfg_long.substr(1).c_str(), "x", 1), 0u);  // no config folder yet
  });
  fs::create_directories(sd("config"));
  EXPECT_EQ(FileSaveCfg(cfg_long.substr(1).c_str(), "x", 1), 1u);
  // Dots that are not a ".." component are ordinary names.
  for (const char* ok : {"..x", "a..b", "x..", ".hidden"}) {
    EXPECT_EQ(FileSave(ok, "ok", 2), 2u) << ok;
    EXPECT_EQ(read_file(sd(ok)), "ok") << ok;
  }
}

TEST_F(FileTest, OnlyRegularFilesOpen) {
  fs::create_directories(sd("dir.img"));
  ASSERT_EQ(mkfifo(sd("pipe.img").c_str(), 0644), 0);
  for (const char* name : {"dir.img", "pipe.img", ""}) {
    SCOPED_TRACE(name);
    char buf[8];
    // A FIFO must not block the open either: the test would hang here.
    run_quiet([&] {
      EXPECT_EQ(FileOpenEx(&rec, name, O_RDWR | O_SYNC), 0);
      EXPECT_EQ(FileOpenRead(&rec, name), 0);
      EXPECT_EQ(FileLoad(name, buf, 0, sizeof buf), 0u);
      EXPECT_EQ(FileLoad(name, nullptr, 0, 0), 0u);
    });
    EXPECT_EQ(rec.fd, -1);
  }
}

TEST_F(FileTest, LoadAndSaveWholeFiles) {
  std::string data = pattern(3000);
  write_file(sd("rom.bin"), data);
  write_file(sd("empty.bin"), "");
  std::string buf(4096, '\x77');
  struct Case {
    const char* name;
    size_t n, cap;
    uint64_t result;
  };
  const Case cases[] = {
      {"rom.bin", 0, 4096, 3000},  // the whole file
      {"rom.bin", 100, 4096, 100}, // the first n bytes
      {"rom.bin", 0, 1000, 1000},  // never past the caller's capacity
      {"rom.bin", 4000, 4096, 3000},
      {"empty.bin", 0, 4096, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.n) + " " + std::to_string(c.cap));
    std::fill(buf.begin(), buf.end(), '\x77');
    ASSERT_EQ(FileLoad(c.name, buf.data(), c.n, c.cap), c.result);
    EXPECT_EQ(buf.substr(0, c.result), data.substr(0, c.result));
    EXPECT_EQ(buf[c.result], '\x77');
  }
  EXPECT_EQ(FileLoad("rom.bin", nullptr, 0, 0), 3000u);
  EXPECT_EQ(FileLoad("empty.bin", nullptr, 0, 0), 0u);
  std::string out = run_quiet([&] { EXPECT_EQ(FileLoad("none.bin", nullptr, 0, 0), 0u); });
  EXPECT_EQ(out, "FileLoad(open) File:" + sd("none.bin") + ", error: -1.\n");

  fs::create_directories(sd("config"));
  EXPECT_EQ(FileSaveCfg("Volume.dat", "\x05", 1), 1u);
  EXPECT_EQ(read_file(sd("config/Volume.dat")), "\x05");
  char v = 0;
  EXPECT_EQ(FileLoadCfg("Volume.dat", &v, 1, 1), 1u);
  EXPECT_EQ(v, 5);
}

// Settings and images are data: every way of creating a file gives read
// and write less the umask, never the execute bits.
TEST_F(FileTest, NewFilesAreNotExecutable) {
  char shm[256];
  ASSERT_EQ(plat_shm_name(shm, sizeof shm, "/vtrd"), 1);
  const std::string shm_path = std::string("/dev/shm") + shm;
  struct Creator {
    const char* what;
    std::function<bool()> create;
    std::string path;
  };
  const Creator creators[] = {
      {"FileOpenEx", [&] { return FileOpenEx(&rec, "new.img", O_RDWR | O_CREAT) == 1; }, sd("new.img")},
      {"FileSave", [&] { return FileSave("new.cfg", "x", 1) == 1; }, sd("new.cfg")},
      {"shared memory", [&] { return FileOpenEx(&rec, "vtrd", kFileShm) == 1; }, shm_path},
  };
  const mode_t old_mask = umask(0);
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    umask(mask);
    for (const Creator& c : creators) {
      SCOPED_TRACE(std::string(c.what) + " umask " + std::to_string(mask));
      unlink(c.path.c_str());
      ASSERT_TRUE(c.create());
      struct stat st {};
      ASSERT_EQ(stat(c.path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
      FileRelease(&rec);
      unlink(c.path.c_str());
    }
  }
  umask(old_mask);
}

TEST_F(FileTest, SaveReplacesSafely) {
  write_file(sd("core.cfg"), "old settings");
  ASSERT_EQ(chmod(sd("core.cfg").c_str(), 0640), 0);
  // A temporary file left by a power cut is simply written over.
  write_file(sd("core.cfg.tmp~"), "stale");
  std::string data = pattern(700);
  EXPECT_EQ(FileSave("core.cfg", data.data(), data.size()), 700u);
  EXPECT_EQ(read_file(sd("core.cfg")), data);
  EXPECT_FALSE(fs::exists(sd("core.cfg.tmp~")));
  struct stat st;
  ASSERT_EQ(stat(sd("core.cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A new file; one whose name leaves no room for the temporary suffix.
  EXPECT_EQ(FileSave("new.cfg", "abc", 3), 3u);
  EXPECT_EQ(read_file(sd("new.cfg")), "abc");
  const std::string longest = "sub/" + std::string(255, 'n');
  fs::create_directories(sd("sub"));
  EXPECT_EQ(FileSave(longest.c_str(), "abc", 3), 3u);
  EXPECT_EQ(read_file(sd(longest)), "abc");
  EXPECT_EQ(std::distance(fs::directory_iterator(sd("sub")), fs::directory_iterator()), 1);
  // A directory in the way is not replaced.
  fs::create_directories(sd("taken"));
  std::string out = run_quiet([&] { EXPECT_EQ(FileSave("taken", "abc", 3), 0u); });
  EXPECT_NE(out.find("FileSave("), std::string::npos);
  EXPECT_TRUE(fs::is_directory(sd("taken")));
  EXPECT_FALSE(fs::exists(sd("taken.tmp~")));
}

TEST_F(FileTest, CanWriteFollowsTheOwnerBit) {
  write_file(sd("rw.img"), "x");
  write_file(sd("ro.img"), "x");
  ASSERT_EQ(chmod(sd("ro.img").c_str(), 0444), 0);
  EXPECT_EQ(FileCanWrite("rw.img"), 1);
  EXPECT_EQ(FileCanWrite("ro.img"), 0);
  std::string out = run_quiet([&] { EXPECT_EQ(FileCanWrite("none.img"), 0); });
  EXPECT_EQ(out, "FileCanWrite(stat) File:" + sd("none.img") + ", error: -1.\n");
}

// A full disk: once the storage is full, writes fail and the settings file
// that was there survives.
class FullDiskTest : public FileTest {
 protected:
  bool mounted = false;
  bool limited = false;
  rlimit old_limit{};
  void TearDown() override {
    FileRelease(&rec);
    if (limited) setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, SIG_DFL);
    if (mounted) umount2(sd("").c_str(), MNT_DETACH);
    SimBoardTest::TearDown();
  }
  // A 64 KiB tmpfs as the whole SD card (needs the right to mount).
  bool mount_small_card() {
    mounted = mount("tmpfs", sd("").c_str(), "tmpfs", 0, "size=64k") == 0;
    return mounted;
  }
  // The process may grow no file beyond 64 KiB.
  void limit_file_size() {
    getrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, SIG_IGN);
    rlimit l = old_limit;
    l.rlim_cur = 64 * 1024;
    limited = setrlimit(RLIMIT_FSIZE, &l) == 0;
    ASSERT_TRUE(limited);
  }

  void check_writes_fail() {
    write_file(sd("config.ini"), "kept");
    std::string big = pattern(200 * 1024);
    std::string out = run_quiet([&] { EXPECT_EQ(FileSave("config.ini", big.data(), big.size()), 0u); });
    EXPECT_EQ(out, "FileSave(write) File:" + sd("config.ini") + ", error: -1.\n");
    EXPECT_EQ(read_file(sd("config.ini")), "kept");
    EXPECT_FALSE(fs::exists(sd("config.ini.tmp~")));

    write_file(sd("disk.img"), "");
    ASSERT_EQ(FileOpenEx(&rec, "disk.img", O_RDWR | O_SYNC), 1);
    std::string block = pattern(512);
    int ok = 1;
    uint32_t n = 0;
    out = run_quiet([&] {
      for (; n < 1000 && ok; n++) {
        ok = FileSeekBlock(&rec, n) && FileWrite(&rec, block.data());
      }
    });
    EXPECT_EQ(ok, 0);
    EXPECT_LT(n, 1000u);
    EXPECT_NE(out.find("FileWrite error(-1).\n"), std::string::npos);
    out = run_quiet([&] { EXPECT_EQ(FileWriteAdvBlock(&rec, block.data()), 0u); });
    EXPECT_EQ(out, "FileWriteAdv error(-1).\n");
    EXPECT_EQ(static_cast<off_t>(rec.offset), descriptor_pos(rec));
  }
};

TEST_F(FullDiskTest, SmallTmpfs) {
  if (!mount_small_card()) GTEST_SKIP() << "no right to mount a tmpfs here";
  check_writes_fail();
}

TEST_F(FullDiskTest, FileSizeLimit) {
  limit_file_size();
  check_writes_fail();
}

TEST_F(FileTest, SharedMemoryRecord) {
  char shm[256];
  ASSERT_EQ(plat_shm_name(shm, sizeof shm, "/vtrd"), 1);
  ASSERT_EQ(FileOpenEx(&rec, "vtrd", kFileShm), 1);
  EXPECT_EQ(rec.type, 1);
  EXPECT_EQ(rec.mode, 578);
  EXPECT_EQ(rec.size, 0u);
  EXPECT_STREQ(rec.name, "/vtrd");
  EXPECT_NE(fcntl(rec.fd, F_GETFD) & FD_CLOEXEC, 0);
  std::string data = pattern(1024);
  EXPECT_EQ(FileWriteAdv(&rec, data.data(), data.size()), 1024u);
  // Another process (the core's image reader) sees it under its name.
  int other = shm_open(shm, O_RDONLY, 0);
  ASSERT_GE(other, 0);
  char buf[1024];
  EXPECT_EQ(pread(other, buf, sizeof buf, 0), 1024);
  close(other);
  EXPECT_EQ(std::string(buf, 1024), data);

  FileRelease(&rec);
  EXPECT_EQ(rec.fd, -1);
  EXPECT_EQ(rec.type, 0);
  EXPECT_LT(shm_open(shm, O_RDONLY, 0), 0);
  // Releasing again does nothing; in particular it unlinks nothing new.
  int again = shm_open(shm, O_RDWR | O_CREAT, 0600);
  ASSERT_GE(again, 0);
  close(again);
  FileRelease(&rec);
  int still = shm_open(shm, O_RDONLY, 0);
  EXPECT_GE(still, 0);
  close(still);
  // That one is stale now: start-up removes it.
  file_remove_stale_shm();
  EXPECT_LT(shm_open(shm, O_RDONLY, 0), 0);

  // Another simulated board has a name of its own.
  std::string mine = shm;
  sim::board().dir = dir + "/other";
  ASSERT_EQ(plat_shm_name(shm, sizeof shm, "/vtrd"), 1);
  EXPECT_NE(mine, shm);
  sim::board().dir = dir;
  // Names with a directory in them are refused.
  std::string out = run_quiet([&] { EXPECT_EQ(FileOpenEx(&rec, "a/b", kFileShm), 0); });
  EXPECT_EQ(out, "FileOpenEx(open) File:a/b, error: -1.\n");
}

// A converted image left by an earlier process is gone once the program
// has started.
TEST_F(FileTest, StartUpRemovesAStaleImage) {
  char shm[256];
  ASSERT_EQ(plat_shm_name(shm, sizeof shm, "/vtrd"), 1);
  int fd = shm_open(shm, O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  sim::board_load_core(0xA4);
  sim::board().virtual_time = true;
  bool gone_at_first_turn = false;
  sim::board().on_turn = [&] {
    int still = shm_open(shm, O_RDONLY, 0);
    gone_at_first_turn = still < 0;
    if (still >= 0) close(still);
    sim::core_vanish();
    sim::fpga_configured();
  };
  run_quiet([] { EXPECT_THROW(board_main(), sim::Ended); });
  EXPECT_TRUE(gone_at_first_turn);
  shm_unlink(shm);
}

TEST_F(FileTest, RootFollowsTheStorageInUse) {
  const std::string usb2 = dir + "/media/usb2";
  write_file(usb2 + "/game.rom", "usb");
  file_set_storage(1, 2);
  EXPECT_EQ(std::string(root_path()), usb2);
  EXPECT_EQ(std::string(usb_root()), usb2);
  EXPECT_EQ(std::string(full_path("game.rom")), usb2 + "/game.rom");
  EXPECT_EQ(std::string(root_path_of(0)), dir + "/media/fat");
  EXPECT_EQ(std::string(root_path_of(1)), usb2);
  char buf[8] = {};
  EXPECT_EQ(FileLoad("game.rom", buf, 0, sizeof buf), 3u);
  EXPECT_STREQ(buf, "usb");
  file_set_storage(0, 2);
  EXPECT_EQ(std::string(root_path()), dir + "/media/fat");
}

// The bitstream loader takes "menu.rbf" from the SD card and every other
// core from the root in use.
TEST_F(FileTest, BitstreamsComeFromTheirRoot) {
  sim::board_load_core(0xA4);
  write_file(sd("MENU.rbf"), "sd-menu");
  write_file(dir + "/media/usb1/MENU.rbf", "usb-menu");
  write_file(dir + "/media/usb1/core.rbf", "usb-core");
  file_set_storage(1, 1);
  for (auto [name, want] : {std::pair{"MENU.rbf", "sd-menu"}, std::pair{"core.rbf", "usb-core"}}) {
    sim::board().fm = sim::FpgaManager();
    run_quiet([&] { EXPECT_THROW(fpga_program_rbf(name, nullptr), sim::Ended); });
    std::string got(sim::board().fm.data.begin(), sim::board().fm.data.end());
    EXPECT_EQ(got.substr(0, strlen(want)), want) << name;
  }
}

}  // namespace
