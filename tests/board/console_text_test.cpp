// Outside text on the console: control bytes are printed escaped, every
// other byte as it is, both by the helper and where the program prints
// names it found.
#include <gtest/gtest.h>

#include <string>

#include "board/console_text.h"
#include "storage/dir.h"
#include "storage/file.h"
#include "support/sim_fixture.h"

namespace {

TEST(ConsoleText, EscapesControlBytesOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"GAME.TRD", "GAME.TRD"},
      {"", ""},
      {"a\x1b[2Jb", "a\\x1b[2Jb"},             // a clear-screen sequence
      {"line\nsplit\r", "line\\x0asplit\\x0d"},  // a forged log line
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      {"\x20~\x80\xc3\xa9\xff", "\x20~\x80\xc3\xa9\xff"},  // printable and high bytes stay
      {"back\\slash", "back\\slash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(std::string(ConsoleText(c.in).c_str()), c.out);
  }
  EXPECT_STREQ(ConsoleText(nullptr).c_str(), "");
  // Plain text is handed through without a copy.
  const char* plain = "Core.rbf";
  EXPECT_EQ(ConsoleText(plain).c_str(), plain);
}

class ConsoleLog : public testsupport::SimBoardTest {};

TEST_F(ConsoleLog, NamesFromTheCardPrintEscaped) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(FileLoad("\x1b[2Jgame.bin", nullptr, 0, 0), 0u);
  dir_scan("no\tdir", SCAN_INIT, "", 0, nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("FileLoad(open) File:" + sd("\\x1b[2Jgame.bin") + ", error: -1.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("no\\x09dir"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(out.find('\t'), std::string::npos);
}

}  // namespace
