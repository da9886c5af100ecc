// The poll routine against the simulated core: its order for each core
// type, the buttons word, volume, the LEDs shared with the core, the PS/2
// host side, the reset combination, the clock and the disk LED.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "board/fpga.h"
#include "core/core.h"
#include "core/iocmd.h"
#include "core/links.h"
#include "input/routing.h"
#include "core/poll.h"
#include "core_fixture.h"
#include "sim/archie_core.h"
#include "platform/platform.h"
#include "storage/settings.h"

namespace {

using coretest::CoreTest;
using coretest::on_fpga;
using coretest::on_io;
using Codes = std::vector<std::pair<int, uint16_t>>;

class PollTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    sim::board().virtual_time = true;
  }
  // One main-loop turn's worth of virtual time, then a poll.
  void turn() {
    plat_turn();
    core_poll();
  }
  void run_ms(int ms) {
    for (int i = 0; i < ms; i++) turn();
  }
  void reply(uint16_t code, std::vector<uint16_t> words) {
    sim::board().core.replies[static_cast<uint32_t>(sim::kIo) << 16 | code] = std::move(words);
  }
  std::vector<uint16_t> flat_io_words(uint16_t code) const {
    std::vector<uint16_t> out;
    for (auto& w : io_words(code)) out.insert(out.end(), w.begin(), w.end());
    return out;
  }
};

struct OrderCase {
  uint8_t type;
  Codes first, second;
};

// Each core type in a process of its own: the poll routine's timers and
// flags live for the process, as on the board.
class PollOrderTest : public PollTest, public testing::WithParamInterface<OrderCase> {};

TEST_P(PollOrderTest, FirstAndSecondTurn) {
  const OrderCase& c = GetParam();
  load(c.type, false, 1);
  // The Archimedes keyboard link's partner stays silent: only the keyboard's
  // reset byte, the port read and the floppy status show.
  if (c.type == CORE_ARCHIE) sim::archie_core().automatic = false;
  sim::board().buttons = 1;  // the buttons word changes, so it is sent
  clear_transcript();
  quiet([&] { core_poll(); });
  EXPECT_EQ(codes(), c.first);
  clear_transcript();
  quiet([&] { turn(); });
  EXPECT_EQ(codes(), c.second);
  if (c.type == CORE_AMIGA) {
    // The Amiga request word is the first of three transfers, with no code.
    ASSERT_NE(sim::last_command(sim::kFpga, 0), nullptr);
    EXPECT_EQ(sim::last_command(sim::kFpga, 0)->words, 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    CoreTypes, PollOrderTest,
    testing::Values(
        // The keyboard processor reads the ST's link every 10 ms, first on the first turn;
        // the disk service reads the core's status block (FPGA 0x05) on every turn.
        OrderCase{CORE_ST,
                  {on_io(CMD_IKBD_RX), on_io(CMD_KEYBOARD), on_io(CMD_BUTTONS), on_fpga(0x05), on_io(CMD_LED_STATE)},
                  {on_io(CMD_KEYBOARD), on_fpga(0x05)}},
        OrderCase{CORE_8BIT, {on_io(CMD_BUTTONS), on_io(CMD_SD_REQUEST), on_io(CMD_LED_STATE)}, {on_io(CMD_SD_REQUEST)}},
        // The floppy status (0x1000 with no disk in any drive) follows the request word.
        OrderCase{CORE_AMIGA,
                  {on_io(CMD_BUTTONS), on_fpga(0), on_fpga(0x1000), on_io(CMD_RTC), on_io(CMD_LED_STATE)},
                  {on_fpga(0), on_fpga(0x1000)}},
        OrderCase{CORE_ARCHIE,
                  {on_io(CMD_BUTTONS), on_io(CMD_ARCHIE_KBD_TX), on_io(CMD_ARCHIE_KBD_RX), on_fpga(0x55),
                   on_io(CMD_LED_STATE)},
                  {on_io(CMD_ARCHIE_KBD_RX), on_fpga(0x55)}},
        OrderCase{CORE_UNIDENTIFIED, {}, {}}, OrderCase{CORE_NO_UI, {}, {}}));

TEST_F(PollTest, PS2ModeAddsTheHostCommandsExceptOnTheAmiga) {
  for (uint8_t type : {CORE_8BIT, CORE_AMIGA}) {
    load(type, false, 1);
    reply(CMD_LED_STATE, {0x0100});
    quiet([&] { turn(); });  // the LED sync finds the PS/2 mode
    EXPECT_EQ(core_ps2_mode(), 1);
    clear_transcript();
    quiet([&] { run_ms(100); });
    bool host_read = !sim::commands(sim::kIo, CMD_PS2_HOST).empty();
    EXPECT_EQ(host_read, type == CORE_8BIT);
    // In PS/2 mode the LED request is the emulation's: the core is not asked.
    EXPECT_TRUE(sim::commands(sim::kIo, CMD_LED_STATE).empty());
  }
}

TEST_F(PollTest, ButtonsWord) {
  load(CORE_8BIT, false, 1);
  struct Case {
    uint8_t board_buttons;
    uint8_t user_flag;
    bool scaler, dvi;
    uint8_t kind;
    uint16_t want;
  } cases[] = {
      {1, 0, false, false, 0, 0x001},
      {2, 0, false, false, 0, 0x002},
      {3, 0, false, false, 0, 0x001},  // both: the menu button alone
      {0, 1, false, false, 0, 0x002},  // the reset combination's user-button flag
      {0, 0, true, true, 5, 0x584},
  };
  for (const Case& c : cases) {
    sim::board().buttons = c.board_buttons;
    core_user_button_flag_set(c.user_flag);
    system_settings().vga_scaler = c.scaler;
    system_settings().dvi_mode = c.dvi;
    system_settings().video_kind = c.kind;
    clear_transcript();
    std::string out = quiet([] {
      core_send_buttons(0);
      core_send_buttons(0);  // unchanged: not sent again
    });
    EXPECT_EQ(io_words(CMD_BUTTONS), (std::vector<std::vector<uint16_t>>{{c.want}})) << int(c.board_buttons);
    char line[32];
    snprintf(line, sizeof line, "sending keymap: %X\n", c.want);
    EXPECT_EQ(out, line);
  }
  clear_transcript();
  quiet([] { core_send_buttons(1); });
  EXPECT_EQ(io_words(CMD_BUTTONS).size(), 1u);
}

TEST_F(PollTest, VolumeSteps) {
  load(CORE_8BIT, false, 1);
  struct Case {
    uint8_t file_byte;  // as "Volume.dat" holds it
    int direction;
    uint8_t want;
  } cases[] = {
      {0x07, -1, 0x07}, {0x03, -1, 0x04}, {0x03, +1, 0x02}, {0x00, +1, 0x00},
      {0x13, +1, 0x03},  // muted, louder: unmuted at the same attenuation
      {0x13, -1, 0x03}, {0x02, 0, 0x12}, {0x12, 0, 0x02},
      {0xE5, 0, 0x15},  // the file's upper bits are dropped
  };
  for (const Case& c : cases) {
    testsupport::write_file(sd("config/Volume.dat"), std::string(1, static_cast<char>(c.file_byte)));
    clear_transcript();
    quiet([&] {
      volume_load_and_send();
      volume_step(c.direction);
    });
    ASSERT_EQ(io_words(CMD_VOLUME).size(), 2u);
    EXPECT_EQ(io_words(CMD_VOLUME)[0][0], c.file_byte & 0x1F);
    EXPECT_EQ(io_words(CMD_VOLUME)[1][0], c.want) << int(c.file_byte) << " " << c.direction;
    EXPECT_EQ(volume_get(), c.want);
  }
}

TEST_F(PollTest, VolumePopupCells) {
  struct Case {
    uint8_t volume;
    std::string want;
  } cases[] = {
      {0x00, "\x8D " + std::string(8, '\x7F')},
      {0x07, "\x8D \x7F" + std::string(7, '\x8C')},
      {0x03, "\x8D " + std::string(5, '\x7F') + std::string(3, '\x8C')},
      {0x15, "\x8D Mute"},
  };
  for (const Case& c : cases) {
    char text[12];
    volume_popup_text(c.volume, text);
    EXPECT_EQ(std::string(text), c.want) << int(c.volume);
  }
}

TEST_F(PollTest, VolumeIsSavedOneSecondAfterTheLastChange) {
  load(CORE_8BIT, false, 1);
  std::string file = sd("config/Volume.dat");
  std::filesystem::create_directories(sd("config"));
  quiet([&] {
    volume_step(-1);
    run_ms(600);
    volume_step(-1);  // re-arms the save
    run_ms(900);
  });
  EXPECT_FALSE(std::filesystem::exists(file));
  quiet([&] { run_ms(200); });
  EXPECT_EQ(testsupport::read_file(file), std::string(1, '\x02'));
}

TEST_F(PollTest, LedsSharedBetweenHostAndCore) {
  load(CORE_8BIT, false, 1);
  core_host_led_set(2, 1);  // the host switches Caps Lock on
  EXPECT_EQ(input_host_leds(), 2);
  struct Step {
    uint16_t request;
    uint32_t host_kind, host_value;  // a host change after the sync, if any
    uint8_t want;
  } steps[] = {
      {0x45, 0, 0, 0},  // valid: Caps and Num owned, both off
      {0x45, 2, 1, 0},  // the host's Caps Lock is recorded, the core keeps the LED
      {0x00, 0, 0, 2},  // not valid: both back to the host's values
      {0x40, 0, 0, 2},  // valid but owns nothing: no pair changed
      {0x7A, 0, 0, 2},  // owns Scroll Lock (on); value bits of unowned LEDs do nothing
      {0xC5, 0, 0, 2},  // bits 7-6 are 11: not valid, counts as 0
  };
  for (const Step& s : steps) {
    reply(CMD_LED_STATE, {s.request});
    quiet([&] { run_ms(100); });
    if (s.host_kind) core_host_led_set(s.host_kind, s.host_value);
    uint8_t want = s.want;
    if (s.request == 0x7A) want |= 4;
    EXPECT_EQ(input_host_leds(), want) << std::hex << s.request;
  }
}

TEST_F(PollTest, PS2HostCommandReplies) {
  struct Case {
    bool mouse;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> replies;
  } cases[] = {
      {false, {0xED, 0x04}, {0xFFFA, 0xFFFA}},
      {false, {0xF3, 0x55}, {0xFFFE, 0xFFFE}},  // no parameter expected: read as a command
      {false, {0xF2}, {0xFFFA, 0xFFAB, 0xFF83}},
      {false, {0xFF}, {0xFFFA, 0xFFAA}},
      {false, {0xF4, 0xF5, 0xFA}, {0xFFFA, 0xFFFA, 0xFFFA}},
      {true, {0xF3, 100}, {0xFFFA, 0xFFFA}},
      {true, {0xE8, 3}, {0xFFFA, 0xFFFA}},
      {true, {0xE9}, {0xFFFA, 0xFF00, 0xFF00, 0xFF00}},
      {true, {0xF2}, {0xFFFA, 0xFF00}},
      {true, {0xFF}, {0xFFFA, 0xFFAA, 0xFF00}},
      {true, {0xE6, 0xAB}, {0xFFFA, 0xFFFE}},
  };
  for (const Case& c : cases) {
    load(CORE_8BIT, false, 1);
    reply(CMD_LED_STATE, {0x0100});
    quiet([&] { turn(); });
    ASSERT_EQ(core_ps2_mode(), 1);
    for (uint8_t b : c.bytes) (c.mouse ? io().ps2_mouse : io().ps2_kbd).push_back(b);
    clear_transcript();
    quiet([&] { run_ms(static_cast<int>(c.bytes.size())); });
    EXPECT_EQ(flat_io_words(c.mouse ? CMD_MOUSE : CMD_KEYBOARD), c.replies) << std::hex << int(c.bytes[0]);
  }
}

TEST_F(PollTest, PS2CapsLockCommandOwnsTheLed) {
  load(CORE_8BIT, false, 1);
  reply(CMD_LED_STATE, {0x0100});
  quiet([&] { turn(); });
  io().ps2_kbd = {0xED, 0x04};
  quiet([&] { run_ms(250); });
  EXPECT_EQ(input_host_leds() & 2, 2);
  io().ps2_kbd = {0xED, 0x00};
  quiet([&] { run_ms(250); });
  EXPECT_EQ(input_host_leds() & 2, 0);
}

TEST_F(PollTest, ResetCombinationReleasedWithinASecondLoadsTheMenu) {
  load(CORE_8BIT, false, 1);
  testsupport::write_file(sd("menu.rbf"), std::string(sim::kCoreMagic) + "\ntype a4\ncfgstr MENU\n");
  core_reset_combo_flag_set(1);
  quiet([&] { run_ms(500); });
  core_reset_combo_flag_set(0);
  try {
    quiet([&] { turn(); });
    ADD_FAILURE() << "went on";
  } catch (const sim::Ended& e) {
    EXPECT_EQ(e.kind, sim::End::kRestart);
  }
}

// true: menu.rbf is there and the combination is held 1.2 s; false: no
// menu.rbf, so the release after 0.3 s loads nothing and the deadline still
// reboots. One process each: the deadline, once armed, is never disarmed.
class ResetComboTest : public PollTest, public testing::WithParamInterface<bool> {};

TEST_P(ResetComboTest, RebootsOneSecondAfterThePress) {
  bool menu_present = GetParam();
  load(CORE_8BIT, false, 1);
  if (menu_present) testsupport::write_file(sd("menu.rbf"), std::string(sim::kCoreMagic) + "\n");
  core_reset_combo_flag_set(1);
  uint64_t start = sim::board().vclock_ns;
  try {
    quiet([&] {
      for (int i = 0; i < 1500; i++) {
        if (!menu_present && i == 300) core_reset_combo_flag_set(0);
        turn();
      }
    });
    ADD_FAILURE() << "no reboot";
  } catch (const sim::Ended& e) {
    EXPECT_EQ(e.kind, sim::End::kReboot);
    uint64_t held = sim::board().vclock_ns - start;
    EXPECT_GE(held, 1000000000ull);
    EXPECT_LT(held, 1100000000ull);
  }
}

INSTANTIATE_TEST_SUITE_P(MenuThereOrNot, ResetComboTest, testing::Bool());

class ClockTest : public PollTest {
 protected:
  void SetUp() override {
    PollTest::SetUp();
    const char* tz = getenv("TZ");
    saved_tz = tz ? tz : "";
    had_tz = tz != nullptr;
  }
  void TearDown() override {
    if (had_tz)
      setenv("TZ", saved_tz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    PollTest::TearDown();
  }
  void zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  std::string saved_tz;
  bool had_tz = false;
};

TEST_F(ClockTest, DateAndTimeInBcd) {
  zone("UTC0");
  load(CORE_8BIT, false, 1);
  const time_t monday = 1773065107;  // 2026-03-09 14:05:07 UTC
  core_send_rtc_at(3, monday);
  EXPECT_EQ(io_words(CMD_RTC), (std::vector<std::vector<uint16_t>>{{0x0507, 0x0914, 0x2603, 0x4001}}));
  EXPECT_EQ(io_words(CMD_UNIX_TIME),
            (std::vector<std::vector<uint16_t>>{{static_cast<uint16_t>(monday & 0xFFFF), static_cast<uint16_t>(monday >> 16)}}));
}

TEST_F(ClockTest, LocalSecondsIncludeSummerTime) {
  struct Case {
    const char* tz;
    time_t t;
    int64_t offset;
    uint16_t hour_day;  // the second CMD_RTC word
  } cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1784116800, 7200, 0x1514},  // 2026-07-15 12:00 UTC: summer, 14:00
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1768478400, 3600, 0x1513},  // 2026-01-15 12:00 UTC: winter, 13:00
      {"EST5EDT,M3.2.0,M11.1.0", 1784116800, -4 * 3600, 0x1508},
      {"UTC0", 1784116800, 0, 0x1512},
  };
  for (const Case& c : cases) {
    zone(c.tz);
    EXPECT_EQ(core_local_seconds(c.t) - c.t, c.offset) << c.tz << " " << c.t;
    load(CORE_8BIT, false, 1);
    clear_transcript();
    core_send_rtc_at(3, c.t);
    ASSERT_EQ(io_words(CMD_RTC).size(), 1u);
    EXPECT_EQ(io_words(CMD_RTC)[0][1], c.hour_day) << c.tz;
    uint32_t sent = io_words(CMD_UNIX_TIME)[0][0] | static_cast<uint32_t>(io_words(CMD_UNIX_TIME)[0][1]) << 16;
    EXPECT_EQ(sent, static_cast<uint32_t>(c.t + c.offset));
  }
}

TEST_F(ClockTest, AmigaGetsTheClockEveryMinute) {
  load(CORE_AMIGA, false, 1);
  sim::board().turn_step_ns = 10000000;  // 10 ms a turn
  quiet([&] { run_ms(6050); });           // 60.5 s
  EXPECT_EQ(io_words(CMD_RTC).size(), 2u);
  core_rtc_timer_reset();
  quiet([&] { turn(); });
  EXPECT_EQ(io_words(CMD_RTC).size(), 3u);
}

TEST_F(PollTest, StDebugTextIsPrintedAndBounded) {
  load(CORE_ST, false, 1);
  reply(CMD_KEYBOARD, {1, 'H', 1, 0xFF, 1, 'i', 0, 1, 'x'});
  std::string out = quiet([&] { core_poll(); });
  EXPECT_EQ(out.substr(0, 2), "Hi");
  EXPECT_EQ(sim::last_command(sim::kIo, CMD_KEYBOARD)->words, 7u);
  // A core that keeps its flag set is read for a bounded number of pairs.
  reply(CMD_KEYBOARD, std::vector<uint16_t>(100000, 1));
  quiet([&] { turn(); });
  EXPECT_LE(sim::last_command(sim::kIo, CMD_KEYBOARD)->words, 512u);
}

TEST_F(PollTest, DiskLedGoesOffFiftyMillisecondsAfterTheLastPulse) {
  load(CORE_8BIT, false, 1);
  quiet([&] { core_poll(); });
  disk_led_pulse();
  EXPECT_TRUE(sim::board().gpo & kGpoLed);
  quiet([&] { run_ms(40); });
  EXPECT_TRUE(sim::board().gpo & kGpoLed);
  disk_led_pulse();
  quiet([&] { run_ms(40); });
  EXPECT_TRUE(sim::board().gpo & kGpoLed);
  quiet([&] { run_ms(20); });
  EXPECT_FALSE(sim::board().gpo & kGpoLed);
}

TEST_F(PollTest, HostCommandWordsReportWhatIsPending) {
  load(CORE_8BIT, false, 1);
  struct Case {
    std::vector<uint8_t> kbd, mouse;
    int want;
  } cases[] = {{{}, {}, 0}, {{0xED}, {}, 1}, {{}, {0xF4}, 2}, {{0xFF}, {0xF2}, 3}};
  for (const Case& c : cases) {
    io().ps2_kbd.assign(c.kbd.begin(), c.kbd.end());
    io().ps2_mouse.assign(c.mouse.begin(), c.mouse.end());
    uint8_t k = 0, m = 0;
    EXPECT_EQ(ps2_read_host_cmds(&k, &m), c.want);
    EXPECT_EQ(k, c.kbd.empty() ? 0 : c.kbd[0]);
    EXPECT_EQ(m, c.mouse.empty() ? 0 : c.mouse[0]);
  }
  EXPECT_EQ(ps2_read_host_cmds(nullptr, nullptr), 0);
}

}  // namespace

namespace {

TEST_F(PollTest, ThePcCoreIsServedByItsOwnSectorService) {
  load(CORE_8BIT, false, 1);
  snprintf(core_identity().name, sizeof core_identity().name, "QX486");
  core_identity().qx486_test = 0;
  sim::sd_raise_read(0, 1);
  clear_transcript();
  quiet([&] { core_poll(); });
  EXPECT_TRUE(sim::commands(sim::kIo, CMD_SD_REQUEST).empty());
  EXPECT_EQ(io().sd_requests.size(), 1u);  // nobody asked
}

TEST_F(PollTest, ArchimedesUserButtonReleaseReloadsItsCore) {
  for (bool present : {false, true}) {
    load(CORE_ARCHIE, false, 1);
    if (present) testsupport::write_file(sd("Archie.rbf"), std::string(sim::kCoreMagic) + "\ntype a6\n");
    sim::board().buttons = 2;
    quiet([] { core_send_buttons(0); });
    sim::board().buttons = 0;
    clear_transcript();
    try {
      quiet([] { core_send_buttons(0); });
      EXPECT_FALSE(present) << "went on although Archie.rbf is there";
      // Without the file the loader returns and the word is sent as usual.
      EXPECT_EQ(io_words(CMD_BUTTONS), (std::vector<std::vector<uint16_t>>{{0}}));
    } catch (const sim::Ended& e) {
      EXPECT_TRUE(present);
      EXPECT_EQ(e.kind, sim::End::kRestart);
    }
  }
}

}  // namespace

namespace {

TEST_F(PollTest, LedRequestIsReadEveryHundredMilliseconds) {
  load(CORE_8BIT, false, 1);
  quiet([&] { run_ms(1000); });
  size_t reads = sim::commands(sim::kIo, CMD_LED_STATE).size();
  EXPECT_GE(reads, 10u);
  EXPECT_LE(reads, 11u);
  // and the SD request on every turn
  EXPECT_EQ(sim::commands(sim::kIo, CMD_SD_REQUEST).size(), 1000u);
}

}  // namespace
