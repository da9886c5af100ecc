// ostrel-sim: runs the program on the simulated board, interactively or
// from a scenario file, and keeps what happened in the board folder.
#include "runner.h"

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "board/fpga.h"
#include "amiga_core.h"
#include "core_io.h"
#include "drives.h"
#include "input_devices.h"
#include "input_terminal.h"
#include "netns.h"
#include "osd.h"
#include "osd_terminal.h"
#include "peripherals.h"
#include "sim.h"
#include "st_core.h"

namespace fs = std::filesystem;

namespace sim {
namespace {

constexpr int kMaxRestarts = 64;

const char kHelp[] =
    "usage: ostrel-sim [options]\n"
    "Runs the control program on a simulated board.\n"
    "\n"
    "  --board DIR      the simulated board's folder (default: ostrel-board);\n"
    "                   it holds the SD card (DIR/media/fat), the simulated\n"
    "                   state and what the run produced\n"
    "  --root SRC       start a fresh board whose SD card is a copy of SRC\n"
    "  --core FILE      the core the FPGA holds at power-on (a simulated\n"
    "                   bitstream); default: menu.rbf of the SD card, if any\n"
    "  --scenario FILE  run the steps of FILE on virtual time, then stop\n"
    "  --real-time      with --scenario: run on the real clock\n"
    "  --help           this text\n"
    "\n"
    "Without --scenario the run is interactive: the terminal is a keyboard\n"
    "(keys typed arrive as make and break events), Ctrl-C ends it. The board\n"
    "folder's osd.txt always shows the OSD (watch -n 0.2 cat DIR/osd.txt).\n"
    "\n"
    "Scenario steps, one a line ('#' starts a comment):\n"
    "  turns N            run N main-loop turns\n"
    "  ms N               run N virtual milliseconds\n"
    "  step US            virtual time per main-loop turn, in microseconds\n"
    "  clock MS           set the millisecond count (e.g. near its 32-bit wrap)\n"
    "  wall SECONDS       set the wall clock (seconds since 1970, UTC); it then\n"
    "                     stands still and is kept across restarts\n"
    "  latency N          the core acknowledges after N reads of GPI\n"
    "  vanish             the core goes away now (GPI bit 31)\n"
    "  vanish rise|fall N the core goes during the acknowledge wait (rise)\n"
    "                     or the release wait (fall) of the N-th transfer from now\n"
    "  configure          the FPGA reports a new configuration (INIT_DONE, user mode)\n"
    "  button menu|user press|release\n"
    "  msel N             the FPGA's MSEL pins (status bits 7:3)\n"
    "  fail reset|configure|data|dclk|init|dclk2|user|none\n"
    "                     make the next bitstream load fail at that stage\n"
    "  plug NAME kbd|mouse|pad VID PID\n"
    "                     plug an input device in (ids in hex) at the lowest free\n"
    "                     /dev/input/eventN\n"
    "  pull NAME          pull it out again\n"
    "  key NAME CODE press|release|repeat\n"
    "                     a key or button event and its EV_SYN (CODE: KEY_A,\n"
    "                     BTN_SOUTH, ... or a number)\n"
    "  rel NAME CODE N    relative motion (CODE: REL_X, REL_Y, REL_WHEEL ...)\n"
    "  abs NAME CODE N    an absolute axis value (CODE: ABS_X, ABS_HAT0X ...)\n"
    "  leds NAME          append the LED events the program wrote to the device\n"
    "                     to leds.txt\n"
    "  load NAME [PARAMS] the program loads bitstream NAME (and boot-parameter\n"
    "                     file PARAMS), as a core choice in the menu does\n"
    "  sd read SLOT BLOCK the core asks for a block of SD slot 0-3 (sd.txt then\n"
    "                     lists every block the program sent it)\n"
    "  sd write SLOT BLOCK BYTE\n"
    "                     the core writes a block filled with BYTE\n"
    "  sd config          the core asks for the card identity\n"
    "  sd raw WORD BLOCK  the core raises that request word as it stands\n"
    "  ps2 kbd|mouse BYTE...\n"
    "                     host commands the core sends its PS/2 keyboard or mouse\n"
    "  ikbd BYTE...       bytes the ST core sends its keyboard processor\n"
    "  ikbd pace US       the ST sends one of them every US microseconds at most\n"
    "                     (the real line: about 1280; default 0)\n"
    "  stmem fill ADDR LEN BYTE | stmem load ADDR FILE | stmem save ADDR LEN NAME\n"
    "                     the ST core's memory: fill it, load a file into it (FILE\n"
    "                     below the board folder unless absolute), or dump it to\n"
    "                     st-mem/NAME\n"
    "  acsi TARGET BYTE... [dma ADDR COUNT]\n"
    "                     the ST's hard-disk port raises a 6- or 10-byte command\n"
    "                     for TARGET 0-7, its DMA at ADDR for COUNT blocks\n"
    "                     (default 0x100000, up to the end of memory)\n"
    "  fdc A|B|none|both SIDE TRACK SECTOR COUNT CMD [dma ADDR]\n"
    "                     the ST's floppy controller raises command CMD\n"
    "  st raw HEX...      a request as a whole 32-byte status block\n"
    "  st drop            the core withdraws the request shown; st.txt lists\n"
    "                     each request, its answer and the bytes it moved\n"
    "  video raw COUNTER WIDTH HEIGHT LINE VGA ACTIVE HDMI\n"
    "                     the core's video information (IO 0x23) as it stands\n"
    "  video model WIDTH HEIGHT LINE VGA ACTIVE\n"
    "                     the core's own picture; its HDMI frame time follows\n"
    "                     from the HDMI parameters it received (hdmi.txt)\n"
    "  usb plug N fat [FOLDER] | usb plug N bind | usb folder N | usb file N\n"
    "                     USB drive N (0-3) at /media/usbN: a tmpfs standing in\n"
    "                     for a FAT drive (a copy of FOLDER), a folder of the\n"
    "                     board folder's own file system bound there, a plain\n"
    "                     folder or a plain file (a private mount namespace)\n"
    "  usb pull N         drive N goes away\n"
    "  card ro|rw         the SD card becomes read-only or writable\n"
    "  pc read SEL BLOCK COUNT\n"
    "                     the PC core asks for COUNT blocks of the disk SEL (0x0,\n"
    "                     0x800, 0x1000); pc.txt lists each request and its\n"
    "                     acknowledgement, pc-reads/ the data each read delivered\n"
    "  pc write SEL BLOCK COUNT BYTE\n"
    "                     the PC core writes COUNT blocks filled with BYTE\n"
    "  pc raw REPLY SEL BLOCK COUNT\n"
    "                     the PC core answers REPLY to the program's ask\n"
    "  kbd auto [ENABLE]  Archimedes core: the computer answers the keyboard link\n"
    "                     by itself and enables ENABLE (bit 0 keys, bit 1 mouse;\n"
    "                     default 3); kbd.txt records the link\n"
    "  kbd silent         the computer answers nothing\n"
    "  kbd delay MS       its answers come MS milliseconds late\n"
    "  kbd send BYTE...   the computer sends these bytes to the keyboard\n"
    "  fdc read DRIVE TRACK SIDE SECTOR\n"
    "                     Archimedes core: the floppy controller asks for a\n"
    "                     sector (kept as fdc/NNN-fdD-tT-hH-sS.bin, listed in fdc.txt)\n"
    "  fdc status S0 S1 S2 S3\n"
    "                     the controller reports these status bytes\n"
    "  fdc idle           the controller asks for nothing\n"
    "  battery present|absent|silent\n"
    "                     the smart battery on i2c-1 (silent: nothing answers at 0x0B)\n"
    "  battery REG VALUE  the word the gauge gives for register REG\n"
    "  battery REG fail N|always\n"
    "                     the next N reads of REG fail (i2c.txt logs every access)\n"
    "  backlight present|absent|frozen\n"
    "                     the backlight on spidev32766.0 (frozen: takes no level)\n"
    "  backlight level N [off]\n"
    "                     the level (0-15) and off bit it reports\n"
    "  backlight parity N | backlight fail N|always\n"
    "                     the next N replies have a wrong parity bit, or the next\n"
    "                     N transfers fail (spi.txt logs every byte)\n"
    "  net NAME ADDRESS/BITS|none\n"
    "                     give the board's interface NAME (eth0, wlan0) an IPv4\n"
    "                     address, or remove it; a scenario with such a step runs\n"
    "                     in a network namespace of its own\n"
    "  snapshot NAME      write the OSD as NAME.txt (the characters of each\n"
    "                     line and the pixels) and NAME.png into the board folder;\n"
    "                     on the ST core also its screen as NAME-st.pbm, on the\n"
    "                     Amiga core its boot screen as NAME-boot.txt (read\n"
    "                     through the boot font) and NAME-boot.png\n"
    "  amiga drives N     the Amiga core has N floppy drives (1-4) until the next\n"
    "                     release from reset brings the count it was sent\n"
    "  amiga dump ADDR LEN NAME\n"
    "                     write LEN bytes of the Amiga's memory from ADDR to NAME\n"
    "  amiga read D T [N] [sync W] [then T2]\n"
    "                     drive D reads track T for N sectors (11), word 2 being W,\n"
    "                     then drops the read or moves the head to T2\n"
    "  amiga write D T fill:B|FILE [sectors S,...] [chunk N] [bad KIND [V]]\n"
    "                     drive D writes MFM sectors of track T (all 11), N more\n"
    "                     words held at every request-word read; the last sector\n"
    "                     spoiled: short-header, second-sync, format, track,\n"
    "                     sector, gap, header-checksum, short-data, data-checksum\n"
    "  amiga ide U CMD [count N] [lba L | chs C H S] [features F]\n"
    "            [data fill:B|FILE] [ready K|never]\n"
    "                     the Amiga issues an ATA command (identify, read, write,\n"
    "                     read-multiple, write-multiple, set-multiple, init-params,\n"
    "                     recalibrate, diagnose or a number); the waits' bits come\n"
    "                     up after K request-word reads (0), or never\n"
    "  amiga ide geometry U C H S\n"
    "                     the CHS geometry the steps use for unit U's blocks\n"
    "  end                stop the run here\n"
    "\n"
    "Exit status: 0 the scenario ran to its end (or the user ended the demo),\n"
    "1 a usage or scenario error, 2 the program exited by itself, 3 the board\n"
    "was reset, 4 the program restarted itself too often.\n"
    "The board folder then holds transcript.txt, log.txt (scenario runs),\n"
    "bootpage.bin, state.txt, core.txt and end.txt, the uploads the core\n"
    "received (uploads/NNN-index-XX.bin, .csw for tapes), the blocks it read (sd.txt),\n"
    "the OSD snapshots, on the ST core ikbd.txt, st.txt and st-mem/, and on the\n"
    "Amiga core amiga/memory.txt (every memory write: start, length, FNV-1a hash,\n"
    "reset-control value), amiga/settings.txt, amiga/floppy.txt (each floppy\n"
    "request: drive, track, sync, the sectors as decoded, how it ended) with\n"
    "the raw streams amiga/floppy-N.raw, amiga/ide.txt (task files, registers,\n"
    "statuses, sectors in and out), amiga/ide-unitU.img (the sectors read, at\n"
    "their blocks) and the last IDENTIFY block as hex words in transfer order\n"
    "(amiga/identify-transfer.txt) and buffer order (amiga/identify-buffer.txt).\n";

struct Runner {
  bool active = false;
  bool interactive = false;
  std::string scenario_path;
  std::vector<Step> steps;
  size_t next = 0;
  // the step being waited for
  uint64_t wait_turns = 0;
  uint64_t wait_until_ns = 0;
  bool waiting_ms = false;
  int restarts = 0;
  bool tty_raw = false;
  struct termios saved_tty;
  uint32_t last_key_poll_ms = 0;
};
Runner g_run;

[[noreturn]] void usage_error(const std::string& msg) {
  fprintf(stderr, "ostrel-sim: %s\n(see ostrel-sim --help)\n", msg.c_str());
  _exit(1);
}

void restore_tty() {
  if (g_run.tty_raw) {
    tcsetattr(0, TCSANOW, &g_run.saved_tty);
    g_run.tty_raw = false;
  }
}

void save_runner() {
  Board& b = board();
  if (b.dir.empty()) return;
  FILE* f = fopen(board_path("runner.txt").c_str(), "w");
  if (!f) return;
  fprintf(f, "interactive %d\nnext %zu\nwait_turns %" PRIu64 "\nwaiting_ms %d\nwait_until_ns %" PRIu64
             "\nrestarts %d\nscenario %s\n",
          g_run.interactive ? 1 : 0, g_run.next, g_run.wait_turns, g_run.waiting_ms ? 1 : 0, g_run.wait_until_ns,
          g_run.restarts, g_run.scenario_path.c_str());
  fclose(f);
}

void load_runner() {
  std::ifstream in(board_path("runner.txt"));
  std::string k;
  while (in >> k) {
    if (k == "scenario") {
      std::string rest;
      std::getline(in, rest);
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      g_run.scenario_path = rest;
      continue;
    }
    uint64_t v;
    if (!(in >> v)) break;
    if (k == "interactive") g_run.interactive = v != 0;
    else if (k == "next") g_run.next = static_cast<size_t>(v);
    else if (k == "wait_turns") g_run.wait_turns = v;
    else if (k == "waiting_ms") g_run.waiting_ms = v != 0;
    else if (k == "wait_until_ns") g_run.wait_until_ns = v;
    else if (k == "restarts") g_run.restarts = static_cast<int>(v);
  }
}

unsigned long step_number(const Step& s, size_t i, unsigned long max) {
  if (s.args.size() <= i) usage_error("scenario line " + std::to_string(s.line) + ": " + s.op + " needs a number");
  char* end = nullptr;
  unsigned long v = strtoul(s.args[i].c_str(), &end, 0);
  if (*end || v > max) usage_error("scenario line " + std::to_string(s.line) + ": bad number '" + s.args[i] + "'");
  return v;
}

[[noreturn]] void bad_step(const Step& s) {
  usage_error("scenario line " + std::to_string(s.line) + ": cannot read '" + s.op + "'");
}

uint16_t step_code(const Step& s, size_t i) {
  uint16_t code = 0;
  if (s.args.size() <= i || !input_code_from_name(s.args[i], &code)) bad_step(s);
  return code;
}

long step_signed(const Step& s, size_t i) {
  if (s.args.size() <= i) bad_step(s);
  char* end = nullptr;
  long v = strtol(s.args[i].c_str(), &end, 0);
  if (*end) bad_step(s);
  return v;
}

// The input device steps.
void input_step(const Step& s) {
  if (s.args.empty()) bad_step(s);
  const std::string& name = s.args[0];
  if (s.op == "plug") {
    DevKind kind;
    if (s.args.size() != 4 || !input_parse_kind(s.args[1], &kind)) bad_step(s);
    unsigned long vid = strtoul(s.args[2].c_str(), nullptr, 16), pid = strtoul(s.args[3].c_str(), nullptr, 16);
    if (vid > 0xFFFF || pid > 0xFFFF || input_plug(name, kind, static_cast<uint16_t>(vid),
                                                   static_cast<uint16_t>(pid)) < 0)
      usage_error("scenario line " + std::to_string(s.line) + ": cannot plug " + name);
  } else if (s.op == "pull") {
    if (!input_pull(name)) usage_error("scenario line " + std::to_string(s.line) + ": no device " + name);
  } else if (s.op == "key") {
    if (s.args.size() != 3) bad_step(s);
    int v = s.args[2] == "press" ? 1 : s.args[2] == "release" ? 0 : s.args[2] == "repeat" ? 2 : -1;
    if (v < 0) bad_step(s);
    input_key(name, step_code(s, 1), v);
  } else if (s.op == "rel" || s.op == "abs") {
    if (s.args.size() != 3) bad_step(s);
    input_send(name, s.op == "rel" ? EV_REL : EV_ABS, step_code(s, 1), static_cast<int32_t>(step_signed(s, 2)));
    input_send(name, EV_SYN, SYN_REPORT, 0);
  } else if (s.op == "leds") {
    SimInputDevice* d = input_find(name);
    FILE* f = fopen(board_path("leds.txt").c_str(), "a");
    if (!f) return;
    fprintf(f, "%s:", name.c_str());
    if (d)
      for (const input_event& e : d->leds) fprintf(f, " %u=%d", e.code, e.value);
    fprintf(f, "\n");
    fclose(f);
  }
}

// Runs steps until one that waits; ends the run after the last one.
void run_steps() {
  Board& b = board();
  while (g_run.next < g_run.steps.size()) {
    const Step& s = g_run.steps[g_run.next++];
    if (s.op == "turns") {
      g_run.wait_turns = step_number(s, 0, UINT32_MAX);
      if (g_run.wait_turns) return;
    } else if (s.op == "ms") {
      g_run.waiting_ms = true;
      g_run.wait_until_ns = b.vclock_ns + step_number(s, 0, UINT32_MAX) * 1000000ull;
      return;
    } else if (s.op == "step") {
      b.turn_step_ns = step_number(s, 0, UINT32_MAX) * 1000ull;
    } else if (s.op == "clock") {
      b.vclock_ns = step_number(s, 0, UINT32_MAX) * 1000000ull;
    } else if (s.op == "wall") {
      b.wall_time = static_cast<int64_t>(step_number(s, 0, UINT32_MAX));
    } else if (s.op == "latency") {
      b.ack_latency = static_cast<unsigned>(step_number(s, 0, 1000000));
    } else if (s.op == "vanish") {
      if (s.args.empty()) {
        core_vanish();
      } else {
        if (s.args[0] != "rise" && s.args[0] != "fall") bad_step(s);
        b.vanish_in_fall = s.args[0] == "fall";
        b.vanish_at = static_cast<int64_t>(b.transfers + step_number(s, 1, UINT32_MAX));
      }
    } else if (s.op == "configure") {
      fpga_configured();
    } else if (s.op == "button") {
      if (s.args.size() != 2) bad_step(s);
      uint8_t bit = s.args[0] == "menu" ? 1 : s.args[0] == "user" ? 2 : 0;
      if (!bit || (s.args[1] != "press" && s.args[1] != "release")) bad_step(s);
      b.buttons = s.args[1] == "press" ? (b.buttons | bit) : (b.buttons & ~bit);
    } else if (s.op == "msel") {
      b.fm.msel = static_cast<uint32_t>(step_number(s, 0, 31));
    } else if (s.op == "fail") {
      static const std::pair<const char*, FpgaFail> kinds[] = {
          {"none", FpgaFail::kNone}, {"reset", FpgaFail::kReset}, {"configure", FpgaFail::kConfigure},
          {"data", FpgaFail::kConfData}, {"dclk", FpgaFail::kDclk}, {"init", FpgaFail::kInit},
          {"dclk2", FpgaFail::kDclkSecond}, {"user", FpgaFail::kUser}};
      bool ok = false;
      for (auto& k : kinds)
        if (!s.args.empty() && s.args[0] == k.first) {
          b.fm.fail = k.second;
          ok = true;
        }
      if (!ok) bad_step(s);
    } else if (s.op == "load") {
      if (s.args.empty() || s.args.size() > 2) bad_step(s);
      std::string name = s.args[0], params = s.args.size() > 1 ? s.args[1] : "";
      fpga_program_rbf(name.c_str(), params.empty() ? nullptr : params.c_str());
      // Only a bitstream that cannot be opened comes back here.
    } else if (s.op == "plug" || s.op == "pull" || s.op == "key" || s.op == "rel" || s.op == "abs" ||
               s.op == "leds") {
      input_step(s);
    } else if (netns_knows(s.op)) {
      std::string err = netns_step(s.args);
      if (!err.empty()) usage_error("scenario line " + std::to_string(s.line) + ": " + err);
    } else if (core_io_knows(s.op) || periph_knows(s.op) || drives_knows(s.op)) {
      std::string err = core_io_knows(s.op)  ? core_io_step(s.op, s.args)
                        : drives_knows(s.op) ? drives_step(s.op, s.args)
                                             : periph_step(s.op, s.args);
      if (!err.empty()) usage_error("scenario line " + std::to_string(s.line) + ": " + err);
    } else if (st_core_knows(s.op)) {
      std::string err = st_core_step(s.op, s.args);
      if (!err.empty()) usage_error("scenario line " + std::to_string(s.line) + ": " + err);
    } else if (amiga_core_knows(s.op)) {
      std::string err = amiga_core_step(s.op, s.args);
      if (!err.empty()) usage_error("scenario line " + std::to_string(s.line) + ": " + err);
    } else if (s.op == "snapshot") {
      std::string err;
      if (s.args.size() != 1) bad_step(s);
      if (!osd_snapshot(s.args[0], &err) || (b.on_snapshot && !b.on_snapshot(s.args[0], &err)))
        usage_error("scenario line " + std::to_string(s.line) + ": " + err);
    } else if (s.op == "end") {
      finish(End::kScenarioEnd);
    } else {
      bad_step(s);
    }
  }
  finish(End::kScenarioEnd);
}

// The scenario's clock: called every main-loop turn and inside sleeps.
void scenario_tick() {
  Board& b = board();
  if (g_run.wait_turns) {
    if (--g_run.wait_turns) return;
  } else if (g_run.waiting_ms) {
    if (b.vclock_ns < g_run.wait_until_ns) return;
    g_run.waiting_ms = false;
  }
  run_steps();
}

void interactive_tick() {
  // Give the processor back between turns and look at the terminal now and
  // then; Ctrl-C, Ctrl-D or the end of the input ends the demo.
  osd_live_update();
  struct timespec pause = {0, 1000000};
  nanosleep(&pause, nullptr);
  // Everything else typed is a key of the terminal keyboard.
  struct pollfd p = {0, POLLIN, 0};
  while (poll(&p, 1, 0) > 0) {
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) finish(End::kUserEnd);
    uint8_t buf[64];
    ssize_t r = read(0, buf, sizeof buf);
    if (r <= 0 || memchr(buf, 3, static_cast<size_t>(r)) || memchr(buf, 4, static_cast<size_t>(r)))
      finish(End::kUserEnd);
    terminal_type(buf, static_cast<size_t>(r));
  }
  osd_terminal_refresh();
}

void on_program_exit(int status, void*) {
  // The program ended by itself (exit): keep the state and say so.
  finish(End::kExit, status);
}

void copy_root(const std::string& src, const std::string& dir) {
  std::error_code ec;
  fs::remove_all(fs::path(dir) / "media", ec);
  for (const char* f : {"transcript.txt", "log.txt", "bootpage.bin", "state.txt", "core.txt", "end.txt", "runner.txt"})
    fs::remove(fs::path(dir) / f, ec);
  fs::create_directories(fs::path(dir) / "media" / "fat");
  fs::copy(src, fs::path(dir) / "media" / "fat", fs::copy_options::recursive | fs::copy_options::overwrite_existing,
           ec);
  if (ec) usage_error("cannot copy " + src + ": " + ec.message());
}

bool read_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

void load_power_on_core(const std::string& core_file, bool given) {
  std::string text;
  if (!read_file(core_file, &text)) {
    if (given) usage_error("cannot read " + core_file);
    return;  // no menu core: the FPGA stays unconfigured
  }
  CoreDesc d;
  std::string err;
  if (is_core_desc(reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
    if (!parse_core_desc(text, &d, &err)) usage_error(core_file + ": " + err);
  } else {
    d = core_without_ui();
  }
  board_load_core(d);
}

void redirect_log() {
  int fd = open(board_path("log.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) usage_error("cannot write " + board_path("log.txt"));
  fflush(stdout);
  dup2(fd, 1);
  close(fd);
}

void make_tty_raw() {
  if (!isatty(0)) return;
  if (tcgetattr(0, &g_run.saved_tty) != 0) return;
  struct termios raw = g_run.saved_tty;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &raw);
  g_run.tty_raw = true;
}

}  // namespace

bool parse_scenario(const std::string& text, std::vector<Step>* steps, std::string* err) {
  static const char* kOps[] = {"turns", "ms",   "step", "clock", "wall", "latency", "vanish", "configure",
                               "button", "msel", "fail", "load", "snapshot", "plug", "pull",
                               "key", "rel", "abs", "leds", "end"};
  std::istringstream in(text);
  std::string line;
  int n = 0;
  steps->clear();
  while (std::getline(in, line)) {
    n++;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream ls(line);
    Step s;
    s.line = n;
    if (!(ls >> s.op)) continue;
    bool known = false;
    for (const char* op : kOps) known |= s.op == op;
    known |= core_io_knows(s.op) || periph_knows(s.op) || netns_knows(s.op) || drives_knows(s.op) ||
             st_core_knows(s.op) || amiga_core_knows(s.op);
    if (!known) {
      *err = "line " + std::to_string(n) + ": unknown step '" + s.op + "'";
      return false;
    }
    std::string a;
    while (ls >> a) s.args.push_back(a);
    steps->push_back(s);
  }
  return true;
}

void runner_start(int argc, char** argv) {
  Board& b = board();
  std::string dir = "ostrel-board", root, core_file, scenario;
  bool resume = false, real_time = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      fputs(kHelp, stdout);
      fflush(stdout);
      _exit(0);
    } else if (a == "--board") dir = value();
    else if (a == "--root") root = value();
    else if (a == "--core") core_file = value();
    else if (a == "--scenario") scenario = value();
    else if (a == "--real-time") real_time = true;
    else if (a == "--resume") resume = true;
    else usage_error("unknown option " + a);
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  b.dir = fs::absolute(dir).lexically_normal().string();
  while (b.dir.size() > 1 && b.dir.back() == '/') b.dir.pop_back();
  g_run.active = true;
  b.spill_transcript = true;

  if (resume) {
    std::string err;
    if (!load_state(&err)) usage_error(err);
    load_runner();
    if (!g_run.scenario_path.empty()) {
      std::string text;
      if (!read_file(g_run.scenario_path, &text) || !parse_scenario(text, &g_run.steps, &err))
        usage_error("cannot read the scenario again: " + err);
    }
  } else {
    if (!root.empty()) copy_root(root, b.dir);
    fs::create_directories(fs::path(b.dir) / "media" / "fat", ec);
    fs::create_directories(fs::path(b.dir) / "tmp", ec);
    for (const char* f : {"transcript.txt", "end.txt", "runner.txt", "bootpage.bin", "core.txt", "state.txt", "sd.txt",
                          "leds.txt", "peripherals.txt", "i2c.txt", "spi.txt", "dev/i2c-1", "dev/spidev32766.0",
                          "pc.txt", "hdmi.txt", "ikbd.txt", "st.txt", "kbd.txt", "fdc.txt"})
      fs::remove(fs::path(b.dir) / f, ec);
    for (const char* d : {"uploads", "pc-reads", "pc-space", "drives", "st-mem", "fdc"})
      fs::remove_all(fs::path(b.dir) / d, ec);
    // Devices of an earlier run on this folder are gone.
    fs::remove_all(fs::path(b.dir) / "dev" / "input", ec);
    fs::remove_all(fs::path(b.dir) / "sys" / "class" / "input", ec);
    fs::create_directories(fs::path(b.dir) / "dev" / "input", ec);
    if (!scenario.empty()) {
      std::string text, err;
      if (!read_file(scenario, &text)) usage_error("cannot read " + scenario);
      if (!parse_scenario(text, &g_run.steps, &err)) usage_error(scenario + ": " + err);
      g_run.scenario_path = fs::absolute(scenario).string();
      // A scenario that sets network interfaces runs in a network namespace
      // of its own, made once here: the restarted program stays in it.
      for (const Step& s : g_run.steps)
        if (netns_knows(s.op)) {
          std::string why = netns_enter();
          if (!why.empty()) usage_error("cannot make a network namespace: " + why);
          break;
        }
      fs::remove(fs::path(b.dir) / "log.txt", ec);
    }
    g_run.interactive = scenario.empty();
    b.virtual_time = !g_run.interactive && !real_time;
    load_power_on_core(core_file.empty() ? b.dir + "/media/fat/menu.rbf" : core_file, !core_file.empty());
  }

  if (!g_run.interactive) redirect_log();
  else make_tty_raw();
  on_exit(on_program_exit, nullptr);

  if (g_run.interactive) {
    if (!input_find(kTerminalKeyboard)) input_plug(kTerminalKeyboard, DevKind::kKeyboard, 0, 0);
    b.on_turn = interactive_tick;
  } else {
    b.on_turn = scenario_tick;
    b.on_sleep = scenario_tick;
    // Steps before the first wait apply before the program starts.
    if (!resume) run_steps();
  }
}

void runner_exec_self(const char* path) {
  Board& b = board();
  if (b.throw_on_end) throw Ended(End::kRestart, 0);
  if (++g_run.restarts > kMaxRestarts) finish(End::kRestartLimit);
  save_state();
  save_runner();
  FILE* t = fopen(board_path("transcript.txt").c_str(), "a");
  if (t) {
    fprintf(t, "# restart\n");
    fclose(t);
  }
  restore_tty();
  fflush(stdout);
  std::string d = b.dir;
  const char* args[] = {path, "--board", d.c_str(), "--resume", nullptr};
  execv(path, const_cast<char* const*>(args));
  // execv failed: the program reports it and reboots.
  if (g_run.interactive) make_tty_raw();
}

void finish(End kind, int detail) {
  Board& b = board();
  if (b.throw_on_end) throw Ended(kind, detail);
  fflush(stdout);
  restore_tty();
  if (!b.dir.empty()) {
    save_state();
    FILE* f = fopen(board_path("end.txt").c_str(), "w");
    if (f) {
      fprintf(f, "%s", end_name(kind));
      if (kind == End::kExit) fprintf(f, " %d", detail);
      if (kind == End::kReboot) fprintf(f, " scratch=%d", detail);
      fprintf(f, " gpo=0x%08x\n", b.gpo);
      fclose(f);
    }
  }
  if (g_run.interactive) fprintf(stderr, "\nostrel-sim: %s\n", end_name(kind));
  _exit(end_status(kind));
}

}  // namespace sim
