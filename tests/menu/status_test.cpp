// The status box (network and battery lines in their frame, refreshed every
// two seconds), the network test behind it and the date line's glyph, and
// the About page. Each test that reads interfaces runs in a network
// namespace of its own, with interfaces it makes itself.
#include <gtest/gtest.h>

#include "menu/links.h"
#include "menu_fixture.h"
#include "sim/netns.h"
#include "sim/osd.h"
#include "sim/peripherals.h"

namespace {

class StatusTest : public menutest::MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    std::string why = sim::netns_enter();
    if (!why.empty()) GTEST_SKIP() << "no network namespace here: " << why;
    core(CORE_8BIT, "MENU");
  }
  void net(const char* name, const char* cidr) { ASSERT_EQ(sim::netns_set(name, cidr), ""); }
  void battery(std::map<int, int> words) {
    sim::battery().present = true;
    sim::battery().words = std::move(words);
    sim::periph_save();
  }
  // The status box's lines 9 to 14, each without its frame.
  std::vector<std::string> box() {
    menu().status_deadline = 0;
    menu_status_box();
    std::vector<std::string> lines;
    for (int i = 9; i <= 14; i++) {
      std::string t = sim::osd_read_line(i).trimmed();
      EXPECT_EQ(t.size(), 29u) << i;
      if (i != 9 && i != 14 && t.size() == 29) {
        EXPECT_EQ(t.front(), '\x83') << i;
        EXPECT_EQ(t.back(), '\x83') << i;
        t = t.substr(1, t.size() - 2);
        t.erase(0, t.find_first_not_of(' '));
        t.erase(t.find_last_not_of(' ') + 1);
      }
      lines.push_back(t);
    }
    return lines;
  }
};

const std::string kTop = "\x80" + std::string(27, '\x81') + "\x82";
const std::string kBottom = "\x85" + std::string(27, '\x81') + "\x84";

TEST_F(StatusTest, NetworkLinesAndTheDateLineGlyph) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> ifs;
    std::string first, second;
    int kind;
  };
  const Case cases[] = {
      {"none", {}, "No network", "", 0},
      {"wired", {{"eth0", "192.0.2.10/24"}}, "\x1c IP: 192.0.2.10", "", 1},
      {"wired and wireless", {{"wlan0", "198.51.100.7/24"}}, "\x1c IP: 192.0.2.10", "\x1d IP: 198.51.100.7", 2},
      {"wireless only", {{"eth0", "none"}}, "\x1d IP: 198.51.100.7", "", 2},
      {"link-local counts as none", {{"wlan0", "none"}, {"eth0", "169.254.7.1/16"}}, "No network", "", 0},
      {"another interface does not count", {{"eth1", "203.0.113.5/24"}}, "No network", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& [name, cidr] : c.ifs) net(name, cidr);
    std::vector<std::string> b = box();
    // No battery: an empty framed line, the network, another empty one.
    EXPECT_EQ(b, (std::vector<std::string>{kTop, "", c.first, c.second, "", kBottom}));
    EXPECT_EQ(net_status(0), c.kind);
    // The menu core's date line carries the same glyph in cell 9.
    sim::board().wall_time = 1798207205;
    turns(110);
    std::string date = sim::osd_read_line(17).text;
    ASSERT_GT(date.size(), 9u);
    EXPECT_EQ(date[9], c.kind == 2 ? '\x1d' : c.kind == 1 ? '\x1c' : ' ');
  }
  EXPECT_EQ(net_address(3), nullptr);
}

TEST_F(StatusTest, BatteryLines) {
  constexpr int V = 0x09, I = 0x0A, C = 0x0D, R = 0x0F, E = 0x12, F = 0x13;
  struct Case {
    std::map<int, int> words;
    std::string first, second;
  };
  const Case cases[] = {
      {{{C, 87}, {I, 650}, {F, 95}, {R, 2900}, {V, 12345}}, "\x1f 87% 2900mAh 12.3V", "\x12 650mA, ETA: 1h35m"},
      {{{C, 40}, {I, -2}, {E, 89}, {R, 1200}, {V, 7400}}, "\x1f 40% 1200mAh 7.4V", "\x13 2mA, ETA: 89m"},
      {{{C, 40}, {I, -1}, {E, 89}, {R, 1200}, {V, 7400}}, "\x1f 40% 1200mAh 7.4V", "Not charging"},
      {{{C, 100}, {I, 0}, {V, 8400}}, "\x1f 100% 8.4V", "Not charging"},
      {{{I, 300}, {V, 5050}}, "\x1f n/a 5.0V", "\x12 300mA"},  // no charge, no time to full
      {{{C, 5}, {I, -1200}, {E, 960}}, "\x1f 5%", "\x13 1200mA, ETA: 16h00m"},
  };
  net("eth0", "192.0.2.10/24");
  battery({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    sim::battery().words = c.words;
    std::vector<std::string> b = box();
    EXPECT_EQ(b, (std::vector<std::string>{kTop, "\x1c IP: 192.0.2.10", "", c.first, c.second, kBottom}));
  }
  // A battery that stops answering gives the box without battery lines.
  sim::battery().words.clear();
  EXPECT_EQ(box(), (std::vector<std::string>{kTop, "", "\x1c IP: 192.0.2.10", "", "", kBottom}));
}

TEST_F(StatusTest, RefreshesEveryTwoSeconds) {
  battery({{0x0D, 50}, {0x09, 7000}});
  menu().status_deadline = 0;
  menu_status_box();
  const uint32_t deadline = menu().status_deadline;
  const uint64_t reads = sim::battery().transfers;
  net("eth0", "192.0.2.99/24");
  // Every turn asks; the box is read and drawn again only at its deadline.
  sim::board().vclock_ns = (deadline - 1) * 1000000ull;
  menu_status_box();
  EXPECT_EQ(sim::battery().transfers, reads);
  EXPECT_EQ(sim::osd_read_line(11).text.find("IP: 192.0.2.99"), std::string::npos);
  sim::board().vclock_ns = deadline * 1000000ull;
  menu_status_box();
  EXPECT_GT(sim::battery().transfers, reads);
  EXPECT_NE(sim::osd_read_line(10).text.find("IP: 192.0.2.99"), std::string::npos);
  EXPECT_EQ(menu().status_deadline - deadline, 2000u);
}

TEST_F(StatusTest, AboutPageMovesItsStarsAndReturnsToItsItem) {
  core(CORE_8BIT, "SPECTRUM");
  osd_set_core_name("SPECTRUM");
  menu().state = MENU_ABOUT;
  turn();
  EXPECT_EQ(menu().state, MENU_ABOUT_KEYS);
  EXPECT_EQ(sim::osd_read_title(16), "About");
  turn();
  std::string ver = "   ARM  s/w ver. ";
  EXPECT_EQ(text(12).substr(0, ver.size()), ver);
  EXPECT_EQ(text(13), std::string(11, ' ') + "SPECTRUM");
  // The bands (lines 0 to 11) change from turn to turn as the stars move.
  auto bands = [] {
    std::vector<uint8_t> px;
    for (int i = 0; i < 12; i++) {
      const sim::OsdFrame& f = sim::osd_frame();
      px.insert(px.end(), f.px[i], f.px[i] + sim::kOsdFrameColumns);
    }
    return px;
  };
  std::vector<uint8_t> before = bands();
  turns(5);
  EXPECT_NE(bands(), before);
  for (uint32_t key : {menukey::kEnter, menukey::kLeft, menukey::kF12}) {
    SCOPED_TRACE(key);
    menu().state = MENU_ABOUT;
    turn();
    press(key);
    EXPECT_EQ(menu().state, MENU_SYSTEM);
    EXPECT_EQ(menu().line, 6);
  }
}

}  // namespace
