// Map files for each kind of core, and the definition capture.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include "core/identity.h"
#include "input/board_fixture.h"
#include "input/maps.h"
#include "input/routing.h"
#include "menu/menu.h"

using namespace testfix;

namespace {

// Checks how button maps and key remaps travel between files, device records and the define mode
// that captures them. Tests that use devices call make_board first, because the core decides the
// file names, then fill a device record and write files before the load or event that reads them.
// Captures run from input_define_start through key events to input_define_finish, where 0 saves
// and 1 cancels. Results are read back from input_device or from the saved file.
struct LoadCase {
  const char* what;
  uint8_t type;
  const char* name;
  bool kind_file, generic_file;
  // Slot 8 shows which path was taken: a kind file fills it, while a fallback to the generic file
  // leaves it 0 even though slot 0 is 0x222.
  uint32_t slot0, slot8;           // expected `map`
  uint32_t generic_slot8;          // expected `generic_map`
};

// The kind file holds 0x111 in slots 0 and 8, the generic file 0x222.
const LoadCase kLoadCases[] = {
    {"8-bit kind file", CORE_8BIT, "SPECCY", true, true, 0x111, 0x111, 0x222},
    {"8-bit falls back to generic without slots 8-15", CORE_8BIT, "SPECCY", false, true, 0x222, 0, 0x222},
    {"no file at all", CORE_8BIT, "SPECCY", false, false, 0, 0, 0},
    {"Amiga kind file", CORE_AMIGA, "", true, true, 0x111, 0x111, 0x222},
    {"ST kind file", CORE_ST, "", true, false, 0x111, 0x111, 0},
    {"Archimedes falls back", CORE_ARCHIE, "", false, true, 0x222, 0, 0x222},
    {"menu core reads the generic file as its map", CORE_8BIT, "MENU", true, true, 0x222, 0x222, 0x222},
    {"menu core without generic file", CORE_8BIT, "MENU", true, false, 0, 0, 0},
};

class MapLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(MapLoad, ForEachCoreKind) {
  const LoadCase& c = GetParam();
  make_board(c.type, c.name);
  device(3, 0x0079, 0x0006);
  // Needs the board made above, since the prefix comes from the running core. On the menu core
  // this file may exist and must still be ignored.
  std::string kind = std::string(core_get_kind_name()) + "_input_0079_0006.map";
  if (c.kind_file) write_file(config_path(kind), map_file({{0, 0x111}, {8, 0x111}, {31, 0x333}}));
  if (c.generic_file) write_file(config_path("input_0079_0006.map"), map_file({{0, 0x222}, {8, 0x222}}));
  input_maps_ensure(3);
  const InputDevice& d = input_device(3);
  EXPECT_EQ(d.map[0], c.slot0);
  EXPECT_EQ(d.map[8], c.slot8);
  EXPECT_EQ(d.generic_map[8], c.generic_slot8);
  // The flags say that loading was done, not that a file was found: the case with no files also
  // expects 1, with zero slots.
  EXPECT_EQ(d.map_loaded, 1);
  EXPECT_EQ(d.generic_loaded, 1);
}

INSTANTIATE_TEST_SUITE_P(Maps, MapLoad, testing::ValuesIn(kLoadCases), case_name<LoadCase>);

TEST(Maps, FileNames) {
  make_board(CORE_AMIGA, "");
  device(0, 0xabcd, 0x0012);
  EXPECT_STREQ(input_map_name(0, 0), "DORVALE_input_abcd_0012.map");
  EXPECT_STREQ(input_map_name(0, 1), "input_abcd_0012.map");
}

TEST(Maps, LittleEndianAndShortFiles) {
  // Left uninitialised, so the zero checks below hold only if decoding writes the slots past the
  // end of the data as well.
  uint32_t map[kMapSlots];
  uint8_t bytes[kMapBytes] = {0x30, 0x01, 0, 0, 0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB};
  input_map_decode(bytes, 10, map);
  EXPECT_EQ(map[0], 0x130u);
  EXPECT_EQ(map[1], 0x12345678u);
  EXPECT_EQ(map[2], 0xBBAAu);  // a cut slot keeps what it has
  for (int s = 3; s < kMapSlots; s++) EXPECT_EQ(map[s], 0u) << s;
  uint8_t out[kMapBytes];
  input_map_encode(map, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 10), std::vector<uint8_t>(bytes, bytes + 10));
}

TEST(Maps, LoadClearsWhatWasThere) {
  make_board(CORE_8BIT, "SPECCY");
  device(0, 1, 2);
  // Old contents are planted so that short files show whether loading clears first. The two-byte
  // map gives slot 0 0x110 and must zero slot 1; the six-byte remap ends at key 5, so key 6 must
  // be 0.
  for (auto& s : input_device(0).map) s = 0xDEAD;
  for (auto& b : input_device(0).remap) b = 0x55;
  write_file(config_path("SPECCY_input_0001_0002.map"), {0x10, 0x01});
  std::vector<uint8_t> remap = {0, 0, 0, 0, 0, 0x2D};
  write_file(config_path("kbd_0001_0002.map"), remap);
  input_maps_ensure(0);
  input_remap_ensure(0);
  EXPECT_EQ(input_device(0).map[0], 0x110u);
  EXPECT_EQ(input_device(0).map[1], 0u);
  EXPECT_EQ(input_device(0).remap[5], 0x2D);
  EXPECT_EQ(input_device(0).remap[6], 0);
}

TEST(Capture, KeyRemapKeepsEarlierPairs) {
  make_board(CORE_8BIT, "MENU");
  device(0, 0x046d, 0xc31c);
  device(1, 0x1111, 0x2222);
  std::vector<uint8_t> old(256, 0);
  old[KEY_Q] = KEY_W;
  write_file(config_path("kbd_046d_c31c.map"), old);

  input_define_start(0);
  EXPECT_EQ(input_define_mode(), 2);
  // No device chosen, a release: routed normally. It comes from the other
  // keyboard, so nothing but the capture loads the chosen one's pairs.
  key(1, KEY_A, 0);
  EXPECT_EQ(input_define_vid(), 0);
  tap(0, KEY_A);
  // In a key remap, progress is the code of the key waiting for its partner, not a count; it
  // returns to 0 once the pair is complete.
  EXPECT_EQ(input_define_progress(), KEY_A);
  EXPECT_EQ(input_define_vid(), 0x046d);
  key(1, KEY_B, 2);  // repeats do not count
  tap(1, KEY_B);     // the second key may come from any keyboard
  EXPECT_EQ(input_define_progress(), 0);
  core_identity().osd_visible = 1;
  tap(0, KEY_ENTER);  // not captured: the menu sees it
  // Bit 0x400000 marks a release, the last event of the tap.
  EXPECT_EQ(menu_get_key(), KEY_ENTER | 0x400000u);
  input_define_finish(0);

  auto saved = read_file(config_path("kbd_046d_c31c.map"));
  ASSERT_EQ(saved.size(), 256u);
  EXPECT_EQ(saved[KEY_A], KEY_B);
  // The pair from the old file survives because the capture adds to the loaded table. The file
  // belongs to the keyboard that gave the first key.
  EXPECT_EQ(saved[KEY_Q], KEY_W);
  EXPECT_FALSE(std::filesystem::exists(config_path("kbd_1111_2222.map")));
}

TEST(Capture, JoystickOnTheMenuCore) {
  make_board(CORE_8BIT, "MENU");
  device(2, 0x0e8f, 0x0003);
  device(0, 0x046d, 0xc31c);
  input_define_start(17);
  // Eight directions and buttons, then slots 8-15 may reuse them.
  const uint16_t first[8] = {0x309, 0x308, 0x30B, 0x30A, BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST};
  for (uint16_t c : first) tap(2, c);
  EXPECT_EQ(input_define_progress(), 8);
  EXPECT_EQ(input_define_mode(), 1);
  tap(2, 0x309);  // slot 8 reuses slot 0's control
  tap(2, 0x309);  // but not twice within 8-15
  EXPECT_EQ(input_define_progress(), 9);
  tap(0, KEY_SPACE);  // a skip, from any keyboard
  EXPECT_EQ(input_define_progress(), 10);
  // An entry is taken on the release of a pending press. Enter drops that press, so the release
  // below adds nothing and BTN_TL is still free for slot 10.
  key(2, BTN_TL, 1);
  tap(0, KEY_ENTER);  // routed normally: the pending press is forgotten
  key(2, BTN_TL, 0);
  EXPECT_EQ(input_define_progress(), 10);
  for (uint16_t c : {BTN_TL, BTN_TR, BTN_SELECT, BTN_START, BTN_THUMBL, BTN_THUMBR}) tap(2, c);
  EXPECT_EQ(input_define_progress(), 16);
  // For a joystick the 17th entry goes to slot 17, not 16: slot 16 is KBD TOGGLE and stays 0 in
  // the saved map.
  tap(2, BTN_MODE);  // the last wanted entry: BUTTON OSD
  EXPECT_EQ(input_define_progress(), 17);
  tap(2, BTN_C);  // beyond what was wanted: nothing
  input_define_finish(0);

  auto bytes = read_file(config_path("input_0e8f_0003.map"));
  ASSERT_EQ(bytes.size(), 128u);
  uint32_t map[kMapSlots];
  input_map_decode(bytes.data(), 128, map);
  const uint32_t want[18] = {0x309, 0x308, 0x30B, 0x30A, BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST, 0x309,
                             0,     BTN_TL, BTN_TR, BTN_SELECT, BTN_START, BTN_THUMBL, BTN_THUMBR, 0, BTN_MODE};
  for (int s = 0; s < 18; s++) EXPECT_EQ(map[s], want[s]) << "slot " << s;
  EXPECT_EQ(input_device(2).generic_loaded, 0);  // read again next time
}

TEST(Capture, KeyboardAsJoystickAndBounds) {
  make_board(CORE_8BIT, "SPECCY");
  device(0, 0x046d, 0xc31c);
  device(2, 0x0e8f, 0x0003);
  input_define_start(500);  // more than a map holds
  tap(0, KEY_Q);
  EXPECT_EQ(input_define_mode(), 0);
  tap(2, BTN_SOUTH);  // a joystick during a keyboard definition: dropped
  EXPECT_EQ(input_define_progress(), 1);
  const uint16_t keys[] = {KEY_W, KEY_E, KEY_R, KEY_T, KEY_Y, KEY_U, KEY_I, KEY_O, KEY_P,
                           KEY_A, KEY_S, KEY_D, KEY_F, KEY_G, KEY_H, KEY_J, KEY_K, KEY_L};
  // Q took slot 0, so W to J fill slots 1 to 16. The limit of 500 has been cut to 17, and K and L
  // are dropped.
  for (uint16_t k : keys) tap(0, k);
  EXPECT_EQ(input_define_progress(), 17);
  EXPECT_EQ(input_device(0).map[16], static_cast<uint32_t>(KEY_J));  // KBD TOGGLE: the 17th
  EXPECT_EQ(input_device(0).map[17], 0u);
  input_define_finish(0);
  EXPECT_TRUE(std::filesystem::exists(config_path("SPECCY_input_046d_c31c.map")));
}

TEST(Capture, CancelReadsTheFilesAgain) {
  make_board(CORE_8BIT, "SPECCY");
  device(2, 0x0e8f, 0x0003);
  write_file(config_path("SPECCY_input_0e8f_0003.map"), map_file({{4, BTN_EAST}}));
  input_define_start(9);
  tap(2, BTN_SOUTH);
  // Captured entries go straight into the live map, so a cancel must undo them; it does so by
  // clearing map_loaded, and the next event reads the file again.
  EXPECT_EQ(input_device(2).map[0], static_cast<uint32_t>(BTN_SOUTH));
  input_define_finish(1);
  EXPECT_EQ(input_device(2).map_loaded, 0);
  key(2, BTN_NORTH, 1);
  EXPECT_EQ(input_device(2).map[4], static_cast<uint32_t>(BTN_EAST));
  EXPECT_EQ(input_device(2).map[0], 0u);
}

TEST(Capture, HotPlugCancels) {
  make_board(CORE_8BIT, "SPECCY");
  turn();
  ASSERT_GE(sim::input_plug("pad", sim::DevKind::kPad, 0x0e8f, 3), 0);
  turn(2);
  input_define_start(9);
  // The press alone is enough to choose the device; no release is sent before the second plug ends
  // the capture.
  sim::input_key("pad", BTN_SOUTH, 1);
  turn(2);
  EXPECT_EQ(input_define_vid(), 0x0e8f);
  ASSERT_GE(sim::input_plug("kbd", sim::DevKind::kKeyboard, 1, 2), 0);
  turn(2);
  EXPECT_EQ(input_define_active(), 0);
  EXPECT_FALSE(std::filesystem::exists(config_path("SPECCY_input_0e8f_0003.map")));
}

}  // namespace

namespace {

TEST(Maps, CoreNameThatIsNoFileName) {
  // A name with a path separator cannot be part of a file name, so loading takes the generic file
  // by the usual fallback, without slots 8 to 15.
  make_board(CORE_8BIT, "../x");
  device(0, 1, 2);
  write_file(config_path("input_0001_0002.map"), map_file({{0, 0x222}, {8, 0x222}}));
  input_maps_ensure(0);
  EXPECT_EQ(input_device(0).map[0], 0x222u);  // the generic file
  EXPECT_EQ(input_device(0).map[8], 0u);
  input_define_start(9);
  tap(0, KEY_Q);
  input_define_finish(0);
  // The search covers the whole media tree. The generic file does not match, as its name has no
  // underscore before "input"; the last check shows that the save did not land there instead.
  for (auto& e : std::filesystem::recursive_directory_iterator(sim::board().dir + "/media"))
    EXPECT_EQ(e.path().filename().string().find("_input_"), std::string::npos) << e.path();
  EXPECT_EQ(read_file(config_path("input_0001_0002.map")), map_file({{0, 0x222}, {8, 0x222}}));
}

}  // namespace
