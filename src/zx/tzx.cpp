// The tape deck: plays a TZX tape block by block into CSW pulses and sends
// each stream byte to the core as one command-channel transfer.
//
// A pulse that comes to 0 samples can't be written (a lone 0x00 opens a long
// pulse): it means two level changes at one instant, so the pulses on either
// side of it are one pulse at one level and are merged. The last pulse is
// therefore held back until the next one shows whether it goes on.
#include "zx/tzx.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "board/console_text.h"
#include "board/spi.h"
#include "storage/file.h"
#include "zx/tzx_state.h"

namespace {

constexpr uint32_t kSampleRate = 44100;
constexpr double kZxClock = 3500000.0;

// The blocks vector has one entry more than there are blocks, so the block count is its size less
// one and blocks[i + 1] is the end of block i. The pulse and bit lengths below stay set from one
// data block to the next, so each handler has to set or clear what play_data reads.
struct Player {
  const uint8_t* tape = nullptr;
  size_t size = 0;
  std::vector<size_t> blocks;  // offsets into the tape, plus its end
  int64_t index = 0;
  uint32_t rate = kSampleRate;
  double factor = 0;
  uint64_t sent = 0;
  uint8_t flags = 0;
  // the pulse held back
  uint64_t pending = 0;
  bool have_pending = false;
  // Set by a pulse of 0 samples while another is held back: the next pulse then lengthens the held
  // one instead of starting a new level.
  bool merge = false;
  bool stopped = false;
  bool capped = false;  // the stream limit does not hold for the closing pause
  TzxLimits limits;
  // the data block being played, in samples
  uint32_t pilot = 0, pilot_count = 0, sync1 = 0, sync2 = 0, zero = 0, one = 0;
  uint32_t used_bits = 8, pause_ms = 0, data_len = 0, speed = 0;
};
Player p;

// Loops, calls and selections belong to the process: a tape's blocks write
// them before the blocks that read them.
struct Flow {
  // Block numbers here count from 0, while the printed ones count from 1. A call_count of 0 means
  // that no call sequence is running.
  int64_t loop_start = 0;
  int32_t loop_counter = 0;
  int64_t call_block = 0;
  uint32_t call_count = 0;
  uint32_t call_number = 0;
  uint32_t select_count = 0;
  int16_t select[255] = {};
};
Flow flow;

TzxState g_state;

void send_byte(uint32_t b) {
  spi_send(b & 0xFF);
  p.sent++;
}

// Lengths up to 255 take one byte and longer ones a 0 and four bytes, lowest first: 256 goes out
// as 00 00 01 00 00. The stream limit is tested after the whole pulse has gone, so the stream is
// not cut inside a pulse and may pass the limit by a few bytes.
void emit(uint64_t samples) {
  uint32_t s = samples > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(samples);
  if (s <= 255) {
    send_byte(s);
  } else {
    send_byte(0);
    for (int i = 0; i < 4; i++) send_byte(s >> (8 * i));
  }
  if (p.capped && p.sent >= p.limits.stream && !p.stopped) {
    p.stopped = true;
    printf("\n-- Warning: the stream passed %llu bytes, the tape is stopped!\n",
           static_cast<unsigned long long>(p.limits.stream));
  }
}

void flush_pulse() {
  if (p.have_pending) emit(p.pending);
  p.have_pending = false;
  p.merge = false;
}

uint32_t samples_of(uint32_t tstates) { return static_cast<uint32_t>(0.5 + tstates * p.factor); }

// Target counts from 0. A negative one ends the tape by putting the index at the block count, and
// one past the last block ends it through the block loop's own test.
void go_to(int64_t target) {
  int64_t count = static_cast<int64_t>(p.blocks.size()) - 1;
  if (target < 0) {
    puts("\n-- Warning: a jump leads before the first block, the tape ends!");
    p.index = count;
    return;
  }
  p.index = target - 1;  // the block loop moves on by one
}

void print_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void print_line(const char* fmt, ...) {
  if (!g_state.lines_on) return;
  va_list ap;
  va_start(ap, fmt);
  vprintf(fmt, ap);
  va_end(ap);
}

void set_pause_column(uint32_t ms) { snprintf(g_state.pause, sizeof g_state.pause, "Pause: %5u ms", ms); }

// One full wave is two pulses of equal length, so the level after it is the same as before it. A
// length of 0 leaves the wave out.
void wave(uint32_t samples) {
  if (!samples) return;
  tzx_send_pulse(samples);
  tzx_send_pulse(samples);
}

// The first millisecond is a pulse of its own, which gives the last data pulse a closing edge
// before the level changes again for the rest: a pause of 1000 ms becomes 1 and 999.
void data_pause() {
  if (p.pause_ms) {
    tzx_send_pause_ms(1);
    if (p.pause_ms > 1) tzx_send_pause_ms(p.pause_ms - 1);
  }
}

void c64_pause(uint32_t ms) {
  if (ms) {
    tzx_send_pause_ms(ms / 2);
    tzx_send_pause_ms(ms - ms / 2);
  }
}

// The bit loops shift by 7 less the bit number, which would go out of range past eight bits. A
// value of 0 stays 0, and the last byte then sends no data bits.
uint32_t used_bits_of(uint8_t v) { return v > 8 ? 8 : v; }

// Pilot, sync pulses and data bits of the standard, turbo and pure data
// blocks, then their pause.
void play_data(ByteView data) {
  for (uint32_t i = 0; i < p.pilot_count; i++) tzx_send_pulse(p.pilot);
  if (p.sync1) tzx_send_pulse(p.sync1);
  if (p.sync2) tzx_send_pulse(p.sync2);
  for (size_t i = 0; i < data.n; i++) {
    // Just the last byte may be partly used, and its bits are taken from the top: with 3 used
    // bits, bits 7, 6 and 5 are sent. Each bit is two pulses of the same length.
    uint32_t bits = i + 1 == data.n ? p.used_bits : 8;
    for (uint32_t b = 0; b < bits; b++) {
      uint32_t len = (data.p[i] >> (7 - b)) & 1 ? p.one : p.zero;
      tzx_send_pulse(len);
      tzx_send_pulse(len);
    }
  }
  data_pause();
}

// The percentage is relative to the standard one bit of 1710 T-states, so 855 gives 200. The test
// for 0 avoids a division by zero.
uint32_t speed_of(uint16_t one_bit) {
  return one_bit ? static_cast<uint32_t>(1710.0 / one_bit * 100.0) : 0;
}

void data_line(const char* name, const char* kind) {
  print_line("%s  Length:%6u %s %s\n", name, p.data_len, kind, g_state.pause);
}

// Cuts the range to the bytes that are there. For an empty result the base pointer is kept, so no
// pointer beyond the view is formed from a large offset.
ByteView sub(ByteView v, uint64_t off, uint64_t len) {
  size_t n = v.avail(off, len);
  return ByteView{n ? v.p + off : v.p, n};
}

void tzx_block_standard() {
  ByteView b = g_state.body;
  p.pause_ms = b.u16(0);
  p.data_len = b.u16(2);
  ByteView data = sub(b, 4, p.data_len);
  // A block without a flag byte plays the data block's pilot.
  p.pilot_count = data.n && data.p[0] == 0 ? 8063 : 3223;
  p.pilot = samples_of(2168);
  p.sync1 = samples_of(667);
  p.sync2 = samples_of(735);
  p.zero = samples_of(855);
  p.one = samples_of(1710);
  p.used_bits = 8;
  // The pause column is filled before data_line prints it, and the line comes out before the
  // pulses are sent.
  set_pause_column(p.pause_ms);
  tzx_name_zx_block(p.data_len, data);
  data_line(g_state.name, "Normal Speed");
  play_data(data);
}

// The tail of the turbo and pure data blocks: their bit lengths, then used
// bits, pause, length and data from `at` on, named by the ZX header rule unless `name` is given.
void play_speed_block(ByteView b, uint16_t zero_t, uint16_t one_t, uint64_t at, const char* name) {
  p.zero = samples_of(zero_t);
  p.one = samples_of(one_t);
  p.used_bits = used_bits_of(b.u8(at));
  p.pause_ms = b.u16(at + 1);
  p.data_len = b.u24(at + 3);
  p.speed = speed_of(one_t);
  ByteView data = sub(b, at + 6, p.data_len);
  set_pause_column(p.pause_ms);
  if (!name) {
    tzx_name_zx_block(p.data_len, data);
    name = g_state.name;
  }
  char kind[24];
  snprintf(kind, sizeof kind, " Speed: %3u%%", p.speed);
  data_line(name, kind);
  play_data(data);
}

// Pilot and sync lengths go into the player, where play_data finds them. From offset 12 of the
// body the layout matches the pure data block's from offset 4, so play_speed_block reads the rest
// of both.
void tzx_block_turbo() {
  ByteView b = g_state.body;
  p.pilot = samples_of(b.u16(0));
  p.sync1 = samples_of(b.u16(2));
  p.sync2 = samples_of(b.u16(4));
  p.pilot_count = b.u16(10);
  play_speed_block(b, b.u16(6), b.u16(8), 12, nullptr);
}

void tzx_block_pure_data() {
  ByteView b = g_state.body;
  // The player still holds the previous data block's pilot and syncs. Without these zeros they
  // would be played in front of this block.
  p.pilot_count = 0;
  p.sync1 = p.sync2 = 0;
  play_speed_block(b, b.u16(0), b.u16(2), 4, "    Pure Data           ");
}

void tzx_block_tone() {
  ByteView b = g_state.body;
  uint32_t len = samples_of(b.u16(0)), count = b.u16(2);
  print_line("    Pure Tone             Length: %5u\n", count);
  for (uint32_t i = 0; i < count; i++) tzx_send_pulse(len);
}

void tzx_block_pulses() {
  ByteView b = g_state.body;
  uint32_t n = b.u8(0);
  print_line("    Sequence of Pulses    Length: %5u\n", n);
  for (uint32_t i = 0; i < n; i++) tzx_send_pulse(samples_of(b.u16(1 + 2 * i)));
}

// Turns sampled levels into pulses by counting equal bits in a run and sending the run when the
// level changes. At 158 T-states a bit is 2 samples, so the bits 1110 give pulses of 6 and 2. The
// stream carries lengths and no levels, so the level of the first bit is not recorded.
void tzx_block_direct() {
  ByteView b = g_state.body;
  uint16_t t = b.u16(0);
  uint32_t sample = samples_of(t);
  // A bit shorter than half a sample would round to 0 and make every run vanish.
  if (sample < 1) sample = 1;
  uint32_t pause = b.u16(2), used = used_bits_of(b.u8(4)), len = b.u24(5);
  uint32_t freq = t ? static_cast<uint32_t>(kZxClock / t + 0.5) : 0;
  print_line("    Direct Recording      Length:%6u  Original Freq.: %5u Hz\n", len, freq);
  ByteView data = sub(b, 8, len);
  uint64_t run = 0;
  int level = -1;
  for (size_t i = 0; i < data.n; i++) {
    uint32_t bits = i + 1 == data.n ? used : 8;
    for (uint32_t k = 0; k < bits; k++) {
      int v = (data.p[i] >> (7 - k)) & 1;
      // The level starts at -1, so the first bit differs from it; the test of run keeps that from
      // sending an empty pulse.
      if (v != level && run) {
        tzx_send_pulse(static_cast<uint32_t>(run * sample > 0xFFFFFFFFu ? 0xFFFFFFFFu : run * sample));
        run = 0;
      }
      level = v;
      run++;
    }
  }
  if (run) tzx_send_pulse(static_cast<uint32_t>(run * sample > 0xFFFFFFFFu ? 0xFFFFFFFFu : run * sample));
  if (pause) tzx_send_pause_ms(pause);
}

void c64_line(uint32_t length) {
  print_line(" %s Length:%6u %s %s\n", g_state.name, length, g_state.kind, g_state.pause);
}

// Lengths are in samples. Bit 0 of gp picks the bit order: set sends the highest bit first, clear
// the lowest. A checksum_start of 0xFF means that no checksum bit follows a byte.
struct C64Rom {
  uint32_t zero1, zero2, one1, one2, finish1, finish2, end1, end2;
  uint8_t checksum_start, gp;
  uint32_t used_bits;  // of the last byte
};
C64Rom rom;

// The low two bits of extra give the number of added bits per byte, bit 2 puts them after the byte
// instead of before it, and bit 3 is their value. With 13, one added 1 bit follows each byte.
struct C64Turbo {
  uint32_t zero, one;
  uint8_t extra, gp;
  uint32_t bits;  // of the byte being sent: 8, or the used bits of the last
};
C64Turbo turbo;

// Fields start at offset 4 because the body opens with the 32-bit length that block_length uses.
// The T-state values are kept in g_state.c64 and their sample counts in rom, which must be
// complete before tzx_c64rom_send_byte runs.
void tzx_block_c64rom() {
  ByteView b = g_state.body;
  TzxC64Raw& raw = g_state.c64;
  raw.pilot = b.u16(4);
  raw.sync1 = b.u16(8);
  raw.sync2 = b.u16(10);
  raw.zero1 = b.u16(12);
  raw.zero2 = b.u16(14);
  raw.one1 = b.u16(16);
  raw.one2 = b.u16(18);
  raw.checksum_start = b.u8(20);
  uint32_t pilot_waves = b.u16(6);
  rom = C64Rom{samples_of(raw.zero1), samples_of(raw.zero2), samples_of(raw.one1), samples_of(raw.one2),
               samples_of(b.u16(21)), samples_of(b.u16(23)), samples_of(b.u16(25)), samples_of(b.u16(27)),
               raw.checksum_start, b.u8(34), 8};
  uint32_t trail = samples_of(b.u16(29)), trail_waves = b.u16(31);
  rom.used_bits = used_bits_of(b.u8(33));
  uint32_t pause = b.u16(35), len = b.u24(37);
  ByteView data = sub(b, 40, len);
  set_pause_column(pause);
  tzx_name_c64rom_block(len, data);
  c64_line(len);
  uint32_t pilot = samples_of(raw.pilot);
  for (uint32_t i = 0; i < pilot_waves; i++) wave(pilot);
  wave(samples_of(raw.sync1));
  wave(samples_of(raw.sync2));
  for (size_t i = 0; i < data.n; i++) tzx_c64rom_send_byte(data.p[i], i + 1 == data.n);
  for (uint32_t i = 0; i < trail_waves; i++) wave(trail);
  c64_pause(pause);
}

void tzx_block_c64turbo() {
  ByteView b = g_state.body;
  TzxC64Raw& raw = g_state.c64;
  raw.t_zero = b.u16(4);
  raw.t_one = b.u16(6);
  raw.lead_in_byte = b.u8(11);
  turbo = C64Turbo{samples_of(raw.t_zero), samples_of(raw.t_one), b.u8(8), b.u8(13), 8};
  uint32_t lead_count = b.u16(9), used = used_bits_of(b.u8(12));
  uint32_t trail_count = b.u16(14), trail_byte = b.u8(16), pause = b.u16(17), len = b.u24(19);
  ByteView data = sub(b, 22, len);
  set_pause_column(pause);
  tzx_name_c64turbo_block(len, data);
  c64_line(len);
  // Lead-in bytes go out with all 8 bits, as set when turbo was filled above.
  for (uint32_t i = 0; i < lead_count; i++) tzx_c64turbo_send_byte(raw.lead_in_byte);
  for (size_t i = 0; i < data.n; i++) {
    turbo.bits = i + 1 == data.n ? used : 8;
    tzx_c64turbo_send_byte(data.p[i]);
  }
  // The last data byte may have left fewer bits here, and the trailing bytes must be sent whole.
  turbo.bits = 8;
  for (uint32_t i = 0; i < trail_count; i++) tzx_c64turbo_send_byte(static_cast<uint8_t>(trail_byte));
  c64_pause(pause);
}

void tzx_block_pause() {
  uint32_t ms = g_state.body.u16(0);
  if (ms) {
    print_line("    Pause                 Length: %2.3fs\n", ms / 1000.0);
  } else {
    print_line("    Stop the tape command!\n");
    // A stop command has a length of 0 and cannot halt the stream, so it is played as a pause of 2
    // seconds.
    ms = 2000;
  }
  tzx_send_pause_ms(ms);
}

// Copies a length-prefixed text of the body into the text buffer.
const char* copy_text(uint64_t len_at, uint64_t text_at) {
  ByteView b = g_state.body;
  // The length is one byte, so the text takes at most 255 characters and its closing 0. When
  // nothing is available the source falls back to the start of the body, and the copy moves no
  // bytes.
  size_t n = b.avail(text_at, b.u8(len_at));
  memcpy(g_state.text, b.p + (n ? text_at : 0), n);
  g_state.text[n] = 0;
  return g_state.text;
}

void tzx_block_group_start() {
  print_line("    Group: %s\n", ConsoleText(copy_text(0, 1)).c_str());
  // Lines stay off until the group's end, so this comes after the group's own line. The end block
  // prints before it turns them on again, which leaves its line out when a group was open.
  g_state.lines_on = false;
}

void tzx_block_group_end() {
  print_line("    Group End\n");
  g_state.lines_on = true;
}

// The offset is signed and counts from this block: -1 goes to the block before, 1 to the next. An
// offset of 0 repeats the jump until the limit on played blocks stops the tape.
void tzx_block_jump() {
  int16_t jump = static_cast<int16_t>(g_state.body.u16(0));
  int64_t target = p.index + jump;
  print_line("    Jump Relative: %d (To Block %lld)\n", jump, static_cast<long long>(target + 1));
  go_to(target);
}

void tzx_block_loop_start() {
  flow.loop_start = p.index;
  flow.loop_counter = g_state.body.u16(0);
  print_line("    Loop Start, Counter: %d\n", flow.loop_counter);
}

// The jump goes to the block after the loop start, since playing the start again would reload the
// counter. With a counter of 3 the first two ends leave 2 and 1 and jump back, and the third
// leaves 0 and goes on, so the body plays three times.
void tzx_block_loop_end() {
  flow.loop_counter--;
  if (flow.loop_counter > 0) {
    print_line("    Loop End, Still To Go %d Time(s)!\n", flow.loop_counter);
    go_to(flow.loop_start + 1);
  } else {
    print_line("    Loop End, Finished\n");
  }
}

void tzx_block_call() {
  ByteView b = g_state.body;
  // Later return blocks measure their offsets from this block, so its number is kept rather than
  // the place the tape has reached.
  flow.call_block = p.index;
  flow.call_count = b.u16(0);
  flow.call_number = 0;
  int16_t first = static_cast<int16_t>(b.u16(2));
  if (!flow.call_count) {
    // Nothing to call: the tape goes on.
    print_line("    Call Sequence, Number of Calls : 0, First: 0 (To Block %lld)\n",
               static_cast<long long>(p.index + 2));
    return;
  }
  print_line("    Call Sequence, Number of Calls : %u, First: %d (To Block %lld)\n", flow.call_count, first,
             static_cast<long long>(p.index + first + 1));
  go_to(p.index + first);
}

// The offset of call `k` of the remembered call block, when it is still a
// call block of this tape that has that call.
bool call_offset(uint32_t k, int16_t* off) {
  int64_t count = static_cast<int64_t>(p.blocks.size()) - 1;
  // The flow state outlives a tape, so the remembered number may come from an earlier one. It is
  // checked against this tape's blocks, and then the ID and the table size, before the offset is
  // read.
  if (flow.call_block < 0 || flow.call_block >= count) return false;
  size_t at = p.blocks[static_cast<size_t>(flow.call_block)];
  ByteView b{p.tape + at + 1, p.blocks[static_cast<size_t>(flow.call_block) + 1] - at - 1};
  if (p.tape[at] != 0x26 || k >= b.u16(0) || !b.has(2 + 2ull * k, 2)) return false;
  *off = static_cast<int16_t>(b.u16(2 + 2 * k));
  return true;
}

// Moves to the next call of the sequence. With three calls the first two returns start calls 1 and
// 2, counted from 0, and the third goes on behind the call block. Clearing the count there makes a
// later stray return fall through to the next block.
void tzx_block_return() {
  flow.call_number++;
  int16_t off = 0;
  if (flow.call_number >= flow.call_count || !call_offset(flow.call_number, &off)) {
    print_line("    Return from Call, Last Call Finished\n");
    if (flow.call_count) go_to(flow.call_block + 1);
    flow.call_count = 0;
    return;
  }
  print_line("    Return from Call, Calls Left: %u, Next: %d (To Block %lld)\n", flow.call_count - flow.call_number,
             off, static_cast<long long>(flow.call_block + off + 1));
  go_to(flow.call_block + off);
}

void tzx_block_select() {
  ByteView b = g_state.body;
  uint32_t count = b.u8(2);
  print_line("    Select :\n");
  // The count is one byte, so at most 255 choices are stored, which is the size of the array. An
  // entry takes two offset bytes, a length byte and its text, hence the step of 3 plus the text
  // length.
  flow.select_count = 0;
  uint64_t q = 3;
  for (uint32_t i = 0; i < count && b.has(q, 3); i++) {
    flow.select[flow.select_count++] = static_cast<int16_t>(b.u16(q));
    printf("%5u : %s\n", i + 1, ConsoleText(copy_text(q + 2, q + 3)).c_str());
    q += 3 + static_cast<uint64_t>(b.u8(q + 2));
  }
  tzx_send_pause_ms(200);
  // The first choice is taken without asking, after the short pause.
  if (flow.select_count) go_to(p.index + flow.select[0]);
}

void tzx_block_stop48k() {
  print_line("    Stop the tape in 48k mode!\n");
  tzx_send_pause_ms(3000);
}

void play_block(uint8_t id) {
  switch (id) {
    case 0x10: return tzx_block_standard();
    case 0x11: return tzx_block_turbo();
    case 0x12: return tzx_block_tone();
    case 0x13: return tzx_block_pulses();
    case 0x14: return tzx_block_pure_data();
    case 0x15: return tzx_block_direct();
    case 0x16: return tzx_block_c64rom();
    case 0x17: return tzx_block_c64turbo();
    case 0x20: return tzx_block_pause();
    case 0x21: return tzx_block_group_start();
    case 0x22: return tzx_block_group_end();
    case 0x23: return tzx_block_jump();
    case 0x24: return tzx_block_loop_start();
    case 0x25: return tzx_block_loop_end();
    case 0x26: return tzx_block_call();
    case 0x27: return tzx_block_return();
    case 0x28: return tzx_block_select();
    case 0x2A: return tzx_block_stop48k();
    case 0x30: return tzx_block_text();
    case 0x31: return tzx_block_message();
    case 0x32: return tzx_print_archive_info();
    case 0x33: return tzx_block_hardware();
    case 0x34: return print_line("    Information for emulators.\n");
    case 0x35: return tzx_block_custom();
    case 0x40: return print_line("    Snapshot               (Not Supported yet)\n");
    case 0x5A: return print_line("    Start of the new tape  (Merged Tapes)\n");
    default: return print_line("    Unknown block %02X !\n", id);
  }
}

// Total length of the block at `at`, ID byte included; *known is false for
// an ID the table doesn't list.
uint64_t block_length(ByteView tape, size_t at, bool* known) {
  // This view starts behind the ID byte, so the constants below include that byte: a standard
  // block has 1 for the ID, 2 for the pause and 2 for the length, which makes 5 plus its data.
  ByteView b{tape.p + at + 1, tape.n - at - 1};
  *known = true;
  switch (tape.p[at]) {
    case 0x10: return 5ull + b.u16(2);
    case 0x11: return 19ull + b.u24(15);
    case 0x12: return 5;
    case 0x13: return 2ull + 2ull * b.u8(0);
    case 0x14: return 11ull + b.u24(7);
    case 0x15: return 9ull + b.u24(5);
    case 0x16:
    case 0x17: return 5ull + b.u32(0);
    case 0x20: return 3;
    case 0x21: return 2ull + b.u8(0);
    case 0x22: return 1;
    case 0x23: return 3;
    case 0x24: return 3;
    case 0x25: return 1;
    case 0x26: return 3ull + 2ull * b.u16(0);
    case 0x27: return 1;
    case 0x28: return 3ull + b.u16(0);
    case 0x2A: return 5;
    case 0x30: return 2ull + b.u8(0);
    case 0x31: return 3ull + b.u8(1);
    case 0x32: return 3ull + b.u16(0);
    case 0x33: return 2ull + 3ull * b.u8(0);
    case 0x34: return 9;
    case 0x35: return 21ull + b.u32(16);
    case 0x40: return 5ull + b.u24(1);
    case 0x5A: return 10;
    // An unlisted ID is taken to be followed by a 32-bit length, which lets the scan step over the
    // block and find the next one.
    default: *known = false; return 5ull + b.u32(0);
  }
}

void scan_blocks(const uint8_t* tape, size_t n) {
  p.blocks.clear();
  ByteView t{tape, n};
  bool unknown = false;
  size_t at = 0;
  while (at < n) {
    if (p.blocks.size() == kTzxMaxBlocks) {
      printf("\n-- Warning: more than %u blocks, the rest of the tape is left out!\n", kTzxMaxBlocks);
      break;
    }
    bool known;
    uint64_t len = block_length(t, at, &known);
    // Since at is below n here, the subtraction can't wrap, whereas adding a large length could on
    // a narrow size_t. A block cut off by the file's end is dropped, together with anything behind
    // it.
    if (len > n - at) {
      printf("\n-- Warning: block %zu runs past the end of the file and is left out!\n", p.blocks.size() + 1);
      break;
    }
    if (!known) unknown = true;
    p.blocks.push_back(at);
    at += static_cast<size_t>(len);
  }
  // After an early break this is the start of the first block left out, which is also the end of
  // the last one kept.
  p.blocks.push_back(at);  // where the last block ends
  printf("Number of Blocks: %zu\n", p.blocks.size() - 1);
  if (unknown) puts("\n-- Warning: Some blocks were *NOT* recognised!");
}

// Finds all block starts first, so that jumps, loops and calls can move the index freely, then
// sends the header and plays the blocks. Handlers read g_state.body, put their pulses through
// tzx_send_pulse and may change p.index; the closing pause and a flush end the stream.
void play_tape(const uint8_t* tape, size_t n) {
  p.tape = tape;
  p.size = n;
  scan_blocks(tape, n);
  printf("\nCreating CSW v1");
  printf(" file using %u Hz frequency ...\n\n", p.rate);
  tzx_send_csw_header();
  p.factor = p.rate / kZxClock;
  p.have_pending = p.merge = p.stopped = false;
  p.capped = true;
  const int64_t count = static_cast<int64_t>(p.blocks.size()) - 1;
  uint64_t played = 0;
  for (p.index = 0; p.index < count && !p.stopped; p.index++) {
    // Repeats count too, so a tape whose jumps form an endless loop still ends.
    if (++played > p.limits.played) {
      printf("\n-- Warning: more than %llu blocks played, the tape is stopped!\n",
             static_cast<unsigned long long>(p.limits.played));
      break;
    }
    size_t at = p.blocks[static_cast<size_t>(p.index)];
    size_t end = p.blocks[static_cast<size_t>(p.index) + 1];
    g_state.id = tape[at];
    g_state.body = ByteView{tape + at + 1, end - at - 1};
    if (g_state.lines_on) printf("Block %03lld:", static_cast<long long>(p.index + 1));
    play_block(g_state.id);
  }
  // Both flags are cleared so that a tape stopped by the stream limit still gets its closing
  // pause: tzx_send_pulse drops pulses while stopped is set, and emit would set it again while
  // capped is.
  p.capped = false;
  p.stopped = false;
  tzx_send_pause_ms(200);
  // The closing pause is itself held back at this point and would be lost without the flush.
  flush_pulse();
  printf("\n%llu bytes sent to the core.\n", static_cast<unsigned long long>(p.sent));
}

}  // namespace

TzxState& tzx_state() { return g_state; }

// Sends 32 bytes straight to the core, outside the pulse logic. The signature goes without its
// closing 0, and the rate has its low byte first: 44100 is 0xAC44, sent as 44 AC.
void tzx_send_csw_header() {
  static const char kSig[] = "Compressed Square Wave";
  for (size_t i = 0; i < 22; i++) send_byte(static_cast<uint8_t>(kSig[i]));
  send_byte(0x1A);
  send_byte(1);
  send_byte(1);
  send_byte(p.rate & 0xFF);
  send_byte(p.rate >> 8);
  send_byte(1);
  send_byte(p.flags);
  for (int i = 0; i < 3; i++) send_byte(0);
}

void tzx_send_pulse(uint32_t samples) {
  if (p.stopped) return;
  // Each 0 flips the merge flag, since two level changes in a row cancel out. Lengths 10, 0, 5
  // become one pulse of 15, while 10, 0, 0, 5 stay 10 and 5. A 0 before the first pulse has
  // nothing to join and is dropped.
  if (!samples) {
    if (p.have_pending) p.merge = !p.merge;
    return;
  }
  if (p.have_pending && p.merge) {
    p.pending += samples;
    p.merge = false;
    return;
  }
  flush_pulse();
  p.pending = samples;
  p.have_pending = true;
}

void tzx_send_pause_ms(uint32_t ms) {
  // The product in single precision, as the stream has always been made.
  float product = static_cast<float>(p.rate) * static_cast<float>(ms);
  // The fraction is cut off, not rounded: 1 ms at 44100 Hz is 44.1 and gives 44 samples, and 200
  // ms give 8820.
  tzx_send_pulse(static_cast<uint32_t>(static_cast<double>(product) / 1000.0));
}

// Each bit is two waves, with lengths chosen by its value. The checksum bit is the parity of the
// bits sent, XORed with the start value: a start of 1 and three 1 bits give 0. The last byte
// closes with the end waves in place of the finish waves.
void tzx_c64rom_send_byte(uint8_t byte, bool last) {
  uint32_t bits = last ? rom.used_bits : 8;
  uint32_t sum = rom.checksum_start;
  auto send_bit = [](uint32_t bit) {
    wave(bit ? rom.one1 : rom.zero1);
    wave(bit ? rom.one2 : rom.zero2);
  };
  for (uint32_t k = 0; k < bits; k++) {
    uint32_t bit = (rom.gp & 1) ? (byte >> (7 - k)) & 1 : (byte >> k) & 1;
    send_bit(bit);
    sum ^= bit;
  }
  if (rom.checksum_start != 0xFF) send_bit(sum & 1);
  if (last) {
    wave(rom.end1);
    wave(rom.end2);
  } else {
    wave(rom.finish1);
    wave(rom.finish2);
  }
}

// Sends the byte at one wave per bit, using the bit count that the block handler put in
// turbo.bits, with the added bits on the side that extra selects.
void tzx_c64turbo_send_byte(uint8_t byte) {
  uint32_t bits = turbo.bits;
  uint32_t extras = turbo.extra & 3, value = (turbo.extra >> 3) & 1;
  auto send_bit = [](uint32_t bit) { wave(bit ? turbo.one : turbo.zero); };
  if (!(turbo.extra & 4))
    for (uint32_t k = 0; k < extras; k++) send_bit(value);
  for (uint32_t k = 0; k < bits; k++) send_bit((turbo.gp & 1) ? (byte >> (7 - k)) & 1 : (byte >> k) & 1);
  if (turbo.extra & 4)
    for (uint32_t k = 0; k < extras; k++) send_bit(value);
}

int tzx_convert(const uint8_t* file, size_t size, const TzxLimits& limits) {
  p.limits = limits;
  p.rate = kSampleRate;
  p.sent = 0;
  p.flags = 0;
  if (size < 10 || memcmp(file, "ZXTape!", 7) != 0) {
    puts("\n-- File is not in ZXTape format!");
    return 0;
  }
  printf("\nZXTape file revision %d.%02d\n", file[8], file[9]);
  if (file[8] == 0) {
    puts("\n-- Development versions of ZXTape format are not supported!");
    return 0;
  }
  if (file[8] >= 2)
    puts("\n-- Warning: Some blocks may not be recognised and used!");
  else if (file[9] > 13)
    puts("\n-- Warning: Some of the data might not be properly recognised!");
  // The signature, its end byte and the two revision bytes make up the 10 bytes skipped here, so
  // block offsets count from the first ID.
  play_tape(file + 10, size - 10);
  return 1;
}

int tzx_to_csw(FileRecord* file) {
  p.rate = kSampleRate;
  p.sent = 0;
  p.flags = 0;
  if (file->size > SIZE_MAX) {
    puts("\n-- Not enough memory to load the file!");
    return 0;
  }
  size_t size = static_cast<size_t>(file->size);
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[size ? size : 1]);
  if (!buf) {
    puts("\n-- Not enough memory to load the file!");
    return 0;
  }
  // The first 10 bytes are enough to recognise the format, so the rest is read just for a tape.
  // For other files got stays at 10 or less and tzx_convert reports the wrong format.
  size_t got = FileReadAdv(file, buf.get(), size < 10 ? size : 10);
  if (got == 10 && memcmp(buf.get(), "ZXTape!", 7) == 0) {
    while (got < size) {
      size_t r = FileReadAdv(file, buf.get() + got, size - got);
      if (!r) break;  // what could be read is played
      got += r;
    }
  }
  return tzx_convert(buf.get(), got);
}
