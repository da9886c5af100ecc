// The input device layer: the ten evdev nodes, hot-plug through inotify,
// polling without waiting, axis keys made from absolute axes, the keyboard
// LEDs and the SIGINT exit.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "board/console_text.h"
#include "core/identity.h"
#include "input/input.h"
#include "input/maps.h"
#include "input/routing.h"
#include "platform/platform.h"

namespace {

// The inotify descriptor sits after the device nodes in the poll array, so one poll call covers
// both.
constexpr int kInotifyEntry = kInputDevices;
constexpr size_t kEvSize = sizeof(input_event);

// dev and fds share their index, and a closed node has fd -1. state is 0 before the start, 1 when
// the nodes have to be opened and 2 when they are open.
struct DeviceLayer {
  InputDevice dev[kInputDevices];
  struct pollfd fds[kInputDevices + 1];
  int state = 0;
  uint8_t last_leds = 0;
  char name_buf[128] = {};
};
DeviceLayer g_in;

// Read by the signal handler, so kept apart and of a type it may touch.
volatile sig_atomic_t g_inotify_fd = -1;
volatile sig_atomic_t g_watch_fd = -1;

// c_h and c_v are the rest positions of the horizontal and vertical axes, and t is how far a value
// must go beyond them to count as pressed. h and v list axis numbers; -1 marks an unused place,
// which no event code matches.
struct AxisRule {
  uint16_t vendor, product;
  int32_t c_h, c_v, t;
  int8_t h[3], v[3];
};
// The first row is the rule of every device not listed.
constexpr AxisRule kAxisRules[] = {
    {0, 0, 127, 127, 64, {0, 2, 16}, {1, 5, 17}},
    {0x045e, 0x028e, 0, 0, 16384, {0, 3, 16}, {1, 4, 17}},
    {0x0403, 0x97c1, 0, 0, 64, {0, 2, 16}, {1, 5, 17}},
    {0x04d8, 0xf947, 2047, 2047, 64, {0, 2, 16}, {1, 5, 17}},
    {0x04d8, 0xf421, 2047, 2047, 64, {0, 2, 16}, {1, 5, 17}},
    {0x04d8, 0xf627, 0, 0, 64, {0, 2, 16}, {1, 5, 17}},
    {0x0079, 0x0006, 127, 127, 64, {0, 16, -1}, {3, 5, 17}},
    {0x046d, 0xc21f, 127, -129, 64, {0, 2, 16}, {1, 5, 17}},
};

const AxisRule& axis_rule(const InputDevice& d) {
  for (const AxisRule& r : kAxisRules)
    if (r.vendor == d.vendor && r.product == d.product) return r;
  return kAxisRules[0];
}

bool in_list(const int8_t (&l)[3], int a) { return l[0] == a || l[1] == a || l[2] == a; }

bool is_dev(const InputDevice& d, uint16_t v, uint16_t p) { return d.vendor == v && d.product == p; }

// Group of an axis: 0 the first stick (keys 0x308-0x30B), 1 other axes
// (0x304-0x307), 2 hats (0x300-0x303).
int axis_group(int a) { return a <= 1 ? 0 : a <= 15 ? 1 : 2; }
// Added to kAxisKeyBase and indexed by group, so the first stick starts at 0x308 and the hats at
// 0x300.
constexpr uint16_t kGroupBase[3] = {8, 4, 0};

// The caller's event is overwritten, so make_axis_keys copies the axis code and value before the
// first call.
void route_key(input_event& e, int i, uint16_t code, int32_t value) {
  e.type = EV_KEY;
  e.code = code;
  e.value = value;
  input_handle_event(e, i);
}

// Sends a key event only when the state changes: a stick that reports many values beyond the
// threshold gives one press, and one release when it returns.
void axis_edge(input_event& e, int i, uint8_t& state, int now, uint16_t code) {
  if (now == state) return;
  state = static_cast<uint8_t>(now);
  route_key(e, i, code, now);
}

void make_axis_keys(input_event& e, int i) {
  InputDevice& d = g_in.dev[i];
  int a = e.code;
  int32_t v = e.value;
  // While mouse emulation is on, the first stick makes no keys unless the menu is shown.
  if (a <= 1 && input_mouse_emu() && !core_osd_visible()) return;
  const AxisRule& r = axis_rule(d);
  int g = axis_group(a);
  uint16_t base = static_cast<uint16_t>(kAxisKeyBase + kGroupBase[g]);
  auto direction = [&](int32_t c, int& neg, int& pos) {
    // Hats report -1, 0 or 1, so the thresholds do not apply to them. For other axes the
    // comparison is strict: centre 127 and threshold 64 press below 63 and above 191.
    if (a >= 16) {
      neg = v == -1;
      pos = v == 1;
    } else {
      neg = v < c - r.t;
      pos = v > c + r.t;
    }
  };
  int neg, pos;
  if (in_list(r.h, a)) {
    direction(r.c_h, neg, pos);
    // Both directions are updated on each event, so a jump from one end to the other releases the
    // first key before pressing the second.
    axis_edge(e, i, d.h_neg[g], neg, base);
    axis_edge(e, i, d.h_pos[g], pos, static_cast<uint16_t>(base + 1));
  }
  if (in_list(r.v, a)) {
    direction(r.c_v, neg, pos);
    axis_edge(e, i, d.v_neg[g], neg, static_cast<uint16_t>(base + 2));
    axis_edge(e, i, d.v_pos[g], pos, static_cast<uint16_t>(base + 3));
  }
  // The triggers bypass axis_edge: every event of these axes is routed, as a press at 255 and as a
  // release at any other value.
  if (is_dev(d, 0x045e, 0x028e) && (a == 2 || a == 5))
    route_key(e, i, a == 2 ? kAxisTriggerLeft : kAxisTriggerRight, v == 255);
  else if (is_dev(d, 0x2dc8, 0x3100) && a == 9)
    route_key(e, i, kAxisExtra, v);
}

void print_event(const input_event& e, const InputDevice& d) {
  switch (e.type) {
    case EV_SYN:
    case EV_MSC:
      return;
    case EV_KEY:
      printf("Input event: type=EV_KEY, code=%d(0x%x), value=%d\n", e.code, e.code, e.value);
      return;
    case EV_REL:
      printf("Input event: type=EV_REL, Axis=%d, Offset:=%d\n", e.code, e.value);
      return;
    case EV_ABS:
      if (e.code >= 59 && e.code <= 62) return;
      // On this device, values from 119 to 137 on the first six axes are left out of the log, so a
      // stick near its middle does not flood it.
      if (is_dev(d, 0x054c, 0x0268) && e.code <= 5 && e.value >= 119 && e.value <= 137) return;
      if (is_dev(d, 0x0079, 0x0006) && e.code == 2) return;
      printf("Input event: type=EV_ABS, Axis=%d, Offset:=%d\n", e.code, e.value);
      return;
    default:
      if (e.type > 4)
        printf("Input event: type=%d, code=%d(0x%x), value=%d(0x%x)\n", e.type, e.code, e.code, e.value,
               static_cast<unsigned>(e.value));
  }
}

// Fills bits with one bit per event type the node supports; the four bytes cover types 0 to 31.
// The result is negative on failure.
int query_types(int fd, uint8_t (&bits)[4]) {
  memset(bits, 0, sizeof bits);
  return plat_evdev_get_bits(fd, 0, bits, sizeof bits);
}

void start() {
  signal(SIGINT, input_on_sigint);
  g_watch_fd = -1;
  int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) {
    printf("ERR: inotify_init");
  } else {
    char path[256];
    int w = plat_path(path, sizeof path, "/dev/input") ? inotify_add_watch(fd, path, IN_MODIFY | IN_CREATE | IN_DELETE)
                                                      : -1;
    if (w < 0) {
      printf("ERR: inotify_add_watch");
      // Without a watch the descriptor is of no use. The entry then holds -1, which poll skips,
      // and input goes on without hot-plug.
      close(fd);
      fd = -1;
    }
    g_watch_fd = w;
  }
  g_inotify_fd = fd;
  g_in.fds[kInotifyEntry] = {fd, POLLIN, 0};
  g_in.state = 1;
}

void open_devices() {
  printf("Open up to %d input devices.\n", kInputDevices);
  for (int i = 0; i < kInputDevices; i++) {
    char node[32], path[256];
    snprintf(node, sizeof node, "/dev/input/event%d", i);
    int fd = plat_path(path, sizeof path, node) ? plat_evdev_open(path, O_RDWR | O_CLOEXEC) : -1;
    g_in.fds[i] = {fd, POLLIN, 0};
    // A fresh record drops the maps and axis states of whatever device had this number before.
    g_in.dev[i] = InputDevice();
    if (fd < 0) continue;
    uint8_t bits[4];
    if (query_types(fd, bits) < 0) {
      // EV_LED is 17, so the test looks at bit 1 of byte 2.
      printf("ERR: evdev ioctl.");
    } else if (bits[EV_LED / 8] & (1u << (EV_LED % 8))) {
      printf("has LEDs.");
      g_in.dev[i].has_leds = 1;
    }
    {
      char id[256];
      snprintf(id, sizeof id, "/sys/class/input/event%d/device/id/vendor", i);
      // Ids that cannot be read stay 0, which selects the first row of the axis rules.
      if (plat_path(path, sizeof path, id)) g_in.dev[i].vendor = sysfs_read_hex(path);
      snprintf(id, sizeof id, "/sys/class/input/event%d/device/id/product", i);
      if (plat_path(path, sizeof path, id)) g_in.dev[i].product = sysfs_read_hex(path);
      printf("opened %s (%04x:%04x)\n", ConsoleText(node).c_str(), g_in.dev[i].vendor, g_in.dev[i].product);
    }
  }
  // The extra bit 7 makes the stored value differ from a host state that has it clear, so the next
  // write_leds also sets the lights of newly opened keyboards.
  g_in.last_leds = static_cast<uint8_t>(input_host_leds() | 0x80);
  g_in.state = 2;
}

void close_devices() {
  // The device being defined may be gone or renumbered.
  if (input_define_active()) input_define_finish(1);
  // Whatever the old devices held is let go first, so nothing stays pressed
  // in the core across the reopen.
  for (int i = 0; i < kInputDevices; i++) {
    if (g_in.fds[i].fd < 0) continue;
    InputDevice& d = g_in.dev[i];
    input_event e{};
    for (int g = 0; g < 3; g++) {
      uint16_t base = static_cast<uint16_t>(kAxisKeyBase + kGroupBase[g]);
      // axis_edge sends nothing for a state that is already 0, so just the axis keys still held
      // get a release.
      axis_edge(e, i, d.h_neg[g], 0, base);
      axis_edge(e, i, d.h_pos[g], 0, static_cast<uint16_t>(base + 1));
      axis_edge(e, i, d.v_neg[g], 0, static_cast<uint16_t>(base + 2));
      axis_edge(e, i, d.v_pos[g], 0, static_cast<uint16_t>(base + 3));
    }
    input_release_device(i);
  }
  input_release_shared();
  // Closing waits for a second loop, so all releases are routed while the descriptors are still
  // marked as open.
  for (int i = 0; i < kInputDevices; i++) {
    if (g_in.fds[i].fd >= 0) plat_evdev_close(g_in.fds[i].fd);
    g_in.fds[i].fd = -1;
  }
}

void write_leds() {
  uint8_t host = input_host_leds();
  if (host == g_in.last_leds) return;
  g_in.last_leds = host;
  for (int i = 0; i < kInputDevices; i++) {
    if (!g_in.dev[i].has_leds || g_in.fds[i].fd < 0) continue;
    input_event ev[3] = {};
    const uint16_t codes[3] = {LED_SCROLLL, LED_NUML, LED_CAPSL};
    // Positions in the host byte for the codes above: bit 0 is Num Lock, bit 1 Caps Lock and bit 2
    // Scroll Lock. A host value of 5 lights Scroll Lock and Num Lock.
    const int bit[3] = {2, 0, 1};
    for (int k = 0; k < 3; k++) {
      ev[k].type = EV_LED;
      ev[k].code = codes[k];
      ev[k].value = (host >> bit[k]) & 1;
      plat_evdev_write(g_in.fds[i].fd, &ev[k], kEvSize);
    }
  }
}

// Polls every open node once; returns a key code in wait mode, -1 after a
// hot-plug (the devices were closed), else 0.
int poll_devices(int wait) {
  int n = poll(g_in.fds, kInputDevices + 1, 0);
  if (n < 0) {
    printf("ERR: poll");
    return 0;
  }
  if (n == 0) return 0;
  // Hot-plug is handled before any device is read: after close_devices the poll results belong to
  // closed nodes, so the pass ends here and the next input_poll reopens them.
  if ((g_in.fds[kInotifyEntry].revents & POLLIN) && input_inotify_read()) {
    printf("Close all devices.");
    close_devices();
    g_in.state = 1;
    return -1;
  }
  for (int i = 0; i < kInputDevices; i++) {
    if (g_in.fds[i].fd < 0 || !(g_in.fds[i].revents & POLLIN)) continue;
    input_event e{};
    // One event is taken per node and pass. A failed or short read skips the node.
    if (plat_evdev_read(g_in.fds[i].fd, &e, kEvSize) != static_cast<long>(kEvSize)) continue;
    if (wait) {
      // Values above 0 include the automatic repeat of a held key. In wait mode events are
      // consumed without being routed, and nodes after this one keep theirs for a later call.
      if (e.type == EV_KEY && e.value > 0) return e.code;
      continue;
    }
    if (core_is_menu()) print_event(e, g_in.dev[i]);
    input_handle_event(e, i);
    // The axis event itself is routed first, then the key events derived from it.
    if (e.type == EV_ABS) make_axis_keys(e, i);
  }
  return 0;
}

}  // namespace

InputDevice& input_device(int i) { return g_in.dev[i]; }
char* input_name_buffer() { return g_in.name_buf; }

int input_poll(int wait) {
  if (g_in.state == 0) start();
  // start sets state to 1, so the first call starts, opens and polls in one go. After a hot-plug
  // the same test reopens the nodes.
  if (g_in.state == 1) open_devices();
  int r = poll_devices(wait);
  if (r < 0) return 0;
  if (r > 0) return r;
  write_leds();
  return 0;
}

int input_task(int wait) {
  int r = input_poll(wait);
  if (wait) return r;
  input_emu_output();
  return 0;
}

int input_key_held(unsigned code) {
  // Keeps the index inside the bitmap below. The axis key codes from 0x300 up lie above KEY_MAX,
  // so they are reported as not held.
  if (code > KEY_MAX) return 0;
  for (int i = 0; i < kInputDevices; i++) {
    int fd = g_in.fds[i].fd;
    if (fd < 0) continue;
    // Asks the kernel for the present key state instead of following events, so it also works when
    // the events were already consumed. Code 30 is bit 6 of byte 3.
    uint8_t bits[4];
    if (query_types(fd, bits) < 0 || !(bits[0] & (1u << EV_KEY))) continue;
    uint8_t keys[KEY_MAX / 8 + 1] = {};
    if (plat_evdev_get_keys(fd, keys, sizeof keys) < 0) continue;
    if (keys[code / 8] & (1u << (code % 8))) return 1;
  }
  return 0;
}

int input_inotify_read() {
  alignas(inotify_event) uint8_t buf[32768];
  ssize_t n = read(g_inotify_fd, buf, sizeof buf);
  // The descriptor does not block, so an empty queue also ends here and counts as no change.
  if (n < 0) {
    printf("ERR: read");
    return 0;
  }
  return input_inotify_walk(buf, static_cast<size_t>(n));
}

int input_inotify_walk(const uint8_t* buf, size_t len) {
  int changed = 0;
  size_t off = 0;
  while (len - off >= sizeof(inotify_event)) {
    inotify_event h;
    // Copying the header out means buf needs no particular alignment.
    memcpy(&h, buf + off, sizeof h);
    // This check keeps off from passing len, so the unsigned len - off in the loop condition
    // cannot wrap.
    if (h.len > len - off - sizeof h) break;  // a cut record: nothing more to trust
    if (h.mask & IN_Q_OVERFLOW) changed = 1;  // events were lost: assume a change
    if (h.len) {
      char name[256] = {};
      // The name is padded with zero bytes, so its length is measured within h.len. The copy is
      // cut to 255 characters to keep a terminator.
      size_t k = strnlen(reinterpret_cast<const char*>(buf + off + sizeof h), h.len);
      memcpy(name, buf + off + sizeof h, k < sizeof name - 1 ? k : sizeof name - 1);
      const char* what = (h.mask & IN_ISDIR) ? "directory" : "file";
      // Modifications are watched too, but they do not count as a change and cause no reopening.
      if (h.mask & IN_CREATE) {
        printf("The %s %s was created.\n", what, ConsoleText(name).c_str());
        changed = 1;
      } else if (h.mask & IN_DELETE) {
        printf("The %s %s was deleted.\n", what, ConsoleText(name).c_str());
        changed = 1;
      }
    }
    off += sizeof h + h.len;
  }
  return changed;
}

void input_on_sigint(int) {
  static const char msg[] = "\nExiting...";
  // write and _exit are allowed in a signal handler, while printf and exit are not.
  ssize_t r = write(1, msg, sizeof msg - 1);
  (void)r;
  int fd = g_inotify_fd, w = g_watch_fd;
  if (fd >= 0 && w >= 0) inotify_rm_watch(fd, w);
  if (fd >= 0) close(fd);
  _exit(0);
}

uint16_t sysfs_read_hex(const char* path) {
  FILE* f = fopen(path, "rbe");
  if (!f) return 0;
  unsigned v = 0;
  int got = fscanf(f, "%x", &v);
  fclose(f);
  // The cast keeps the low 16 bits: the text "045e" gives 0x045e. A file without a number gives 0,
  // like one that cannot be opened.
  return got == 1 ? static_cast<uint16_t>(v) : 0;
}
