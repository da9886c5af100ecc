// The terminal as a keyboard, and the runner's device steps end to end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <linux/input-event-codes.h>
#include <sstream>
#include <string>

#include "input/board_fixture.h"
#include "sim/input_terminal.h"
#include "support/sim_command.h"
#include "support/sim_fixture.h"

namespace {

std::vector<std::pair<uint16_t, bool>> decode(const std::string& s) {
  std::vector<std::pair<uint16_t, bool>> out;
  for (auto& k : sim::terminal_decode(reinterpret_cast<const uint8_t*>(s.data()), s.size()))
    out.push_back({k.code, k.shift});
  return out;
}

TEST(Terminal, BytesToKeyStrokes) {
  struct {
    std::string bytes;
    std::vector<std::pair<uint16_t, bool>> keys;
  } cases[] = {
      {"aZ5", {{KEY_A, false}, {KEY_Z, true}, {KEY_5, false}}},
      {" \r\t\x7f", {{KEY_SPACE, false}, {KEY_ENTER, false}, {KEY_TAB, false}, {KEY_BACKSPACE, false}}},
      {"?:", {{KEY_SLASH, true}, {KEY_SEMICOLON, true}}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {{KEY_UP, false}, {KEY_DOWN, false}, {KEY_RIGHT, false}, {KEY_LEFT, false}}},
      {"\x1b[24~\x1b[3~\x1bOP", {{KEY_F12, false}, {KEY_DELETE, false}, {KEY_F1, false}}},
      {"\x1b", {{KEY_ESC, false}}},
      {"\x1bx", {{KEY_ESC, false}, {KEY_X, false}}},
      {"\x1b[99~", {}},        // an unknown sequence types nothing
      {"\x1b[123456", {{KEY_ESC, false}, {KEY_LEFTBRACE, false}, {KEY_1, false}, {KEY_2, false}, {KEY_3, false},
                       {KEY_4, false}, {KEY_5, false}, {KEY_6, false}}},
  };
  for (auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.bytes;
}

TEST(Terminal, TypingGivesMakeAndBreak) {
  testfix::make_board(CORE_8BIT, "GEN");
  testfix::turn();
  const uint8_t bytes[] = {'A'};
  sim::terminal_type(bytes, 1);  // plugs the terminal keyboard
  testfix::turn(3);
  sim::terminal_type(bytes, 1);
  testfix::turn(10);
  // Shift, A, release A, release Shift: PS/2 make and break codes.
  EXPECT_EQ(testfix::io_sent(0x05), (std::vector<std::vector<uint16_t>>{
                                        {0x12}, {0x1C}, {0xF0, 0x1C}, {0xF0, 0x12}}));
}

std::string slurp(const std::string& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Terminal, ScenarioDeviceSteps) {
  std::string dir = testing::TempDir() + "/ostrel-input-scenario";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/root");
  // An 8-bit core at power-on whose menu stays closed, so keys go to the core
  // (the menu core always shows its menu, which takes the keys).
  std::ofstream(dir + "/root/menu.rbf") << "OSTREL-SIM-CORE\nname Game\ntype a4\ncfgstr GAME;;\n";
  std::string sc = dir + "/steps.txt";
  std::ofstream(sc) << "turns 2\nplug kb kbd 046d c31c\nplug pad pad 045e 028e\nturns 3\n"
                       "key kb KEY_A press\nabs pad ABS_X 40\nrel kb REL_X 3\nturns 4\nleds kb\nleds pad\n"
                       "pull pad\nturns 3\n";
  std::string cmd = testsupport::sim_command() + " --board " + dir + "/board --root " + dir + "/root --scenario " +
                    sc + " > " + dir + "/out.txt 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << slurp(dir + "/out.txt");
  std::string log = slurp(dir + "/board/log.txt");
  EXPECT_NE(log.find("opened /dev/input/event0 (046d:c31c)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("opened /dev/input/event1 (045e:028e)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("The file event1 was deleted.\n"), std::string::npos) << log;
  EXPECT_EQ(slurp(dir + "/board/leds.txt"), "kb: 2=0 0=0 1=0\npad:\n");
  // The key reached the core as its PS/2 make code.
  std::string transcript = slurp(dir + "/board/transcript.txt");
  EXPECT_NE(transcript.find("IO 05: 001c\n"), std::string::npos) << transcript;

  std::ofstream(sc) << "plug kb kbd 046d\n";
  cmd = testsupport::sim_command() + " --board " + dir + "/board --scenario " + sc + " > " + dir + "/out.txt 2>&1";
  EXPECT_NE(system(cmd.c_str()), 0);
  EXPECT_NE(slurp(dir + "/out.txt").find("scenario line 1"), std::string::npos);
  if (!HasFailure()) std::filesystem::remove_all(dir);  // kept to be looked at when it failed
}

}  // namespace
