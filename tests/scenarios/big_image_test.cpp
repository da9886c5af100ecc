// A disk image past 4 GB, sparse as users keep them, mounted through the
// menu and read and written by the core past the 4 GB mark: the board's
// copy of the card is exact and costs no more disk than the original, the
// core gets the image's bytes, and its writes land at their 64-bit offsets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/sim_command.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::read_file;
using testsupport::write_file;

constexpr uint64_t kImageSize = 5ull << 30;
constexpr uint32_t kDataBlock = 9000000;  // 4,608,000,000 bytes in: past 4 GiB

class BigImageTest : public ::testing::Test {
 protected:
  std::string dir, root;
  void SetUp() override {
    dir = testsupport::make_temp_dir();
    ASSERT_FALSE(dir.empty());
    root = dir + "/root";
    write_file(root + "/big.rbf",
               "OSTREL-SIM-CORE\nname Big\ntype a4\niover 1\ncfgstr BIG;;S0,IMG,Mount big disk\n");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  int sh(const std::string& cmd) {
    const int st = std::system((cmd + " >>'" + dir + "/stderr.txt' 2>&1").c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::string block_at(const std::string& path, uint64_t block) {
    std::string b(512, '\0');
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return "";
    const ssize_t n = pread(fd, &b[0], b.size(), static_cast<off_t>(block * 512));
    close(fd);
    return n == 512 ? b : "";
  }
};

std::string key(const char* code) {
  return std::string("key kbd ") + code + " press\nturns 3\nkey kbd " + code + " release\nturns 3\n";
}

// FNV-1a over a block, as sd.txt lists it.
std::string fnv(const std::string& data) {
  uint32_t h = 2166136261u;
  for (unsigned char c : data) h = (h ^ c) * 16777619u;
  char buf[16];
  snprintf(buf, sizeof buf, "%08x", h);
  return buf;
}

TEST_F(BigImageTest, SparseImagePastFourGigabytesThroughTheMenu) {
  // The image is made by the system's own tools, as a user would.
  const std::string img = root + "/BIG/Big.img";
  std::string pattern(512, '\0');
  for (size_t i = 0; i < pattern.size(); i++) pattern[i] = static_cast<char>(i * 7 + 3);
  write_file(dir + "/pattern.bin", pattern);
  ASSERT_EQ(sh("mkdir -p '" + root + "/BIG' && truncate -s 5G '" + img + "'"), 0);
  ASSERT_EQ(sh("dd if='" + dir + "/pattern.bin' of='" + img + "' bs=512 seek=" + std::to_string(kDataBlock) +
               " conv=notrunc"),
            0);

  std::string s = "plug kbd kbd 1 1\nturns 30\n" + key("KEY_F12") + "turns 5\n";
  s += key("KEY_ENTER") + key("KEY_DOWN") + key("KEY_ENTER") + "turns 10\n";  // mount BIG/Big.img
  s += "sd read 0 " + std::to_string(kDataBlock) + "\nturns 3\n";
  s += "sd write 0 " + std::to_string(kDataBlock + 1) + " 0x77\nturns 3\n";
  s += "sd read 0 " + std::to_string(kDataBlock + 1) + "\nturns 3\n";
  s += "sd read 0 " + std::to_string(kImageSize / 512 - 1) + "\nturns 3\n";  // the last block
  s += "sd write 0 " + std::to_string(kImageSize / 512) + " 0x55\nturns 3\n";  // past the end: refused
  write_file(dir + "/scenario.txt", s);
  ASSERT_EQ(sh(testsupport::sim_command() + " --root '" + root + "' --board '" + dir + "/board' --core '" + root +
               "/big.rbf' --scenario '" + dir + "/scenario.txt'"),
            0)
      << read_file(dir + "/stderr.txt");

  const std::string log = read_file(dir + "/board/log.txt");
  ASSERT_NE(log.find("Mount BIG/Big.img as read-write on 0 slot"), std::string::npos) << log;
  EXPECT_NE(read_file(dir + "/board/transcript.txt").find("IO 1d: 0000 4000 0001 0000\n"), std::string::npos)
      << "the core is told the 64-bit size";

  const std::string sd = read_file(dir + "/board/sd.txt");
  const std::string zeros(512, '\0');
  EXPECT_NE(sd.find("read slot 0 block 9000000: 03 0a 11 18 1f 26 2d 34 ... fnv " + fnv(pattern)), std::string::npos)
      << sd;
  EXPECT_NE(sd.find("read slot 0 block 9000001: 77 77 77 77 77 77 77 77 ... fnv " + fnv(std::string(512, 'w'))),
            std::string::npos)
      << sd;
  EXPECT_NE(sd.find("read slot 0 block 10485759: 00 00 00 00 00 00 00 00 ... fnv " + fnv(zeros)), std::string::npos)
      << sd;

  // The board's copy: the same size, the data where it was, the core's
  // write beside it, nothing past the end, and no more disk than the
  // original (the write lands in the block that holds the data).
  const std::string copy = dir + "/board/media/fat/BIG/Big.img";
  struct stat orig_st, copy_st;
  ASSERT_EQ(stat(img.c_str(), &orig_st), 0);
  ASSERT_EQ(stat(copy.c_str(), &copy_st), 0);
  EXPECT_EQ(static_cast<uint64_t>(copy_st.st_size), kImageSize);
  EXPECT_LE(copy_st.st_blocks, orig_st.st_blocks) << "holes stay holes";
  EXPECT_EQ(block_at(copy, kDataBlock), pattern);
  EXPECT_EQ(block_at(copy, kDataBlock + 1), std::string(512, 'w'));
  EXPECT_EQ(block_at(copy, kImageSize / 512 - 1), zeros);
  // The card's source is untouched.
  EXPECT_EQ(block_at(img, kDataBlock + 1), zeros);
  EXPECT_EQ(static_cast<uint64_t>(orig_st.st_size), kImageSize);
}

}  // namespace
