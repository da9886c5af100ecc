// The simulated board: the hard processor system's registers as the program
// uses them, the core on the other side of the command channel, the clock,
// and the board folder that keeps the simulated state across restarts.
//
// One board per process, as on the real thing. Tests reach it through
// sim::board(); the platform backend forwards the seam's calls to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

// ---- the simulated bitstream ---------------------------------------------
// A small text file whose first line starts with kCoreMagic, then one
// "key value" a line (see sim/README.md).
constexpr const char kCoreMagic[] = "OSTREL-SIM-CORE";

struct CoreDesc {
  bool present = false;        // the FPGA holds a configuration
  bool has_interface = true;   // the core speaks the command channel
  uint8_t type = 0xA4;         // core type byte
  bool wide = false;           // I/O width flag (GPI bit 16)
  uint8_t iover = 0;           // I/O version (GPI bits 19:18)
  std::string name;            // for people reading the transcript
  std::string cfgstr;          // the configuration string it reports
  // Replies to the words after a command's code: key (target << 16) | code.
  std::map<uint32_t, std::vector<uint16_t>> replies;
  std::string text;            // the description as loaded
};

bool is_core_desc(const uint8_t* data, size_t n);
// Parses a description; false with a message in *err on a bad line.
bool parse_core_desc(const std::string& text, CoreDesc* out, std::string* err);
// A core loaded from bytes that are not a description: no user interface.
CoreDesc core_without_ui();

// ---- the command channel as the core sees it ------------------------------
enum Target { kFpga = 0, kOsd = 1, kIo = 2, kDma = 3, kNone = -1 };
const char* target_name(int target);

struct Command {
  int target = kNone;
  uint16_t code = 0;
  std::vector<uint16_t> sent;     // the words after the code (first kMaxKept)
  std::vector<uint16_t> replies;  // the core's reply to each of them
  uint64_t words = 0;             // how many words followed the code
  bool complete = false;          // released normally (not cut by a vanish)
  uint16_t code_reply = 0;        // the core's reply to the first word (shown when not 0)
  std::string summary;            // set by a service: printed in place of the words
  // Set by a service for a poll that found nothing to do: a run of them
  // is kept as the first one and a count of those that followed.
  bool idle = false;
  uint64_t repeats = 0;
};
constexpr size_t kMaxKept = 1u << 16;
std::string format_command(const Command& c);

// A service of the simulated core for one command: called for each word
// after the code, returns the reply; `end` runs when the target is released.
struct Handler {
  std::function<void(Command&)> begin;
  std::function<uint16_t(Command&, uint64_t index, uint16_t word)> word;
  std::function<void(Command&)> end;
};

// ---- the FPGA manager -----------------------------------------------------
enum class FpgaFail { kNone, kReset, kConfigure, kConfData, kDclk, kInit, kDclkSecond, kUser };

// The manager takes a configuration only in the order the hardware needs:
// nCONFIG pulled with the manager enabled and nCE low; the monitor's flags
// cleared (0xFFF to its end-of-interrupt register) before the data; the
// AXI data path closed again; exactly 4 DCLK pulses into initialisation,
// exactly 0x5000 into user mode; and the manager disabled, which hands the
// FPGA's pins to the new core. Any other step leaves the FPGA where it was,
// so the programming fails, and says why in `fault`.
struct FpgaManager {
  uint32_t mode = 4;        // status bits 2:0
  uint32_t msel = 0;        // status bits 7:3
  uint32_t control = 2;     // as after power-on: manager disabled, nCE high
  uint32_t dclk_status = 0;
  uint64_t dclk_total = 0;
  bool init_done = true;
  bool conf_done = true;
  bool monitor_cleared = false;  // 0xFFF written since the configuration phase began
  bool handover = false;         // in user mode, waiting for the manager to let go
  std::string fault;             // the first step taken out of order, "" when none
  FpgaFail fail = FpgaFail::kNone;
  std::vector<uint8_t> data;          // configuration data received
  std::vector<uint8_t> data_offsets;  // port offset of each word written (0..7)
  bool keep_data = true;              // false: the data port only counts (benchmarks)
  uint64_t data_words = 0;            // words the data port took
  uint32_t control_at_data = 0;       // control register while data arrived
};

// ---- how a run ends -------------------------------------------------------
enum class End { kScenarioEnd, kUserEnd, kExit, kReboot, kRestart, kRestartLimit, kError };

// Thrown instead of ending the process when a test has set `throw_on_end`.
struct Ended : std::runtime_error {
  End kind;
  int detail;
  Ended(End k, int d) : std::runtime_error("simulated board ended"), kind(k), detail(d) {}
};

struct Board {
  // registers
  uint32_t gpo = 0;
  uint32_t gpi_reply = 0;
  bool ack = false, ack_want = false;
  unsigned ack_countdown = 0;
  unsigned ack_latency = 0;      // GPI reads before the acknowledge changes
  FpgaManager fm;
  uint32_t scratch = 0, rst_ctrl = 0, bridges = 0, sys_fpga_if = 0, sdram_reset = 0, l3_remap = 0;
  std::vector<std::pair<uint32_t, uint32_t>> reg_writes;  // writes to the other registers, in order
  uint8_t bootpage[4096] = {};
  bool bootpage_mapped = false;
  int map_fail = 0;   // plat_regs_map result to fake (-1, -2)
  int page_fail = 0;  // plat_page_map result to fake

  // the core
  CoreDesc core;
  bool vanished = false;
  uint8_t buttons = 0;  // bit 0 menu button, bit 1 user button
  int64_t vanish_at = -1;  // transfer number at which the core goes
  int vanish_in_fall = 0;  // 0: during the rise wait, 1: during the fall wait
  std::map<uint32_t, Handler> handlers;  // key (target << 16) | code
  // Command families whose low byte is an argument (0x10xx, 0xF0xx on the
  // FPGA target): key (target << 16) | (code & 0xFF00), used when no exact
  // handler exists.
  std::map<uint32_t, Handler> family_handlers;
  // The reply to the first word itself, key (target << 16) | code: for cores
  // whose first transfer is a request word rather than a code.
  std::map<uint32_t, std::function<uint16_t(Command&)>> first_word;
  // A machine core's part of a `snapshot` (set with its services).
  std::function<bool(const std::string&, std::string*)> on_snapshot;

  // the channel decoder
  int target = kNone;
  bool code_seen = false;
  Command cur;
  uint64_t transfers = 0;
  std::vector<Command> transcript;
  bool keep_transcript = true;
  // Long runs: write the transcript out in batches instead of keeping it.
  bool spill_transcript = false;
  std::vector<std::string> commands_run;  // platform shell commands

  // the clock
  bool virtual_time = false;
  uint64_t vclock_ns = 0;
  uint64_t turn_step_ns = 1000000;  // one millisecond per main-loop turn
  uint64_t read_step_ns = 1000;     // every clock read, so busy waits end
  uint64_t turns = 0;
  int64_t wall_time = -1;  // the wall clock in seconds since 1970 (-1: the real one)

  // the board folder ("" = nothing kept on disk) and the end of the run
  std::string dir;
  bool throw_on_end = false;
  std::function<void()> on_turn;   // the runner's scenario step
  std::function<void()> on_sleep;  // the same, inside sleeps
  std::function<void()> before_sleep;  // the interactive view: what was drawn shows during the pause
  // What the loaded core's services keep in the board folder, written
  // whenever the state is saved (installed with the services).
  std::vector<std::function<void()>> on_save;
};

Board& board();
// A fresh board with no core loaded (tests start from here).
void board_reset();
// Loads a core as the boot loader would before the program starts.
void board_load_core(const CoreDesc& core);
// Convenience for tests: a present core of that type, width, version and
// configuration string.
void board_load_core(uint8_t type, bool wide = false, uint8_t iover = 0, const std::string& cfgstr = "");

// Register accesses (physical addresses), as the program makes them.
uint32_t reg_read(uint32_t phys);
void reg_write(uint32_t phys, uint32_t value);
uint8_t* page_map(uint32_t phys, int* err);
void page_unmap(uint8_t* page);

// The core goes away now (GPI bit 31), as while it is programmed over JTAG.
void core_vanish();
// A new configuration has come up (INIT_DONE set, user mode).
void fpga_configured();

// The command last completed on a target with that code (nullptr if none).
const Command* last_command(int target, uint16_t code);
// All commands with that target and code, in order.
std::vector<const Command*> commands(int target, uint16_t code);

// Ends the run: keeps the state in the board folder and ends the process
// with the status for `kind` (or throws Ended when a test asked for it).
[[noreturn]] void finish(End kind, int detail = 0);
// Keeps the simulated state in the board folder (before a restart too).
void save_state();
// Appends the commands not yet written to the board folder's transcript.txt.
void flush_transcript();
// Reads the state back after the program re-executed itself.
bool load_state(std::string* err);

// The board's clock in nanoseconds: the virtual one, or CLOCK_BOOTTIME when
// the board runs on real time.
uint64_t board_now_ns();

// Path helpers for the board folder.
std::string board_path(const std::string& rel);
// Appends one line to a text file of the board folder (nothing without one).
void board_append_line(const char* file, const std::string& line);
// Exit status of ostrel-sim for each end.
int end_status(End kind);
const char* end_name(End kind);

}  // namespace sim
