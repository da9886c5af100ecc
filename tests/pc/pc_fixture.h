// A simulated board holding the PC core, with its configuration record
// fresh, and helpers to make images, run Debian tools on them and read the
// core's address space back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cfgstr.h"
#include "core/iocmd.h"
#include "core/core_fixture.h"
#include "machines/pc/pc_hooks.h"
#include "machines/pc/qx486.h"
#include "machines/pc/qx486_disk.h"
#include "sim/pc_core.h"
#include "support/shell.h"

namespace pctest {

using Bytes = std::vector<uint8_t>;

using testsupport::sh;

class PcTest : public coretest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    load(CORE_8BIT, false, 1, "QX486;;S0,IMG,Floppy;S2,VHD,Disk 0;S3,VHD,Disk 1");
    snprintf(core_identity().name, sizeof core_identity().name, "QX486");
    memset(&qx486_config(), 0, sizeof(Qx486Config));
    std::filesystem::create_directories(sd("config"));
  }
  sim::PcCore& pc() { return sim::pc_core(); }
  uint32_t reg(uint32_t address) {
    auto it = pc().space.find(address);
    return it == pc().space.end() ? 0xDEADBEEF : it->second;
  }
  // A file on the SD card of that size: a repeating pattern, or sparse.
  void image(const std::string& rel, uint64_t size, bool pattern = false) {
    std::string path = sd(rel);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (pattern) {
      std::string data(size, 0);
      for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 13 + i / 512);
      testsupport::write_file(path, data);
    } else {
      testsupport::write_file(path, "");
      std::filesystem::resize_file(path, size);
    }
  }
  // One request of the core, served by one pass of the sector service.
  std::string serve(uint16_t reply, uint32_t selector, uint32_t block, uint32_t count, int fill = -1) {
    sim::PcRequest r;
    r.reply = reply;
    r.selector = selector;
    r.block = block;
    r.count = count;
    r.fill = fill >= 0;
    r.byte = static_cast<uint8_t>(fill);
    sim::pc_raise(r);
    return quiet([] { qx486_sector_service(); });
  }
  uint16_t last_ack() { return pc().acks.empty() ? 0 : pc().acks.back().word; }
};

}  // namespace pctest
