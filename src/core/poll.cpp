// The per-turn service of the running core, the buttons word, the volume,
// the keyboard LEDs, the PS/2 host-command replies, the clock commands, the
// reset combination and the disk-activity LED.
#include "core/poll.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "board/fpga.h"
#include "board/spi.h"
#include "board/timer.h"
#include "core/core.h"
#include "core/identity.h"
#include "core/iocmd.h"
#include "core/keys.h"
#include "core/links.h"
#include "input/routing.h"
#include "core/sdcard.h"
#include "machines/amiga/amiga_hooks.h"
#include "machines/archie/archie_hooks.h"
#include "machines/pc/pc_hooks.h"
#include "machines/st/st_hooks.h"
#include "platform/platform.h"
#include "storage/file.h"
#include "storage/settings.h"

namespace {

constexpr char kVolumeFile[] = "Volume.dat";
// The ST core's debug text is read in pairs of flag and character; a core
// that keeps the flag set must not hold the turn.
constexpr int kStDebugPairsPerTurn = 256;

// The three LEDs as the request byte pairs them: kind, own bit, value bit.
struct LedPair {
  // The host records its LEDs with kind bits that differ from the request byte's order, so each
  // entry ties both to one LED. In request 0x43, own bit 0x01 and value bit 0x02 are set, which
  // lights kind 2.
  uint32_t kind;
  uint8_t own, value;
  int host;  // index into the host values
};
constexpr LedPair kLedPairs[] = {{2, 0x01, 0x02, 0}, {1, 0x04, 0x08, 1}, {4, 0x10, 0x20, 2}};

// All state that must survive from one turn to the next. A timer field of 0 means not armed, and
// what that leads to differs by timer: the LED and clock steps then run at once, while the volume
// save and the reboot stay idle.
struct PollState {
  uint16_t last_buttons;
  uint8_t volume;
  uint8_t led_applied;   // the last LED request applied
  uint8_t host_led[3];   // Caps, Num, Scroll as the host set them
  uint8_t ps2_mode;
  uint8_t ps2_request;   // the request byte the emulation keeps
  uint8_t kbd_params, kbd_last, mouse_params, mouse_last;
  // The key path writes reset_combo; the poll compares it with the previous turn's value to find
  // edges.
  uint32_t reset_combo, reset_combo_prev, reset_deadline;
  uint8_t user_button;
  uint32_t led_timer, video_timer, rtc_timer, volume_timer, disk_led_timer;
  uint8_t disk_led;
};
PollState g;

// 0 stands for "not armed", so an armed deadline is never 0.
uint32_t arm(uint32_t ms) {
  uint32_t t = timer_at(ms);
  return t ? t : 1;
}

// Only the last two decimal digits survive: 59 gives 9 | 5 << 4 = 0x59, and 124 would give 0x24.
uint8_t bcd(int x) { return static_cast<uint8_t>((x % 10) | (x / 10 % 10) << 4); }

// The reply byte travels in the low half of a word whose high half is 0xFF, so 0xFA goes out as
// 0xFFFA.
void ps2_reply(uint32_t cmd, const char* what, uint8_t b) {
  printf("%s_reply = 0x%02X\n", what, b);
  io_cmd_arg(cmd, 0xFF00u | b);
}

void ps2_replies(uint32_t cmd, const char* what, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) ps2_reply(cmd, what, b);
}

void ps2_keyboard(uint8_t c) {
  printf("kbd_ctl = 0x%02X\n", c);
  // The byte after 0xED is a parameter, not a command, so it must be consumed before the switch
  // sees it. Of its LED bits only 0x04 is kept, as value bit 0x02 of the request: 0xED then 0x04
  // turns 0x41 into 0x43, and led_sync lights Caps Lock on its next run.
  if (g.kbd_params) {
    if (g.kbd_last == 0xED) {
      ps2_reply(CMD_KEYBOARD, "kbd", 0xFA);
      g.ps2_request = static_cast<uint8_t>((g.ps2_request & ~0x02) | ((c & 0x04) ? 0x02 : 0));
    }
    g.kbd_params = 0;
    return;
  }
  g.kbd_last = c;
  switch (c) {
    case 0xED:
      ps2_replies(CMD_KEYBOARD, "kbd", {0xFA});
      g.kbd_params = 1;
      break;
    case 0xF2: ps2_replies(CMD_KEYBOARD, "kbd", {0xFA, 0xAB, 0x83}); break;
    case 0xF4:
    case 0xF5:
    case 0xFA: ps2_replies(CMD_KEYBOARD, "kbd", {0xFA}); break;
    case 0xFF: ps2_replies(CMD_KEYBOARD, "kbd", {0xFA, 0xAA}); break;
    // 0xFE asks the host to resend, the PS/2 answer to a command that is not understood.
    default: ps2_replies(CMD_KEYBOARD, "kbd", {0xFE}); break;
  }
}

void ps2_mouse(uint8_t c) {
  printf("mouse_ctl = 0x%02X\n", c);
  // The parameter of 0xE8 or 0xF3 is acknowledged but its value is dropped; no rate or resolution
  // is stored here.
  if (g.mouse_params) {
    if (g.mouse_last == 0xE8 || g.mouse_last == 0xF3) ps2_reply(CMD_MOUSE, "mouse", 0xFA);
    g.mouse_params = 0;
    return;
  }
  g.mouse_last = c;
  switch (c) {
    case 0xE6:
    case 0xEA:
    case 0xF0:
    case 0xF4:
    case 0xF5:
    case 0xF6: ps2_replies(CMD_MOUSE, "mouse", {0xFA}); break;
    case 0xE8:
    case 0xF3:
      ps2_replies(CMD_MOUSE, "mouse", {0xFA});
      g.mouse_params = 1;
      break;
    case 0xE9: ps2_replies(CMD_MOUSE, "mouse", {0xFA, 0x00, 0x00, 0x00}); break;
    case 0xF2: ps2_replies(CMD_MOUSE, "mouse", {0xFA, 0x00}); break;
    case 0xFF: ps2_replies(CMD_MOUSE, "mouse", {0xFA, 0xAA, 0x00}); break;
    default: ps2_replies(CMD_MOUSE, "mouse", {0xFE}); break;
  }
}

void ps2_host_emulation() {
  // Keeps the request valid for led_sync (bits 0x40) and Caps Lock owned by the core (bit 0x01),
  // whatever value bit is stored.
  g.ps2_request |= 0x41;
  uint8_t kbd = 0, mouse = 0;
  int pending = ps2_read_host_cmds(&kbd, &mouse);
  if (pending & 1) ps2_keyboard(kbd);
  if (pending & 2) ps2_mouse(mouse);
}

void led_sync() {
  uint8_t request;
  // The mode is latched: once bit 8 has been seen the core is no longer asked, and the request
  // comes from the bytes that the keyboard emulation decodes.
  if (!g.ps2_mode) {
    uint16_t r = core_read_led_state();
    if (r & 0x100)
      g.ps2_mode = 1;
    else
      g.ps2_request = static_cast<uint8_t>(r);
  }
  request = g.ps2_request;
  // A request counts only when its top two bits are 01. Anything else is treated as 0, so the core
  // owns no LED and each one it held goes back to the host's value.
  if ((request & 0xC0) != 0x40) {
    request = 0;
    g.ps2_request = 0;
  }
  for (const LedPair& p : kLedPairs) {
    uint8_t pair = p.own | p.value;
    // Only a pair that changed is written. When the own bit drops, the pair differs too, and the
    // recorded host value is restored.
    if (!((request ^ g.led_applied) & pair)) continue;
    int on = (request & p.own) ? ((request & p.value) ? 1 : 0) : g.host_led[p.host];
    input_led_set(p.kind, on);
  }
  g.led_applied = request;
}

// Works on edges: the previous value is stored first, so a combination held over many turns arms
// the one-second deadline once.
void reset_combo_step() {
  uint32_t now = g.reset_combo, prev = g.reset_combo_prev;
  g.reset_combo_prev = now;
  if (now && !prev) g.reset_deadline = arm(1000);
  if (!now && prev) fpga_program_rbf("menu.rbf", nullptr);
  if (g.reset_deadline && timer_passed(g.reset_deadline)) system_reboot(1);
}

void st_debug_text() {
  io_cmd_open(CMD_KEYBOARD);
  // A zero flag ends the text before its character is read; the character 0xFF is read but not
  // printed.
  for (int i = 0; i < kStDebugPairsPerTurn; i++) {
    uint8_t flag = spi_read8();
    if (!flag) break;
    uint8_t c = spi_read8();
    if (c != 0xFF) putchar(c);
  }
  spi_release_io();
}

void amiga_step() {
  spi_select_fpga();
  // The first word carries the request, high and low byte going to both the floppy and the hard
  // disk service. The next two words are clocked out and ignored, and the FPGA is released before
  // either service runs.
  uint16_t req = spi_xfer(0);
  spi_xfer(0);
  spi_xfer(0);
  spi_release_fpga();
  amiga_fdd_service(static_cast<uint8_t>(req >> 8), static_cast<uint8_t>(req));
  amiga_hdd_service(static_cast<uint8_t>(req >> 8), static_cast<uint8_t>(req));
  amiga_fdd_send_status();
  core_amiga_key_service();
  core_amiga_mouse_report();
  // An unarmed timer sends the clock on the next turn, which is what core_rtc_timer_reset relies
  // on; after that it goes out once a minute.
  if (!g.rtc_timer || timer_passed(g.rtc_timer)) {
    g.rtc_timer = arm(60000);
    core_send_rtc(1);
  }
}

}  // namespace

void core_poll() {
  // Without a served core nothing below runs, including the reset combination and the delayed
  // volume save.
  if (!core_is_served()) return;
  uint8_t type = core_get_type();
  if (type == CORE_ST) {
    ikbd_poll();
    st_debug_text();
  }
  core_send_buttons(0);
  if (type == CORE_AMIGA) amiga_step();
  if (type == CORE_ST) tos_poll();
  if (type == CORE_8BIT) {
    if (core_is_qx486()) {
      qx486_sector_service();
    } else {
      sd_service();
      if (g.disk_led && timer_passed(g.disk_led_timer)) {
        fpga_led(0);
        g.disk_led = 0;
      }
    }
    core_ps2_mouse_report();
  }
  if (type == CORE_ARCHIE) archie_service();
  if (g.ps2_mode && type != CORE_AMIGA) ps2_host_emulation();
  if (!g.led_timer || timer_passed(g.led_timer)) {
    g.led_timer = arm(100);
    led_sync();
  }
  // The first turn only arms the timer, so the first adjustment comes after a second and later
  // ones every 500 ms.
  if (!g.video_timer) {
    g.video_timer = arm(1000);
  } else if (timer_passed(g.video_timer)) {
    g.video_timer = arm(500);
    video_vsync_adjust();
  }
  reset_combo_step();
  if (g.volume_timer && timer_passed(g.volume_timer)) {
    g.volume_timer = 0;
    FileSaveCfg(kVolumeFile, &g.volume, 1);
  }
}

void core_send_buttons(int force) {
  const SystemSettings& s = system_settings();
  uint16_t w = 0;
  if (core_menu_button()) w |= 1;
  if (core_user_button() || g.user_button) w |= 2;
  if (s.vga_scaler) w |= 1 << 2;
  if (s.composite_sync) w |= 1 << 3;
  if (s.forced_scandoubler) w |= 1 << 4;
  if (s.ypbpr) w |= 1 << 5;
  if (s.hdmi_audio_96k) w |= 1 << 6;
  if (s.dvi_mode) w |= 1 << 7;
  // The low three bits of the video kind land in bits 8 to 10: kind 2 adds 0x200.
  w = static_cast<uint16_t>(w | (s.video_kind & 7) << 8);
  // The state starts at 0, so a first word of 0 is sent only with force.
  if (w == g.last_buttons && !force) return;
  // Releasing the user button on the Archimedes core loads its bitstream
  // again (the program restarts; it comes back only when the file is missing).
  if (core_is_archie() && (g.last_buttons & 2) && !(w & 2)) fpga_program_rbf("Archie.rbf", nullptr);
  g.last_buttons = w;
  io_cmd_arg(CMD_BUTTONS, w);
  printf("sending keymap: %X\n", w);
  if ((w & 2) && core_is_qx486()) qx486_start();
}

void volume_popup_text(uint8_t volume, char* out) {
  size_t n = 0;
  out[n++] = static_cast<char>(0x8D);
  out[n++] = ' ';
  if (volume & 0x10) {
    memcpy(out + n, "Mute", 4);
    n += 4;
  } else {
    // The low three bits are an attenuation, so a larger number is quieter: 3 draws five full and
    // three empty cells. With the two leading characters and the terminator the text takes at most
    // 11 bytes.
    int att = volume & 7;
    for (int i = 0; i < 8; i++) out[n++] = static_cast<char>(i < 8 - att ? 0x7F : 0x8C);
  }
  out[n] = 0;
}

void volume_step(int direction) {
  // Each step rearms the timer, so a burst of changes ends in one write of the file.
  g.volume_timer = arm(1000);
  g.volume &= 0x17;
  if (direction == 0) {
    g.volume ^= 0x10;
  } else if (g.volume & 0x10) {
    g.volume &= 0x07;
  } else {
    int att = g.volume & 7;
    if (direction < 0 && att < 7) att++;
    if (direction > 0 && att > 0) att--;
    g.volume = static_cast<uint8_t>(att);
  }
  io_cmd_arg(CMD_VOLUME, g.volume);
  char text[12];
  volume_popup_text(g.volume, text);
  menu_popup_message(text, 1000);
}

void volume_load_and_send() {
  uint8_t v = 0;
  // A failed or short read leaves the current volume, which is sent all the same.
  if (FileLoadCfg(kVolumeFile, &v, 1, 1) == 1) g.volume = v & 0x1F;
  io_cmd_arg(CMD_VOLUME, g.volume);
}

uint8_t volume_get() { return g.volume; }

void core_host_led_set(uint32_t kinds, uint32_t value) {
  for (const LedPair& p : kLedPairs) {
    if (!(kinds & p.kind)) continue;
    // An LED the core owns is left alone, but the host's value is still recorded so that led_sync
    // can restore it later.
    if (!(g.led_applied & p.own)) input_led_set(p.kind, value ? 1 : 0);
    g.host_led[p.host] = value ? 1 : 0;
  }
}

uint16_t core_read_led_state() {
  io_cmd_open(CMD_LED_STATE);
  uint16_t r = spi_xfer(0);
  spi_release_io();
  return r;
}

int ps2_read_host_cmds(uint8_t* kbd, uint8_t* mouse) {
  io_cmd_open(CMD_PS2_HOST);
  uint16_t k = spi_xfer(0);
  uint16_t m = spi_xfer(0);
  spi_release_io();
  if (kbd) *kbd = static_cast<uint8_t>(k);
  if (mouse) *mouse = static_cast<uint8_t>(m);
  // Bit 8 of each word marks a pending command. For the mouse it is shifted down to bit 1: 0x01F4
  // gives 2, with 0xF4 as the command.
  return ((k >> 8) & 1) | ((m >> 7) & 2);
}

int core_ps2_mode() { return g.ps2_mode; }

int64_t core_local_seconds(time_t t) {
  // The offset of that very instant: in summer it includes daylight saving.
  struct tm lt;
  // If the conversion fails, the time is returned without any offset.
  if (!localtime_r(&t, &lt)) return static_cast<int64_t>(t);
  return static_cast<int64_t>(t) + lt.tm_gmtoff;
}

void core_send_rtc_at(int what, time_t t) {
  if (what & 1) {
    struct tm lt;
    if (!localtime_r(&t, &lt)) memset(&lt, 0, sizeof lt);
    io_cmd_open(CMD_RTC);
    // Each word holds two BCD fields, the first in the low byte: 34 minutes and 56 seconds go out
    // as 0x3456. The month counts from 0 in struct tm, hence the + 1.
    spi_xfer(bcd(lt.tm_sec) | bcd(lt.tm_min) << 8);
    spi_xfer(bcd(lt.tm_hour) | bcd(lt.tm_mday) << 8);
    spi_xfer(bcd(lt.tm_mon + 1) | bcd(lt.tm_year % 100) << 8);
    spi_xfer(static_cast<uint32_t>(lt.tm_wday) | 0x4000);
    spi_release_io();
  }
  if (what & 2) {
    // The seconds are cut to 32 bits and sent low half first.
    uint32_t secs = static_cast<uint32_t>(core_local_seconds(t));
    io_cmd_open(CMD_UNIX_TIME);
    spi_xfer(secs & 0xFFFF);
    spi_xfer(secs >> 16);
    spi_release_io();
  }
}

void core_send_rtc(int what) { core_send_rtc_at(what, plat_time()); }

void core_rtc_timer_reset() { g.rtc_timer = 0; }
int core_debug_switch() { return 0; }

void disk_led_pulse() {
  fpga_led(1);
  // A new pulse while the LED is lit moves the deadline, so steady activity keeps it on.
  g.disk_led_timer = arm(50);
  g.disk_led = 1;
}

void core_reset_combo_flag_set(uint32_t on) { g.reset_combo = on; }
uint32_t core_reset_combo_flag() { return g.reset_combo; }
void core_user_button_flag_set(uint8_t on) { g.user_button = on; }
uint8_t core_user_button_flag() { return g.user_button; }

// Disarms every timer as well, so a volume save still waiting is dropped.
void core_poll_reset() { g = PollState{}; }
