// The OSD lines as the simulated core holds them, read back through the font.
#include "menu_fixture.h"
#include "sim/osd.h"

namespace menutest {

OsdLine osd_line(int line) {
  const sim::OsdLine l = sim::osd_read_line(line);
  OsdLine out;
  out.text = l.trimmed();
  out.inverted = l.written && l.all_inverted();
  out.written = l.written;
  out.offset = l.offset;
  return out;
}

}  // namespace menutest
