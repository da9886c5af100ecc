// The root storage: which of the SD card and the USB drives the program
// keeps its files on, chosen once at start-up (waiting for a configured USB
// drive that the platform has not mounted yet), and the "config" folder
// that every saved setting goes into.
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include "board/bytes.h"
#include "board/fpga.h"
#include "core/poll.h"
#include "core/video.h"
#include "input/input.h"
#include "menu/menu.h"
#include "platform/platform.h"
#include "storage/file.h"
#include "storage/settings.h"
#include "storage/storage.h"

namespace {

constexpr char kChoiceFile[] = "config/device.bin";
constexpr int kUsbDrives = 4;
constexpr int kWaitPasses = 31;
constexpr int kPressTestsPerPass = 10;
constexpr long kExtMagic = 0xEF53;

struct RootState {
  int choice_read;  // the choice as read at start-up
};
RootState g;

// A card fresh from a computer has no "config" folder, and no setting could
// be saved into it without one.
void make_config_folder() {
  char* path = file_path_buffer();
  snprintf(path, kFilePathMax, "%s/config", root_path());
  DIR* d = opendir(path);
  if (d) {
    closedir(d);
    return;
  }
  if (errno == ENOENT) mkdir(path, 0777);
}

int read_choice() {
  // One byte more than a choice holds, so that a file of another size is
  // seen: anything but exactly 4 bytes counts as no choice.
  uint8_t b[5] = {};
  if (FileLoad(kChoiceFile, b, 0, sizeof b) != 4) return 0;
  return static_cast<int>(load_le32(b));
}

void use_sd_card() {
  file_set_storage(0, file_usb_index());
  puts("Using SD card as a root device");
}

// The board buttons, else a key just pressed on an input device; 0 for none.
int cancel_press() {
  int buttons = fpga_buttons();
  return buttons ? buttons : input_task(1);
}

// The USB wait: 1 when a drive came (it is in use), 0 when the wait ended
// on the SD card without the reload having restarted the program.
int wait_for_usb(int choice) {
  file_set_storage(0, file_usb_index());
  system_ini_load();
  file_set_storage(choice, file_usb_index());
  video_mode_apply();
  core_send_buttons(1);
  puts("Waiting for USB...");
  for (int n = kWaitPasses - 1; n >= 0; n--) {
    char text[96];
    snprintf(text, sizeof text, "\n     Waiting for USB...\n\n             %d   \n\n\n  OSD/USER or ESC to cancel", n);
    menu_info_message(text, 2000);
    if (usb_find()) return 1;
    for (int i = 0; i < kPressTestsPerPass; i++) {
      int press = cancel_press();
      if (!press) {
        plat_usleep(100000);
        continue;
      }
      printf("Button has been pressed %d\n", press);
      menu_info_message("\n\n         Canceled!\n", 2000);
      plat_usleep(500000);
      storage_switch(0);
      // The reload failed: the user asked for the SD card, and the stored
      // choice says so too; a drive found now would not be the root.
      return 0;
    }
  }
  menu_info_message("\n\n     No USB storage found\n   Falling back to SD card\n", 2000);
  plat_sleep(2);
  storage_switch(0);
  return 0;
}

}  // namespace

int usb_mount_ok(int index) {
  char abs[32], path[kFilePathMax], media[kFilePathMax];
  snprintf(abs, sizeof abs, "/media/usb%d", index);
  plat_path(path, sizeof path, abs);
  struct stat st;
  if (stat(path, &st) != 0) {
    printf("failed to stat %s\n", path);
    return 0;
  }
  if (!S_ISDIR(st.st_mode)) {
    printf("%s is not a directory.\n", path);
    return 0;
  }
  plat_path(media, sizeof media, "/media");
  struct stat parent;
  if (stat(media, &parent) != 0) {
    printf("failed to stat /media\n");
    return 0;
  }
  if (st.st_dev == parent.st_dev && st.st_ino != parent.st_ino) {
    printf("%s is NOT a VFAT mountpoint.\n", path);
    return 0;
  }
  printf("%s IS a mountpoint.\n", path);
  struct statfs fs;
  if (statfs(path, &fs) != 0) {
    printf("%s is NOT a VFAT mountpoint.\n", path);
    return 0;
  }
  printf("%s is FS: 0x%08X\n", path, static_cast<unsigned>(fs.f_type));
  if (static_cast<long>(fs.f_type) == kExtMagic) {
    printf("%s is NOT a VFAT mountpoint.\n", path);
    return 0;
  }
  printf("%s is not EXT2/3/4.\n", path);
  return 1;
}

int usb_find() {
  for (int i = 0; i < kUsbDrives; i++) {
    if (usb_mount_ok(i)) {
      file_set_storage(file_storage_in_use(), i);
      return 1;
    }
  }
  return 0;
}

void storage_init() {
  puts("Looking for root device...");
  file_set_storage(0, 0);
  int choice = read_choice();
  g.choice_read = choice;
  file_set_storage(choice, 0);
  if (!choice) {
    puts("Using SD card as a root device");
  } else if (usb_find() || wait_for_usb(choice)) {
    puts("Using USB as a root device");
  } else {
    use_sd_card();
  }
  make_config_folder();
}

int storage_switch(int choice) {
  file_set_storage(0, file_usb_index());
  uint8_t b[4];
  store_le32(b, static_cast<uint32_t>(choice));
  // Without the new choice on the card the restarted program would read the
  // old one and come back here: no reload then.
  if (FileSave(kChoiceFile, b, sizeof b) != sizeof b) {
    puts("The storage choice could not be saved: the menu core is not reloaded.");
    return -1;
  }
  return fpga_program_rbf("menu.rbf", nullptr);
}

int storage_get(int requested) { return requested ? g.choice_read : file_storage_in_use(); }
