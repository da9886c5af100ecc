// The OSD drawing layer against the simulated core: what each drawing
// operation shows, read back through the font, and what it costs on the
// command channel, in both OSD dialects.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "board/fpga.h"
#include "board/osd.h"
#include "core/identity.h"
#include "sim/osd.h"
#include "support/sim_command.h"
#include "support/sim_fixture.h"

namespace {

using sim::board;

class OsdTest : public testsupport::SimBoardTest {
 protected:
  void SetUp() override {
    SimBoardTest::SetUp();
    load(CORE_8BIT);
  }
  void load(uint8_t type) {
    sim::board_load_core(type);
    core_identity().type = type;
    fpga_gpo_set(0x80000000u);
    board().transcript.clear();
  }
  std::vector<const sim::Command*> osd_commands() const {
    std::vector<const sim::Command*> v;
    for (const sim::Command& c : board().transcript)
      if (c.target == sim::kOsd) v.push_back(&c);
    return v;
  }
  // Column bytes every line command of the transcript carried, by code.
  static uint64_t words(const sim::Command* c) { return c ? c->words : 0; }
};

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  while (out.size() < n) out += s;
  return out.substr(0, n);
}

const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

TEST_F(OsdTest, PrintExCases) {
  struct Case {
    const char* name;
    int lines, arrows, line;
    std::string text;
    int invert, stipple, offset;
    std::string shows;  // the line read back, blanks at the end trimmed
    int first_column;
    bool left, right, inverted, stippled;
    int offset_seen;
  } cases[] = {
      {"40 characters draw 29", 8, 0, 2, kAlphabet.substr(0, 40), 0, 0, 0, kAlphabet.substr(0, 29), 22, false, false,
       false, false, 0},
      {"right arrow leaves room for 26", 8, kOsdArrowRight, 7, kAlphabet.substr(0, 40), 0, 0, 0,
       kAlphabet.substr(0, 26), 22, false, true, false, false, 0},
      {"right arrow only on the last line", 8, kOsdArrowRight, 6, kAlphabet.substr(0, 40), 0, 0, 0,
       kAlphabet.substr(0, 29), 22, false, false, false, false, 0},
      {"left arrow skips three characters", 8, kOsdArrowLeft, 7, "<<<Load *.ROM", 0, 0, 0, "Load *.ROM", 46, true,
       false, false, false, 0},
      {"both arrows", 16, kOsdArrowLeft | kOsdArrowRight, 15, "   " + kAlphabet, 0, 0, 0, kAlphabet.substr(0, 23), 46,
       true, true, false, false, 0},
      {"left arrow and a text shorter than its room", 8, kOsdArrowLeft, 7, "ab", 0, 0, 0, "", 46, true, false, false,
       false, 0},
      {"inverted text and fill", 8, 0, 3, "Load *.ROM", 1, 0, 0, "Load *.ROM", 22, false, false, true, false, 0},
      {"stippled", 8, 0, 4, "Disabled item", 0, 1, 0, "Disabled item", 22, false, false, false, true, 0},
      {"inverted and stippled", 8, 0, 4, "Both", 1, 1, 0, "Both", 22, false, false, true, true, 0},
      {"offset 3 moves the characters down", 16, 0, 15, "Exit", 0, 0, 3, "Exit", 22, false, false, false, false, 3},
      {"offset 8 leaves the characters blank", 16, 0, 15, "Exit", 0, 0, 8, "", 22, false, false, false, false, 0},
      {"offset past 8 is held at 8", 16, 0, 15, "Exit", 0, 0, 40, "", 22, false, false, false, false, 0},
      {"negative offset is held at 0", 16, 0, 15, "Exit", 0, 0, -5, "Exit", 22, false, false, false, false, 0},
      {"codes past the font draw blank", 8, 0, 1, "\x8e\x90\xff" "ab", 0, 0, 0, "   ab", 22, false, false, false,
       false, 0},
      {"pictures of the font", 8, 0, 1, "\x12\x13\x7f\x8d", 0, 0, 0, "\x12\x13\x7f\x8d", 22, false, false, false, false,
       0},
      {"date line below a 16-line OSD", 16, 0, 17, kAlphabet.substr(0, 40), 1, 0, 0, kAlphabet.substr(0, 31), 0,
       false, false, true, false, 0},
      {"line below an 8-line OSD has no title bar", 8, 0, 9, "Hidden line", 0, 0, 0, "Hidden line", 0, false, false,
       false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    osd_set_lines(c.lines);
    osd_set_title("", c.arrows);
    board().transcript.clear();
    osd_print_ex(c.line, c.text.c_str(), c.invert, c.stipple, c.offset, 0);
    sim::OsdLine l = sim::osd_read_line(c.line);
    EXPECT_EQ(l.trimmed(), c.shows);
    EXPECT_EQ(l.first_column, c.first_column);
    EXPECT_EQ(l.title_bar, c.line < c.lines);
    EXPECT_EQ(l.left_arrow, c.left);
    EXPECT_EQ(l.right_arrow, c.right);
    EXPECT_EQ(l.all_inverted(), c.inverted);
    EXPECT_EQ(l.all_stippled_or_blank(), c.stippled && !c.shows.empty());
    EXPECT_EQ(l.offset, c.offset_seen);
    // One line command of exactly one line's columns.
    auto cmds = osd_commands();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0]->code, CMD_OSD_LINE | static_cast<uint32_t>(c.line));
    EXPECT_EQ(cmds[0]->words, 256u);
    EXPECT_TRUE(cmds[0]->complete);
  }
}

TEST_F(OsdTest, FillColumnsFollowTheInversion) {
  // 29 characters end at column 253: the two columns after them are fill.
  for (int invert : {0, 1}) {
    osd_print(2, repeat("W", 40).c_str(), invert, 0);
    const sim::OsdFrame& f = sim::osd_frame();
    const uint8_t fill = invert ? 0xFF : 0x00;
    EXPECT_EQ(f.px[2][254], fill);
    EXPECT_EQ(f.px[2][255], fill);
    EXPECT_NE(f.px[2][251], fill);  // the last character's own column
  }
}

TEST_F(OsdTest, LineBreaks) {
  osd_set_lines(8);
  osd_set_title("", 0);
  // A break goes on at column 0 of the next line; both lines share one width.
  osd_print(3, "One\nTwo", 0, 0);
  EXPECT_EQ(sim::osd_read_line(3).trimmed(), "One");
  sim::OsdLine next = sim::osd_read_line(4);
  EXPECT_FALSE(next.title_bar);
  EXPECT_EQ(next.trimmed(), "Two");
  auto cmds = osd_commands();
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0]->code, CMD_OSD_LINE | 3);
  EXPECT_EQ(cmds[1]->code, CMD_OSD_LINE | 4);
  EXPECT_EQ(cmds[0]->words + cmds[1]->words, 256u);
  EXPECT_EQ(cmds[0]->words, 22u + 3 * 8);

  // On the last line a break ends the text: nothing reaches line 8.
  board().transcript.clear();
  osd_print(7, "End\rMore", 0, 0);
  cmds = osd_commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0]->code, CMD_OSD_LINE | 7);
  EXPECT_EQ(cmds[0]->words, 256u);
  EXPECT_EQ(sim::osd_read_line(7).trimmed(), "End");

  // The date lines end at line 18.
  board().transcript.clear();
  osd_print(18, "Date\nbeyond", 0, 0);
  cmds = osd_commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(sim::osd_read_line(18).trimmed(), "Date");
}

TEST_F(OsdTest, LineNumbersThatWouldBecomeOtherCommandsAreRefused) {
  for (int line : {32, 47, 64, -1}) {
    SCOPED_TRACE(line);
    osd_print(line, "Nope", 0, 0);
    osd_print_scrolled(line, "Nope", 22, 100, 0, 0);
    EXPECT_TRUE(osd_commands().empty());
  }
  // 31 is the last line the command can name; the frame drops what lies below it.
  osd_print(31, "Edge", 0, 0);
  auto cmds = osd_commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0]->code, 0x3Fu);
  EXPECT_EQ(sim::osd_frame().columns_dropped, 256u);
}

TEST_F(OsdTest, LeftGlyphReplacesTheTitleSlice) {
  osd_set_lines(8);
  osd_set_title("", 0);
  for (int n = 0; n < 7; n++) osd_print(n, "", 0, 0);
  // The bottom line shows the first 8 title columns: the glyph, upright in the bar.
  osd_print_ex(7, "Folder", 0, 0, 0, 'A');
  EXPECT_EQ(sim::osd_read_title(8), "A");
  EXPECT_EQ(sim::osd_read_line(7).trimmed(), "Folder");
  osd_print_ex(7, "Folder", 0, 0, 0, 0x1A2);  // past the font: a blank slice
  EXPECT_EQ(sim::osd_read_title(8), "");
}

TEST_F(OsdTest, TitleOnEightAndSixteenLines) {
  struct Case {
    int lines;
    const char* title;
    const char* reads;
  } cases[] = {
      {8, "System", "System"},
      {16, "System", "System"},
      {8, "Amiga", "Amiga"},
      // Blank runs shrink to one column, so words run together.
      {16, "Hard disk settings", "Harddisksettings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    osd_set_lines(c.lines);
    osd_set_title(c.title, 0);
    for (int n = 0; n < c.lines; n++) osd_print(n, "", 0, 0);
    EXPECT_EQ(sim::osd_read_title(c.lines), c.reads);
    // Centred: the blank columns on either side differ by at most three
    // (half a column of rounding, and the blank columns the glyphs bring).
    std::vector<uint8_t> strip = sim::osd_title_columns(c.lines);
    ASSERT_EQ(strip.size(), static_cast<size_t>(c.lines) * 8);
    size_t before = 0, after = 0;
    while (before < strip.size() && !strip[before]) before++;
    while (after < strip.size() && !strip[strip.size() - 1 - after]) after++;
    EXPECT_LE(before > after ? before - after : after - before, 3u);
    EXPECT_GT(before, 0u);
  }
  // A title longer than the strip fills it to its last column and no further.
  osd_set_lines(8);
  osd_set_title(repeat("M", 9).c_str(), 0);
  for (int n = 0; n < 8; n++) osd_print(n, "", 0, 0);
  EXPECT_EQ(sim::osd_read_title(8), "MMMMMMMMM");
  osd_set_title(repeat("M", 40).c_str(), 0);
  for (int n = 0; n < 8; n++) osd_print(n, "", 0, 0);
  EXPECT_NE(sim::osd_title_columns(8).back(), 0);
}

TEST_F(OsdTest, PopupSizesAndPlace) {
  struct Case {
    const char* name;
    std::string text;
    int width, height;
    int row;
    std::string row_shows;
  } cases[] = {
      {"one line of 6", "Hello!", 8, 3, 1, " Hello!"},
      {"two lines, the wider counts", "ab\r\ncdef", 6, 4, 2, " cdef"},
      {"empty", "", 1, 3, 1, ""},
      {"too wide is held at 32 columns", repeat("x", 40), 32, 3, 1, " " + repeat("x", 30)},
      {"too tall is held at 16 rows", repeat("y\n", 40), 3, 16, 15, " y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board().transcript.clear();
    int w = -1, h = -1;
    osd_popup_fill(c.text.c_str(), &w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    auto cmds = osd_commands();
    ASSERT_EQ(cmds.size(), static_cast<size_t>(c.height));
    for (int j = 0; j < c.height; j++) {
      EXPECT_EQ(cmds[static_cast<size_t>(j)]->code, CMD_OSD_LINE | static_cast<uint32_t>(j));
      EXPECT_EQ(cmds[static_cast<size_t>(j)]->words, static_cast<uint64_t>(c.width) * 8);
    }
    sim::OsdLine l = sim::osd_read_line(c.row);
    EXPECT_EQ(l.trimmed().substr(0, c.row_shows.size()), c.row_shows);
    EXPECT_EQ(sim::osd_read_line(0).text.substr(0, static_cast<size_t>(c.width)), std::string(static_cast<size_t>(c.width), ' '));
  }
  osd_show(2);
  osd_popup_show(20, 10, 8, 3);
  const sim::OsdFrame& f = sim::osd_frame();
  EXPECT_TRUE(f.shown && f.popup);
  EXPECT_FALSE(f.menu_mode);
  EXPECT_EQ(f.popup_x, 20);
  EXPECT_EQ(f.popup_y, 10);
  EXPECT_EQ(f.popup_w, 8);
  EXPECT_EQ(f.popup_h, 3);
  EXPECT_EQ(core_osd_visible(), 0);  // a pop-up never takes the input
}

TEST_F(OsdTest, ShowHideAndClearInBothDialects) {
  struct Dialect {
    uint8_t type;
    std::vector<std::pair<uint16_t, std::vector<uint16_t>>> show_menu, show_box, hide, popup;
    uint16_t line_code;
    size_t line_prefix;  // words before the columns
  } dialects[] = {
      {CORE_8BIT, {{0x43, {}}}, {{0x41, {}}}, {{0x40, {}}}, {{0x45, {20, 10, 8, 3}}}, 0x20, 0},
      {CORE_AMIGA, {{0x28, {3}}}, {{0x28, {1}}}, {{0x28, {0}}}, {{0x28, {5, 20, 10, 8, 3}}}, 0x0C, 4},
  };
  for (const Dialect& d : dialects) {
    SCOPED_TRACE(d.type);
    load(d.type);
    auto sent = [&] {
      std::vector<std::pair<uint16_t, std::vector<uint16_t>>> v;
      for (const sim::Command* c : osd_commands()) v.emplace_back(c->code, c->sent);
      board().transcript.clear();
      return v;
    };
    osd_show(2);
    EXPECT_EQ(sent(), d.show_menu);
    EXPECT_TRUE(sim::osd_frame().shown && sim::osd_frame().menu_mode);
    EXPECT_EQ(core_osd_visible(), 2);
    osd_show(1);  // only the menu-mode bit counts
    EXPECT_EQ(sent(), d.show_box);
    EXPECT_TRUE(sim::osd_frame().shown);
    EXPECT_FALSE(sim::osd_frame().menu_mode);
    EXPECT_EQ(core_osd_visible(), 0);
    osd_popup_show(20, 10, 8, 3);
    EXPECT_EQ(sent(), d.popup);
    EXPECT_TRUE(sim::osd_frame().popup);
    osd_hide();
    EXPECT_EQ(sent(), d.hide);
    EXPECT_FALSE(sim::osd_frame().shown);

    // Lines: the line number travels in the code, or as 4 bytes high byte first.
    osd_set_lines(16);
    osd_set_title("Dialect", kOsdArrowRight);
    osd_print(3, "Load *.ROM", 1, 0);
    osd_print(15, "Exit", 0, 0);
    auto cmds = osd_commands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0]->code, d.line_code == 0x20 ? 0x23 : 0x0C);
    EXPECT_EQ(cmds[0]->words, 256u + d.line_prefix);
    if (d.line_prefix) {
      EXPECT_EQ(std::vector<uint16_t>(cmds[0]->sent.begin(), cmds[0]->sent.begin() + 4),
                (std::vector<uint16_t>{0, 0, 0, 3}));
    }
    sim::OsdLine three = sim::osd_read_line(3);
    EXPECT_EQ(three.trimmed(), "Load *.ROM");
    EXPECT_TRUE(three.all_inverted());
    EXPECT_TRUE(sim::osd_read_line(15).right_arrow);
    board().transcript.clear();

    // Clearing a 16-line OSD: one line command for line 0 and 4096 zeros.
    osd_clear();
    cmds = osd_commands();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0]->words, 4096u + d.line_prefix);
    EXPECT_EQ(std::vector<uint16_t>(cmds[0]->sent.begin() + static_cast<long>(d.line_prefix), cmds[0]->sent.end()),
              std::vector<uint16_t>(4096, 0));
    for (int n = 0; n < 16; n++) EXPECT_EQ(sim::osd_read_line(n).trimmed(), "") << n;
    board().transcript.clear();
  }
}

TEST_F(OsdTest, ScrolledLineColumns) {
  osd_set_lines(16);
  osd_set_title("", 0);
  struct Case {
    int title_columns, width, pixel_offset;
    uint64_t words;
  } cases[] = {
      {22, 232, 0, 254},   // the marquee's own shape: no fill after the text
      {15, 100, 3, 115},   // an odd title part ends with one slice byte sent once
      {2, 8, 7, 10},
      {0, 0, 0, 0},
      {22, 300, 0, 256},   // never past the line's end
      {300, 10, 9, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title_columns);
    board().transcript.clear();
    osd_print_scrolled(4, "ABCDEFGH", c.title_columns, c.width, c.pixel_offset, 0);
    auto cmds = osd_commands();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0]->words, c.words);
    EXPECT_EQ(sim::osd_frame().columns_dropped, 0u);
  }
  // With the title bar's 22 columns the text reads like any line; past its
  // end the columns are blank, inverted here.
  osd_print_scrolled(4, "ABCDEFGH", 22, 234, 0, 1);
  sim::OsdLine l = sim::osd_read_line(4);
  EXPECT_TRUE(l.title_bar);
  EXPECT_EQ(l.trimmed(), "ABCDEFGH");
  EXPECT_TRUE(l.all_inverted());
}

class MarqueeTest : public OsdTest {
 protected:
  void SetUp() override {
    OsdTest::SetUp();
    board().virtual_time = true;
    board().vclock_ns = 5'000'000'000ull;
    board().read_step_ns = 0;
    osd_set_lines(16);
  }
  void advance_ms(uint64_t ms) { board().vclock_ns += ms * 1'000'000ull; }
  // One marquee step 10 ms after the last; true when it drew.
  bool step(const char* text, int extra = 0, int length = 0, int field = 0) {
    advance_ms(10);
    board().transcript.clear();
    osd_scroll_line(5, text, extra, length, field, 0);
    return !osd_commands().empty();
  }
};

TEST_F(MarqueeTest, ShortTextStaysAndLongTextMoves) {
  const std::string fits = kAlphabet.substr(0, 20);
  const std::string text = kAlphabet.substr(0, 40);
  osd_scroll_reset();
  advance_ms(2000);
  EXPECT_FALSE(step(fits.c_str()));
  EXPECT_FALSE(step(""));
  EXPECT_FALSE(step(nullptr));
  // With extra characters counted it no longer fits.
  EXPECT_TRUE(step(fits.c_str(), 15));

  // A new text waits a second, then moves one pixel every 10 ms.
  osd_scroll_reset();
  int drawn = 0;
  for (int t = 0; t < 99; t++) drawn += step(text.c_str());
  EXPECT_EQ(drawn, 0);
  ASSERT_TRUE(step(text.c_str()));  // step 1
  auto cmds = osd_commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0]->code, CMD_OSD_LINE | 5);
  EXPECT_EQ(cmds[0]->words, 22u + 29 * 8);  // title part and (field - 1) characters, no fill
  // Two calls inside 10 ms: the second does nothing.
  board().transcript.clear();
  osd_scroll_line(5, text.c_str(), 0, 0, 0, 0);
  EXPECT_TRUE(osd_commands().empty());

  for (int s = 2; s <= 8; s++) ASSERT_TRUE(step(text.c_str()));
  EXPECT_EQ(sim::osd_read_line(5).trimmed(), text.substr(1, 29));  // a whole character further
  for (int s = 9; s <= 35 * 8; s++) ASSERT_TRUE(step(text.c_str()));
  // The end of the text, ten blanks, and the text again.
  EXPECT_EQ(sim::osd_read_line(5).text, text.substr(35) + std::string(10, ' ') + text.substr(0, 14));
  for (int s = 35 * 8 + 1; s < 400; s++) ASSERT_TRUE(step(text.c_str()));
  // Step 400 is the start again.
  ASSERT_TRUE(step(text.c_str()));
  EXPECT_EQ(sim::osd_read_line(5).text, text.substr(0, 29));
}

TEST_F(MarqueeTest, CopiesStopAtTheRealEndOfTheText) {
  // A caller's length larger than the text must not read past it (the
  // sanitizers watch the exact-size buffer).
  std::unique_ptr<char[]> text(new char[6]);
  memcpy(text.get(), "short", 6);
  osd_scroll_reset();
  advance_ms(2000);
  for (int s = 0; s < 496; s++) step(text.get(), 0, 60, 32);  // a whole number of characters on
  std::string shown = sim::osd_read_line(5).text;
  EXPECT_EQ(shown.find_first_not_of(" short"), std::string::npos) << shown;
  // A field of 32 stays on its own line.
  EXPECT_EQ(sim::osd_frame().columns_dropped, 0u);
  EXPECT_FALSE(sim::osd_frame().written[6]);
}

TEST_F(OsdTest, BackgroundBandsAndStars) {
  // Before any step the star field is empty: the bands show the logo alone.
  osd_stars_init();
  osd_set_lines(8);
  osd_set_title("", 0);
  for (int i = 0; i < 6; i++) osd_print_background(i, i);
  uint8_t eight[8][256];
  memcpy(eight, sim::osd_frame().px, sizeof eight);
  auto cmds = osd_commands();
  ASSERT_EQ(cmds.size(), 6u);
  for (const sim::Command* c : cmds) EXPECT_EQ(c->words, 256u);
  int lit = 0;
  for (int n = 0; n < 5; n++)
    for (int c = 22; c < 256; c++) lit += eight[n][c] != 0;
  EXPECT_GT(lit, 100);  // the logo is there
  for (int c = 22 + kOsdLogoColumns; c < 256; c++) EXPECT_EQ(eight[0][c], 0) << c;

  // On 16 lines each band covers two lines, its pixels doubled downwards.
  board().transcript.clear();
  osd_set_lines(16);
  osd_set_title("", 0);
  for (int i = 0; i < 6; i++) osd_print_background(i, i);
  cmds = osd_commands();
  ASSERT_EQ(cmds.size(), 6u);
  for (size_t i = 0; i < 6; i++) {
    EXPECT_EQ(cmds[i]->code, CMD_OSD_LINE | (2 * i));
    EXPECT_EQ(cmds[i]->words, 512u);
  }
  const sim::OsdFrame& f = sim::osd_frame();
  for (int band = 0; band < 5; band++)
    for (int c = 22; c < 256; c++)
      for (int y = 0; y < 16; y++) {
        bool big = f.px[2 * band + y / 8][c] >> (y % 8) & 1;
        bool small = eight[band][c] >> (y / 2) & 1;
        ASSERT_EQ(big, small) << "band " << band << " column " << c << " row " << y;
      }

  // Stars: a band without logo shows at most the 64 stars, inside the field
  // (56 pixel rows, 229 columns), however long they fly.
  osd_set_lines(8);
  for (int step = 0; step < 2000; step++) {
    osd_stars_step();
    if (step % 100) continue;
    for (int i = 0; i < 8; i++) osd_print_background(i, -1);
    int stars = 0;
    for (int n = 0; n < 8; n++)
      for (int c = 22; c < 256; c++) {
        stars += __builtin_popcount(f.px[n][c]);
        if (f.px[n][c]) {
          ASSERT_LE(c - 22, 228);
        }
        if (n == 7) {
          ASSERT_EQ(f.px[n][c], 0);
        }
      }
    EXPECT_GT(stars, 0);
    EXPECT_LE(stars, 64);
  }
  // Bands that do not exist draw nothing.
  board().transcript.clear();
  osd_print_background(8, 0);
  osd_print_background(-1, 0);
  EXPECT_TRUE(osd_commands().empty());
}

TEST_F(OsdTest, LinesAndCoreName) {
  EXPECT_EQ(osd_get_lines(), 8);
  osd_set_lines(16);
  osd_set_lines(12);
  osd_set_lines(0);
  EXPECT_EQ(osd_get_lines(), 16);

  EXPECT_STREQ(osd_get_core_name(), "CORE");
  osd_set_core_name(nullptr);
  EXPECT_STREQ(osd_get_core_name(), "");
  // A configuration string's name item may be long; the buffer keeps what fits.
  std::string longname(400, 'N');
  osd_set_core_name(longname.c_str());
  EXPECT_EQ(std::string(osd_get_core_name()), longname.substr(0, kOsdCoreNameSize - 1));
  // Setting the name from a text that starts inside the buffer itself.
  osd_set_core_name("SPECTRUM 1.5");
  osd_set_core_name(osd_get_core_name() + 9);
  EXPECT_STREQ(osd_get_core_name(), "1.5");
}

TEST(OsdFontTest, EveryTextGlyphReadsBackAsItself) {
  // The reader tells glyphs apart, so no two text glyphs may look alike,
  // nor any glyph like another's inverse (the solid block is not a full
  // inverted blank).
  for (uint32_t a = 0x20; a < 0x7F; a++) {
    for (uint32_t b = 0x20; b < kOsdGlyphs; b++) {
      bool same = true, inverse = true;
      for (int i = 0; i < 8; i++) {
        same &= OsdFont[a * 8 + i] == OsdFont[b * 8 + i];
        inverse &= OsdFont[a * 8 + i] == static_cast<uint8_t>(~OsdFont[b * 8 + i]);
      }
      if (a != b) {
        EXPECT_FALSE(same) << std::hex << a << " " << b;
        // Disabled (stippled) items must stay readable too.
        bool same_stippled = true;
        for (int i = 0; i < 8; i++) {
          const uint8_t mask = i % 2 ? 0xAA : 0x55;
          same_stippled &= (OsdFont[a * 8 + i] & mask) == (OsdFont[b * 8 + i] & mask);
        }
        if (b < 0x7F) {
          EXPECT_FALSE(same_stippled) << "stippled " << std::hex << a << " " << b;
        }
      }
      EXPECT_FALSE(inverse) << std::hex << a << " " << b;
    }
    bool lit = false;
    for (int i = 0; i < 8; i++) lit |= OsdFont[a * 8 + i] != 0;
    EXPECT_EQ(lit, a != 0x20) << std::hex << a;
  }
  // The blank codes are blank; every picture is drawn.
  for (uint32_t c : {0x00u, 0x04u, 0x05u, 0x08u, 0x0Du})
    for (int i = 0; i < 8; i++) EXPECT_EQ(OsdFont[c * 8 + i], 0) << c;
  for (uint32_t c = 0x0E; c < 0x20; c++) {
    bool lit = false;
    for (int i = 0; i < 8; i++) lit |= OsdFont[c * 8 + i] != 0;
    EXPECT_TRUE(lit) << std::hex << c;
  }
}

// A drawn page kept for people to look at: osd-artefacts/menu_page.png and
// .txt in the test's working folder.
TEST_F(OsdTest, DrawnPageArtefact) {
  osd_set_lines(16);
  osd_set_title("Ostrel", kOsdArrowLeft | kOsdArrowRight);
  osd_clear();
  const char* page[16] = {"",
                          "   Load *.ROM",
                          "   Mount *.DSK  \x16",
                          "   Scanlines: Off",
                          "   Joystick swap: On",
                          "",
                          "   Disabled entry",
                          "   \x1c \x1d \x1e \x1f \x17 \x18 \x8d",
                          "   \x86\x87\x87\x87\x88 \x80\x81\x81\x81\x82",
                          "   \x89   \x89 \x83   \x83",
                          "   \x8b\x87\x87\x87\x8a \x85\x81\x81\x81\x84",
                          "",
                          "   Reset",
                          "   0123456789 !\"#$%&'()*+,-./",
                          "   abcdefghijklmnopqrstuvwxyz",
                          "<<<      Exit"};
  for (int n = 0; n < 16; n++) osd_print(n, page[n], n == 1, n == 6);
  osd_print(17, "   Mon 21 Dec 2026 14:00", 1, 0);
  osd_show(2);
  sim::OsdLine one = sim::osd_read_line(1);
  EXPECT_EQ(one.trimmed(), "   Load *.ROM");
  EXPECT_TRUE(one.all_inverted());
  EXPECT_TRUE(sim::osd_read_line(6).all_stippled_or_blank());
  EXPECT_EQ(sim::osd_read_line(15).trimmed(), "      Exit");
  EXPECT_EQ(sim::osd_read_title(16), "Ostrel");

  std::filesystem::create_directories("osd-artefacts");
  const std::string text = sim::osd_view_text();
  testsupport::write_file("osd-artefacts/menu_page.txt", text);
  EXPECT_NE(text.find("|   Load *.ROM"), std::string::npos);
  EXPECT_NE(text.find("OSD shown, menu mode"), std::string::npos);
  EXPECT_NE(text.find("title: Ostrel (16 lines)"), std::string::npos);
  if (sim::osd_png_available()) {
  std::string err;
  ASSERT_TRUE(sim::osd_write_png("osd-artefacts/menu_page.png", 3, &err)) << err;
  std::string png = testsupport::read_file("osd-artefacts/menu_page.png");
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  }
}

// The About page's background for people to look at: osd-artefacts/about.png.
TEST_F(OsdTest, StarBackgroundArtefact) {
  osd_set_lines(16);
  osd_set_title("About", 0);
  osd_stars_init();
  for (int step = 0; step < 50; step++) osd_stars_step();
  for (int i = 0; i < 8; i++) osd_print_background(i, i);
  osd_print(13, "        Ostrel demo core", 0, 0);
  osd_print(15, "            Exit", 1, 0);
  osd_show(2);
  EXPECT_EQ(sim::osd_read_title(16), "About");
  EXPECT_EQ(sim::osd_read_line(13).trimmed(), "        Ostrel demo core");
  if (sim::osd_png_available()) {
    std::filesystem::create_directories("osd-artefacts");
    std::string err;
    EXPECT_TRUE(sim::osd_write_png("osd-artefacts/about.png", 3, &err)) << err;
  }
}

TEST(OsdSnapshotStep, ScenarioWritesTextAndPicture) {
  std::string dir = testsupport::make_temp_dir();
  testsupport::write_file(dir + "/root/menu.rbf", "OSTREL-SIM-CORE\nname Menu\ntype a4\n");
  auto run = [&](const std::string& scenario) {
    testsupport::write_file(dir + "/scenario.txt", scenario);
    std::string cmd = testsupport::sim_command() + " --root '" + dir + "/root' --board '" + dir +
                      "/board' --scenario '" + dir + "/scenario.txt' >'" + dir + "/stderr.txt' 2>&1";
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  };
  EXPECT_EQ(run("turns 3\nsnapshot first\n"), 0);
  std::string text = testsupport::read_file(dir + "/board/first.txt");
  EXPECT_EQ(text.rfind("OSD hidden", 0), 0u) << text;
  EXPECT_NE(text.find("\n15 "), std::string::npos);
  EXPECT_EQ(std::filesystem::exists(dir + "/board/first.png"), sim::osd_png_available());
  // An interactive run keeps osd.txt current (here it ends at once: no input).
  std::string cmd = testsupport::sim_command() + " --board '" + dir + "/board' </dev/null >'" + dir +
                    "/stderr.txt' 2>&1";
  int st = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_EQ(testsupport::read_file(dir + "/board/osd.txt").rfind("OSD ", 0), 0u);
  // A name that would leave the board folder is a scenario error.
  EXPECT_EQ(run("snapshot ../escape\n"), 1);
  EXPECT_FALSE(std::filesystem::exists(dir + "/escape.txt"));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
