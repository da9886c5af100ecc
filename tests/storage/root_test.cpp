// The root storage selection on a simulated board.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <linux/input-event-codes.h>
#include <linux/magic.h>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>

#include "sim/drives.h"
#include "sim/input_devices.h"
#include "sim/osd.h"
#include "sim/sim.h"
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

// The USB drives are real mounts in a mount namespace of the test's own.
class UsbTest : public RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    std::string err;
    if (!sim::drives_ready(&err)) GTEST_SKIP() << "no USB drives here: " << err;
    sim::board_load_core(0xA4, false, 0, "MENU;;");
    write_file(sd("menu.rbf"), "OSTREL-SIM-CORE\nname Menu\ntype a4\ncfgstr MENU;;\n");
  }
  void TearDown() override {
    sim::drives_leave();
    RootTest::TearDown();
  }
  std::string usb(int i) const { return dir + "/media/usb" + std::to_string(i); }
  void plug(int i, sim::DriveKind kind) { ASSERT_EQ(sim::drive_plug(i, kind), ""); }
  void choose(uint32_t choice) {
    write_file(sd("config/device.bin"), std::string(reinterpret_cast<const char*>(&choice), 4));
  }
  std::string choice_file() { return read_file(sd("config/device.bin")); }

  // Runs the start-up selection on virtual time; `at` runs after every sleep
  // with the virtual milliseconds since the start. Returns the log; `ended`
  // tells whether the program restarted itself (the menu core reloaded).
  std::string run_init(const std::function<void(uint64_t)>& at = nullptr) {
    sim::Board& b = sim::board();
    b.virtual_time = true;
    uint64_t start = b.vclock_ns;
    b.on_sleep = [&] {
      // What the OSD showed last before the program restarted (a restart
      // loads a fresh core with an empty OSD).
      last_osd = osd_text();
      if (at) at((b.vclock_ns - start) / 1000000);
    };
    ended = false;
    testing::internal::CaptureStdout();
    try {
      storage_init();
    } catch (const sim::Ended& e) {
      ended = e.kind == sim::End::kRestart;
    }
    b.on_sleep = nullptr;
    elapsed_ms = (b.vclock_ns - start) / 1000000;
    return testing::internal::GetCapturedStdout();
  }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
  // The OSD's eight lines as a person reads them.
  static std::string osd_text() {
    std::string t;
    for (int i = 0; i < 8; i++) t += sim::osd_read_line(i).trimmed() + "\n";
    return t;
  }
  bool ended = false;
  uint64_t elapsed_ms = 0;
  std::string last_osd;
};

// Every kind of thing at /media/usbN and what the test makes of it.
TEST_F(UsbTest, MountPointAndFileSystemTests) {
  struct statfs host;
  ASSERT_EQ(statfs(dir.c_str(), &host), 0);
  bool host_ext = host.f_type == EXT4_SUPER_MAGIC;
  struct Case {
    const char* what;
    int kind;  // -1 absent, else a DriveKind
    int usable;
    std::string log;
  };
  const std::string p = usb(2);
  const Case cases[] = {
      {"absent", -1, 0, "failed to stat " + p + "\n"},
      {"file", static_cast<int>(sim::DriveKind::kFile), 0, p + " is not a directory.\n"},
      {"folder", static_cast<int>(sim::DriveKind::kFolder), 0, p + " is NOT a VFAT mountpoint.\n"},
      {"fat", static_cast<int>(sim::DriveKind::kFat), 1,
       p + " IS a mountpoint.\n" + p + " is FS: 0x01021994\n" + p + " is not EXT2/3/4.\n"},
      {"ext4", static_cast<int>(sim::DriveKind::kBind), 0,
       p + " IS a mountpoint.\n" + p + " is FS: 0x0000EF53\n" + p + " is NOT a VFAT mountpoint.\n"},
  };
  for (const Case& c : cases) {
    if (c.kind == static_cast<int>(sim::DriveKind::kBind) && !host_ext) {
      printf("case skipped: the board folder is not on ext2/3/4, so no ext4 drive can be made here\n");
      continue;
    }
    if (c.kind >= 0) plug(2, static_cast<sim::DriveKind>(c.kind));
    testing::internal::CaptureStdout();
    int r = usb_mount_ok(2);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, c.usable) << c.what;
    EXPECT_EQ(out, c.log) << c.what;
    ASSERT_EQ(sim::drive_pull(2), c.kind >= 0 ? "" : "no drive at usb2");
  }
}

// The choice 1 with a FAT drive as drive 1 only: drive 0 fails its tests,
// drive 1 becomes the root and gets its config folder; no wait.
TEST_F(UsbTest, ConfiguredDriveThatIsThereIsUsed) {
  choose(1);
  plug(0, sim::DriveKind::kFolder);
  plug(1, sim::DriveKind::kFat);
  std::string out = run_init();
  EXPECT_EQ(out.rfind("Looking for root device...\n", 0), 0u) << out;
  EXPECT_NE(out.find(usb(0) + " is NOT a VFAT mountpoint.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Using USB as a root device\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Waiting for USB"), std::string::npos) << out;
  EXPECT_FALSE(ended);
  EXPECT_EQ(std::string(root_path()), usb(1));
  EXPECT_EQ(std::string(full_path("x.rom")), usb(1) + "/x.rom");
  EXPECT_TRUE(fs::is_directory(usb(1) + "/config"));
  EXPECT_EQ(storage_get(0), 1);
  EXPECT_EQ(storage_get(1), 1);
  EXPECT_EQ(usb_find(), 1);
  EXPECT_EQ(file_usb_index(), 1);
}

// No device.bin or a choice of 0: the SD card, and no drive is looked at.
TEST_F(UsbTest, SdCardChoiceTestsNoDrive) {
  plug(0, sim::DriveKind::kFat);
  // Missing, 0, and files too short or too long to be a choice.
  const std::pair<bool, std::string> choices[] = {
      {false, ""}, {true, std::string(4, '\0')}, {true, "\1\0"}, {true, std::string("\1\0\0\0\0", 5)}};
  for (const auto& [present, choice] : choices) {
    fs::remove(sd("config/device.bin"));
    if (present) write_file(sd("config/device.bin"), choice);
    std::string out = run_init();
    EXPECT_NE(out.find("Using SD card as a root device\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("mountpoint"), std::string::npos) << out;
    EXPECT_EQ(std::string(root_path()), sd("").substr(0, sd("").size() - 1));
    EXPECT_EQ(storage_get(0), 0);
  }
}

// The wait, on virtual time: what happens during it, and how it ends.
TEST_F(UsbTest, WaitEndings) {
  struct Case {
    const char* what;
    std::function<void(uint64_t)> at;  // during the wait
    bool menu_core;                    // "menu.rbf" is there
    bool restarted;
    const char* choice_after;          // device.bin afterwards
    const char* log;
    const char* osd;                   // in the info box at the end
    size_t drive0_tests;               // how often drive 0 was tested
    std::string root;                  // the root this process goes on with ("" when it restarted)
    bool ext4_first = false;           // an ext4 drive is drive 0 all along
  };
  struct statfs host;
  ASSERT_EQ(statfs(dir.c_str(), &host), 0);
  const std::string card = sd("").substr(0, sd("").size() - 1);
  bool read_only = false;
  bool pressed = false;
  const Case cases[] = {
      {"no drive: time-out", nullptr, true, true, "\0\0\0\0", "Loading RBF: menu.rbf\n", "No USB storage found", 32, ""},
      {"drive at pass 5",
       [&](uint64_t ms) {
         if (ms >= 4500 && !fs::exists(usb(0))) plug(0, sim::DriveKind::kFat);
       },
       true, false, "\1\0\0\0", "Using USB as a root device\n", "             25", 6, usb(0)},
      {"key at pass 3",
       [&](uint64_t ms) {
         if (ms >= 3500 && !pressed) pressed = sim::input_key("kbd", KEY_ESC, 1);
       },
       true, true, "\0\0\0\0", "Button has been pressed 1\n", "Canceled!", 5, ""},
      {"user button at pass 2",
       [&](uint64_t ms) {
         if (ms >= 2500) sim::board().buttons = 2;
       },
       true, true, "\0\0\0\0", "Button has been pressed 2\n", "Canceled!", 4, ""},
      {"cancel without a menu core, then a drive",
       [&](uint64_t ms) {
         if (ms >= 1500) sim::board().buttons = 1;
         if (ms >= 2500 && !fs::exists(usb(0))) plug(0, sim::DriveKind::kFat);
       },
       false, false, "\0\0\0\0", "Button has been pressed 1\n", "Canceled!", 3, sd("").substr(0, sd("").size() - 1)},
      {"time-out without a menu core", nullptr, false, false, "\0\0\0\0", "Using SD card as a root device\n", "Falling back to SD card", 32,
       card},
      // The choice cannot be saved: no reload (the restarted program would
      // read the old choice and wait again), the SD card from here on.
      {"read-only card at the cancel",
       [&](uint64_t ms) {
         if (ms >= 1500 && !read_only) read_only = sim::card_read_only(true).empty();
         if (ms >= 2500) sim::board().buttons = 1;
       },
       true, false, "\1\0\0\0", "The storage choice could not be saved: the menu core is not reloaded.\n", "Canceled!", 4,
       card},
      {"ext4 drive", nullptr, true, true, "\0\0\0\0", "media/usb0 is FS: 0x0000EF53\n", "No USB storage found", 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (read_only) {
      ASSERT_EQ(sim::card_read_only(false), "");
    }
    read_only = false;
    if (c.ext4_first && host.f_type != EXT4_SUPER_MAGIC) {
      printf("case skipped: the board folder is not on ext2/3/4, so no ext4 drive can be made here\n");
      continue;
    }
    choose(1);
    sim::drive_pull(0);
    if (c.ext4_first) plug(0, sim::DriveKind::kBind);
    sim::board().buttons = 0;
    pressed = false;
    if (!sim::input_find("kbd")) sim::input_plug("kbd", sim::DevKind::kKeyboard, 1, 2);
    if (c.menu_core)
      write_file(sd("menu.rbf"), "OSTREL-SIM-CORE\nname Menu\ntype a4\ncfgstr MENU;;\n");
    else
      fs::remove(sd("menu.rbf"));
    std::string out = run_init(c.at);
    EXPECT_EQ(ended, c.restarted) << out;
    EXPECT_EQ(choice_file(), std::string(c.choice_after, 4));
    EXPECT_NE(out.find(c.log), std::string::npos) << out;
    EXPECT_NE(out.find("Waiting for USB...\n"), std::string::npos) << out;
    std::string shown = ended ? last_osd : osd_text();
    EXPECT_NE(shown.find(c.osd), std::string::npos) << shown;
    if (c.drive0_tests == 32) {
      EXPECT_GE(elapsed_ms, 33000u);
    }
    EXPECT_EQ(count(out, "failed to stat " + usb(0) + "\n"), c.drive0_tests) << out;
    if (!c.restarted) {
      EXPECT_EQ(std::string(root_path()), c.root) << out;
      EXPECT_EQ(count(out, "Using "), 1u) << out;
    }
  }
}

}  // namespace
