// The root storage selection on a simulated board.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "storage/file.h"
#include "storage/storage.h"
#include "support/sim_fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::write_file;

class RootTest : public testsupport::SimBoardTest {};

// A card without "config" gets one, and a setting can then be saved; one
// that has it keeps what is in it.
TEST_F(RootTest, ConfigFolderIsCreatedWhenMissing) {
  ASSERT_FALSE(fs::exists(sd("config")));
  storage_init();
  ASSERT_TRUE(fs::is_directory(sd("config")));
  struct stat st;
  ASSERT_EQ(stat(sd("config").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0700, 0700u);
  EXPECT_EQ(FileSaveCfg("MENU.CFG", "\1\0\0\0", 4), 4u);
  EXPECT_EQ(read_file(sd("config/MENU.CFG")), std::string("\1\0\0\0", 4));

  storage_init();
  EXPECT_EQ(read_file(sd("config/MENU.CFG")), std::string("\1\0\0\0", 4));
}

// A plain file named "config" is not replaced (the open fails with
// ENOTDIR, which is left alone).
TEST_F(RootTest, ConfigFileInTheWayIsLeftAlone) {
  write_file(sd("config"), "not a folder");
  storage_init();
  EXPECT_EQ(read_file(sd("config")), "not a folder");
}

}  // namespace
