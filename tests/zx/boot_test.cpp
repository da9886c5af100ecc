// The boot program's table: its BASIC part and catalogue entry agree, and
// the table is what the generator makes from the assembler sources.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "support/sim_fixture.h"
#include "zx/readers.h"

namespace {

TEST(ZxBoot, BasicPartMatchesTheCatalogueEntry) {
  const uint8_t* p = TrdosBootProgram;
  // The entry stores the length low byte first, so bytes B4 00 mean 0xB4, or 180 bytes.
  const size_t length = TrdosBootEntry[11] | TrdosBootEntry[12] << 8;
  ASSERT_EQ(length, 0xB4u);
  EXPECT_EQ(TrdosBootEntry[13], kTrdosBootSectors);
  // Lines 10, 20 and 30, each ending in ENTER, filling the length exactly.
  size_t at = 0;
  std::vector<int> numbers;
  while (at < length) {
    ASSERT_LE(at + 4, length);
    // A BASIC line is its number high byte first, its length low byte first, then that many bytes
    // with the ENTER counted in, so the next line starts 4 + len further on.
    numbers.push_back(p[at] << 8 | p[at + 1]);
    size_t len = p[at + 2] | p[at + 3] << 8;
    at += 4 + len;
    ASSERT_LE(at, length);
    EXPECT_EQ(p[at - 1], 0x0D);
  }
  EXPECT_EQ(at, length);
  EXPECT_EQ(numbers, (std::vector<int>{10, 20, 30}));
  // TR-DOS looks for the autostart line just past the program text, outside the catalogued length:
  // 80 AA, then the line number low byte first, here 10.
  EXPECT_EQ(std::vector<uint8_t>(p + length, p + length + 4), (std::vector<uint8_t>{0x80, 0xAA, 10, 0}));
  // Built with an explicit size, because the high byte of each line number is 0 and would end a C
  // string.
  std::string all(reinterpret_cast<const char*>(p), sizeof TrdosBootProgram);
  for (const char* text : {"boot    \"\r", "SPACE  TO NEW DISK", "NO EXE FILES !", "\"SS\" TO NEXT PAGES",
                           "\"CS\" TO FIRST PAGE"})
    EXPECT_NE(all.find(text), std::string::npos) << text;
}

TEST(ZxBoot, TableIsRebuiltFromItsSourcesHostOnly) {
  if (access("/usr/bin/pasmo", X_OK) != 0) GTEST_SKIP() << "pasmo (Debian's Z80 assembler) is not installed";
  std::string dir = testsupport::make_temp_dir();
  std::string out = dir + "/boot.cpp";
  std::string cmd = std::string("python3 ") + OSTREL_SOURCE_DIR + "/tools/zx/make-boot.py " + out + " >/dev/null";
  ASSERT_EQ(system(cmd.c_str()), 0);
  EXPECT_EQ(testsupport::read_file(out), testsupport::read_file(std::string(OSTREL_SOURCE_DIR) + "/src/zx/boot.cpp"));
  std::filesystem::remove_all(dir);
}

}  // namespace
