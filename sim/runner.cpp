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
#include <set>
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
#include "rootcopy.h"
#include "sim.h"
#include "st_core.h"

namespace fs = std::filesystem;

namespace sim {
namespace {

// runner_exec_self counts first and then compares with ">", so 64 restarts go through and the 65th
// ends the run. The count travels in runner.txt, because a restart replaces the whole process.
constexpr int kMaxRestarts = 64;

// Names the emulator's command ("qemu-arm -L /usr/arm-linux-gnueabihf")
// when ostrel-sim is built for another processor and runs under it.
constexpr const char kEmulatorVariable[] = "OSTREL_SIM_EMULATOR";

// Printed on standard error with status 1 when the program is started without arguments; kHelp
// goes to standard output with status 0.
const char kUsage[] =
    "usage: ostrel-sim --root FOLDER [--core FILE] [--board DIR] [--scenario FILE]\n"
    "  --root FOLDER  the SD card to start from: a copy of it becomes the card\n"
    "                 of the board folder (for example --root demo)\n"
    "  --core FILE    the core the FPGA holds at power-on (for example\n"
    "                 --core demo/menu.rbf); default: menu.rbf of the card\n"
    "Without --root, an existing board folder (--board, default ostrel-board)\n"
    "runs again with its card as the last run left it.\n"
    "ostrel-sim --help lists every option and the scenario steps.\n";

// The step list here is plain text, tied to nothing in the code. A step added to do_step or to one
// of the modules it asks has to be described here by hand.
const char kHelp[] =
    "usage: ostrel-sim [options]\n"
    "Runs the control program on a simulated board.\n"
    "\n"
    "  --board DIR      the simulated board's folder (default: ostrel-board);\n"
    "                   it holds the SD card (DIR/media/fat), the simulated\n"
    "                   state and what the run produced\n"
    "  --root SRC       start a fresh board whose SD card is an exact copy of\n"
    "                   SRC (sparse images stay sparse); without it the board\n"
    "                   runs on the card its last run left\n"
    "  --core FILE      the core the FPGA holds at power-on (a simulated\n"
    "                   bitstream); default: menu.rbf of the SD card, if any\n"
    "  --scenario FILE  check the steps of FILE, run them on virtual time, then stop\n"
    "  --real-time      with --scenario: run on the real clock\n"
    "  --help           this text\n"
    "\n"
    "Without --scenario the run is interactive: the terminal is a keyboard\n"
    "(keys typed arrive as make and break events) and shows the OSD, what the\n"
    "core received and the end of the log; Ctrl-C ends it. The board folder's\n"
    "osd.txt always shows the OSD (watch -n 0.2 cat DIR/osd.txt).\n"
    "A build for another processor that runs under an emulator restarts\n"
    "through the command in OSTREL_SIM_EMULATOR (for example\n"
    "OSTREL_SIM_EMULATOR='qemu-arm -L /usr/arm-linux-gnueabihf').\n"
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
    "The board folder then holds transcript.txt, log.txt (the program's output),\n"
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

// A restart replaces the process, so whatever must outlive it goes through save_runner and
// load_runner. The steps are not saved but read again from scenario_path, and the terminal's
// settings are taken anew by the next process.
struct Runner {
  bool active = false;
  bool interactive = false;
  // Absolute, since the restarted process opens the file again. It stays empty in an interactive
  // run.
  std::string scenario_path;
  std::vector<Step> steps;
  // Index of the step to run next. It already points past a step while that step is being carried
  // out.
  size_t next = 0;
  // the step being waited for
  uint64_t wait_turns = 0;
  // A point on the board_now_ns clock, not a remaining time; it has a meaning only while
  // waiting_ms is set.
  uint64_t wait_until_ns = 0;
  bool waiting_ms = false;
  int restarts = 0;
  // saved_tty holds valid settings only while this is true.
  bool tty_raw = false;
  struct termios saved_tty;
  uint32_t last_key_poll_ms = 0;
};
Runner g_run;

// Ends through _exit, so the on_exit handler does not run and no end.txt is written for a usage or
// scenario error.
[[noreturn]] void usage_error(const std::string& msg) {
  fprintf(stderr, "ostrel-sim: %s\n(see ostrel-sim --help)\n", msg.c_str());
  _exit(1);
}

// Clearing the flag makes a second call do nothing, so both finish and runner_exec_self can call
// it whatever state the terminal is in.
void restore_tty() {
  if (g_run.tty_raw) {
    tcsetattr(0, TCSANOW, &g_run.saved_tty);
    g_run.tty_raw = false;
  }
}

// Writes one "key value" pair a line for load_runner. The scenario path comes last and takes the
// rest of its line, so it may contain spaces.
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

// Reads what save_runner wrote. A key that does not appear leaves its field at the default, and an
// unknown key with a number after it is skipped.
void load_runner() {
  std::ifstream in(board_path("runner.txt"));
  std::string k;
  while (in >> k) {
    if (k == "scenario") {
      std::string rest;
      std::getline(in, rest);
      // getline starts right behind the key, so the separating blank is still there: "scenario /a
      // b" gives " /a b", and dropping one blank leaves "/a b".
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      g_run.scenario_path = rest;
      continue;
    }
    uint64_t v;
    // All other keys carry a number; the first value that is not one ends the reading, and the
    // fields read so far are kept.
    if (!(in >> v)) break;
    if (k == "interactive") g_run.interactive = v != 0;
    else if (k == "next") g_run.next = static_cast<size_t>(v);
    else if (k == "wait_turns") g_run.wait_turns = v;
    else if (k == "waiting_ms") g_run.waiting_ms = v != 0;
    else if (k == "wait_until_ns") g_run.wait_until_ns = v;
    else if (k == "restarts") g_run.restarts = static_cast<int>(v);
  }
}

// A step's arguments, read with the first fault kept for the message.
class StepArgs {
 public:
  explicit StepArgs(const Step& s) : s_(s) {}
  const std::string& error() const { return err_; }
  // Callers test this before every effect. After the first fault the readers below go on returning
  // harmless defaults, so a step can read all its arguments and ask once at the end.
  bool ok() const { return err_.empty(); }
  // The step as a whole cannot be read.
  void bad() {
    std::string text = s_.op;
    for (const std::string& a : s_.args) text += " " + a;
    if (err_.empty()) err_ = "cannot read '" + text + "'";
  }
  // An empty `why` leaves the step without a fault. do_step relies on this when it passes a
  // module's answer, "" for success, straight in.
  void fail(const std::string& why) {
    if (err_.empty()) err_ = why;
  }
  // Both bounds are inclusive: count(1, 2) accepts one or two arguments after the step's name.
  void count(size_t lo, size_t hi) {
    if (s_.args.size() < lo || s_.args.size() > hi) bad();
  }
  const std::string& word(size_t i) {
    // Static, because the function returns a reference that must stay valid after the call even
    // when the argument is missing.
    static const std::string none;
    if (i < s_.args.size()) return s_.args[i];
    bad();
    return none;
  }
  // Reads an unsigned number from 0 to `max`. Base 0 takes "0x10" as 16 and "010" as octal 8. The
  // result is 0 as soon as the step has any fault, even an earlier one.
  uint64_t number(size_t i, uint64_t max) {
    const std::string& w = word(i);
    // Empty only when the argument is missing, and word() has recorded that fault already.
    if (w.empty()) return 0;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = strtoull(w.c_str(), &end, 0);
    // strtoull accepts a minus sign and wraps the value round, so "-1" has to be refused by its
    // first character. errno catches numbers beyond 64 bits, which is why it is cleared before the
    // call.
    if (*end || w[0] == '-' || errno || v > max) fail("bad number '" + w + "'");
    return ok() ? v : 0;
  }
  // The signed counterpart of number(), for relative motion and axis values; the range is that of
  // an int32_t.
  int32_t value(size_t i) {
    const std::string& w = word(i);
    if (w.empty()) return 0;
    char* end = nullptr;
    errno = 0;
    const long long v = strtoll(w.c_str(), &end, 0);
    if (*end || errno || v < INT32_MIN || v > INT32_MAX) fail("bad number '" + w + "'");
    return ok() ? static_cast<int32_t>(v) : 0;
  }
  // Gives 0 on a fault. Since 0 can also be a valid code, callers have to look at ok() and not at
  // the result.
  uint16_t code(size_t i) {
    uint16_t c = 0;
    const std::string& w = word(i);
    if (ok() && !input_code_from_name(w, &c)) fail("no event code '" + w + "'");
    return c;
  }

 private:
  // A reference, so the Step has to outlive this object; do_step keeps both within one call.
  const Step& s_;
  std::string err_;
};

// The input device steps. `plugged` follows the names through the scenario
// when it is only checked.
void input_step(const Step& s, bool run, StepArgs& a, std::set<std::string>& plugged) {
  // The device name comes first in each of these steps, so it is read before the step's kind is
  // looked at.
  const std::string& name = a.word(0);
  if (!a.ok()) return;
  // A check plugs nothing in, so it asks the set that earlier steps filled; a run asks the devices
  // themselves. That way "key pad1 ..." before "plug pad1 ..." is reported before the run begins.
  const bool known = run ? input_find(name) != nullptr : plugged.count(name) != 0;
  if (s.op == "plug") {
    DevKind kind = DevKind::kKeyboard;
    a.count(4, 4);
    if (a.ok() && !input_parse_kind(a.word(1), &kind)) a.bad();
    // Vendor and product are hexadecimal with or without "0x": "045E" is accepted, "1FFFF" exceeds
    // 16 bits and "12G4" leaves a rest behind, so both of these are refused.
    for (size_t i : {2u, 3u}) {
      const std::string& id = a.word(i);
      char* end = nullptr;
      if (a.ok() && (strtoul(id.c_str(), &end, 16) > 0xFFFF || *end || id.empty())) a.fail("bad id '" + id + "'");
    }
    if (a.ok() && known) a.fail("a device " + name + " is plugged in already");
    if (!a.ok()) return;
    plugged.insert(name);
    // Whether a node is free shows only here, so a scenario that passed its check can still stop
    // at this step.
    if (run && input_plug(name, kind, static_cast<uint16_t>(strtoul(s.args[2].c_str(), nullptr, 16)),
                          static_cast<uint16_t>(strtoul(s.args[3].c_str(), nullptr, 16))) < 0)
      a.fail("cannot plug " + name + ": every node is taken");
    return;
  }
  if (!known) {
    a.fail("no device " + name + " is plugged in");
    return;
  }
  if (s.op == "pull") {
    a.count(1, 1);
    if (!a.ok()) return;
    // The name is free again from here on, and a later plug step may use it for another kind of
    // device.
    plugged.erase(name);
    if (run) input_pull(name);
  } else if (s.op == "key") {
    a.count(3, 3);
    const uint16_t code = a.code(1);
    const std::string& how = a.word(2);
    // These are the values of a Linux EV_KEY event: 1 for press, 0 for release, 2 for autorepeat.
    // The -1 marks any other word.
    const int v = how == "press" ? 1 : how == "release" ? 0 : how == "repeat" ? 2 : -1;
    if (v < 0) a.bad();
    if (a.ok() && run) input_key(name, code, v);
  } else if (s.op == "rel" || s.op == "abs") {
    a.count(3, 3);
    const uint16_t code = a.code(1);
    const int32_t v = a.value(2);
    if (a.ok() && run) {
      input_send(name, s.op == "rel" ? EV_REL : EV_ABS, code, v);
      // Readers of an event device take the events up to SYN_REPORT as one report, so the motion
      // is complete only with this second event.
      input_send(name, EV_SYN, SYN_REPORT, 0);
    }
  } else if (s.op == "leds") {
    a.count(1, 1);
    if (!a.ok() || !run) return;
    // Not null here: in a run `known` came from the same lookup.
    const SimInputDevice* d = input_find(name);
    // Opened for appending, so each leds step adds one line of code=value pairs, such as "kbd1:
    // 0=1 1=0". runner_start removes the file when a fresh run begins.
    FILE* f = fopen(board_path("leds.txt").c_str(), "a");
    if (!f) return;
    fprintf(f, "%s:", name.c_str());
    for (const input_event& e : d->leds) fprintf(f, " %u=%d", e.code, e.value);
    fprintf(f, "\n");
    fclose(f);
  }
}

// Two cores have a floppy-controller step: the Archimedes' "fdc read|status|
// idle ..." and the ST's "fdc A|B|none|both ...", told apart by their first word.
bool st_fdc_step(const Step& s) {
  // do_step asks this before the other modules, so an "fdc" step with one of the four drive words
  // goes to the ST core. An "fdc" without arguments is left to the modules asked later.
  if (s.op != "fdc" || s.args.empty()) return false;
  const std::string& w = s.args[0];
  return w == "A" || w == "B" || w == "none" || w == "both";
}

// Checks one step (run false) or carries it out. Returns what is wrong with
// it, or ""; *wait says that the run goes on before the next step.
std::string do_step(const Step& s, bool run, std::set<std::string>& plugged, bool* wait) {
  Board& b = board();
  // Each branch reads and tests its arguments in both modes and guards its effect with `run`. This
  // order is what lets check_scenario find faults in late steps before the first one has changed
  // anything.
  StepArgs a(s);
  *wait = false;
  if (s.op == "turns") {
    a.count(1, 1);
    const uint64_t n = a.number(0, UINT32_MAX);
    if (a.ok() && run) {
      // "turns 0" does not wait: the next step follows at once in the same call of run_steps.
      g_run.wait_turns = n;
      *wait = n != 0;
    }
  } else if (s.op == "ms") {
    a.count(1, 1);
    const uint64_t n = a.number(0, UINT32_MAX);
    if (a.ok() && run) {
      g_run.waiting_ms = true;
      // The deadline is absolute: "ms 5" at 2,000,000 ns waits until 7,000,000 ns. Unlike "turns
      // 0", "ms 0" still hands control back until the next tick.
      g_run.wait_until_ns = board_now_ns() + n * 1000000ull;
      *wait = true;
    }
  } else if (s.op == "step" || s.op == "clock" || s.op == "wall" || s.op == "latency" || s.op == "msel") {
    a.count(1, 1);
    // The upper limits differ: 31 is the largest value of the five MSEL bits, latency stops at a
    // million reads, and the rest take 32 bits.
    const uint64_t n = a.number(0, s.op == "latency" ? 1000000 : s.op == "msel" ? 31 : UINT32_MAX);
    if (a.ok() && run) {
      // The steps' units become the board's nanoseconds: "step 50" is 50,000 ns a turn. "clock
      // 4294967290" puts the millisecond count 6 ms before its 32-bit wrap.
      if (s.op == "step") b.turn_step_ns = n * 1000ull;
      else if (s.op == "clock") b.vclock_ns = n * 1000000ull;
      else if (s.op == "wall") b.wall_time = static_cast<int64_t>(n);
      else if (s.op == "latency") b.ack_latency = static_cast<unsigned>(n);
      else b.fm.msel = static_cast<uint32_t>(n);
    }
  } else if (s.op == "vanish") {
    // Without arguments the core goes at once; the other form only sets up a later moment.
    if (s.args.empty()) {
      if (run) core_vanish();
    } else {
      a.count(2, 2);
      const std::string& when = a.word(0);
      if (when != "rise" && when != "fall") a.bad();
      const uint64_t n = a.number(1, UINT32_MAX);
      if (a.ok() && run) {
        b.vanish_in_fall = when == "fall";
        // Stored as an absolute transfer number: with 10 transfers done, "vanish rise 3" stores
        // 13. A second such step replaces the first.
        b.vanish_at = static_cast<int64_t>(b.transfers + n);
      }
    }
  } else if (s.op == "configure") {
    a.count(0, 0);
    if (a.ok() && run) fpga_configured();
  } else if (s.op == "button") {
    a.count(2, 2);
    // Each button has its own bit, so both can be held: with 3 set, "button menu release" leaves
    // 2. A zero bit marks an unknown name.
    const uint8_t bit = a.word(0) == "menu" ? 1 : a.word(0) == "user" ? 2 : 0;
    if (!bit || (a.word(1) != "press" && a.word(1) != "release")) a.bad();
    if (a.ok() && run) b.buttons = a.word(1) == "press" ? (b.buttons | bit) : (b.buttons & ~bit);
  } else if (s.op == "fail") {
    static const std::pair<const char*, FpgaFail> kinds[] = {
        {"none", FpgaFail::kNone}, {"reset", FpgaFail::kReset}, {"configure", FpgaFail::kConfigure},
        {"data", FpgaFail::kConfData}, {"dclk", FpgaFail::kDclk}, {"init", FpgaFail::kInit},
        {"dclk2", FpgaFail::kDclkSecond}, {"user", FpgaFail::kUser}};
    a.count(1, 1);
    const FpgaFail* kind = nullptr;
    for (auto& k : kinds)
      if (a.ok() && s.args[0] == k.first) kind = &k.second;
    // Still null when the word is unknown or the count was wrong. Either way the step now has a
    // fault, so the dereference below is reached only with a kind found.
    if (!kind) a.bad();
    if (a.ok() && run) b.fm.fail = *kind;
  } else if (s.op == "load") {
    a.count(1, 2);
    // A check tests only the number of arguments here, not whether the bitstream exists.
    if (a.ok() && run) {
      std::string name = s.args[0], params = s.args.size() > 1 ? s.args[1] : "";
      fpga_program_rbf(name.c_str(), params.empty() ? nullptr : params.c_str());
      // Only a bitstream that cannot be opened comes back here.
    }
  } else if (s.op == "plug" || s.op == "pull" || s.op == "key" || s.op == "rel" || s.op == "abs" ||
             s.op == "leds") {
    input_step(s, run, a, plugged);
  } else if (netns_knows(s.op)) {
    // The modules are asked in turn and the first that knows the step's name gets it, so their
    // order decides when two know the same name. Each does its own argument checks and returns ""
    // or the reason.
    a.fail(netns_step(s.args, run));
  } else if (st_fdc_step(s)) {
    a.fail(st_core_step(s.op, s.args, run));
  } else if (core_io_knows(s.op)) {
    a.fail(core_io_step(s.op, s.args, run));
  } else if (periph_knows(s.op)) {
    a.fail(periph_step(s.op, s.args, run));
  } else if (drives_knows(s.op)) {
    a.fail(drives_step(s.op, s.args, run));
  } else if (st_core_knows(s.op)) {
    a.fail(st_core_step(s.op, s.args, run));
  } else if (amiga_core_knows(s.op)) {
    a.fail(amiga_core_step(s.op, s.args, run));
  } else if (s.op == "snapshot") {
    a.count(1, 1);
    if (a.ok() && !osd_snapshot_name_ok(s.args[0]))
      a.fail("a snapshot name is a plain file name: '" + s.args[0] + "'");
    std::string err;
    // The OSD snapshot comes first; the core's own hook, if one is set, runs only when that
    // succeeded. Either of them puts its reason into err.
    if (a.ok() && run && (!osd_snapshot(s.args[0], &err) || (b.on_snapshot && !b.on_snapshot(s.args[0], &err))))
      a.fail(err);
  } else if (s.op == "end") {
    a.count(0, 0);
    // finish does not return: it ends the process or, with throw_on_end set, throws Ended.
    if (a.ok() && run) finish(End::kScenarioEnd);
  } else {
    // parse_scenario refuses unknown names earlier, so this catches a name that it lets through
    // but no branch above handles.
    a.bad();
  }
  return a.error();
}

// Runs steps until one that waits; ends the run after the last one.
void run_steps() {
  // do_step wants a set of names, but in a run it looks the devices up directly, so what collects
  // here is dropped on return.
  std::set<std::string> unused;
  while (g_run.next < g_run.steps.size()) {
    // The index moves on before the step is carried out. A "load" step can restart the program
    // from inside do_step, and the state saved then must name the following step, or the restarted
    // program would load the same core again and again.
    const Step& s = g_run.steps[g_run.next++];
    bool wait = false;
    const std::string err = do_step(s, true, unused, &wait);
    if (!err.empty()) usage_error("scenario line " + std::to_string(s.line) + ": " + err);
    if (wait) return;
  }
  // Reached when no step is left, so a scenario needs no "end" step. After a final "turns 100" the
  // run ends at the tick that uses up the last turn.
  finish(End::kScenarioEnd);
}

// The scenario's clock: called every main-loop turn and inside sleeps.
void scenario_tick() {
  // With "turns 3" the first two calls return here and the third goes on to the next step. This
  // function is installed for sleeps as well, so calls made from there count as turns too.
  if (g_run.wait_turns) {
    if (--g_run.wait_turns) return;
  } else if (g_run.waiting_ms) {
    // The wait ends at the first tick at or after the deadline, so a large step per turn can
    // overshoot it.
    if (board_now_ns() < g_run.wait_until_ns) return;
    g_run.waiting_ms = false;
  }
  // Also reached with no wait pending, as on the first tick after a restart caused by a "load"
  // step.
  run_steps();
}

void interactive_tick() {
  // Give the processor back between turns and look at the terminal now and
  // then; Ctrl-C, Ctrl-D or the end of the input ends the demo.
  osd_live_update();
  // One millisecond of real time per turn; without it the main loop would keep a processor fully
  // busy.
  struct timespec pause = {0, 1000000};
  nanosleep(&pause, nullptr);
  // Everything else typed is a key of the terminal keyboard.
  struct pollfd p = {0, POLLIN, 0};
  // A timeout of 0 only asks whether input is there, so the loop takes what has been typed and
  // never holds up the program.
  while (poll(&p, 1, 0) > 0) {
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) finish(End::kUserEnd);
    uint8_t buf[64];
    ssize_t r = read(0, buf, sizeof buf);
    // Raw mode delivers Ctrl-C and Ctrl-D as the bytes 3 and 4 instead of a signal or an end of
    // input. Keys read in the same piece as one of them are dropped, since finish does not return.
    if (r <= 0 || memchr(buf, 3, static_cast<size_t>(r)) || memchr(buf, 4, static_cast<size_t>(r)))
      finish(End::kUserEnd);
    terminal_type(buf, static_cast<size_t>(r));
  }
  osd_terminal_refresh();
}

// Called through on_exit, which hands over the exit status. finish leaves through _exit, so the
// handlers are not entered again. The program's own status lands in end.txt, while the process
// ends with the status for End::kExit.
void on_program_exit(int status, void*) {
  // The program ended by itself (exit): keep the state and say so.
  finish(End::kExit, status);
}

// A fresh board: the SD card an exact copy of `src`, nothing of an earlier run.
void copy_root(const std::string& src, const std::string& dir) {
  std::error_code ec;
  const fs::path media = fs::path(dir) / "media";
  // copy_tree creates its target folder itself and fails if it exists, so the old card has to go
  // first. A folder that is not there is no error for remove_all.
  fs::remove_all(media, ec);
  if (ec) usage_error("cannot clear " + media.string() + ": " + ec.message());
  for (const char* f : {"transcript.txt", "log.txt", "bootpage.bin", "state.txt", "core.txt", "end.txt", "runner.txt"})
    fs::remove(fs::path(dir) / f, ec);
  fs::create_directories(media, ec);
  if (ec) usage_error("cannot make " + media.string() + ": " + ec.message());
  std::string err;
  // The board folder is passed as the folder to skip: with "--root ." and the board in
  // ./ostrel-board, the copy would otherwise descend into the card it is just writing.
  if (!copy_tree(src, (media / "fat").string(), dir, &err)) usage_error("cannot copy the root: " + err);
}

// Reads in binary mode, as bitstreams may hold any byte. An empty file counts as read and gives an
// empty string; false means that it could not be opened.
bool read_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

// `given` tells a core named by --core, which must be readable, from the card's menu.rbf, which
// may be absent.
void load_power_on_core(const std::string& core_file, bool given) {
  std::string text;
  errno = 0;
  if (!read_file(core_file, &text)) {
    // A stream need not set errno when it fails to open, so EIO stands in when errno is still 0.
    if (given) usage_error("cannot read " + core_file + ": " + strerror(errno ? errno : EIO));
    return;  // no menu core: the FPGA stays unconfigured
  }
  CoreDesc d;
  std::string err;
  // A core description is parsed, and a mistake in it ends the program. Any other file that can be
  // read counts as a core without a user interface.
  if (is_core_desc(reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
    if (!parse_core_desc(text, &d, &err)) usage_error(core_file + ": " + err);
  } else {
    d = core_without_ui();
  }
  board_load_core(d);
}

// The program's standard output goes into the board folder's log.txt.
void redirect_log() {
  // Appending lets a restarted process continue the same log; a fresh run has removed the old one
  // before this.
  int fd = open(board_path("log.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) usage_error("cannot write " + board_path("log.txt") + ": " + strerror(errno));
  // Text still in the buffer belongs to the old output, so it must leave before descriptor 1
  // changes.
  fflush(stdout);
  // The copy made by dup2 does not inherit close-on-exec, so standard output stays on the log
  // across a restart while the original descriptor is closed below.
  dup2(fd, 1);
  close(fd);
}

void make_tty_raw() {
  // With input from a pipe or file there are no settings to change; interactive_tick still reads
  // it, and its end ends the run.
  if (!isatty(0)) return;
  if (tcgetattr(0, &g_run.saved_tty) != 0) return;
  struct termios raw = g_run.saved_tty;
  // Without ICANON keys arrive before Enter is pressed, without ECHO they do not disturb the OSD
  // view, and without ISIG Ctrl-C comes as a byte that interactive_tick looks for.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  // With VMIN and VTIME both 0 a read returns at once, even when no key is waiting.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &raw);
  g_run.tty_raw = true;
}

}  // namespace

bool parse_scenario(const std::string& text, std::vector<Step>* steps, std::string* err) {
  // The steps that do_step handles itself. A new one has to be named here too, or it is refused as
  // unknown; the steps of the other modules are recognised through their own *_knows functions.
  static const char* kOps[] = {"turns", "ms",   "step", "clock", "wall", "latency", "vanish", "configure",
                               "button", "msel", "fail", "load", "snapshot", "plug", "pull",
                               "key", "rel", "abs", "leds", "end"};
  std::istringstream in(text);
  std::string line;
  int n = 0;
  steps->clear();
  while (std::getline(in, line)) {
    // Blank and comment lines count as well, so the number in a message is the line an editor
    // shows.
    n++;
    size_t hash = line.find('#');
    // A '#' starts a comment even inside a word: "load a#b.rbf" becomes "load a".
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream ls(line);
    Step s;
    s.line = n;
    if (!(ls >> s.op)) continue;
    bool known = false;
    for (const char* op : kOps) known |= s.op == op;
    known |= core_io_knows(s.op) || periph_knows(s.op) || netns_knows(s.op) || drives_knows(s.op) ||
             st_core_knows(s.op) || amiga_core_knows(s.op);
    // On failure the steps before this line stay in *steps, so the caller must not use the list
    // after a false result.
    if (!known) {
      *err = "line " + std::to_string(n) + ": unknown step '" + s.op + "'";
      return false;
    }
    // Words are split at white space and there is no quoting, so an argument such as a file name
    // cannot contain a blank.
    std::string a;
    while (ls >> a) s.args.push_back(a);
    steps->push_back(s);
  }
  return true;
}

bool check_scenario(const std::vector<Step>& steps, std::string* err) {
  // One set for the whole list, so that plugging and pulling is followed in the order of the
  // steps.
  std::set<std::string> plugged;
  for (const Step& s : steps) {
    bool wait = false;
    // With run false the steps only have their arguments examined. Faults that depend on the
    // board's state at that moment can still show up in run_steps.
    const std::string why = do_step(s, false, plugged, &wait);
    if (!why.empty()) {
      *err = "line " + std::to_string(s.line) + ": " + why;
      return false;
    }
  }
  return true;
}

namespace {
// Reads and checks the whole scenario before any of it runs.
void read_scenario(const std::string& path, const char* what) {
  // `what` is put in front of each message: empty at the first start, an explanation when the file
  // is read again after a restart. The saved g_run.next indexes the list built here, so the file
  // must not change while the run goes on.
  std::string text, err;
  errno = 0;
  if (!read_file(path, &text)) usage_error(std::string(what) + path + ": " + strerror(errno ? errno : EIO));
  if (!parse_scenario(text, &g_run.steps, &err) || !check_scenario(g_run.steps, &err))
    usage_error(std::string(what) + path + ": scenario " + err);
}
}  // namespace

void runner_start(int argc, char** argv) {
  Board& b = board();
  if (argc <= 1) {
    fputs(kUsage, stderr);
    _exit(1);
  }
  // An empty string means that the option was not given; for --scenario this is also what makes
  // the run interactive.
  std::string dir = "ostrel-board", root, core_file, scenario;
  // --resume does not appear in the help: runner_exec_self passes it to the new process.
  bool resume = false, real_time = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // Takes the option's value and moves i past it, so the loop does not read the value as an
    // option of its own.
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
  if (ec) usage_error("cannot make the board folder " + dir + ": " + ec.message());
  // Absolute, so that it holds if the working directory changes and can be given to a restarted
  // process. Normalising can leave a slash at the end, "/tmp/b/", which the loop below removes; a
  // lone "/" is kept.
  b.dir = fs::absolute(dir).lexically_normal().string();
  while (b.dir.size() > 1 && b.dir.back() == '/') b.dir.pop_back();
  g_run.active = true;
  b.spill_transcript = true;

  // A restarted process takes up the saved board and runner and clears nothing in the folder.
  // b.dir has to be set by now, since the saved files are found through it, and load_runner must
  // come before the scenario path is used.
  if (resume) {
    std::string err;
    if (!load_state(&err)) usage_error(err);
    load_runner();
    if (!g_run.scenario_path.empty()) read_scenario(g_run.scenario_path, "cannot read the scenario again: ");
  } else {
    if (!scenario.empty()) {
      // Read and checked before the card is copied and old results are removed, so a mistake in
      // the scenario costs nothing of an earlier run.
      read_scenario(scenario, "");
      g_run.scenario_path = fs::absolute(scenario).string();
      // A scenario that sets network interfaces runs in a network namespace
      // of its own, made once here: the restarted program stays in it.
      for (const Step& s : g_run.steps)
        if (netns_knows(s.op)) {
          std::string why = netns_enter();
          if (!why.empty()) usage_error("cannot make a network namespace: " + why);
          break;
        }
    }
    if (!root.empty()) copy_root(root, b.dir);
    // Without --root the card of the last run is kept; this only makes an empty one where none
    // exists.
    fs::create_directories(fs::path(b.dir) / "media" / "fat", ec);
    fs::create_directories(fs::path(b.dir) / "tmp", ec);
    // Results of an earlier run go, because several of these files are appended to and old lines
    // would mix with new ones. Missing files are no error, and ec is not looked at.
    for (const char* f : {"transcript.txt", "end.txt", "runner.txt", "bootpage.bin", "core.txt", "state.txt", "sd.txt",
                          "leds.txt", "log.txt", "peripherals.txt", "i2c.txt", "spi.txt", "dev/i2c-1",
                          "dev/spidev32766.0", "pc.txt", "hdmi.txt", "ikbd.txt", "st.txt", "kbd.txt", "fdc.txt"})
      fs::remove(fs::path(b.dir) / f, ec);
    for (const char* d : {"uploads", "pc-reads", "pc-space", "drives", "st-mem", "fdc"})
      fs::remove_all(fs::path(b.dir) / d, ec);
    // Devices of an earlier run on this folder are gone.
    fs::remove_all(fs::path(b.dir) / "dev" / "input", ec);
    fs::remove_all(fs::path(b.dir) / "sys" / "class" / "input", ec);
    fs::create_directories(fs::path(b.dir) / "dev" / "input", ec);
    g_run.interactive = scenario.empty();
    // Only a scenario without --real-time runs on virtual time; a person at the terminal needs the
    // real clock.
    b.virtual_time = !g_run.interactive && !real_time;
    // Must follow copy_root, because the default core is read from the new card.
    load_power_on_core(core_file.empty() ? b.dir + "/media/fat/menu.rbf" : core_file, !core_file.empty());
  }

  // The log goes into the board folder; an interactive run shows its last
  // lines in the terminal view, which takes standard error.
  redirect_log();
  if (g_run.interactive) make_tty_raw();
  // on_exit rather than atexit, because the handler needs the status the program exits with.
  on_exit(on_program_exit, nullptr);

  if (g_run.interactive) {
    // The terminal's keyboard is plugged in only when no device of that name exists, so a resumed
    // run does not get a second one.
    if (!input_find(kTerminalKeyboard)) input_plug(kTerminalKeyboard, DevKind::kKeyboard, 0, 0);
    b.on_turn = interactive_tick;
    b.before_sleep = osd_terminal_before_sleep;
  } else {
    // The same function serves turns and sleeps, so a step that falls due during a long sleep does
    // not have to wait for the next turn. A resumed run starts no steps here; its first tick goes
    // on with the saved wait.
    b.on_turn = scenario_tick;
    b.on_sleep = scenario_tick;
    // Steps before the first wait apply before the program starts.
    if (!resume) run_steps();
  }
}

// Replaces the process by a new one that picks the run up with --resume. It returns only if the
// exec fails, and then the terminal goes back to raw mode for the caller.
void runner_exec_self(const char* path) {
  Board& b = board();
  // With throw_on_end set the caller gets the restart as an exception, and neither files nor the
  // process are touched.
  if (b.throw_on_end) throw Ended(End::kRestart, 0);
  if (++g_run.restarts > kMaxRestarts) finish(End::kRestartLimit);
  save_state();
  // After the increment, so that the new process knows of this restart; otherwise the limit would
  // never be reached.
  save_runner();
  FILE* t = fopen(board_path("transcript.txt").c_str(), "a");
  if (t) {
    fprintf(t, "# restart\n");
    fclose(t);
  }
  // The next process saves the settings it finds as the ones to go back to, so it has to find the
  // user's and not the raw ones.
  restore_tty();
  // An exec discards the stdio buffers, and log text still in them would be lost.
  fflush(stdout);
  // A program built for another processor runs under an emulator, which
  // cannot start that program again by itself: the variable names the
  // emulator's command, and the new process starts through it.
  std::vector<std::string> words;
  if (const char* emulator = getenv(kEmulatorVariable)) {
    // Split at blanks without quoting: "qemu-arm -L /usr/arm-linux-gnueabihf" gives three words.
    // An empty variable gives none and acts like an unset one.
    std::istringstream in(emulator);
    for (std::string w; in >> w;) words.push_back(w);
  }
  std::vector<const char*> args;
  // The pointers refer to the strings in `words`, so they are taken only once that vector has
  // stopped growing; a reallocation would leave them dangling.
  for (const std::string& w : words) args.push_back(w.c_str());
  const std::string d = b.dir;
  // Without an emulator `path` is the new argv[0]. With one it follows the emulator's own words:
  // qemu-arm -L DIR path --board DIR --resume.
  for (const char* a : {path, "--board", d.c_str(), "--resume"}) args.push_back(a);
  args.push_back(nullptr);
  // execv takes the program's path as it stands, while execvp looks for the emulator's name in
  // PATH.
  if (words.empty())
    execv(path, const_cast<char* const*>(args.data()));
  else
    execvp(args[0], const_cast<char* const*>(args.data()));
  // The exec failed: the program reports it and reboots.
  if (g_run.interactive) make_tty_raw();
}

// The common end of a run; it does not return. `detail` is the exit status for kExit and the
// scratch value for kReboot, and is not written for other kinds.
void finish(End kind, int detail) {
  Board& b = board();
  if (b.throw_on_end) throw Ended(kind, detail);
  // _exit does not flush stdio, so the last lines of the log have to be written here.
  fflush(stdout);
  restore_tty();
  if (!b.dir.empty()) {
    save_state();
    FILE* f = fopen(board_path("end.txt").c_str(), "w");
    if (f) {
      // The line starts with the kind's name and ends with the GPO word; kExit and kReboot put
      // their detail in between, for example " 3" or " scratch=3".
      fprintf(f, "%s", end_name(kind));
      if (kind == End::kExit) fprintf(f, " %d", detail);
      if (kind == End::kReboot) fprintf(f, " scratch=%d", detail);
      fprintf(f, " gpo=0x%08x\n", b.gpo);
      fclose(f);
    }
  }
  // Standard output is the log by now, so the user at the terminal is told on standard error,
  // after restore_tty has put the settings back.
  if (g_run.interactive) fprintf(stderr, "\nostrel-sim: %s\n", end_name(kind));
  // _exit rather than exit: the handler registered in runner_start would call finish a second time
  // and record the end as kExit.
  _exit(end_status(kind));
}

}  // namespace sim
