// The device layer on the simulated board: opening, hot-plug through real
// inotify, axis keys per device rule, LEDs, held keys and wait mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/identity.h"
#include "input/board_fixture.h"
#include "input/input.h"
#include "input/routing.h"

using namespace testfix;

namespace {

// Returns only what these n turns print; output from earlier turns is not in it.
std::string run_turns(int n) {
  testing::internal::CaptureStdout();
  turn(n);
  // stdout may still hold text in its buffer, which has to reach the captured descriptor before it
  // is read back.
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Plugs a device and runs the turns that notice it and reopen the nodes.
void plug(const char* name, sim::DevKind kind, uint16_t vid, uint16_t pid) {
  // The result is the number in the node name, eventN, so 0 is a success and only a negative value
  // a failure.
  ASSERT_GE(sim::input_plug(name, kind, vid, pid), 0);
  turn(2);
}

// The event and its sync are two events, and a device is read one event per turn, so two turns
// would do and the third is spare.
void send(const char* name, uint16_t type, uint16_t code, int32_t value) {
  sim::input_send(name, type, code, value);
  sim::input_send(name, EV_SYN, SYN_REPORT, 0);
  turn(3);
}

// Gives 0 both for a last word of 0 and for no transfer at all, so a step that expects 0 also
// holds when nothing has been sent yet.
uint16_t last_word(uint16_t cmd = 0x02) {
  auto sent = io_sent(cmd);
  return sent.empty() ? 0 : sent.back().at(0);
}

// Lists the LED events written to the simulated device, oldest first. The device must be plugged,
// since the result of input_find is used directly.
std::vector<std::pair<int, int>> leds(const char* name) {
  std::vector<std::pair<int, int>> out;
  for (const input_event& e : sim::input_find(name)->leds) out.push_back({e.code, e.value});
  return out;
}

TEST(InputDevices, FirstCallOpensAndWatches) {
  make_board(CORE_8BIT, "GEN");
  std::string out = run_turns(1);
  EXPECT_EQ(out, "Open up to 10 input devices.\n");
  EXPECT_EQ(run_turns(5), "");  // nothing to open, nothing to read

  ASSERT_EQ(sim::input_plug("kbd", sim::DevKind::kKeyboard, 0x046d, 0xc31c), 0);
  ASSERT_EQ(sim::input_plug("pad", sim::DevKind::kPad, 0x045e, 0x028e), 1);
  // The first turn after a change only reads the notifications and closes the devices; the nodes
  // are opened in the turn after it, which is why the two outputs are checked separately.
  out = run_turns(1);
  EXPECT_NE(out.find("The file event0 was created.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Close all devices."), std::string::npos) << out;
  out = run_turns(1);
  // The LED message has no line end of its own, so it stands on the same line as the opened
  // message.
  EXPECT_NE(out.find("has LEDs.opened /dev/input/event0 (046d:c31c)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("opened /dev/input/event1 (045e:028e)\n"), std::string::npos) << out;
  EXPECT_EQ(input_device(1).vendor, 0x045e);

  std::filesystem::create_directory(sim::board().dir + "/dev/input/by-id");
  out = run_turns(1);
  EXPECT_NE(out.find("The directory by-id was created.\n"), std::string::npos) << out;

  sim::input_pull("pad");
  out = run_turns(2);
  EXPECT_NE(out.find("The file event1 was deleted.\n"), std::string::npos) << out;
  // The slot of the pulled device is cleared, not left with its old ids.
  EXPECT_EQ(input_device(1).vendor, 0);
}

TEST(InputDevices, FailedIoctlMeansNoLeds) {
  make_board(CORE_8BIT, "GEN");
  turn();
  ASSERT_GE(sim::input_plug("kbd", sim::DevKind::kKeyboard, 1, 2), 0);
  // Has to be set between the plug and the turns: the device is opened, and the ioctl made, only
  // in the turns that follow.
  sim::input_find("kbd")->fail_ioctl = true;
  std::string out = run_turns(2);
  EXPECT_NE(out.find("ERR: evdev ioctl.opened"), std::string::npos) << out;
  EXPECT_EQ(input_device(0).has_leds, 0);
  EXPECT_TRUE(sim::input_find("kbd")->leds.empty());
}

TEST(InputDevices, LedsInOrderAndOnlyOnChange) {
  make_board(CORE_8BIT, "GEN");
  // The first turn sets up the watch on the folder, so it has to run before anything is plugged.
  turn();
  plug("kbd", sim::DevKind::kKeyboard, 1, 2);
  plug("mouse", sim::DevKind::kMouse, 3, 4);
  // Right after the open, even with the host byte 0: Scroll, Num, Caps.
  std::vector<std::pair<int, int>> want = {{LED_SCROLLL, 0}, {LED_NUML, 0}, {LED_CAPSL, 0}};
  // Each open (one per plug) wrote the three LEDs.
  auto got = leds("kbd");
  // Plugging the mouse closes and reopens the keyboard too: two opens with three LEDs each make
  // six writes.
  ASSERT_EQ(got.size(), 6u);
  got.resize(3);
  EXPECT_EQ(got, want);
  want.insert(want.end(), want.begin(), want.end());
  turn(3);
  // Three further turns with no change of the LED byte add no write.
  EXPECT_EQ(leds("kbd").size(), 6u);

  // The bits are 1 for Num Lock, 2 for Caps Lock and 4 for Scroll Lock.
  input_led_set(1 | 4, 1);
  turn();
  // This change and the next fall before the same turn, so they lead to one round of three writes,
  // not two.
  input_led_set(2, 1);
  input_led_set(4, 0);
  turn(3);
  // A change rewrites all three LEDs in the fixed order, including Caps Lock, which did not change
  // here.
  want.insert(want.end(), {{LED_SCROLLL, 1}, {LED_NUML, 1}, {LED_CAPSL, 0}});
  want.insert(want.end(), {{LED_SCROLLL, 0}, {LED_NUML, 1}, {LED_CAPSL, 1}});
  EXPECT_EQ(leds("kbd"), want);
  EXPECT_TRUE(sim::input_find("mouse")->leds.empty());
}

TEST(InputDevices, KeyHeldAndWaitMode) {
  make_board(CORE_8BIT, "GEN");
  turn();
  plug("kbd", sim::DevKind::kKeyboard, 1, 2);
  plug("pad", sim::DevKind::kPad, 3, 4);
  sim::input_key("kbd", KEY_F1, 1);
  // No turn has run since the press, so the answer comes from the state of the device and not from
  // events already read.
  EXPECT_EQ(input_key_held(KEY_F1), 1);
  EXPECT_EQ(input_key_held(KEY_F2), 0);
  // KEY_MAX is the last valid code; anything above it, up to the full 32-bit range, counts as not
  // held.
  EXPECT_EQ(input_key_held(KEY_MAX + 1), 0);
  EXPECT_EQ(input_key_held(0xFFFFFFFFu), 0);

  // In wait mode: the press is found; releases, syncs and axes are not.
  EXPECT_EQ(input_task(1), KEY_F1);
  sim::input_key("kbd", KEY_F1, 0);
  sim::input_send("pad", EV_ABS, ABS_X, 0);
  // Four calls are enough to read the syncs, the release and the axis event left over, and none of
  // them may be taken for a press.
  for (int i = 0; i < 4; i++) EXPECT_EQ(input_task(1), 0);
  // A repeat counts as a press in wait mode.
  sim::input_key("kbd", KEY_F1, 2);
  EXPECT_EQ(input_task(1), KEY_F1);
  sim::input_key("pad", BTN_SOUTH, 1);
  int got = 0;
  // A sync of the keyboard may still be queued and yields 0, so a few calls are allowed before the
  // pad's button shows up.
  for (int i = 0; i < 3 && !got; i++) got = input_task(1);
  EXPECT_EQ(got, BTN_SOUTH);
}

// A joystick map that puts every axis key on a joystick bit: slot n holds
// axis key 0x300 + n for n < 12, then the two triggers and the extra axis.
void write_axis_map(uint16_t vid, uint16_t pid) {
  // Slot n sets bit n of the joystick word, so 0x308 in slot 8 shows as 0x100 and the left trigger
  // 0x310 in slot 12 as 0x1000.
  std::initializer_list<std::pair<int, uint32_t>> slots = {
      {0, 0x300}, {1, 0x301}, {2, 0x302},  {3, 0x303},  {4, 0x304},  {5, 0x305},  {6, 0x306}, {7, 0x307},
      {8, 0x308}, {9, 0x309}, {10, 0x30A}, {11, 0x30B}, {12, 0x310}, {13, 0x311}, {14, 0x312}};
  char name[64];
  // The prefix is the core name given to make_board, and the ids are four hex digits; for 0, 0 the
  // name is GEN_input_0000_0000.map. The board must exist already, since config_path uses its
  // folder.
  snprintf(name, sizeof name, "GEN_input_%04x_%04x.map", vid, pid);
  write_file(config_path(name), map_file(slots));
}

struct AxisStep {
  uint16_t axis;
  int32_t value;
  // The whole word is compared, so keys still held from earlier steps must be listed as well.
  uint16_t word;  // joystick word after the event: bit n = axis key 0x300 + n
};
// The steps of a case build on one another. For a generic pad the centre is 127 and the dead zone
// reaches 64 to either side: 63 and 191 are quiet, 62 makes the low key and 192 the high one. For
// 045e:028e the stick centre is 0 and the limit 16384, so -16384 is quiet and -16385 is not; its
// triggers count only at 255.
struct AxisCase {
  const char* what;
  uint16_t vid, pid;
  std::vector<AxisStep> steps;
};

// The bit number is the distance from 0x300: K(0x309) is 1 << 9 = 0x200. It fits 16 bits for codes
// up to 0x30F.
constexpr uint16_t K(int code) { return static_cast<uint16_t>(1u << (code - 0x300)); }
constexpr uint16_t kTrigL = 1u << 12, kTrigR = 1u << 13, kExtra = 1u << 14;

// Each case in a process of its own: the device layer's state is the
// process's.
const AxisCase kAxisCases[] = {
      {"generic stick and dead zone", 0, 0,
       {{0, 127, 0}, {0, 40, K(0x308)}, {0, 127, 0}, {0, 63, 0}, {0, 62, K(0x308)}, {0, 191, 0},
        {0, 192, K(0x309)}, {1, 0, K(0x309) | K(0x30A)}, {1, 255, K(0x309) | K(0x30B)}}},
      {"generic other axes and hats", 0, 0,
       {{2, 0, K(0x304)}, {5, 250, K(0x304) | K(0x307)}, {3, 0, K(0x304) | K(0x307)}, {16, 1, K(0x304) | K(0x307) | K(0x301)},
        {17, -1, K(0x304) | K(0x307) | K(0x301) | K(0x302)}, {2, 127, K(0x307) | K(0x301) | K(0x302)}}},
      {"hat and stick on one axis keep their own keys", 0, 0,
       {{16, -1, K(0x300)}, {0, 127, K(0x300)}, {0, 10, K(0x300) | K(0x308)}, {16, 0, K(0x308)}, {0, 127, 0}}},
      {"045e:028e sticks and triggers", 0x045e, 0x028e,
       {{0, -16384, 0}, {0, -16385, K(0x308)}, {3, 20000, K(0x308) | K(0x305)}, {4, -20000, K(0x308) | K(0x305) | K(0x306)},
        {2, 254, K(0x308) | K(0x305) | K(0x306)}, {2, 255, K(0x308) | K(0x305) | K(0x306) | kTrigL},
        {5, 255, K(0x308) | K(0x305) | K(0x306) | kTrigL | kTrigR}, {2, 0, K(0x308) | K(0x305) | K(0x306) | kTrigR}}},
      {"0079:0006 vertical on axis 3", 0x0079, 0x0006,
       {{1, 0, 0}, {2, 0, 0}, {3, 0, K(0x306)}, {0, 255, K(0x306) | K(0x309)}, {3, 127, K(0x309)}}},
      {"046d:c21f vertical centre -129", 0x046d, 0xc21f,
       {{1, -200, K(0x30A)}, {1, -129, 0}, {1, 0, K(0x30B)}, {0, 0, K(0x30B) | K(0x308)}}},
      {"04d8:f947 centre 2047", 0x04d8, 0xf947, {{0, 2047, 0}, {0, 1000, K(0x308)}, {0, 3000, K(0x309)}}},
      {"2dc8:3100 axis 9", 0x2dc8, 0x3100, {{9, 1, kExtra}, {9, 0, 0}}},
  };

class AxisKeys : public testing::TestWithParam<AxisCase> {};

TEST_P(AxisKeys, ByDeviceRule) {
  const AxisCase& c = GetParam();
  make_board(CORE_8BIT, "GEN");
  // Written before the pad is plugged, so the map is there whenever the pad's mapping is first
  // looked up.
  write_axis_map(c.vid, c.pid);
  turn();
  plug("pad", sim::DevKind::kPad, c.vid, c.pid);
  for (const AxisStep& s : c.steps) {
    send("pad", EV_ABS, s.axis, s.value);
    EXPECT_EQ(last_word(), s.word) << "axis " << s.axis << " value " << s.value;
  }
}

INSTANTIATE_TEST_SUITE_P(InputDevices, AxisKeys, testing::ValuesIn(kAxisCases), case_name<AxisCase>);

TEST(InputDevices, ReopenReleasesWhatWasHeld) {
  make_board(CORE_8BIT, "GEN");
  write_axis_map(0, 0);
  turn();
  plug("kbd", sim::DevKind::kKeyboard, 1, 2);
  plug("pad", sim::DevKind::kPad, 0, 0);
  send("kbd", EV_KEY, KEY_A, 1);
  // 0 is far below the centre of a generic pad, so this makes axis key 0x308, which the map puts
  // on bit 8.
  send("pad", EV_ABS, ABS_X, 0);
  ASSERT_EQ(last_word(), K(0x308));
  auto keys = io_sent(0x05);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0], (std::vector<uint16_t>{0x1C}));

  // Another device appears: everything is closed and reopened, and what
  // the old descriptors held is let go in the core.
  plug("mouse", sim::DevKind::kMouse, 5, 6);
  turn(2);
  EXPECT_EQ(last_word(), 0);
  keys = io_sent(0x05);
  ASSERT_EQ(keys.size(), 2u);
  // The break code of A is sent although the keyboard never reported a release.
  EXPECT_EQ(keys[1], (std::vector<uint16_t>{0xF0, 0x1C}));
  // The stick still deflected makes its key again on its next event.
  send("pad", EV_ABS, ABS_X, 1);
  EXPECT_EQ(last_word(), K(0x308));
}

TEST(InputDevices, OneEventPerDevicePerTurn) {
  make_board(CORE_8BIT, "GEN");
  turn();
  plug("kbd", sim::DevKind::kKeyboard, 1, 2);
  // Sent without syncs, so three queued events are three keys and the count below rises by exactly
  // one per turn.
  for (uint16_t k : {KEY_A, KEY_B, KEY_C}) sim::input_send("kbd", EV_KEY, k, 1);
  turn();
  EXPECT_EQ(io_sent(0x05).size(), 1u);
  turn();
  EXPECT_EQ(io_sent(0x05).size(), 2u);
  turn();
  EXPECT_EQ(io_sent(0x05).size(), 3u);
}

TEST(InputDevices, SysfsHex) {
  std::string dir = make_board(CORE_8BIT, "GEN");
  struct {
    // Only the low 16 bits of the number are kept, so 1c31c reads as c31c. Text that is not hex,
    // an empty file and a missing file give 0.
    const char* text;
    uint16_t want;
  } cases[] = {{"046d\n", 0x046d}, {"1c31c", 0xc31c}, {"zz", 0}, {"", 0}};
  for (auto& c : cases) {
    std::string p = dir + "/hex";
    // The bytes are written without a terminating zero, as a real sysfs file has none either.
    write_file(p, std::vector<uint8_t>(c.text, c.text + strlen(c.text)));
    EXPECT_EQ(sysfs_read_hex(p.c_str()), c.want) << c.text;
  }
  EXPECT_EQ(sysfs_read_hex((dir + "/missing").c_str()), 0);
}

}  // namespace

namespace {

TEST(InputDevices, MenuCorePrintsEvents) {
  make_board(CORE_8BIT, "MENU");
  turn();
  plug("kbd", sim::DevKind::kKeyboard, 1, 2);
  plug("pad", sim::DevKind::kPad, 0x054c, 0x0268);
  sim::input_key("kbd", KEY_A, 1);  // with its EV_SYN, which is not printed
  sim::input_send("pad", EV_ABS, ABS_X, 130);   // a resting stick of this pad: quiet
  sim::input_send("pad", EV_ABS, ABS_X, 200);
  sim::input_send("pad", EV_ABS, 60, 3);        // axes 59-62: quiet
  sim::input_send("pad", EV_REL, REL_WHEEL, -1);
  // This is the pad's fifth event, and one is read per turn, so the six turns below reach it. Its
  // type has no name in the output and is printed as the number 17.
  sim::input_send("pad", EV_LED, LED_CAPSL, 1);
  // Without map files the file layer says so; the event lines are what counts here.
  std::string out, all = run_turns(6);
  // Goes through the output line by line, keeping the line ends. A last line without one ends at
  // the end of the text, and substr limits the length to what is there.
  for (size_t at = 0, end; at < all.size(); at = end + 1) {
    end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(at, end - at + 1);
    // rfind with position 0 matches only at the start of the line, so an event line that merely
    // contained this text would stay in.
    if (line.rfind("FileLoad(open)", 0) != 0) out += line;
  }
  EXPECT_EQ(out,
            "Input event: type=EV_KEY, code=30(0x1e), value=1\n"
            "PS2 code(make) for core: 28(0x1C)\n"
            "Input event: type=EV_ABS, Axis=0, Offset:=200\n"
            "Input event: type=EV_REL, Axis=8, Offset:=-1\n"
            "Input event: type=17, code=1(0x1), value=1(0x1)\n");
}

TEST(InputDevices, SigintEndsTheProcess) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  make_board(CORE_8BIT, "GEN");  // here, so that this process removes its folder
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child's standard output now goes into the pipe, where the parent can read it after the
    // child has ended.
    dup2(out[1], 1);
    turn();  // the first call installs the handler
    raise(SIGINT);
    // The code 3 tells a return from raise apart from the exit code 0 expected below. _exit runs
    // no destructors, so the child cannot remove the board folder that the parent still owns.
    _exit(3);  // not reached
  }
  // While the parent held a write end open, the read below would wait forever if the child had
  // printed nothing.
  close(out[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  char buf[256] = {};
  // One byte less than the buffer, so the zero fill leaves a terminator for the string made from
  // it.
  ssize_t n = read(out[0], buf, sizeof buf - 1);
  close(out[0]);
  // True only for a normal exit; a process killed by the signal itself would fail here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_GT(n, 0);
  EXPECT_NE(std::string(buf).find("\nExiting..."), std::string::npos);
}

}  // namespace

namespace {

// inotify records as the kernel lays them out: header, then the name padded.
void record(std::vector<uint8_t>& buf, uint32_t mask, const std::string& name, uint32_t pad_to) {
  inotify_event h{};
  h.wd = 1;
  h.mask = mask;
  // len counts the padding too, and a record without a name has no name bytes at all.
  h.len = name.empty() ? 0 : pad_to;
  size_t at = buf.size();
  buf.resize(at + sizeof h + h.len, 0);
  memcpy(buf.data() + at, &h, sizeof h);
  // Copies at most len bytes. A shorter name is followed by the zeros from resize; a name of
  // exactly len bytes has no terminator.
  memcpy(buf.data() + at + sizeof h, name.data(), std::min<size_t>(name.size(), h.len));
}

TEST(InputDevices, InotifyRecords) {
  struct Case {
    const char* what;
    std::vector<uint8_t> buf;
    int changed;
    const char* printed;
  };
  std::vector<Case> cases;
  {
    Case c{"modify only", {}, 0, ""};
    // A write to a node changes nothing about which nodes exist, so it must not trigger a reopen.
    record(c.buf, IN_MODIFY, "event3", 16);
    cases.push_back(c);
  }
  {
    Case c{"create and delete", {}, 1, "The file event3 was created.\nThe directory by-id was deleted.\n"};
    record(c.buf, IN_CREATE, "event3", 16);
    record(c.buf, IN_DELETE | IN_ISDIR, "by-id", 16);
    cases.push_back(c);
  }
  {
    Case c{"queue overflow counts as a change", {}, 1, ""};
    // An overflow means notifications were lost, so the walk has to assume that something changed.
    record(c.buf, IN_Q_OVERFLOW, "", 0);
    cases.push_back(c);
  }
  {
    Case c{"a name filling its length without a terminator", {}, 1, "The file event12345678901 was created.\n"};
    // The name has 16 characters and the field 16 bytes, so the printing must stop at len and not
    // look for a zero.
    record(c.buf, IN_CREATE, "event12345678901", 16);
    cases.push_back(c);
  }
  {
    Case c{"a record cut short is not read", {}, 0, ""};
    record(c.buf, IN_CREATE, "event3", 16);
    // 32 bytes become 28: the header is whole, but its len of 16 reaches past the 12 bytes that
    // follow.
    c.buf.resize(c.buf.size() - 4);
    cases.push_back(c);
  }
  {
    Case c{"a length beyond the bytes read", {}, 0, ""};
    record(c.buf, IN_CREATE, "event3", 16);
    inotify_event h;
    memcpy(&h, c.buf.data(), sizeof h);
    // Added to the 16-byte header in 32 bits, this length would wrap to 0 and seem to fit, so it
    // has to be compared with the bytes left.
    h.len = 0xFFFFFFF0u;
    memcpy(c.buf.data(), &h, sizeof h);
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    int got = input_inotify_walk(c.buf.data(), c.buf.size());
    fflush(stdout);
    // The result says whether something changed, not how often: the case with two records still
    // gives 1.
    EXPECT_EQ(got, c.changed) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.what;
  }
}

}  // namespace
