// The start-up of core services: identify the loaded core, give it its
// settings, run the start-up of its type (the machine supports, or the boot
// ROMs and boot disk of an 8-bit core) and apply the saved UART mode.
#include <cstdio>
#include <cstring>

#include "board/bytes.h"
#include "board/console_text.h"
#include "board/fpga.h"
#include "board/spi.h"
#include "core/cfgstr.h"
#include "core/core.h"
#include "core/identity.h"
#include "core/iocmd.h"
#include "core/links.h"
#include "core/poll.h"
#include "core/sdcard.h"
#include "machines/amiga/amiga_hooks.h"
#include "machines/archie/archie_hooks.h"
#include "machines/pc/pc_hooks.h"
#include "machines/st/st_hooks.h"
#include "platform/platform.h"
#include "storage/file.h"
#include "storage/settings.h"

namespace {

constexpr size_t kPathMax = 300;

// The core name comes from the core; only a plain name may become part of
// a file name.
bool name_is_plain(const char* name) {
  for (const char* p = name; *p; p++) {
    // The cast matters for bytes from 0x80 up: as a signed char, 0xE9 would be -23 and fail the
    // 0x20 test.
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  }
  // These two hold no separator but name directories: with "..", the pattern "%s/boot.rom" would
  // lead to the parent folder. An empty name passes this test.
  return strcmp(name, "..") != 0 && strcmp(name, ".") != 0;
}

// Overwrites the "CFG" of the config-file name with ext.
const char* cfg_name_with(const char* ext) {
  char* n = core_identity().cfg_name;
  size_t len = strlen(n);
  // The change is made in the shared identity record, so the name keeps the last extension
  // written: after boot_roms tries "ROM", boot_disk turns it into "VHD". The saved options must
  // therefore be loaded before either runs.
  if (len >= 3) memcpy(n + len - 3, ext, 3);
  return n;
}

// fmt must hold exactly one %s. The result is 0 when the file cannot be opened, which boot_roms
// uses as its test for a missing file.
int upload_named(const char* fmt, const char* name, uint8_t index) {
  char path[kPathMax];
  snprintf(path, sizeof path, fmt, name);
  return core_upload_file(path, index);
}

// The top two bits of the index number the parts: 0x40 is part 1, 0x80 part 2, 0xC0 part 3. The
// chain stops at the first missing part. Without boot0.rom the single-file names are tried in turn
// until one opens.
void boot_roms(const char* name) {
  if (upload_named("%s/boot0.rom", name, 0x00)) {
    if (upload_named("%s/boot1.rom", name, 0x40) && upload_named("%s/boot2.rom", name, 0x80))
      upload_named("%s/boot3.rom", name, 0xC0);
  } else if (!upload_named("%s/boot.rom", name, 0x00)) {
    const char* rom = cfg_name_with("ROM");
    if (!core_upload_file(rom, 0x00)) upload_named("bootrom/%s", rom, 0x00);
  }
  // The last upload may have used an index up to 0xC0, so the index is set back to 0 whichever
  // branch ran.
  core_send_file_index(0);
}

void boot_disk(const char* name) {
  char path[kPathMax];
  snprintf(path, sizeof path, "%s/boot.vhd", name);
  if (!core_mount_image(0, path)) core_mount_image(0, cfg_name_with("VHD"));
}

// A named 8-bit core: its saved options, its configuration string, and the
// PC core's start-up or the boot ROMs and boot disk.
void start_named_8bit() {
  const char* name = core_get_name();
  core_make_cfg_name();
  osd_set_core_name(name);
  bool files = core_name_file_safe();
  if (files) {
    printf("Loading config %s\n", ConsoleText(core_identity().cfg_name).c_str());
    uint8_t saved[4] = {};
    if (FileLoadCfg(core_identity().cfg_name, saved, sizeof saved, sizeof saved) > 0) {
      puts("Found config");
      // Bit 0 is left out of both value and mask because core_identify holds it at 1 until the
      // start-up is done. Saved options of 5 are applied as 4 under the mask 0xFFFFFFFE.
      core_status_update(load_le32(saved) & ~1u, ~1u);
    }
  }
  cfgstr_parse();
  if (core_is_qx486()) {
    qx486_config_load();
    qx486_start();
    return;
  }
  if (!files) return;
  boot_roms(name);
  boot_disk(name);
}

void apply_uart_mode() {
  CoreIdentity& id = core_identity();
  io_cmd_open(CMD_UART_CAPS);
  id.uart_caps = spi_xfer(0);
  spi_release_io();
  uint32_t mode = 0;
  const char* kind = core_get_kind_name();
  // For an 8-bit core the file name is used only when the core's name is plain; the other types
  // skip that test.
  bool files = core_get_type() != CORE_8BIT || core_name_file_safe();
  if (id.uart_caps && files) {
    char file[kPathMax];
    snprintf(file, sizeof file, "uartmode.%s", kind);
    uint8_t saved[4] = {};
    FileLoadCfg(file, saved, sizeof saved, sizeof saved);
    // saved starts as zeros, so a load that stores nothing gives mode 0.
    mode = load_le32(saved);
    if (mode > 3) mode = 0;
  }
  char cmd[32];
  snprintf(cmd, sizeof cmd, "uartmode %u", mode);
  // The command runs in every case, with mode 0 when the core reports no UART capabilities.
  plat_system(cmd);
}

}  // namespace

int core_name_file_safe() { return name_is_plain(core_get_name()) ? 1 : 0; }

void core_read_name() {
  CoreIdentity& id = core_identity();
  id.menu_test = id.qx486_test = id.kind_test = 0;
  id.name[0] = 0;
  const char* item = cfgstr_get_item(0);
  if (item) {
    size_t n = strlen(item);
    if (n >= sizeof id.name) {
      n = sizeof id.name - 1;
      printf("Core name \"%s\" is cut to %zu characters.\n", ConsoleText(item).c_str(), n);
    }
    memcpy(id.name, item, n);
    id.name[n] = 0;
  }
  printf("Core name is \"%s\"\n", ConsoleText(id.name).c_str());
  if (id.name[0] && !name_is_plain(id.name))
    puts("The core name is not a plain file name: no file is named after it.");
}

uint32_t core_get_uart_caps() { return core_identity().uart_caps; }

void core_identify() {
  CoreIdentity& id = core_identity();
  id.name[0] = 0;
  id.x_flag = 0;
  sd_reset_slots();

  ikbd_init();
  tos_config_load();

  int type = fpga_core_type();
  id.type = static_cast<uint8_t>(type);
  id.wide = static_cast<uint32_t>(fpga_core_wide());
  id.iover = static_cast<uint32_t>(fpga_core_iover());
  // The test uses the full int, since id.type keeps just the low 8 bits: 0x1A4 would be stored as
  // 0xA4.
  bool known = type == CORE_NO_UI || (type >= CORE_ST && type <= CORE_ARCHIE);
  if (!known) {
    id.type = CORE_UNIDENTIFIED;
    id.wide = 0;
    id.iover = 0;
  }

  spi_init();
  osd_set_lines(8);

  if (id.type == CORE_8BIT) {
    puts("Identified 8BIT core");
    sd_send_config();
    core_read_name();
    // Bit 0 stays set while settings, ROMs and disk are handed over, and is cleared at the end of
    // the 8-bit case below.
    core_status_update(1, 1);
  }

  // The settings come first because video_mode_apply parses the video_mode string they hold.
  system_ini_load();
  video_mode_apply();
  volume_load_and_send();
  core_send_buttons(1);

  switch (id.type) {
    case CORE_UNIDENTIFIED: printf("Unable to identify core (%x)!\n", id.type); break;
    case CORE_NO_UI: puts("Identified core without user interface"); break;
    case CORE_ST:
      puts("Identified Quor core");
      tos_upload(nullptr);
      break;
    case CORE_AMIGA:
      puts("Identified Dorvale V2 core");
      amiga_setup();
      break;
    case CORE_ARCHIE:
      puts("Identified Archimedes core");
      archie_start();
      core_read_name();
      cfgstr_parse();
      break;
    case CORE_8BIT:
      id.cfg_name[0] = 0;
      // A core without a name gets no saved options, ROMs or disk, but still receives the clock
      // and the release of bit 0.
      if (id.name[0]) start_named_8bit();
      core_send_rtc(3);
      core_status_update(0, 1);
      break;
    default: break;
  }

  apply_uart_mode();
}
