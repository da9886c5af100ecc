// The status box (the board's network addresses and its battery, framed in
// the lower half of the System and Settings pages), the network test that
// the menu core's date line shares, and the About page.
//
// States of this file and where they lead:
//   MENU_ABOUT       draws the page             -> MENU_ABOUT_KEYS
//   MENU_ABOUT_KEYS  moves the stars every turn -> MENU_SYSTEM (left, select, menu)
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>

#include "menu/links.h"
#include "menu/menu.h"
#include "menu/states.h"

namespace {

MenuContext& m() { return menu_context(); }

// "IP: " and the numeric address.
char g_address[4 + 1021 + 1];

struct NetEntries {
  bool ok = false;
  sockaddr_in wired{}, wireless{};
  bool has_wired = false, has_wireless = false;
};

// One walk of the interface list: the last IPv4 address of "eth0" and of a
// "wlan" interface, link-local addresses left out.
NetEntries net_scan() {
  // Starts with both flags false, so a failed walk looks to the callers like a board without a
  // network.
  NetEntries n;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    puts("getifaddrs: error");
    return n;
  }
  n.ok = true;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // getifaddrs also lists interfaces without an address, where ifa_addr is null, so that test
    // has to come before the family is read. The family check ensures the copy below really holds
    // an IPv4 address.
    if (!i->ifa_addr || !i->ifa_name || i->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in a;
    memcpy(&a, i->ifa_addr, sizeof a);
    // The address is in network byte order; after ntohl the upper 16 bits are the first two
    // octets, and 169.254 is 0xA9FE.
    if ((ntohl(a.sin_addr.s_addr) >> 16) == 0xA9FE) continue;  // 169.254.x.x
    if (strcmp(i->ifa_name, "eth0") == 0) {
      n.wired = a;
      n.has_wired = true;
    } else if (strncmp(i->ifa_name, "wlan", 4) == 0) {
      n.wireless = a;
      n.has_wireless = true;
    }
  }
  // Frees the whole list. The result stays valid because the addresses were copied out by value.
  freeifaddrs(list);
  return n;
}

const char* address_text(const sockaddr_in& a) {
  char host[INET6_ADDRSTRLEN];
  // NI_NUMERICHOST asks for the digits, so no name lookup can hold up the menu. A result other
  // than 0 is a failure and becomes a null pointer.
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&a), sizeof a, host, sizeof host, nullptr, 0, NI_NUMERICHOST))
    return nullptr;
  snprintf(g_address, sizeof g_address, "IP: %s", host);
  // The text sits in one shared buffer that the next call overwrites. Callers that need two
  // addresses must copy the first, as network_lines does.
  return g_address;
}

void print_border(int line, char left, char right) {
  char buf[30];
  // Fills 29 cells; the corners then replace cells 0 and 28, and the terminator goes into cell 29.
  memset(buf, '\x81', 29);
  buf[0] = left;
  buf[28] = right;
  buf[29] = 0;
  osd_print(line, buf, 0, 0);
}

void network_lines(int line) {
  // One walk of the interface list serves both lines.
  NetEntries n = net_scan();
  char wired[1100] = "", wireless[1100] = "";
  if (const char* t = n.has_wired ? address_text(n.wired) : nullptr) snprintf(wired, sizeof wired, "\x1c %s", t);
  if (const char* t = n.has_wireless ? address_text(n.wireless) : nullptr)
    snprintf(wireless, sizeof wireless, "\x1d %s", t);
  // Wired comes first, and a lone wireless address moves up to the first line. Each branch writes
  // both lines, so no old address stays on the screen.
  if (wired[0]) {
    menu_write_framed(static_cast<uint8_t>(line), wired);
    menu_write_framed(static_cast<uint8_t>(line + 1), wireless);
  } else if (wireless[0]) {
    menu_write_framed(static_cast<uint8_t>(line), wireless);
    menu_write_framed(static_cast<uint8_t>(line + 1), "");
  } else {
    menu_write_framed(static_cast<uint8_t>(line), "No network");
    menu_write_framed(static_cast<uint8_t>(line + 1), "");
  }
}

void battery_lines(int line, const BatteryInfo& b) {
  char buf[64];
  // n is the write position; each known value is appended there. A field of -1 is unknown and is
  // left out, except the charge, which shows "n/a".
  int n = snprintf(buf, sizeof buf, "\x1f ");
  if (b.charge == -1) n += snprintf(buf + n, sizeof buf - size_t(n), "n/a");
  else n += snprintf(buf + n, sizeof buf - size_t(n), "%d%%", b.charge);
  if (b.capacity != -1) n += snprintf(buf + n, sizeof buf - size_t(n), " %dmAh", b.capacity);
  // Integer division cuts the tenths instead of rounding: 3987 gives 3 and 39 % 10 = 9, shown as
  // "3.9V".
  if (b.voltage != -1) snprintf(buf + n, sizeof buf - size_t(n), " %d.%dV", b.voltage / 1000, (b.voltage / 100) % 10);
  menu_write_framed(static_cast<uint8_t>(line), buf);
  // -1 means unknown here too, so both 0 and -1 end up as "Not charging". Otherwise the sign picks
  // the glyph and the amount is printed without it.
  if (b.current > 0 || b.current < -1) {
    int ma = b.current > 0 ? b.current : -b.current;
    n = snprintf(buf, sizeof buf, " %c %dmA", b.current > 0 ? '\x12' : '\x13', ma);
    if (b.time != -1) {
      // Minutes up to 89 are shown as they are; 90 gives "1h30m" and 125 gives "2h05m".
      if (b.time < 90) snprintf(buf + n, sizeof buf - size_t(n), ", ETA: %dm", b.time);
      else snprintf(buf + n, sizeof buf - size_t(n), ", ETA: %dh%02dm", b.time / 60, b.time % 60);
    }
  } else {
    snprintf(buf, sizeof buf, "Not charging");
  }
  menu_write_framed(static_cast<uint8_t>(line + 1), buf);
}

// ---- the About page ------------------------------------------------------------

// One line of 324 characters that scrolls in from the right.
constexpr char kCredits[] =
    "                                 "
    "Ostrel, the control program of this board: it loads the cores, serves them over the command channel, "
    "draws this menu and keeps your disk images and settings safe.  Written by the Ostrel team.  "
    "Thanks to everyone who builds cores, tests them and preserves the machines they re-create.  "
    "Enjoy!";
static_assert(sizeof kCredits - 1 == 324, "the credits line is 324 characters");

void bands() {
  for (int i = 0; i < 6; i++) osd_print_background(i, i);
}

void about_draw(const MenuKeys&) {
  MenuContext& c = m();
  osd_set_lines(16);
  // No item can be selected on this page; about_keys reacts to the keys alone.
  c.line_mask = 0;
  c.help_text = nullptr;
  osd_set_title("About", 0);
  c.state = MENU_ABOUT_KEYS;
  c.redraw_state = MENU_ABOUT;
  for (int i = 5; i <= 15; i++) osd_print(i, "", 0, 0);
  bands();
  osd_stars_init();
  osd_scroll_reset();
}

void about_keys(const MenuKeys& k) {
  MenuContext& c = m();
  // Runs on every turn, with or without a key, which keeps the stars and the credits line moving.
  // The stars were set up by about_draw, so that state has to come first.
  osd_stars_step();
  bands();
  menu_print_version(12);
  if (core_is_amiga()) osd_print(13, "", 0, 0);
  else menu_print_centred(13, osd_get_core_name());
  osd_scroll_line(15, kCredits, 0, static_cast<int>(sizeof kCredits - 1), 0, 0);
  if (k.left || k.select || k.menu) {
    c.state = MENU_SYSTEM;
    c.line = 6;
  }
}

constexpr MenuStateEntry kStates[] = {
    {MENU_ABOUT, about_draw},
    {MENU_ABOUT_KEYS, about_keys},
};

}  // namespace

std::span<const MenuStateEntry> menu_status_states() { return kStates; }

int net_status(unsigned mode) {
  if (mode != 0) return 0;
  NetEntries n = net_scan();
  // Wireless wins when both are up: 2 for wireless, 1 for wired, 0 for neither or for a failed
  // walk.
  return n.has_wireless ? 2 : n.has_wired ? 1 : 0;
}

const char* net_address(unsigned mode) {
  // Mode 1 asks for the wired address and 2 for the wireless one. The returned text is in the
  // shared buffer and lasts until the next address is formatted.
  if (mode != 1 && mode != 2) return nullptr;
  NetEntries n = net_scan();
  if (mode == 1) return n.has_wired ? address_text(n.wired) : nullptr;
  return n.has_wireless ? address_text(n.wireless) : nullptr;
}

void menu_status_box() {
  MenuContext& c = m();
  // A deadline of 0 draws at once. Otherwise the box waits for the timer, which spares the
  // interface walk and the battery query on most turns.
  if (c.status_deadline && !timer_passed(c.status_deadline)) return;
  c.status_deadline = timer_at(2000);
  BatteryInfo b{};
  bool battery = battery_status(&b) != 0;
  print_border(9, '\x80', '\x82');
  if (battery) {
    network_lines(10);
    battery_lines(12, b);
  } else {
    menu_write_framed(10, "");
    network_lines(11);
    menu_write_framed(13, "");
  }
  print_border(14, '\x85', '\x84');
}
