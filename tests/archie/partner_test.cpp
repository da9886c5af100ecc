// The simulated computer on the Archimedes keyboard link finds the protocol
// errors the other tests count on it to find: each case sends the computer
// keyboard bytes over the command channel as a keyboard would (reading what
// the computer answers in between) and names the error it must record.
#include <gtest/gtest.h>

#include <algorithm>

#include "archie_fixture.h"
#include "board/spi.h"
#include "core/iocmd.h"

namespace {

using archietest::ArchieTest;

class PartnerTest : public ArchieTest {
 protected:
  void keyboard_sends(uint8_t b) { io_cmd_arg(CMD_ARCHIE_KBD_TX, b); }
  // Reads every byte the computer has for the keyboard.
  void keyboard_reads() {
    for (;;) {
      io_cmd_open(CMD_ARCHIE_KBD_RX);
      bool waits = (spi_xfer(0) & 0xFF) == 0xA1;
      if (waits) spi_xfer(0);
      spi_release_io();
      if (!waits) return;
    }
  }
  // The reset handshake and the identity, as the keyboard plays them.
  void handshake() {
    for (uint8_t b : {0xFF, 0xFE, 0xFD, 0x81}) {
      keyboard_sends(b);
      keyboard_reads();
    }
  }
};

TEST_F(PartnerTest, ProtocolErrorsAreRecorded) {
  struct Case {
    const char* what;
    bool handshake;
    uint8_t enable;
    std::vector<int> bytes;  // -1: the keyboard reads what waits for it
    const char* error;
  } cases[] = {
      {"key before the handshake", false, 3, {0xC3}, "data byte c3 before the handshake"},
      {"key with scanning off", true, 2, {0xC3}, "key byte c3 while scanning is off"},
      {"mouse with the mouse off", true, 1, {0x05}, "mouse byte 05 while the mouse is off"},
      {"second byte of another kind", true, 3, {0xC3, -1, 0xD5}, "second byte d5 does not belong to c3"},
      {"key byte after a mouse byte", true, 3, {0x05, -1, 0xC5}, "second byte c5 does not belong to 05"},
      {"byte before the acknowledge was read", true, 3, {0xC3, 0xC5}, "byte c5 sent while the acknowledge of a first byte is owed"},
      {"identity not asked for", true, 3, {0x81}, "identity not asked for"},
      {"unknown byte", true, 3, {0x90}, "byte 90 is not a keyboard code"},
      {"reset echo out of turn", true, 3, {0xFE}, "RAK1 echoed out of turn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reload();
    pc().enable = c.enable;
    if (c.handshake) handshake();
    ASSERT_EQ(pc().errors, std::vector<std::string>{});
    for (int b : c.bytes) {
      if (b < 0) keyboard_reads();
      else keyboard_sends(uint8_t(b));
    }
    EXPECT_NE(std::find(pc().errors.begin(), pc().errors.end(), c.error), pc().errors.end())
        << (pc().errors.empty() ? "(none)" : pc().errors.back());
    EXPECT_NE(testsupport::read_file(dir + "/kbd.txt").find(std::string("ERROR ") + c.error), std::string::npos);
  }
}

TEST_F(PartnerTest, AWholeExchangeHasNoErrors) {
  handshake();
  for (uint8_t b : {0xC3, 0xC5, 0xD3, 0xD5, 0x7F, 0x01}) {
    keyboard_sends(b);
    keyboard_reads();
  }
  EXPECT_EQ(pc().errors, std::vector<std::string>{});
  EXPECT_EQ(pc().events,
            (std::vector<std::string>{"identity", "key down r3 c5", "key up r3 c5", "mouse dx -1 dy 1"}));
}

}  // namespace
