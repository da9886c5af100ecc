// The INI reader and the system settings: value conversion with the board's
// 32-bit limits, the lexer's character rules, sections, block boundaries
// and the exact log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/identity.h"
#include "storage/ini.h"
#include "storage/settings.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::write_file;
using namespace std::string_literals;

class IniTest : public testsupport::SimBoardTest {
 protected:
  void SetUp() override {
    SimBoardTest::SetUp();
    core_identity() = CoreIdentity{};
  }
  // Loads the system settings from an "Ostrel.ini" holding text; returns the log.
  std::string load(const std::string& text) {
    write_file(sd("Ostrel.ini"), text);
    testing::internal::CaptureStdout();
    system_ini_load();
    return testing::internal::GetCapturedStdout();
  }
  const SystemSettings& s() { return system_settings(); }
};

// Each file is the main section header and one line; every number passes
// through the 32-bit conversion, the field width and the limits.
TEST_F(IniTest, SystemKeyValues) {
  struct Case {
    const char* line;
    uint8_t SystemSettings::*field;
    int want;
  };
  using S = SystemSettings;
  const Case cases[] = {
      {"MOUSE_THROTTLE=0", &S::mouse_throttle, 1},
      {"MOUSE_THROTTLE=300", &S::mouse_throttle, 44},  // 300 & 0xFF
      {"MOUSE_THROTTLE=256", &S::mouse_throttle, 1},
      {"MOUSE_THROTTLE=-1", &S::mouse_throttle, 100},  // 0xFFFFFFFF, low byte 255
      // Beyond 32 bits strtoul saturates on the board: 0xFFFFFFFF, not 2^32.
      {"MOUSE_THROTTLE=4294967296", &S::mouse_throttle, 100},
      {"MOUSE_THROTTLE=0x100000000", &S::mouse_throttle, 100},
      {"MOUSE_THROTTLE=50", &S::mouse_throttle, 50},
      {"RESET_COMBO=7", &S::reset_combo, 3},
      {"RESET_COMBO=2", &S::reset_combo, 2},
      {"VIDEO_INFO=0x0A", &S::video_info, 10},
      {"VIDEO_INFO=0X5", &S::video_info, 5},
      {"VIDEO_INFO=010", &S::video_info, 8},    // leading 0: octal
      {"VIDEO_INFO=09", &S::video_info, 0},     // octal stops at 9
      {"VIDEO_INFO=0x", &S::video_info, 0},
      {"VIDEO_INFO=abc", &S::video_info, 0},    // not a number
      {"VIDEO_INFO=7x", &S::video_info, 7},
      {"VIDEO_INFO=", &S::video_info, 0},
      {"ypbpr = 1 ; a comment", &S::ypbpr, 1},
      {"  Dvi_Mode\t=\t1\r", &S::dvi_mode, 1},
      {"COMPOSITE_SYNC=1;=0", &S::composite_sync, 1},
      {"VGA_SCALER=\"1\"", &S::vga_scaler, 1},
      {"VSYNC_ADJUST=2", &S::vsync_adjust, 1},
      {"KBD_NOMOUSE=1", &S::kbd_nomouse, 1},
      {"HDMI_AUDIO_96K=1", &S::hdmi_audio_96k, 1},
      {"FORCED_SCANDOUBLER=1", &S::forced_scandoubler, 1},
      {"KEY_MENU_AS_RGUI=1", &S::key_menu_as_rgui, 1},
      {";YPBPR=1", &S::ypbpr, 0},
      {"YPBPR:1", &S::ypbpr, 0},  // ':' dropped: no '=' left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    load(std::string("[Ostrel]\n") + c.line + "\n");
    EXPECT_EQ(s().*c.field, c.want);
  }
}

TEST_F(IniTest, KeyrahModeIsUnsigned32) {
  struct Case {
    const char* value;
    uint32_t want;
  };
  const Case cases[] = {
      {"0x18D80002", 0x18D80002u}, {"4294967295", 0xFFFFFFFFu}, {"99999999999", 0xFFFFFFFFu},
      {"-1", 0xFFFFFFFFu},         {"-4294967295", 1u},         {"-4294967296", 0xFFFFFFFFu},
      {"017", 15u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    load(std::string("[Ostrel]\nKEYRAH_MODE=") + c.value + "\n");
    EXPECT_EQ(s().keyrah_mode, c.want);
  }
}

TEST_F(IniTest, VideoModeKeepsAcceptedCharacters) {
  struct Case {
    std::string value, want;
  };
  std::string long_value(300, '7');
  const Case cases[] = {
      {"1, 2", "1,2"},
      {"1 2", "12"},
      {"1280,720,60 ; the panel", "1280,720,60"},
      {"a/b:c\"d'e", "abcde"},
      {"x=y", "x=y"},  // the value is all after the first '='
      {long_value, std::string(255 - 11, '7')},  // a line keeps 255 characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.substr(0, 20));
    load("[Ostrel]\nVIDEO_MODE=" + c.value + "\n");
    EXPECT_EQ(std::string(s().video_mode), c.want);
  }
  // The record is zeroed at every load.
  load("[Ostrel]\nVIDEO_INFO=3\n");
  EXPECT_EQ(s().video_mode[0], 0);
  EXPECT_EQ(s().video_info, 3);
  load("");
  EXPECT_EQ(s().video_info, 0);
}

TEST_F(IniTest, SectionsSelectWhatIsRead) {
  struct Case {
    uint8_t core_type;
    const char* core_name;
    const char* file;
    int want;  // ypbpr
  };
  const Case cases[] = {
      {CORE_8BIT, "SNES", "YPBPR=1\n", 0},                      // before any header
      {CORE_8BIT, "SNES", "[OSTREL]\nYPBPR=1\n", 1},
      {CORE_8BIT, "SNES", "[ostrel]\nYPBPR=1\n", 1},
      {CORE_ST, "", "[st]\nYPBPR=1\n", 1},                      // the core-kind name
      {CORE_8BIT, "SNES", "[ST]\nYPBPR=1\n", 0},
      {CORE_8BIT, "SNES", "[snes]\nYPBPR=1\n", 1},
      {CORE_8BIT, "SNES", "[Other]\nYPBPR=1\n[Ostrel]\nVIDEO_INFO=1\n", 0},
      {CORE_8BIT, "SNES", "[Ostrel]\nYPBPR=1\n[Other]\nYPBPR=0\n", 1},
      {CORE_8BIT, "", "[]\nYPBPR=1\n", 1},                      // no kind name: "" matches ""
      {CORE_ST, "", "[]\nYPBPR=1\n", 0},
      {CORE_8BIT, "SNES", "[Ostrel\nYPBPR=1\n", 0},             // no ']'
      {CORE_8BIT, "SNES", "[Ostrel]junk\nYPBPR=1\n", 1},
      // A later line wins, whichever section it is in.
      {CORE_8BIT, "SNES", "[Ostrel]\nYPBPR=1\n[SNES]\nYPBPR=0\n", 0},
      {CORE_8BIT, "SNES", "[SNES]\nYPBPR=0\n[Ostrel]\nYPBPR=1\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    core_identity() = CoreIdentity{};
    core_identity().type = c.core_type;
    strcpy(core_identity().name, c.core_name);
    load(c.file);
    EXPECT_EQ(s().ypbpr, c.want);
  }
}

TEST_F(IniTest, FileShapes) {
  struct Case {
    std::string file;
    int want;  // video_info
  };
  // Comment lines that put the key across the first and the second block boundary.
  std::string filler1(499, 'x'), filler2(1009, 'x');
  const Case cases[] = {
      {"[Ostrel]\nVIDEO_INFO=4", 4},                       // no final line feed
      {"[Ostrel]\r\nVIDEO_INFO=4\r\n", 4},
      {"[Ostrel]\nVIDEO_INFO=4\n\0VIDEO_INFO=5\n"s, 4},  // NUL ends the file
      {"[Ostrel]\nVIDEO_INFO=\0" "5\n"s, 0},
      {"[Ostrel]\n;" + filler1 + "\nVIDEO_INFO=6\n", 6},
      {"[Ostrel]\n;" + filler2 + "\nVIDEO_INFO=7\n", 7},
      {"[Ostrel]\n" + std::string(2000, ' ') + "VIDEO_INFO=8\n", 8},  // a long line loses only dropped bytes
      {"[Ostrel]\n\xff\xfeVIDEO_INFO=9\xc3\xa9\n", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.size());
    load(c.file);
    EXPECT_EQ(s().video_info, c.want);
  }
}

TEST_F(IniTest, AlternateFileAndExactLog) {
  // Only "config/Ostrel.ini": it is read.
  write_file(sd("config/Ostrel.ini"), "[Ostrel]\nVIDEO_INFO=2\n");
  testing::internal::CaptureStdout();
  system_ini_load();
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(s().video_info, 2);
  EXPECT_EQ(log.substr(0, log.find("\033[1;34mINI_PARSER : Opened")),
            "\033[1;34mINI_PARSER : Start INI parser for core \"\".\033[0m\n"
            "FileOpenEx(open) File:" + sd("Ostrel.ini") + ", error: -1.\n");

  // "Ostrel.ini" wins over the one in config/.
  core_identity().type = CORE_ST;
  const std::string text = "[Ostrel]\nypbpr = 1 ;c\nNOPE=3\n[ST]\n";
  log = load(text);
  EXPECT_EQ(s().video_info, 0);
  const char* B = "\033[1;34m";
  const char* E = "\033[0m\n";
  EXPECT_EQ(log, std::string(B) + "INI_PARSER : Start INI parser for core \"ST\"." + E +  //
                     B + "INI_PARSER : Opened file Ostrel.ini with size " + std::to_string(text.size()) + " bytes." + E +   //
                     B + "INI_PARSER : line(0): \"[Ostrel]\"." + E +                     //
                     B + "INI_PARSER : Got SECTION 'OSTREL' with ID 1" + E +             //
                     B + "INI_PARSER : line(0): \"ypbpr=1\"." + E +                      //
                     B + "INI_PARSER : Got VAR 'YPBPR' with VALUE 1" + E +               //
                     B + "INI_PARSER : line(0): \"NOPE=3\"." + E +                       //
                     B + "INI_PARSER : line(0): \"[ST]\"." + E +                         //
                     B + "INI_PARSER : line(4): \"\"." + E);

  // Neither file: everything stays 0, the file layer's messages are the trace.
  std::remove(sd("Ostrel.ini").c_str());
  std::remove(sd("config/Ostrel.ini").c_str());
  testing::internal::CaptureStdout();
  system_ini_load();
  log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(s().ypbpr, 0);
  EXPECT_NE(log.find("FileOpenEx(open) File:" + sd("config/Ostrel.ini") + ", error: -1.\n"), std::string::npos);
  EXPECT_EQ(log.find("Opened"), std::string::npos);
}

// Every value type, through a table of the test's own.
struct Fields {
  uint8_t u8;
  int8_t s8;
  uint16_t u16;
  int16_t s16;
  uint32_t u32;
  int32_t s32;
  float f;
  char str[9];
  char guard;
};
Fields g_fields;
std::vector<std::string> g_handled;

TEST_F(IniTest, EveryValueType) {
  static const IniSection sections[] = {{7, "Main"}, {9, "Second"}};
  static const IniVar vars[] = {
      {"U8", &g_fields.u8, INI_UINT8, 10, 200, 7, nullptr},
      {"S8", &g_fields.s8, INI_INT8, -100, 100, 7, nullptr},
      {"U16", &g_fields.u16, INI_UINT16, 0, 60000, 7, nullptr},
      {"S16", &g_fields.s16, INI_INT16, -30000, 30000, 7, nullptr},
      {"U32", &g_fields.u32, INI_UINT32, 5, -2, 7, nullptr},  // max 0xFFFFFFFE
      {"S32", &g_fields.s32, INI_INT32, INT32_MIN, INT32_MAX, 7, nullptr},
      {"F", &g_fields.f, INI_FLOAT, -2, 3, 7, nullptr},
      {"STR", g_fields.str, INI_STRING, 0, 8, 7, nullptr},
      {"H", nullptr, INI_HANDLER, 0, 0, 7, [](const char* v) { g_handled.emplace_back(v); }},
      {"H", nullptr, INI_HANDLER, 0, 0, 9, [](const char* v) { g_handled.emplace_back(std::string("2:") + v); }},
      // The last variable of a name wins.
      {"S8", &g_fields.s16, INI_INT16, -5, 5, 9, nullptr},
      {"S8", &g_fields.s32, INI_INT32, -5, 5, 9, nullptr},
  };
  static const IniConfig config = {"t.ini", nullptr, sections, vars, 2, 12};
  struct Case {
    const char* line;
    Fields want;
  };
  // Fields not named stay at their start value (all bytes 0x11 below).
  auto with = [](auto Fields::*field, auto v) {
    Fields f;
    memset(&f, 0x11, sizeof f);
    f.*field = v;
    return f;
  };
  const Case cases[] = {
      {"[main]\nU8=5", with(&Fields::u8, uint8_t{10})},
      {"[main]\nU8=0x1FF", with(&Fields::u8, uint8_t{200})},  // 0xFF, over max
      {"[main]\nS8=-200", with(&Fields::s8, int8_t{56})},     // cut to 8 bits first
      {"[main]\nS8=-120", with(&Fields::s8, int8_t{-100})},
      {"[main]\nS8=-0x10", with(&Fields::s8, int8_t{-16})},
      {"[main]\nU16=70000", with(&Fields::u16, uint16_t{4464})},
      {"[main]\nU16=65000", with(&Fields::u16, uint16_t{60000})},
      {"[main]\nS16=-31000", with(&Fields::s16, int16_t{-30000})},
      {"[main]\nU32=4294967295", with(&Fields::u32, uint32_t{0xFFFFFFFEu})},
      {"[main]\nU32=3", with(&Fields::u32, uint32_t{5})},
      {"[main]\nS32=3000000000", with(&Fields::s32, INT32_MAX)},  // a 32-bit long saturates
      {"[main]\nS32=-3000000000", with(&Fields::s32, INT32_MIN)},
      {"[main]\nS32=-2147483648", with(&Fields::s32, INT32_MIN)},
      {"[main]\nS32=0x7fffffff", with(&Fields::s32, INT32_MAX)},
      {"[main]\nS32=-12", with(&Fields::s32, -12)},
      {"[main]\nF=2.5", with(&Fields::f, 2.5f)},
      {"[main]\nF=9", with(&Fields::f, 3.0f)},
      {"[main]\nF=-7.25", with(&Fields::f, -2.0f)},
      {"[main]\nF=x", with(&Fields::f, 0.0f)},
      {"[second]\nS8=-9", with(&Fields::s32, -5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    write_file(sd("t.ini"), c.line);
    memset(&g_fields, 0x11, sizeof g_fields);
    testing::internal::CaptureStdout();
    ini_read_file(&config);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, memcmp(&g_fields, &c.want, sizeof g_fields));
  }

  // Strings: zeroed, at most max characters, the byte after them untouched.
  for (auto [value, want] : {std::pair{"abc", "abc"}, std::pair{"abcdefghijk", "abcdefgh"}}) {
    write_file(sd("t.ini"), std::string("[Main]\nSTR=") + value + "\n");
    memset(&g_fields, 0x11, sizeof g_fields);
    testing::internal::CaptureStdout();
    ini_read_file(&config);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(g_fields.str, want);
    EXPECT_EQ(g_fields.guard, 0x11);
  }

  write_file(sd("t.ini"), "[Main]\nH=a,b\n[Second]\nh=c\n[none]\nH=d\n");
  g_handled.clear();
  testing::internal::CaptureStdout();
  ini_read_file(&config);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_handled, (std::vector<std::string>{"a,b", "2:c"}));
}

}  // namespace
