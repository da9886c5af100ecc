// The simulated bitstream: a text description of the core it "contains".
#include <cstring>
#include <sstream>

#include "sim.h"

namespace sim {

// Reads the text that stands for a bitstream: a first line starting with kCoreMagic, then one key
// and its value per line. is_core_desc looks only at the leading bytes, while parse_core_desc
// checks every line and fills a local CoreDesc. That local is copied to the caller after the last
// line has passed, so a failed parse leaves *out untouched and puts the reason in *err.
// core_without_ui builds a fixed description directly, with a text in the same format.
bool is_core_desc(const uint8_t* data, size_t n) {
  size_t m = strlen(kCoreMagic);
  return n >= m && memcmp(data, kCoreMagic, m) == 0;
}

CoreDesc core_without_ui() {
  CoreDesc d;
  d.present = true;
  d.type = 0xA0;
  d.name = "(no user interface)";
  d.text = std::string(kCoreMagic) + "\ntype a0\nname (no user interface)\n";
  return d;
}

namespace {
bool parse_target(const std::string& s, int* t) {
  static const char* names[] = {"fpga", "osd", "io", "dma"};
  for (int i = 0; i < 4; i++)
    if (s == names[i]) {
      *t = i;
      return true;
    }
  return false;
}

// The whole string must be hex and within max: "1F" gives 31, while "1FF" fails against 0xFF and
// "1G" fails at the G. Empty text is refused first, because strtoul would leave end on the
// terminator and it would pass as 0.
bool parse_hex(const std::string& s, unsigned long max, unsigned long* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = strtoul(s.c_str(), &end, 16);
  return *end == 0 && *v <= max;
}

// Takes the value up to the end of the line, so names and configuration strings may contain
// spaces. Leading blanks go, trailing ones stay.
std::string rest_of(std::istringstream& ls) {
  std::string rest;
  std::getline(ls, rest);
  size_t i = rest.find_first_not_of(" \t");
  return i == std::string::npos ? std::string() : rest.substr(i);
}
}  // namespace

bool parse_core_desc(const std::string& text, CoreDesc* out, std::string* err) {
  CoreDesc d;
  d.present = true;
  d.text = text;
  std::istringstream in(text);
  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) {
    lineno++;
    if (lineno == 1) {
      if (line.compare(0, strlen(kCoreMagic), kCoreMagic) != 0) {
        *err = "first line is not " + std::string(kCoreMagic);
        return false;
      }
      continue;
    }
    // A carriage return from CRLF text would otherwise end up in name and cfgstr.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream ls(line);
    std::string k;
    // Blank lines and # lines are skipped but still counted, so the line numbers in errors match
    // the text.
    if (!(ls >> k) || k[0] == '#') continue;
    unsigned long v = 0;
    std::string a;
    auto bad = [&](const char* what) {
      *err = "line " + std::to_string(lineno) + ": " + what;
      return false;
    };
    if (k == "type") {
      if (!(ls >> a) || !parse_hex(a, 0xFF, &v)) return bad("type takes a hex byte");
      d.type = static_cast<uint8_t>(v);
    } else if (k == "wide") {
      if (!(ls >> v) || v > 1) return bad("wide takes 0 or 1");
      d.wide = v != 0;
    } else if (k == "iover") {
      if (!(ls >> v) || v > 3) return bad("iover takes 0 to 3");
      d.iover = static_cast<uint8_t>(v);
    } else if (k == "interface") {
      if (!(ls >> a) || (a != "yes" && a != "no")) return bad("interface takes yes or no");
      d.has_interface = a == "yes";
    } else if (k == "name") {
      d.name = rest_of(ls);
    } else if (k == "cfgstr") {
      d.cfgstr = rest_of(ls);
    } else if (k == "reply") {
      int t;
      unsigned long code;
      if (!(ls >> a) || !parse_target(a, &t)) return bad("reply takes a target: fpga, osd, io or dma");
      if (!(ls >> a) || !parse_hex(a, 0xFFFF, &code)) return bad("reply takes a hex command code");
      // The target sits above the 16-bit code: "reply io 14" is stored under 2 << 16 | 0x14 =
      // 0x20014. A later reply line for the same key replaces the earlier words.
      std::vector<uint16_t>& words = d.replies[static_cast<uint32_t>(t) << 16 | code];
      words.clear();
      while (ls >> a) {
        if (!parse_hex(a, 0xFFFF, &v)) return bad("reply words are hex, 16 bits");
        words.push_back(static_cast<uint16_t>(v));
      }
    } else {
      return bad(("unknown key '" + k + "'").c_str());
    }
  }
  if (lineno == 0) {
    *err = "empty description";
    return false;
  }
  *out = d;
  return true;
}

}  // namespace sim
