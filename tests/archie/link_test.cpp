// The keyboard end of the Archimedes keyboard link against the simulated
// computer: each (link state, byte from the computer), the reset handshake
// and its retries, the acknowledge time-outs, a full transmit ring, keys
// from the key table and the mouse.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include "archie_fixture.h"
#include "core/keys.h"
#include "input/board_fixture.h"

namespace {

using archietest::ArchieTest;
using archietest::Bytes;
using Strings = std::vector<std::string>;

constexpr uint16_t kKeyR3C5 = 0x35;

class LinkTest : public ArchieTest {
 protected:
  // Brings a link with a silent computer into `state` the way the protocol
  // does; keys and mouse are enabled on the way to the idle state.
  void reach(uint32_t state) {
    pc().automatic = false;
    archie_kbd_start();
    if (state == KBD_RESET) {
      computer({0xFD});  // a second acknowledge out of turn
      turns(1);
    }
    if (state == KBD_RESET || state == KBD_HRST_SENT) return done(state);
    computer({0xFE});
    turns(1);
    if (state == KBD_RAK1_SENT) return done(state);
    computer({0xFD});
    turns(1);
    computer({0x33});
    turns(1);
    if (state == KBD_IDLE) return done(state);
    archie_key(kKeyR3C5);
    if (state == KBD_WAIT_ACK1) return done(state);
    computer({0x3F});
    turns(1);
    done(state);
  }
  void done(uint32_t state) {
    ASSERT_EQ(archie_kbd_state(), state);
    sent();
  }
  // Completes the handshake with the automatic computer.
  void handshake() {
    archie_kbd_start();
    turns(10);
    ASSERT_EQ(archie_kbd_state(), uint32_t(KBD_IDLE));
    ASSERT_EQ(archie_kbd_flags(), uint32_t(pc().enable));
    sent();
  }
  int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
};

struct Row {
  uint32_t state;
  uint8_t byte;
  Bytes sent;
  uint32_t next;
  uint32_t flags;
  const char* message;  // "" for none
};

TEST_F(LinkTest, EachStateAndByteFromTheComputer) {
  const Row rows[] = {
      {KBD_HRST_SENT, 0xFE, {0xFE}, KBD_RAK1_SENT, 0, ""},
      {KBD_HRST_SENT, 0xFD, {}, KBD_RESET, 0, ""},
      {KBD_HRST_SENT, 0x20, {0x81}, KBD_IDLE, 0, ""},  // the identity goes out at once
      {KBD_RAK1_SENT, 0xFD, {0xFD}, KBD_IDLE, 0, ""},
      {KBD_RAK1_SENT, 0xFE, {}, KBD_RESET, 0, ""},
      {KBD_RESET, 0xFE, {}, KBD_RESET, 0, ""},
      {KBD_IDLE, 0xFE, {}, KBD_RESET, 3, ""},
      {KBD_IDLE, 0xFD, {}, KBD_RESET, 3, ""},
      {KBD_IDLE, 0x20, {0x81}, KBD_IDLE, 3, ""},
      {KBD_IDLE, 0x3F, {}, KBD_IDLE, 3, "KBD unexpected BACK"},
      {KBD_IDLE, 0x31, {}, KBD_IDLE, 1, "KBD Disabling mouse"},
      {KBD_IDLE, 0x30, {}, KBD_IDLE, 0, "KBD Disabling key scanning"},
      {KBD_IDLE, 0x55, {}, KBD_IDLE, 3, ""},
      {KBD_IDLE, 0xFF, {0xFF}, KBD_HRST_SENT, 0, "KBD reset"},
      {KBD_WAIT_ACK1, 0x3F, {0xC5}, KBD_WAIT_ACK2, 3, ""},
      {KBD_WAIT_ACK1, 0x20, {}, KBD_WAIT_ACK1, 3, ""},  // the identity waits its turn
      {KBD_WAIT_ACK1, 0xFF, {0xFF}, KBD_HRST_SENT, 0, "KBD reset"},
      {KBD_WAIT_ACK2, 0x33, {}, KBD_IDLE, 3, ""},
      {KBD_WAIT_ACK2, 0x3F, {}, KBD_IDLE, 3, "KBD unexpected BACK"},
      {KBD_WAIT_ACK2, 0xFF, {0xFF}, KBD_HRST_SENT, 0, "KBD reset"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "state " << r.state << " byte 0x" << std::hex << int(r.byte));
    reach(r.state);
    computer({r.byte});
    std::string log = out([&] { turns(1); });
    EXPECT_EQ(sent(), r.sent);
    EXPECT_EQ(archie_kbd_state(), r.next);
    EXPECT_EQ(archie_kbd_flags(), r.flags);
    if (*r.message) EXPECT_NE(log.find(r.message), std::string::npos) << log;
    else EXPECT_EQ(log.find("ARCHIE"), std::string::npos) << log;
  }
}

TEST_F(LinkTest, TheIdentityQueuedDuringAPairFollowsIt) {
  reach(KBD_WAIT_ACK1);
  computer({0x20, 0x3F, 0x33});
  turns(3);
  EXPECT_EQ(sent(), (Bytes{0xC5, 0x81}));
  EXPECT_EQ(archie_kbd_state(), uint32_t(KBD_IDLE));
}

TEST_F(LinkTest, AResetOfTheLinkDropsWhatWaits) {
  reach(KBD_WAIT_ACK1);
  archie_key(0x12);
  EXPECT_EQ(archie_kbd_waiting(), 3u);
  computer({0xFE});  // a first reset acknowledge out of turn
  std::string log = out([&] { turns(1); });
  EXPECT_EQ(archie_kbd_state(), uint32_t(KBD_RESET));
  EXPECT_EQ(archie_kbd_waiting(), 0u);
  EXPECT_NE(log.find("KBD link reset: 3 queued bytes dropped"), std::string::npos) << log;
  turns(20);
  EXPECT_EQ(sent(), Bytes{0xFF}) << "the next byte is the reset, not the old key";
  EXPECT_EQ(archie_kbd_state(), uint32_t(KBD_HRST_SENT));
}

TEST_F(LinkTest, ResetByteEvery20MsUntilTheComputerAnswers) {
  pc().automatic = false;
  archie_kbd_start();
  EXPECT_EQ(sent(), Bytes{0xFF});
  for (int period = 1; period <= 5; period++) {
    turns(19);
    EXPECT_EQ(sent(), Bytes{}) << "period " << period;
    turns(1);
    EXPECT_EQ(sent(), Bytes{0xFF}) << "period " << period;
  }
  EXPECT_EQ(archie_kbd_state(), uint32_t(KBD_HRST_SENT));
  // The computer answers late: the handshake goes on from the reset byte.
  pc().automatic = true;
  computer({0xFE});
  turns(10);
  EXPECT_EQ(archie_kbd_state(), uint32_t(KBD_IDLE));
  EXPECT_EQ(archie_kbd_flags(), 3u);
  EXPECT_EQ(pc().errors, Strings{});
}

TEST_F(LinkTest, HandshakeWithTheAutomaticComputer) {
  archie_kbd_start();
  turns(10);
  EXPECT_EQ(sent(), (Bytes{0xFF, 0xFE, 0xFD, 0x81}));
  EXPECT_EQ(archie_kbd_state(), uint32_t(KBD_IDLE));
  EXPECT_EQ(archie_kbd_flags(), 3u);
  EXPECT_EQ(pc().events, Strings{"identity"});
  EXPECT_EQ(pc().errors, Strings{});
  // A reset from the computer: keys and mouse stay off until it enables them.
  pc().enable = 0;
  computer({0xFF});
  turns(10);
  EXPECT_EQ(archie_kbd_state(), uint32_t(KBD_IDLE));
  EXPECT_EQ(archie_kbd_flags(), 0u);
  std::string log = out([&] { archie_key(kKeyR3C5); });
  EXPECT_NE(log.find("KBD keyboard scan is disabled!"), std::string::npos);
  EXPECT_EQ(sent(), (Bytes{0xFF, 0xFE, 0xFD, 0x81}));
}

TEST_F(LinkTest, AcknowledgeTimeOuts) {
  // First byte: after 10 ms the link goes on, and the orphaned second byte
  // never follows.
  reach(KBD_WAIT_ACK1);
  turns(9);
  EXPECT_EQ(archie_kbd_state(), uint32_t(KBD_WAIT_ACK1));
  std::string log = out([&] { turns(1); });
  EXPECT_NE(log.find(">>>> KBD ACK TIMEOUT 1ST BYTE <<<<"), std::string::npos);
  EXPECT_EQ(archie_kbd_state(), uint32_t(KBD_IDLE));
  EXPECT_EQ(archie_kbd_waiting(), 0u);
  computer({0x3F});
  turns(1);
  EXPECT_EQ(sent(), Bytes{});

  // A pair queued behind the one that timed out goes out whole.
  reach(KBD_WAIT_ACK1);
  archie_key(0x12);
  turns(10);
  EXPECT_EQ(archie_kbd_waiting(), 2u);
  computer({0x3F});
  turns(1);
  EXPECT_EQ(sent(), Bytes{0xC1});
  computer({0x3F});
  turns(1);
  EXPECT_EQ(sent(), Bytes{0xC2});

  // Second byte.
  reach(KBD_WAIT_ACK2);
  turns(9);
  EXPECT_EQ(archie_kbd_state(), uint32_t(KBD_WAIT_ACK2));
  log = out([&] { turns(1); });
  EXPECT_NE(log.find(">>>> KBD ACK TIMEOUT 2ND BYTE <<<<"), std::string::npos);
  EXPECT_EQ(archie_kbd_state(), uint32_t(KBD_IDLE));
}

TEST_F(LinkTest, EightPairsAtOnceKeepWholePairsInOrder) {
  handshake();
  // The first pair's second byte and three more pairs fill the 7 places;
  // the other four pairs are dropped whole.
  std::string log = out([&] {
    for (uint16_t k = 0x11; k <= 0x18; k++) archie_key(k);
  });
  EXPECT_EQ(count(log, "KBD tx queue overflow"), 4) << log;
  EXPECT_EQ(archie_kbd_waiting(), 7u);
  turns(20);
  EXPECT_EQ(pc().events, (Strings{"identity", "key down r1 c1", "key down r1 c2", "key down r1 c3", "key down r1 c4"}));
  EXPECT_EQ(pc().errors, Strings{});
  EXPECT_EQ(archie_kbd_state(), uint32_t(KBD_IDLE));
  // New keys after that go out normally.
  archie_key(0x8019);
  turns(5);
  EXPECT_EQ(pc().events.back(), "key up r1 c9");
}

TEST_F(LinkTest, KeysFromTheKeyTable) {
  struct KeyRow {
    uint16_t code;
    const char* down;
  };
  const KeyRow rows[] = {
      {KEY_ESC, "key down r0 c0"},    {KEY_1, "key down r1 c1"},      {KEY_A, "key down r3 c12"},
      {KEY_SPACE, "key down r5 c15"}, {KEY_F12, "key down r0 c12"},   {KEY_KP0, "key down r6 c5"},
      {KEY_PAUSE, "key down r0 c15"}, {KEY_COMPOSE, "key down r7 c1"}, {KEY_DELETE, "key down r3 c4"},
      {KEY_ENTER, "key down r4 c7"},
  };
  handshake();
  for (const KeyRow& r : rows) {
    testfix::key(0, r.code, 1);
    turns(3);
    testfix::key(0, r.code, 2);  // repeats are dropped
    testfix::key(0, r.code, 0);
    turns(3);
    ASSERT_GE(pc().events.size(), 2u);
    std::string up = r.down;
    up.replace(4, 4, "up");
    EXPECT_EQ(pc().events[pc().events.size() - 2], r.down) << r.code;
    EXPECT_EQ(pc().events.back(), up) << r.code;
  }
  // With LGui held, 1 is sent as row 7 column 3 (LGui itself has no key number).
  testfix::key(0, KEY_LEFTMETA, 1);
  testfix::key(0, KEY_1, 1);
  turns(3);
  testfix::key(0, KEY_1, 0);
  turns(3);
  testfix::key(0, KEY_LEFTMETA, 0);
  EXPECT_EQ(pc().events[pc().events.size() - 2], "key down r7 c3");
  EXPECT_EQ(pc().events.back(), "key up r7 c3");
  EXPECT_EQ(pc().errors, Strings{});
}

TEST_F(LinkTest, KeysBeforeTheHandshakeAreDropped) {
  pc().automatic = false;
  archie_kbd_start();
  sent();
  std::string log = out([&] {
    archie_key(kKeyR3C5);
    archie_mouse_event(1, 5, 5);
  });
  EXPECT_EQ(count(log, "KBD still in reset"), 2) << log;
  EXPECT_EQ(sent(), Bytes{});
}

TEST_F(LinkTest, MouseMotionAndButtons) {
  handshake();
  archie_mouse_event(0, 100, 10);
  EXPECT_EQ(sent(), Bytes{0x3F});
  turns(3);
  EXPECT_EQ(sent(), Bytes{0x76});
  EXPECT_EQ(pc().events.back(), "mouse dx 63 dy -10");

  // Buttons are row 7: left column 0, right 2, middle 1, reported in that
  // order when several change at once.
  for (uint8_t buttons : {1, 3, 7, 6, 0}) {
    archie_mouse_event(buttons, 0, 0);
    turns(8);
  }
  EXPECT_EQ(Strings(pc().events.end() - 6, pc().events.end()),
            (Strings{"key down r7 c0", "key down r7 c2", "key down r7 c1", "key up r7 c0", "key up r7 c2",
                     "key up r7 c1"}));
  EXPECT_EQ(pc().errors, Strings{});
}

TEST_F(LinkTest, MouseDataThatDoesNotFitWaitsForTheNextReport) {
  handshake();
  for (uint16_t k = 0x11; k <= 0x14; k++) archie_key(k);  // the ring is full
  // The move waits (the link is not idle); the press does not fit.
  std::string log = out([&] { archie_mouse_event(1, 5, 0); });
  EXPECT_EQ(count(log, "KBD tx queue overflow"), 1) << log;
  turns(20);
  ASSERT_EQ(archie_kbd_state(), uint32_t(KBD_IDLE));
  EXPECT_EQ(pc().events.back(), "key down r1 c4");
  // The next report, with nothing new in it, carries the move and the press.
  archie_mouse_event(1, 0, 0);
  turns(8);
  EXPECT_EQ(Strings(pc().events.end() - 2, pc().events.end()), (Strings{"mouse dx 5 dy 0", "key down r7 c0"}));
  EXPECT_EQ(pc().errors, Strings{});
}

TEST_F(LinkTest, MouseMovementAddsUpWithoutWrapping) {
  pc().enable = 1;  // keys only: the movement stays accumulated
  handshake();
  pc().enable = 3;
  archie_mouse_event(0, 63, -63);
  archie_mouse_event(0, 32767, -32768);
  archie_mouse_event(0, 32767, -32768);
  EXPECT_EQ(sent(), Bytes{});
  computer({0x33});
  turns(1);
  archie_mouse_event(0, 0, 0);
  turns(3);
  EXPECT_EQ(pc().events.back(), "mouse dx 63 dy 63");
  archie_mouse_event(0, -32768, 32767);
  turns(3);
  EXPECT_EQ(pc().events.back(), "mouse dx -64 dy -64");
  EXPECT_EQ(pc().errors, Strings{});
}

TEST_F(LinkTest, ALateComputerIsRecorded) {
  pc().delay_ms = 15;  // later than the 10 ms the keyboard waits
  archie_kbd_start();
  turns(200);
  ASSERT_EQ(archie_kbd_state(), uint32_t(KBD_IDLE));
  sent();
  archie_key(kKeyR3C5);
  turns(12);
  archie_key(0x12);
  turns(60);
  // The first byte timed out; the next key's first byte arrived while its
  // acknowledge was still owed, and the computer says so.
  ASSERT_FALSE(pc().errors.empty());
  EXPECT_NE(pc().errors[0].find("sent while the acknowledge of a first byte is owed"), std::string::npos)
      << pc().errors[0];
}

}  // namespace
