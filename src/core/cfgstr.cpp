// The configuration string: items read from the core, option fields of the
// status word, the start-up parser and the status word itself.
#include "core/cfgstr.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "board/console_text.h"
#include "board/spi.h"
#include "core/identity.h"
#include "core/iocmd.h"
#include "core/keys.h"
#include "core/links.h"
#include "input/routing.h"
#include "core/poll.h"
#include "machines/pc/pc_hooks.h"

JoystickButtonNameTable JoystickButtonNames;

namespace {

constexpr unsigned kAllItems = UINT_MAX;
// The OSD title is assembled in a buffer of this size.
constexpr size_t kTitleMax = 44;

struct CfgState {
  char item[kCfgItemMax + 1];
  uint32_t status;
  uint32_t j1_lock;
};
CfgState g;

// Reads the string once from its start, handing each item (cut to
// kCfgItemMax characters) to visit(index, text, length) until visit returns
// false. Reading stops after item `want` (the core restarts the string at
// every select, so the rest need not be read) and after kCfgStringMaxBytes
// bytes in any case. Returns false when the core has no string.
template <class Visit>
bool read_items(unsigned want, Visit visit) {
  io_cmd_open(CMD_CONFIG_STRING);
  uint8_t b = spi_read8();
  if (b == 0xA4 || b == 0xFF) {
    spi_release_io();
    return false;
  }
  char text[kCfgItemMax + 1];
  size_t len = 0;
  unsigned index = 0;
  size_t count = 1;
  bool more = true;
  for (;;) {
    if (b == 0x00 || b == 0xFF) break;
    if (b == ';') {
      text[len] = 0;
      more = visit(index, static_cast<const char*>(text), len) && index != want;
      if (!more) break;
      len = 0;
      index++;
    } else if (len < kCfgItemMax) {
      text[len++] = static_cast<char>(b);
      if (index == want && len == kCfgItemMax) break;  // the rest of it is cut anyway
    }
    if (count++ >= kCfgStringMaxBytes) break;
    b = spi_read8();
  }
  if (more) {
    text[len] = 0;
    visit(index, static_cast<const char*>(text), len);
  }
  spi_release_io();
  return true;
}

constexpr int index_char(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'V') return c - 'A' + 10;
  return -1;
}

struct Field {
  unsigned first;
  uint32_t mask;  // of the field's width, not yet shifted
};

// The status field named by the two characters after the letter at item[0].
Field field_of(const char* item) {
  int a = item[0] ? index_char(item[1]) : -1;
  if (a < 0) return {0, 1};
  int b = item[2] ? index_char(item[2]) : -1;
  if (b <= a) return {static_cast<unsigned>(a), 1};
  unsigned width = static_cast<unsigned>(b - a + 1);
  return {static_cast<unsigned>(a), width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1};
}

void parse_joystick_names(const char* item) {
  JoystickButtonNames.count = 0;
  for (int k = 1; k <= 12; k++) {
    char* end = cfgstr_field_copy(JoystickButtonNames.names[k - 1], sizeof JoystickButtonNames.names[0], item, k);
    if (end == JoystickButtonNames.names[k - 1]) break;
    JoystickButtonNames.count = k;
  }
}

void parse_item(const char* item) {
  switch (item[0]) {
    case 'J':
      if (item[1] == '1') {
        core_set_emu_mode(2);
        g.j1_lock = 1;
        input_mouse_emu_reset();
        core_host_led_set(1, 1);
        core_send_emu_mode();
      }
      parse_joystick_names(item);
      break;
    case 'O':
      if (item[1] == 'X') {
        printf("found OX option: %s, 0x%08X\n", ConsoleText(item).c_str(), g.status);
        uint32_t value = cfgstr_get_status(item + 1, g.status);
        if (core_is_qx486() && item[2] == '2') qx486_set_boot_flag((value & 1) ? 0 : 1);
      }
      break;
    case 'X':
      core_identity().x_flag = 1;
      break;
    case 'V': {
      char version[kCfgItemMax + 1];
      cfgstr_field_copy(version, sizeof version, item, 1);
      // Cut to the title's buffer.
      char title[kTitleMax];
      size_t n = strnlen(osd_get_core_name(), kTitleMax - 1);
      memcpy(title, osd_get_core_name(), n);
      if (n + 1 < kTitleMax) title[n++] = ' ';
      size_t v = strnlen(version, kTitleMax - 1 - n);
      memcpy(title + n, version, v);
      title[n + v] = 0;
      osd_set_core_name(title);
      break;
    }
    default:
      break;
  }
}

}  // namespace

char* cfgstr_get_item(int n) {
  g.item[0] = 0;
  if (n < 0) return nullptr;
  unsigned want = static_cast<unsigned>(n);
  read_items(want, [&](unsigned index, const char* text, size_t len) {
    if (index != want) return true;
    memcpy(g.item, text, len + 1);
    return false;
  });
  return g.item[0] ? g.item : nullptr;
}

bool cfgstr_read_items(CfgItems* out) {
  out->text.clear();
  out->starts.clear();
  return read_items(kAllItems, [&](unsigned, const char* text, size_t len) {
    out->starts.push_back(out->text.size());
    out->text.append(text, len + 1);
    return true;
  });
}

char* cfgstr_field_copy(char* dest, size_t cap, const char* item, int n) {
  if (cap == 0) return dest;
  int field = 0;
  const char* p = item;
  while (*p && field < n) {
    if (*p == ',') field++;
    p++;
  }
  size_t len = 0;
  if (field == n)
    while (p[len] && p[len] != ',' && len + 1 < cap) {
      dest[len] = p[len];
      len++;
    }
  dest[len] = 0;
  return dest + len;
}

uint32_t cfgstr_get_status(const char* item, uint32_t status) {
  Field f = field_of(item);
  uint32_t v = (status >> f.first) & f.mask;
  return f.mask == 1 ? (v ? 1 : 0) : v;
}

uint32_t cfgstr_set_status(const char* item, uint32_t status, uint32_t value) {
  Field f = field_of(item);
  return (status & ~(f.mask << f.first)) | ((value & f.mask) << f.first);
}

void cfgstr_parse() {
  g.j1_lock = 0;
  // One reading of the whole string serves every item: reading each item
  // again from the start would cost items x length transfers.
  CfgItems items;
  cfgstr_read_items(&items);
  for (size_t i = 0;; i++) {
    const char* item = items.get(i);
    printf("get cfgstring %zu = %s\n", i, ConsoleText(item ? item : "(null)").c_str());
    if (!item) {
      if (i > 1) break;
      continue;
    }
    if (i == 0)
      osd_set_core_name(item);
    else if (i > 1)
      parse_item(item);
  }
}

uint32_t core_status_update(uint32_t value, uint32_t mask) {
  if (!mask) return g.status;
  g.status = (g.status & ~mask) | (value & mask);
  uint32_t iover = core_identity().iover;
  if (!iover) io_cmd_arg(CMD_STATUS_BYTE, g.status & 0xFF);
  io_cmd_arg32(CMD_STATUS_WORD, g.status, iover != 0);
  return g.status;
}

int core_ext_subindex(const char* path, const char* list) {
  printf("Subindex of \"%s\" in \"%s\": ", ConsoleText(path).c_str(), ConsoleText(list).c_str());
  int result = 0;
  size_t plen = strlen(path);
  if (strlen(list) > 3 && plen >= 3) {
    const char* ext = path + plen - 3;
    const char* p = list;
    for (int index = 0;; index++) {
      if (!strncasecmp(ext, p, 3)) {
        result = index;
        break;
      }
      if (strlen(p) < 4) break;
      p += 3;
    }
  }
  printf("%d\n", result);
  return result;
}

uint32_t core_j1_lock() { return g.j1_lock; }

void cfgstr_reset() { g = CfgState{}; }
