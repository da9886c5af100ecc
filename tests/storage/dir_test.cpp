// The directory scan on a simulated SD card: the filter rules, the sort
// order, the table limit, navigation on an 8-line OSD, AdjustDirectory.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "storage/dir.h"
#include "storage/file.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::write_file;
namespace fs = std::filesystem;

// Every test here works on the one table that dir_table() returns: dir_scan with SCAN_INIT fills
// it, and the other ops move the selection within it. The helpers build folders and files under
// the simulated card's root, and scan() reads the names back from the table, not from the return
// value.
class DirTest : public testsupport::SimBoardTest {
 protected:
  // Scans quietly; returns the listed names in table order.
  std::vector<std::string> scan(const char* path, const char* ext, int options, const char* prefix = nullptr,
                                std::string* log = nullptr) {
    // dir_scan prints its progress, so the output is captured and handed on only when a test asks
    // for it through log.
    testing::internal::CaptureStdout();
    int n = dir_scan(path, SCAN_INIT, ext, options, prefix);
    std::string out = testing::internal::GetCapturedStdout();
    if (log) *log = out;
    std::vector<std::string> names;
    for (int i = 0; i < dir_table().count; i++) names.emplace_back(dir_table().entries[i].d_name);
    // SCAN_INIT returns the number of entries. EXPECT is used because an ASSERT cannot stand in a
    // function that returns a value.
    EXPECT_EQ(n, dir_table().count);
    return names;
  }
  void make_dir(const std::string& rel) { fs::create_directories(sd(rel)); }
  // Some tests pass paths such as "many/f10000.rom" without a make_dir first, so write_file has to
  // create the missing parent folder.
  void make_file(const std::string& rel) { write_file(sd(rel), "x"); }
};

using Names = std::vector<std::string>;

TEST_F(DirTest, FilterRules) {
  for (const char* d : {"g/Alpha", "g/beta", "g/_extras", "_top", "plain"}) make_dir(d);
  // Four of these appear in no expected list, not even with an empty filter: menu.rbf, MENU.RBF,
  // Boot.Rom and boot.VHD. That leaves 11 of the 15 files in "g".
  for (const char* f : {"g/game.rom", "g/GAME.BIN", "g/rom", "g/.rom", "g/x.a", "g/disk.trd", "g/disk.scl",
                        "g/DISK.FDI", "g/d.udi", "g/t.td0", "g/menu.rbf", "g/MENU.RBF", "g/Boot.Rom", "g/boot.VHD",
                        "g/notes.txt", "root.rom"})
    make_file(f);
  // Neither the two links nor the pipe may be listed, although link.rom and pipe.rom would pass a
  // ROM filter by name.
  ASSERT_EQ(symlink("game.rom", sd("g/link.rom").c_str()), 0);
  ASSERT_EQ(symlink("Alpha", sd("g/linkdir").c_str()), 0);
  ASSERT_EQ(mkfifo(sd("g/pipe.rom").c_str(), 0644), 0);

  const Names all_files = {".rom", "d.udi", "disk.scl", "DISK.FDI", "disk.trd", "game.rom", "GAME.BIN",
                           "notes.txt", "rom", "t.td0", "x.a"};
  struct Case {
    const char* path;
    const char* ext;
    int options;
    const char* prefix;
    Names want;
  };
  Names with_dirs = {"..", "_extras", "Alpha", "beta"};
  Names underscore = {"..", "_extras"};
  with_dirs.insert(with_dirs.end(), all_files.begin(), all_files.end());
  underscore.insert(underscore.end(), all_files.begin(), all_files.end());
  // The filter is a run of three-character codes matched without regard to case, so "ROMBIN" means
  // ROM or BIN and a shorter extension is padded with spaces: "A  " finds x.a, while "BI " does
  // not find GAME.BIN. TRD also admits scl, fdi and udi files, but SCL admits only itself. The
  // prefix ignores case too and applies to files alone: "ga" with BIN still lists every directory.
  const Case cases[] = {
      // No directory at all, not even "..".
      {"g", "", 0, nullptr, all_files},
      {"g", "", SCAN_DIR, nullptr, with_dirs},
      {"g", "", SCAN_UDIR, nullptr, underscore},
      {"g", "", SCAN_DIR | SCAN_UDIR, nullptr, with_dirs},
      // In the root: "_" directories only, and no "..".
      {"", "", SCAN_UDIR, nullptr, Names{"_top", "root.rom"}},
      {"", "ROM", SCAN_DIR, nullptr, Names{"_top", "g", "plain", "root.rom"}},
      {"g", "ROMBIN", 0, nullptr, Names{"game.rom", "GAME.BIN"}},
      {"g", "rom", 0, nullptr, Names{"game.rom"}},
      {"g", "A  ", 0, nullptr, Names{"x.a"}},
      {"g", "BI ", 0, nullptr, Names{}},
      {"g", "TRD", 0, nullptr, Names{"d.udi", "disk.scl", "DISK.FDI", "disk.trd"}},
      {"g", "trdROM", 0, nullptr, Names{"d.udi", "disk.scl", "DISK.FDI", "disk.trd", "game.rom"}},
      {"g", "SCL", 0, nullptr, Names{"disk.scl"}},
      {"g", "", 0, "GA", Names{"game.rom", "GAME.BIN"}},
      {"g", "BIN", SCAN_DIR, "ga", Names{"..", "_extras", "Alpha", "beta", "GAME.BIN"}},
      {"g", "", 0, "", all_files},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " ext=" + c.ext + " opt=" + std::to_string(c.options));
    Names got = scan(c.path, c.ext, c.options, c.prefix);
    // Names that compare equal may stand in either order: compare sets
    // here; the order has a test of its own.
    EXPECT_EQ(std::multiset<std::string>(got.begin(), got.end()),
              std::multiset<std::string>(c.want.begin(), c.want.end()));
    EXPECT_EQ(dir_table().selected, 0);
    EXPECT_EQ(dir_table().first_visible, 0);
    // The ".." entry is checked here as well, so it needs a proper type like the entries read from
    // disk.
    for (int i = 0; i < dir_table().count; i++) {
      const auto& e = dir_table().entries[i];
      EXPECT_TRUE(e.d_type == DT_DIR || e.d_type == DT_REG) << e.d_name;
    }
  }

  // The last case left 11 names in the table. An empty result here therefore also shows that a
  // failed scan clears the old list.
  std::string log;
  EXPECT_TRUE(scan("g/nothing", "", 1, nullptr, &log).empty());
  EXPECT_EQ(log, "Start to scan dir: " + sd("g/nothing") + "\nCouldn't open dir: " + sd("g/nothing") + "\n");
  scan("g", "ROMBIN", 0, nullptr, &log);
  EXPECT_EQ(log, "Start to scan dir: " + sd("g") + "\nGot 2 dir entries\n");
  // A path that would leave the root is not scanned.
  EXPECT_TRUE(scan("g/../..", "", 1, nullptr, &log).empty());
  EXPECT_NE(log.find("Couldn't open dir: "), std::string::npos);
}

TEST_F(DirTest, SortOrder) {
  for (const char* d : {"beta", "Alpha", "zeta"}) make_dir(d);
  for (const char* f : {"Game 2.rom", "Game.rom", "abc.rom", "ABC.bin", "b", "a.longext", "A.zip", "a.ro"})
    make_file(f);
  Names got = scan("x/..", "", SCAN_DIR);  // refused path: nothing
  EXPECT_TRUE(got.empty());
  // Made after the refused scan and before the last one, so "sub" also appears in the root listing
  // below, between beta and zeta.
  make_dir("sub");
  got = scan("sub", "", SCAN_DIR);
  EXPECT_EQ(got, Names{".."});
  // Dropping the extension matters for "Game.rom" and "Game 2.rom": as stems, "Game" is the
  // shorter and comes first, but with the extension kept the space (0x20) would sort before the
  // dot (0x2E) and reverse them.
  got = scan("", "", SCAN_DIR);
  // Files compare without a three-letter extension: "A" < "a.longext" <
  // "a.ro" (neither loses anything); abc.rom and ABC.bin are equal, and
  // their full names decide.
  EXPECT_EQ(got, (Names{"Alpha", "beta", "sub", "zeta", "A.zip", "a.longext", "a.ro", "ABC.bin", "abc.rom", "b",
                        "Game.rom", "Game 2.rom"}));

  // Only the name and type are filled in and the rest is zero, so the comparison can depend on
  // nothing else in the entry.
  auto entry = [](const char* name, unsigned char type) {
    struct dirent e {};
    snprintf(e.d_name, sizeof e.d_name, "%s", name);
    e.d_type = type;
    return e;
  };
  struct Pair {
    const char* a;
    unsigned char ta;
    const char* b;
    unsigned char tb;
    int sign;  // of dir_entry_order(a, b)
  };
  const Pair pairs[] = {
      {"..", DT_DIR, "Alpha", DT_DIR, -1},   {"..", DT_DIR, "a", DT_REG, -1},
      {"zz", DT_DIR, "aa", DT_REG, -1},      {"Alpha", DT_DIR, "beta", DT_DIR, -1},
      {"Game.rom", DT_REG, "Game 2.rom", DT_REG, -1},
      {"abc.rom", DT_REG, "ABC.bin", DT_REG, 1},  // equal stems: full names decide
      {"ABC.rom", DT_REG, "abc.rom", DT_REG, -1}, // then the exact bytes
      {"Games", DT_DIR, "games", DT_DIR, -1},
      {"x.rom", DT_REG, "x.rom", DT_REG, 0},
      {".rom", DT_REG, "a", DT_REG, -1},      // 4 characters keep their dot
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.a) + " vs " + p.b);
    struct dirent a = entry(p.a, p.ta), b = entry(p.b, p.tb);
    // Comparing both ways round checks that swapping the arguments flips the sign, which a sort
    // relies on.
    int r = dir_entry_order(&a, &b), back = dir_entry_order(&b, &a);
    // Reduces any result to -1, 0 or 1, since only the sign of the comparison counts: -32 gives 0
    // - 1 = -1.
    EXPECT_EQ((r > 0) - (r < 0), p.sign);
    EXPECT_EQ((back > 0) - (back < 0), -p.sign);
  }
}

TEST_F(DirTest, TableHoldsAThousand) {
  // Starting at 10000 keeps every number five digits long (f10000 to f11199), so plain string
  // order is also the expected table order.
  for (int i = 0; i < 1200; i++) make_file("many/f" + std::to_string(10000 + i) + ".rom");
  std::string log;
  Names got = scan("many", "", 0, nullptr, &log);
  ASSERT_EQ(got.size(), 1000u);
  EXPECT_NE(log.find("Got 1000 dir entries\n"), std::string::npos);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  // No name may appear twice. Which 1000 of the 1200 files are kept is not checked.
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), 1000u);
}

// Twenty directories A0 A1 B0 B1 ... J0 J1 (indices 0 to 19) on the 8-line OSD.
TEST_F(DirTest, NavigationOnEightLines) {
  // The empty string in front makes each + append a character instead of adding integers. For
  // example, i = 5 gives 'A' + 2 and '0' + 1, "C1".
  for (int i = 0; i < 20; i++) make_dir(std::string() + static_cast<char>('A' + i / 2) + static_cast<char>('0' + i % 2));
  ASSERT_EQ(scan("", "", SCAN_DIR).size(), 20u);

  // The two positions are those expected after the op. Each step starts where the one before it
  // ended, so the rows cannot be reordered.
  struct Step {
    int op;
    const char* name;
    int selected, first_visible;
  };
  // A jump puts the target on the fourth visible line where it can: C1 is 5, so the window starts
  // at 5 - 4 + 1 = 2. The start is held between 0 and 20 - 8 = 12, so B0 at 2 gives 0 and J0 at 18
  // gives 12. Paging up from 12/12 moves both back by 8 to 4/4. A name or character with no match
  // changes nothing.
  const Step steps[] = {
      {SCAN_PREV, nullptr, 0, 0},
      {SCAN_PREV_PAGE, nullptr, 0, 0},  // at the top: both stay 0
      {SCAN_NEXT, nullptr, 1, 0},      {SCAN_NEXT, nullptr, 2, 0},      {SCAN_NEXT, nullptr, 3, 0},
      {SCAN_NEXT, nullptr, 4, 0},      {SCAN_NEXT, nullptr, 5, 0},      {SCAN_NEXT, nullptr, 6, 0},
      {SCAN_NEXT, nullptr, 7, 0},
      {SCAN_NEXT, nullptr, 8, 1},      // the window follows
      {SCAN_PREV_PAGE, nullptr, 1, 1}, // to the first visible line
      {SCAN_PREV_PAGE, nullptr, 0, 0},
      {SCAN_NEXT_PAGE, nullptr, 7, 0}, // to the last visible line
      {SCAN_NEXT_PAGE, nullptr, 15, 8},
      {SCAN_NEXT_PAGE, nullptr, 19, 12},  // near the end: the last entry, the last full page
      {SCAN_NEXT, nullptr, 19, 12},
      {SCAN_PREV, nullptr, 18, 12},
      {SCAN_SET_ITEM, "I0", 16, 12},   // 16 + 4 is not below 20: 20 - 8
      {SCAN_SET_ITEM, "H1", 15, 12},   // 15 - 4 + 1
      {SCAN_SET_ITEM, "C1", 5, 2},
      {SCAN_SET_ITEM, "c1", 5, 2},     // case counts
      {SCAN_SET_ITEM, "nope", 5, 2},
      {'b', nullptr, 2, 0},            // none after the selection: from the first
      {'b', nullptr, 3, 0},
      {'B', nullptr, 2, 0},            // wraps to the first B
      {'#', nullptr, 2, 0},
      {'7', nullptr, 2, 0},
      {'j', nullptr, 18, 12},
      {SCAN_PREV_PAGE, nullptr, 12, 12},
      {SCAN_PREV_PAGE, nullptr, 4, 4},
      {'a', nullptr, 0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.op) + (s.name ? std::string(" ") + s.name : ""));
    // SCAN_SET_ITEM takes the wanted name in the extension argument. These ops return 0, not a
    // count, and must not read the folder again: with options 0 a rescan would drop all twenty
    // directories.
    EXPECT_EQ(dir_scan("", s.op, s.name, 0, nullptr), 0);
    EXPECT_EQ(dir_table().selected, s.selected);
    EXPECT_EQ(dir_table().first_visible, s.first_visible);
  }
}

TEST_F(DirTest, ShortAndEmptyLists) {
  for (const char* f : {"s/a.rom", "s/b.rom", "s/c.rom"}) make_file(f);
  make_dir("empty");
  ASSERT_EQ(scan("s", "", 0).size(), 3u);
  // With three entries on eight lines, paging stops at the last index, 2, and the window start
  // stays 0 instead of going to 3 - 8 = -5.
  dir_scan("s", SCAN_NEXT_PAGE, nullptr, 0, nullptr);
  EXPECT_EQ(dir_table().selected, 2);
  EXPECT_EQ(dir_table().first_visible, 0);
  dir_scan("s", SCAN_NEXT_PAGE, nullptr, 0, nullptr);
  EXPECT_EQ(dir_table().selected, 2);
  EXPECT_EQ(dir_table().first_visible, 0);
  // The only match is already selected, so the search comes back round to it.
  dir_scan("s", 'c', nullptr, 0, nullptr);
  EXPECT_EQ(dir_table().selected, 2);
  EXPECT_EQ(dir_table().first_visible, 0);

  EXPECT_TRUE(scan("empty", "", 0).empty());
  // With no entries there is no last index to move to, so the selection must stay at 0 and never
  // become -1.
  for (int op : {1, -1, 2, -2, int{'A'}}) {
    dir_scan("empty", op, nullptr, 0, nullptr);
    EXPECT_EQ(dir_table().selected, 0);
    EXPECT_EQ(dir_table().first_visible, 0);
  }
  dir_scan("empty", SCAN_SET_ITEM, "x", 0, nullptr);
  EXPECT_EQ(dir_table().selected, 0);
}

TEST_F(DirTest, AdjustDirectory) {
  make_file("games/sub/game.rom");
  make_file("top.rom");
  struct Case {
    const char* in;
    const char* out;
    bool message;
  };
  // An existing folder is kept, a file is cut back to its folder (the root is ""), and a path that
  // cannot be looked up becomes "" with a message.
  const Case cases[] = {
      {"games/sub", "games/sub", false}, {"games/sub/game.rom", "games/sub", false}, {"top.rom", "", false},
      {"", "", false},                   {"games/none.rom", "", true},                {"../media", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // AdjustDirectory edits the path in place, so each case needs a writable copy.
    char path[256];
    snprintf(path, sizeof path, "%s", c.in);
    testing::internal::CaptureStdout();
    AdjustDirectory(path);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(path, c.out);
    // find() == 0 means the log begins with the message; a silent run gives npos, which counts as
    // no message.
    EXPECT_EQ(log.find("AdjustDirectory(stat) path:") == 0, c.message) << log;
  }
  // The message has to name the path as it was passed in, although the buffer is emptied by the
  // same call.
  testing::internal::CaptureStdout();
  char path[] = "games/none.rom";
  AdjustDirectory(path);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "AdjustDirectory(stat) path:" + sd("games/none.rom") + ", error: -1.\n");
}

}  // namespace
