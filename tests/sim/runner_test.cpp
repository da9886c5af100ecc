// ostrel-sim as a whole program: scenarios, the board folder, the exit
// status, and the program restarting itself by execve onto a new core.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "sim/runner.h"
#include "support/scenario_run.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::read_file;
using testsupport::write_file;

// Drives the simulator as a separate process and judges it from outside, by its exit status and
// the files it leaves. Each test gets its own temporary folder: `root` holds what the test puts on
// the card, `board/` beside it what the run produced, and stderr.txt the program's messages. Files
// in `root` must be written before run() is called.
class RunnerTest : public ::testing::Test {
 protected:
  std::string dir, root;
  void SetUp() override {
    dir = testsupport::make_temp_dir();
    root = dir + "/root";
    std::filesystem::create_directories(root);
  }
  // Runs after a failed ASSERT or a skip as well. The error_code overload keeps a failed removal
  // from throwing out of the fixture.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Returns the exit status the tests below compare: 0 when the scenario reached its end, 1 when
  // the run was refused, 2 when the program quit by itself, 3 when it rebooted the board. `extra`
  // carries further command-line options.
  int run(const std::string& scenario, const std::string& extra = "") {
    return testsupport::run_scenario(dir, root, scenario, extra);
  }
  std::string board_file(const std::string& name) { return read_file(dir + "/board/" + name); }
};

// A simulated core is a short text file: a magic first line, then one property per line. The two
// cores differ in name, type and width, so a test can tell which one is loaded.
constexpr const char kMenuCore[] = "OSTREL-SIM-CORE\nname Menu\ntype a4\n";
constexpr const char kOtherCore[] = "OSTREL-SIM-CORE\nname Other\ntype a6\nwide 1\n";

TEST(ScenarioParse, StepsAndErrors) {
  std::vector<sim::Step> steps;
  std::string err;
  ASSERT_TRUE(sim::parse_scenario("# comment\nturns 10  # trailing\n\nbutton menu press\n", &steps, &err));
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].op, "turns");
  EXPECT_EQ(steps[0].args, std::vector<std::string>{"10"});
  EXPECT_EQ(steps[1].line, 4);
  EXPECT_EQ(steps[1].args.size(), 2u);
  // An unknown step name fails in the parser already. Bad arguments pass it and are left to
  // check_scenario, as the table in the next test shows.
  EXPECT_FALSE(sim::parse_scenario("turns 1\nfly away\n", &steps, &err));
  EXPECT_NE(err.find("line 2"), std::string::npos);
}

// Every step is checked before the first one runs, so a fault on a late
// line costs nothing of the run before it.
TEST(ScenarioCheck, EveryLineIsCheckedBeforeAnyRuns) {
  struct Case {
    const char* scenario;
    int line;          // 0: the scenario is good
    const char* why;
  };
  // The check has to follow plug and pull in order, as if the steps ran: `key k` is good after
  // `plug k` and bad again after `pull k`. Several values sit just past a limit: id 10000 is
  // hexadecimal and one more than 16 bits hold, and 4294967296 is 2^32, one more than 32 bits
  // hold.
  const Case cases[] = {
      {"plug k kbd 1 1\nturns 1\nkey k KEY_A press\nrel k REL_X -3\nsd read 0 1\nsnapshot s\npull k\n", 0, ""},
      {"turns 1\nturns ten\n", 2, "bad number 'ten'"},
      {"ms -1\n", 1, "bad number '-1'"},
      {"turns 1\nkey kbd KEY_A press\n", 2, "no device kbd is plugged in"},
      {"plug k kbd 1 1\npull k\nkey k KEY_A press\n", 3, "no device k"},
      {"plug k kbd 1 1\nplug k mouse 1 1\n", 2, "plugged in already"},
      {"plug k kbd 10000 1\n", 1, "bad id '10000'"},
      {"plug k joystick 1 1\n", 1, "cannot read 'plug k joystick 1 1'"},
      {"plug k kbd 1 1\nkey k KEY_NOPE press\n", 2, "no event code 'KEY_NOPE'"},
      {"plug k pad 1 1\nabs k ABS_X 4294967296\n", 2, "bad number"},
      {"leds ghost\n", 1, "no device ghost"},
      {"turns 3\nsd read 4 0\n", 2, "slot 0-3"},
      {"snapshot ../escape\n", 1, "plain file name"},
      {"fail sometimes\n", 1, "cannot read"},
      {"button menu hold\n", 1, "cannot read"},
      {"vanish rise\n", 1, "cannot read"},
      {"msel 32\n", 1, "bad number"},
      {"end now\n", 1, "cannot read"},
      {"turns 1\nnet eth0 300.1.1.1/24\n", 2, "bad address '300.1.1.1/24'"},
      {"battery 0x100 1\n", 1, "battery present|absent|silent"},
      // The ST's and the Archimedes' floppy-controller steps share a name.
      {"fdc A 0 1 1 1 0x80\nfdc read 0 1 0 1\nfdc idle\n", 0, ""},
      {"fdc C 0 1 1 1 0x80\n", 1, "fdc"},
      // The Amiga's requests: checked whole, their files and geometry only when they run.
      {"amiga read 0 170 14 sync 0x1234 then 3\namiga write 1 2 missing.bin sectors 1,6 chunk 9 bad gap 0\n"
       "amiga ide 0 write count 256 lba 70 data fill:1 ready never\namiga ide geometry 1 812 4 63\n",
       0, ""},
      {"amiga read 4 1\n", 1, "drive 0-3"},
      {"amiga write 0 1 fill:1 sectors 1,11\n", 1, "sectors takes numbers 0-10"},
      {"amiga write 0 1 fill:1 bad smudge\n", 1, "amiga write bad takes"},
      {"amiga ide 2 identify\n", 1, "amiga ide U CMD"},
      {"amiga ide 0 read ready soon\n", 1, "amiga ide U CMD"},
  };
  for (const Case& c : cases) {
    std::vector<sim::Step> steps;
    std::string err;
    // Bad scenarios must parse too, so that the refusal below is known to come from
    // check_scenario.
    ASSERT_TRUE(sim::parse_scenario(c.scenario, &steps, &err)) << c.scenario;
    EXPECT_EQ(sim::check_scenario(steps, &err), c.line == 0) << c.scenario;
    if (c.line == 0) continue;
    EXPECT_EQ(err.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << c.scenario << " -> " << err;
    EXPECT_NE(err.find(c.why), std::string::npos) << c.scenario << " -> " << err;
  }
}

TEST_F(RunnerTest, ALateBadLineRunsNothing) {
  write_file(root + "/menu.rbf", kMenuCore);
  EXPECT_EQ(run("turns 5\nsnapshot early\nturns 100\nkey nobody KEY_A press\n"), 1);
  EXPECT_NE(read_file(dir + "/stderr.txt").find("scenario line 4: no device nobody is plugged in"), std::string::npos)
      << read_file(dir + "/stderr.txt");
  EXPECT_FALSE(std::filesystem::exists(dir + "/board/early.txt"));
  // With no log either, the program under test was not even started.
  EXPECT_FALSE(std::filesystem::exists(dir + "/board/log.txt"));
}

// On the real clock an `ms` step ends when that much real time has passed.
TEST_F(RunnerTest, RealTimeMillisecondsEnd) {
  write_file(root + "/menu.rbf", kMenuCore);
  EXPECT_EQ(run("turns 2\nms 30\nturns 2\n", "--real-time"), 0) << read_file(dir + "/stderr.txt");
  EXPECT_EQ(board_file("end.txt").substr(0, 12), "scenario-end");
}

TEST_F(RunnerTest, WithoutArgumentsItSaysHowToStart) {
  // Calls the program directly, because run() hands over a root and a scenario.
  const std::string cmd = testsupport::sim_command() + " >'" + dir + "/out.txt' 2>&1";
  const int st = std::system(cmd.c_str());
  // std::system returns a wait status, not the exit code. Testing WIFEXITED first keeps a death by
  // signal from being read as an exit.
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
  const std::string out = read_file(dir + "/out.txt");
  EXPECT_NE(out.find("--root FOLDER"), std::string::npos) << out;
  EXPECT_NE(out.find("--core FILE"), std::string::npos) << out;
  // The path is relative, so it names a folder in the test's own working directory, which the
  // child process inherits.
  EXPECT_FALSE(std::filesystem::exists("ostrel-board")) << "no board is made";
}

// Without --root the board runs again on the card its last run left: what
// the core wrote and the settings saved stay, the run's own files start over.
TEST_F(RunnerTest, ABoardKeepsItsCardFromRunToRun) {
  write_file(root + "/menu.rbf", kMenuCore);
  write_file(root + "/core.rbf", "OSTREL-SIM-CORE\nname Tiny\ntype a4\niover 1\ncfgstr TINY;;S0,VHD,Disk\n");
  // Four blocks of 512 zero bytes, so a block the core writes stands out.
  write_file(root + "/TINY/boot.vhd", std::string(2048, '\0'));
  const std::string core = " --core '" + root + "/core.rbf'";
  // Fills block 2 of slot 0 with 0x42, the letter B. That block covers bytes 1024 to 1535 of the
  // image, the range compared after the second run.
  ASSERT_EQ(run("turns 5\nsd write 0 2 0x42\nturns 3\n", core), 0) << read_file(dir + "/stderr.txt");
  // Written straight to the board's card and absent from `root`, so it can survive only if the
  // card is kept.
  write_file(dir + "/board/media/fat/config/kept.cfg", "x");
  write_file(dir + "/scenario.txt", "turns 3\n");
  // Built by hand to leave out --root while naming the same board folder.
  const std::string again = testsupport::sim_command() + " --board '" + dir + "/board' --scenario '" + dir +
                            "/scenario.txt'" + core + " >'" + dir + "/stderr.txt' 2>&1";
  ASSERT_EQ(std::system(again.c_str()), 0) << read_file(dir + "/stderr.txt");
  EXPECT_EQ(board_file("media/fat/TINY/boot.vhd").substr(1024, 512), std::string(512, 'B'));
  EXPECT_EQ(board_file("media/fat/config/kept.cfg"), "x");
  // The second scenario has no sd step, so a line here would be left over from the first run.
  EXPECT_EQ(board_file("sd.txt"), "") << "the second run's own record";
  // A run with --root starts the card over.
  ASSERT_EQ(run("turns 3\n", core), 0);
  // Zeros again also show that the first run wrote to the board's copy and left the image in
  // `root` as it was.
  EXPECT_EQ(board_file("media/fat/TINY/boot.vhd"), std::string(2048, '\0'));
  EXPECT_FALSE(std::filesystem::exists(dir + "/board/media/fat/config/kept.cfg"));
}

TEST_F(RunnerTest, RootErrorsNameTheFileAndTheReason) {
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  EXPECT_EQ(run("turns 1\n"), 1);
  EXPECT_NE(read_file(dir + "/stderr.txt").find("cannot copy the root: " + root + ": No such file or directory"),
            std::string::npos)
      << read_file(dir + "/stderr.txt");
  // The root path now names a regular file, so it exists but cannot be used as a folder.
  write_file(root, "a file");
  EXPECT_EQ(run("turns 1\n"), 1);
  EXPECT_NE(read_file(dir + "/stderr.txt").find(root + ": Not a directory"), std::string::npos)
      << read_file(dir + "/stderr.txt");
}

TEST_F(RunnerTest, NoCoreMeansTheProgramQuits) {
  // `root` is empty, so there is no menu core to start with. The program ends by itself with
  // status 0, and the runner reports 2 because the scenario was cut short.
  EXPECT_EQ(run("turns 10\n"), 2);
  EXPECT_EQ(board_file("end.txt").substr(0, 7), "exit 0 ");
  EXPECT_NE(board_file("log.txt").find("Quitting. Bye bye..."), std::string::npos);
}

TEST_F(RunnerTest, ScenarioRunsToItsEnd) {
  write_file(root + "/menu.rbf", kMenuCore);
  EXPECT_EQ(run("turns 100\nms 50\n"), 0);
  EXPECT_EQ(board_file("end.txt").substr(0, 12), "scenario-end");
  EXPECT_NE(board_file("log.txt").find("Version HPS"), std::string::npos);
}

TEST_F(RunnerTest, LostCoreAndReconfigurationRebootTheBoard) {
  write_file(root + "/menu.rbf", kMenuCore);
  // The core disappears, the program waits for it, and a newly configured FPGA makes it reboot the
  // board. The status is therefore 3, although no step asks for a reboot.
  EXPECT_EQ(run("turns 5\nvanish\nms 3000\nconfigure\nms 2000\n"), 3);
  EXPECT_EQ(board_file("end.txt"), "reboot scratch=1 gpo=0x40000000\n");
  std::string log = board_file("log.txt");
  // Both messages are matched as one string, so nothing may be logged between them.
  EXPECT_NE(log.find("FPGA is not ready. JTAG uploading?\nWaiting for FPGA to be ready...\n"), std::string::npos);
}

TEST_F(RunnerTest, RestartByExecveComesBackWithTheNewCore) {
  write_file(root + "/menu.rbf", kMenuCore);
  write_file(root + "/other.rbf", kOtherCore);
  EXPECT_EQ(run("turns 3\nload other.rbf\nturns 3\n"), 0);
  std::string log = board_file("log.txt");
  EXPECT_NE(log.find("Loading RBF: other.rbf\n"), std::string::npos);
  EXPECT_NE(log.find("restarting the "), std::string::npos);
  // Two processes printed their banner: before and after the restart.
  size_t first = log.find("Version HPS");
  // Without this stop, npos + 1 would wrap to 0 and the next search would start from the top of
  // the log. Starting one past the first banner keeps that banner from being counted twice.
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("Version HPS", first + 1), std::string::npos);
  // The board records the text of the core it now holds, so an exact match proves that the new
  // core replaced the menu.
  EXPECT_EQ(board_file("core.txt"), kOtherCore);
  EXPECT_NE(board_file("transcript.txt").find("# restart"), std::string::npos);
  EXPECT_EQ(board_file("end.txt").substr(0, 12), "scenario-end");
}

TEST_F(RunnerTest, BootParameterFileRebootsWithTheBlock) {
  write_file(root + "/menu.rbf", kMenuCore);
  write_file(root + "/game.txt", "x=1\n");
  // There is no game.rbf in `root`: the name is merely passed on in the boot block, followed by
  // the contents of game.txt.
  EXPECT_EQ(run("turns 2\nload game.rbf game.txt\n"), 3);
  std::string page = board_file("bootpage.bin");
  ASSERT_EQ(page.size(), 4096u);
  // The length is given because the literal ends in zero bytes, which a plain C string would lose.
  // The core line takes 16 bytes, `x=1` with its newline 4, and the two zeros bring it to 22. The
  // 4 bytes before the text are not checked.
  EXPECT_EQ(page.substr(4, 22), std::string("core=\"game.rbf\"\nx=1\n\0\0", 22));
}

TEST_F(RunnerTest, BadScenarioAndHelp) {
  EXPECT_EQ(run("turns ten\n"), 1);
  EXPECT_NE(read_file(dir + "/stderr.txt").find("bad number"), std::string::npos);
  // Standard output alone goes to the file, so help printed to standard error would fail the test.
  std::string cmd = testsupport::sim_command() + " --help >'" + dir + "/help.txt'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::string help = read_file(dir + "/help.txt");
  for (const char* step : {"turns N", "vanish", "configure", "button", "load NAME"})
    EXPECT_NE(help.find(step), std::string::npos) << step;
}

TEST_F(RunnerTest, BacklightKeysAndDevicesLastAcrossARestart) {
  write_file(root + "/menu.rbf", kMenuCore);
  write_file(root + "/other.rbf", kOtherCore);
  // The same key is tapped once on each side of the restart, and kb is not plugged again after it.
  // The second tap therefore works only if the keyboard is still there.
  EXPECT_EQ(run("backlight present\nbacklight level 3\nplug kb kbd 046d c31c\nturns 30\n"
                "key kb KEY_F21 press\nturns 5\nkey kb KEY_F21 release\nturns 5\n"
                "load other.rbf\nturns 30\nkey kb KEY_F21 press\nturns 5\nkey kb KEY_F21 release\nturns 5\n"),
            0);
  // Up from 3 to 4, the restart, then from the level the device kept to 5.
  std::string spi = board_file("spi.txt");
  // Each line pairs the byte sent with the byte answered. The exchange starts by reading the old
  // value, 18, and ends by reading back the new one, A0.
  EXPECT_NE(spi.find("> FF < 18\n> A0 < 18\n> A0 < A0\nclose\n"), std::string::npos) << spi;
  // The first answer after the restart is A0, the value set before it. A device reset by the
  // restart would answer something else here.
  EXPECT_NE(spi.find("> FF < A0\n> 28 < A0\n> 28 < 28\nclose\n"), std::string::npos) << spi;
  EXPECT_NE(board_file("peripherals.txt").find("backlight_level 5\n"), std::string::npos);
}

TEST_F(RunnerTest, SettingsPageShowsTheBoardsNetworkAndBattery) {
  write_file(root + "/menu.rbf", "OSTREL-SIM-CORE\nname Menu\ntype a4\niover 1\ncfgstr MENU;;\n");
  // The battery steps set registers by number, and the page must turn them into text: 64 becomes
  // 64%, -300 becomes 300mA without its sign, 75 becomes the ETA in minutes, 1800 the mAh figure
  // and 7400 becomes 7.4V.
  int st = run("net eth0 192.0.2.5/24\nnet wlan0 169.254.1.1/16\nbattery present\nbattery 0x0d 64\n"
               "battery 0x0a -300\nbattery 0x12 75\nbattery 0x0f 1800\nbattery 0x09 7400\n"
               "plug kb kbd 046d c31c\nturns 50\nkey kb KEY_ESC press\nturns 5\nkey kb KEY_ESC release\n"
               "turns 50\nsnapshot settings\n");
  std::string err = read_file(dir + "/stderr.txt");
  // Status 1 also stands for a bad scenario, so the message is checked too. The test is skipped
  // only where the system refuses a network namespace.
  if (st == 1 && err.find("cannot make a network namespace") != std::string::npos)
    GTEST_SKIP() << "no network namespace here: " << err;
  ASSERT_EQ(st, 0) << err;
  std::string view = board_file("settings.txt");
  EXPECT_NE(view.find("|        Using SD card"), std::string::npos) << view;
  EXPECT_NE(view.find("IP: 192.0.2.5"), std::string::npos) << view;
  EXPECT_EQ(view.find("169.254"), std::string::npos) << view;  // link-local: not shown
  EXPECT_NE(view.find(" 64% 1800mAh 7.4V"), std::string::npos) << view;
  EXPECT_NE(view.find(" 300mA, ETA: 75m"), std::string::npos) << view;
  EXPECT_NE(board_file("i2c.txt").find("read 0x12 = 75\n"), std::string::npos);
}

TEST_F(RunnerTest, KeyboardRemapMadeInTheMenuReachesTheNextCore) {
  write_file(root + "/menu.rbf", "OSTREL-SIM-CORE\nname Menu\ntype a4\niover 1\ncfgstr MENU;;\n");
  write_file(root + "/pixie.rbf", "OSTREL-SIM-CORE\nname Pixie\ntype a4\niover 1\ncfgstr PIXIE;;O1,Turbo,Off,On\n");
  std::filesystem::create_directories(root + "/config");
  std::string tap;
  // Appends one full tap to the scenario. The turns after press and release give the program time
  // to see each change and redraw before the next key.
  auto key = [&](const char* k) {
    tap += std::string("key kb ") + k + " press\nturns 5\nkey kb " + k + " release\nturns 20\n";
  };
  // The plug step has to come before the first tap, since a key step for a device not yet plugged
  // in is refused.
  tap = "plug kb kbd 046d c31c\nturns 50\n";
  // Esc leaves the core selector for the Settings page; Down, Enter: remap.
  key("KEY_ESC");
  key("KEY_DOWN");
  key("KEY_ENTER");
  key("KEY_A");  // A ...
  key("KEY_B");  // ... becomes B
  key("KEY_ENTER");
  tap += "load pixie.rbf\nturns 50\n";
  key("KEY_A");
  ASSERT_EQ(run(tap), 0) << read_file(dir + "/stderr.txt");
  // The file name carries the two ids given in the plug step, which is how the next process finds
  // the map for the same keyboard.
  std::string map = board_file("media/fat/config/kbd_046d_c31c.map");
  // One byte for each key code from 0 to 255, indexed by the key pressed and holding the key to
  // report.
  ASSERT_EQ(map.size(), 256u);
  EXPECT_EQ(map[30], 48);  // KEY_A (30) -> KEY_B (48)
  // After the restart the core gets B's set-2 code (0x32) for A, then its break.
  std::string t = board_file("transcript.txt");
  size_t restart = t.find("# restart");
  ASSERT_NE(restart, std::string::npos);
  // Searching from the restart mark leaves out codes sent while the menu core was running.
  size_t make = t.find("IO 05: 0032\n", restart);
  EXPECT_NE(make, std::string::npos);
  EXPECT_NE(t.find("IO 05: 00f0 0032\n", make), std::string::npos);
  // 0x1C is the set-2 code of A itself. Seeing it after the restart would mean the key got through
  // without the remap.
  EXPECT_EQ(t.find("IO 05: 001c", restart), std::string::npos);
}

}  // namespace
