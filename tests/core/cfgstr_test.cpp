// The configuration string as the simulated core sends it: items, fields,
// status-word fields, the start-up parser, the status word in both I/O
// versions and the extension sub-index.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/cfgstr.h"
#include "core/core.h"
#include "core/links.h"
#include "input/routing.h"
#include "core/iocmd.h"
#include "core_fixture.h"

namespace {

using coretest::CoreTest;

// Loads a simulated core with a chosen configuration string, calls the string and status
// functions, and checks both their results and the commands the core received. The tests go from
// reading single items and splitting them into fields, through bit fields of the status word, to
// the start-up parser, which spreads its findings over the core name, the button names, the X flag
// and the joystick lock. Tests that count commands clear the transcript after loading, so that
// just their own traffic is seen.
class CfgStrTest : public CoreTest {};

// Building a std::string from a null pointer is undefined, so null becomes a visible text that the
// case table can compare.
std::string item_or_null(int n) {
  const char* p = cfgstr_get_item(n);
  return p ? p : "(null)";
}

TEST_F(CfgStrTest, ItemsAsTheCoreSendsThem) {
  // This item is longer than kCfgItemMax. It must be cut in the result but still be read up to its
  // ';', or the item after it would no longer be found as number 2.
  std::string long_item(140, 'L');
  std::string many;
  // With 300 items, number 255 still lies well inside the string.
  for (int i = 0; i < 300; i++) many += "I" + std::to_string(i) + ";";
  struct Case {
    std::string cfgstr;
    int n;
    std::string want;
  } cases[] = {
      {"NAME;;O1,Scan,Off,On", 0, "NAME"},
      {"NAME;;O1,Scan,Off,On", 1, "(null)"},  // empty item
      {"NAME;;O1,Scan,Off,On", 2, "O1,Scan,Off,On"},
      {"NAME;;O1,Scan,Off,On", 3, "(null)"},  // past the last item
      {"A;B", 1, "B"},                        // no ';' after the last item
      {"A;B;", 2, "(null)"},
      {"", 0, "(null)"},                      // the core has no string (0xFF)
      {"\xA4;B", 1, "(null)"},                // first byte 0xA4: no string
      {"N;" + long_item + ";Z", 1, std::string(kCfgItemMax, 'L')},
      {"N;" + long_item + ";Z", 2, "Z"},
      {many, 0, "I0"},
      {many, 255, "I255"},
  };
  for (const Case& c : cases) {
    load(CORE_8BIT, false, 1, c.cfgstr);
    EXPECT_EQ(item_or_null(c.n), c.want) << c.cfgstr.substr(0, 40) << " item " << c.n;
  }
}

TEST_F(CfgStrTest, ReadingStopsAfterTheItemAsked) {
  load(CORE_8BIT, false, 1, "NAME;BIN;O1,Scan,Off,On;O2,Turbo,Off,On");
  clear_transcript();
  ASSERT_STREQ(cfgstr_get_item(1), "BIN");
  const sim::Command* c = sim::last_command(sim::kIo, CMD_CONFIG_STRING);
  ASSERT_NE(c, nullptr);
  // Each word carries one character: five for "NAME;" and four for "BIN;". The two items behind
  // them are not fetched, and the command must still be closed properly.
  EXPECT_EQ(c->words, 9u);  // "NAME;BIN;"
  EXPECT_TRUE(c->complete);
}

TEST_F(CfgStrTest, ACoreThatNeverEndsItsStringIsCutOff) {
  // The string repeats without end. "AAAA" never brings a ';', so no item is ever completed and
  // the result is null; "A;" completes one every two bytes, so item 200 is reached before the
  // limit.
  for (const char* s : {"AAAA", "A;"}) {
    load(CORE_8BIT, false, 1, s);
    io().cfg_endless = true;
    const char* item = cfgstr_get_item(200);
    if (std::string(s) == "A;") {
      ASSERT_NE(item, nullptr);
      EXPECT_STREQ(item, "A");
    } else {
      EXPECT_EQ(item, nullptr);
    }
    EXPECT_LE(io().cfg_bytes_read, kCfgStringMaxBytes);
    quiet([] { cfgstr_parse(); });
    // The byte counter adds up over both calls, hence twice the limit.
    EXPECT_LE(io().cfg_bytes_read, 2 * kCfgStringMaxBytes);
  }
}

TEST_F(CfgStrTest, FieldCopyTakesTheDestinationsCapacity) {
  const char* item = "O12,Scan,Off,On";
  struct Case {
    int n;
    size_t cap;
    const char* want;
  } cases[] = {{0, 32, "O12"}, {1, 32, "Scan"}, {3, 32, "On"}, {4, 32, ""}, {9, 32, ""}, {1, 3, "Sc"}, {2, 1, ""}};
  for (const Case& c : cases) {
    char dest[32];
    // A buffer full of 'x' exposes a missing terminator.
    memset(dest, 'x', sizeof dest);
    char* end = cfgstr_field_copy(dest, c.cap, item, c.n);
    EXPECT_STREQ(dest, c.want) << c.n;
    // The returned pointer is at the terminator, where a caller can append more text.
    EXPECT_EQ(end, dest + strlen(c.want));
  }
}

TEST_F(CfgStrTest, StatusFields) {
  struct Case {
    const char* item;
    uint32_t status, get;
    uint32_t set_on, set_value, set_result;
  } cases[] = {
      {"O12,Scan", 0x6, 3, 0xFF, 0, 0xF9},
      {"O3", 0x8, 1, 0, 1, 0x8},
      {"O1A", 0x7FE, 0x3FF, 0xFFFFFFFF, 0, 0xFFFFF801},   // bits 1 to 10
      {"OA1", 0x400, 1, 0, 1, 0x400},                     // bit 10 alone
      {"O1,Scan", 0x2, 1, 0x2, 0, 0},                     // bit 1 alone
      {"Ox", 0x1, 1, 0, 1, 1},                            // no index character: bit 0
      {"O", 0x1, 1, 0, 1, 1},
      {"O0V", 0xDEADBEEF, 0xDEADBEEF, 0, 0x12345678, 0x12345678},  // the whole word
      {"OUV", 0xC0000000, 3, 0, 2, 0x80000000},           // bits 30 and 31
      {"X2", 0x4, 1, 0xFFFFFFFF, 0, 0xFFFFFFFB},          // an OX item, from its 'X'
      {"O45", 0x30, 3, 0, 7, 0x30},                       // value masked to the field
  };
  for (const Case& c : cases) {
    // Index characters run from 0 to 9 and then A to V, for bits 0 to 31, and two of them name a
    // range. "O1A" covers bits 1 to 10, so 0x7FE reads as 0x3FF. A second character below the
    // first is ignored: "OA1" is bit 10 alone.
    EXPECT_EQ(cfgstr_get_status(c.item, c.status), c.get) << c.item;
    // Setting replaces the field and leaves the other bits: "O12" with value 0 turns 0xFF into
    // 0xF9. A value too large for the field loses its upper bits, so 7 in "O45" is stored as 3,
    // giving 0x30.
    EXPECT_EQ(cfgstr_set_status(c.item, c.set_on, c.set_value), c.set_result) << c.item;
  }
}

TEST_F(CfgStrTest, ExtensionSubindex) {
  struct Case {
    const char* path;
    const char* list;
    int want;
  } cases[] = {
      {"game.rom", "BINROM", 1}, {"game.rom", "BIN", 0},    {"game.txt", "BINROM", 0},
      {"GAME.Rom", "binrom", 1}, {"a.bin", "BINROMTAPDSK", 0}, {"a.dsk", "BINROMTAPDSK", 3},
      {"a.ro", "BINRO", 0},      {"ro", "BINROM", 0},       {"x.rom", "", 0},
  };
  // The list is cut into groups of three letters, compared without regard to case, and the result
  // is the group's position: "dsk" is number 3 in "BINROMTAPDSK". A result of 0 means either the
  // first group or no match, and an incomplete last group such as "RO" does not match.
  for (const Case& c : cases) {
    std::string out = quiet([&] { EXPECT_EQ(core_ext_subindex(c.path, c.list), c.want) << c.path << " " << c.list; });
    EXPECT_EQ(out, "Subindex of \"" + std::string(c.path) + "\" in \"" + c.list + "\": " + std::to_string(c.want) + "\n");
  }
}

TEST_F(CfgStrTest, StatusWordInBothIoVersions) {
  for (uint8_t iover : {0, 1}) {
    load(CORE_8BIT, false, iover);
    clear_transcript();
    EXPECT_EQ(core_status_update(0x12345679, 0xFFFFFFFF), 0x12345679u);
    // The second argument is a mask of the bits to change: with mask 1, value 0 clears bit 0 alone
    // and 0x12345679 becomes 0x12345678.
    EXPECT_EQ(core_status_update(0, 1), 0x12345678u);
    EXPECT_EQ(core_status_update(0xFFFFFFFF, 0), 0x12345678u);  // mask 0: nothing sent
    EXPECT_EQ(io().status, 0x12345678u);
    // Three updates but two status words: the one with mask 0 returns the current value without
    // any transfer.
    EXPECT_EQ(io().status_words, 2);
    // Version 0 sends the low byte under one command and then all four bytes, lowest first, under
    // another. Version 1 needs a single command with two 16-bit words, low half first.
    if (iover == 0) {
      EXPECT_EQ(codes(), (std::vector<std::pair<int, uint16_t>>{coretest::on_io(CMD_STATUS_BYTE), coretest::on_io(CMD_STATUS_WORD),
                                                                coretest::on_io(CMD_STATUS_BYTE), coretest::on_io(CMD_STATUS_WORD)}));
      EXPECT_EQ(io_words(CMD_STATUS_BYTE).back(), (std::vector<uint16_t>{0x78}));
      EXPECT_EQ(io_words(CMD_STATUS_WORD).back(), (std::vector<uint16_t>{0x78, 0x56, 0x34, 0x12}));
    } else {
      EXPECT_EQ(codes(), (std::vector<std::pair<int, uint16_t>>{coretest::on_io(CMD_STATUS_WORD), coretest::on_io(CMD_STATUS_WORD)}));
      EXPECT_EQ(io_words(CMD_STATUS_WORD).back(), (std::vector<uint16_t>{0x5678, 0x1234}));
    }
    core_status_update(0, 0xFFFFFFFF);
  }
}

TEST_F(CfgStrTest, ParserActsOnTitleVersionNamesAndX) {
  load(CORE_8BIT, false, 1, "DEMO;ROM;F,BIN,Load;O1,Scan,Off,On;OX2,Boot,A,B;J,Fire,Jump,Start;X;V,v1.2;T0,Reset");
  clear_transcript();
  std::string out = quiet([] { cfgstr_parse(); });
  // The version item is appended to the title after a space.
  EXPECT_STREQ(osd_get_core_name(), "DEMO v1.2");
  EXPECT_EQ(core_identity().x_flag, 1u);
  ASSERT_EQ(JoystickButtonNames.count, 3);
  EXPECT_STREQ(JoystickButtonNames.names[0], "Fire");
  EXPECT_STREQ(JoystickButtonNames.names[2], "Start");
  // A plain "J" leaves the emulation unlocked; "J1" is the form that locks it.
  EXPECT_EQ(core_j1_lock(), 0u);
  EXPECT_NE(out.find("get cfgstring 0 = DEMO\n"), std::string::npos);
  EXPECT_NE(out.find("found OX option: OX2,Boot,A,B, 0x00000000\n"), std::string::npos);
  // The string has items 0 to 8, so the walk ends at number 9.
  EXPECT_NE(out.find("get cfgstring 9 = (null)\n"), std::string::npos);
  EXPECT_EQ(out.find("get cfgstring 10"), std::string::npos);
  // The whole string is read once, not once per item.
  EXPECT_EQ(sim::commands(sim::kIo, CMD_CONFIG_STRING).size(), 1u);
}

TEST_F(CfgStrTest, ParserWalksPastEmptyItemsZeroAndOneOnly) {
  struct Case {
    const char* cfgstr;
    uint32_t x_flag;
    const char* last_line;
  } cases[] = {
      {"NAME;;X", 1, "get cfgstring 3 = (null)\n"},
      {";;X", 1, "get cfgstring 3 = (null)\n"},
      {"NAME;BIN;;X", 0, "get cfgstring 2 = (null)\n"},  // the empty item 2 ends the walk
      {"", 0, "get cfgstring 2 = (null)\n"},             // no string at all
  };
  for (const Case& c : cases) {
    load(CORE_8BIT, false, 1, c.cfgstr);
    // The parser sets this flag when it meets an X item, so a value left by the previous case
    // would hide a walk that ended too early.
    core_identity().x_flag = 0;
    std::string out = quiet([] { cfgstr_parse(); });
    EXPECT_EQ(core_identity().x_flag, c.x_flag) << c.cfgstr;
    // A shorter output would make the subtraction below wrap around and substr() throw.
    ASSERT_GE(out.size(), strlen(c.last_line));
    EXPECT_EQ(out.substr(out.size() - strlen(c.last_line)), c.last_line) << c.cfgstr;
  }
}

TEST_F(CfgStrTest, JoystickNamesAndLockedEmulation) {
  // Thirteen names are offered and twelve are kept, so "B13" is dropped.
  std::string names = "J1";
  for (int i = 1; i <= 13; i++) names += ",B" + std::to_string(i);
  names += ";";
  load(CORE_8BIT, false, 1, "PAD;;" + names);
  quiet([] { cfgstr_parse(); });
  EXPECT_EQ(JoystickButtonNames.count, 12);
  EXPECT_STREQ(JoystickButtonNames.names[11], "B12");
  EXPECT_EQ(core_j1_lock(), 1u);
  EXPECT_EQ(input_host_leds() & 1, 1);  // Num Lock shows the locked emulation

  // Names stop at the first empty field and are cut to their 31 characters.
  load(CORE_8BIT, false, 1, "PAD;;J," + std::string(40, 'n') + ",,Late");
  quiet([] { cfgstr_parse(); });
  EXPECT_EQ(JoystickButtonNames.count, 1);
  EXPECT_EQ(std::string(JoystickButtonNames.names[0]), std::string(31, 'n'));
  // This also shows that the lock set by "J1" above is taken back when a core with a plain "J" is
  // parsed.
  EXPECT_EQ(core_j1_lock(), 0u);
}

TEST_F(CfgStrTest, LongVersionIsCutToTheTitle) {
  load(CORE_8BIT, false, 1, "SOMECORE;;V," + std::string(100, 'v'));
  quiet([] { cfgstr_parse(); });
  // Title and version together hold 43 characters. "SOMECORE " uses nine of them, which leaves 34
  // for the version.
  EXPECT_EQ(std::string(osd_get_core_name()), "SOMECORE " + std::string(43 - 9, 'v'));
}

}  // namespace
