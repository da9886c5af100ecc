// The FPGA manager and its neighbours in the hard processor system: the GPO
// shadow and the GPI bits, the core identity word, the board buttons and the
// disk LED, programming a bitstream, restarting the program and rebooting.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Physical addresses of the registers the program uses.
namespace fpga_reg {
constexpr uint32_t kStatus = 0xFF706000u;
constexpr uint32_t kControl = 0xFF706004u;
constexpr uint32_t kDclkCount = 0xFF706008u;
constexpr uint32_t kDclkStatus = 0xFF70600Cu;
constexpr uint32_t kGpo = 0xFF706010u;
constexpr uint32_t kGpi = 0xFF706014u;
constexpr uint32_t kMonEoi = 0xFF70684Cu;
constexpr uint32_t kMonExtPort = 0xFF706850u;
constexpr uint32_t kDataPort = 0xFFB90000u;
constexpr uint32_t kSdramFpgaPortReset = 0xFFC25080u;
constexpr uint32_t kRstCtrl = 0xFFD05004u;
constexpr uint32_t kRstBridges = 0xFFD0501Cu;
constexpr uint32_t kRstScratch = 0xFFD05054u;
constexpr uint32_t kSysFpgaIfEnable = 0xFFD08028u;
constexpr uint32_t kL3Remap = 0xFF800000u;
constexpr uint32_t kBootPage = 0x1FFFF000u;

// Status register: bits 2:0 mode, bits 7:3 the MSEL pins.
constexpr uint32_t kModeMask = 7u;
constexpr uint32_t kModeReset = 1, kModeConfig = 2, kModeInit = 3, kModeUser = 4;
// Control register bits.
constexpr uint32_t kCtrlEnable = 1u << 0;
constexpr uint32_t kCtrlNce = 1u << 1;
constexpr uint32_t kCtrlNconfigPull = 1u << 2;
constexpr uint32_t kCtrlCdRatioShift = 6;
constexpr uint32_t kCtrlCdRatioMask = 3u << 6;
constexpr uint32_t kCtrlAxiCfgEnable = 1u << 8;
constexpr uint32_t kCtrlCfgWidth32 = 1u << 9;
// Configuration monitor external port.
constexpr uint32_t kMonNstatus = 1u << 0;
constexpr uint32_t kMonConfDone = 1u << 1;
constexpr uint32_t kMonInitDone = 1u << 2;
}  // namespace fpga_reg

// GPO bits (program to core).
constexpr uint32_t kGpoStrobe = 1u << 17;
constexpr uint32_t kGpoFpgaTarget = 1u << 18;
constexpr uint32_t kGpoOsdTarget = 1u << 19;
constexpr uint32_t kGpoIoTarget = 1u << 20;
constexpr uint32_t kGpoDmaTarget = 1u << 21;
constexpr uint32_t kGpoLed = 1u << 29;
constexpr uint32_t kGpoBit30 = 1u << 30;
constexpr uint32_t kGpoBit31 = 1u << 31;
// GPI bits (core to program).
constexpr uint32_t kGpiWide = 1u << 16;
constexpr uint32_t kGpiAck = 1u << 17;
constexpr uint32_t kGpiIoverShift = 18;
constexpr uint32_t kGpiMenuButton = 1u << 29;
constexpr uint32_t kGpiUserButton = 1u << 30;
constexpr uint32_t kGpiNoCore = 1u << 31;
// Bits 31:8 of the identity word of a core that speaks this interface.
constexpr uint32_t kCoreMark = 0x5CA623u;

// Maps the register window. 0, or -1 ("Unable to mmap(/dev/mem)" when the
// mapping failed; nothing printed when /dev/mem could not be opened).
int fpga_map();

// The GPO shadow: every change of GPO is made on it and written to both; the
// register is never read back. Inline, because every command-channel
// transfer changes GPO twice.
namespace fpga_detail {
inline uint32_t gpo_shadow = 0;
}
inline void fpga_gpo_set(uint32_t value) {
  fpga_detail::gpo_shadow = value;
  plat_reg_write(fpga_reg::kGpo, value);
}
inline uint32_t fpga_gpo_get() { return fpga_detail::gpo_shadow; }
inline uint32_t fpga_gpi_get() { return plat_reg_read(fpga_reg::kGpi); }

// The core type byte, or -1 for a core without the interface mark.
int fpga_core_type();
int fpga_core_wide();   // GPI bit 16
int fpga_core_iover();  // GPI bits 19:18

void fpga_led(int on);
// Board buttons: bit 0 the menu (OSD) button, bit 1 the user button; 0 when
// no core answers.
int fpga_buttons();
// GPO bits 31:30 := 01.
void fpga_gpo_top();
// kind != 0: a usable core answers (GPI bit 31 clear).
// kind == 0: the FPGA is configured (INIT_DONE and user mode).
int fpga_ready(int kind);

int fpga_dclk_pulse(uint32_t count);
void fpga_bridges_off();

// Loads a bitstream (name relative to the root) and restarts the program, or,
// with a boot-parameter file, writes the boot-command block and reboots.
// Returns -1 only when the bitstream cannot be opened.
int fpga_program_rbf(const char* name, const char* boot_params);

[[noreturn]] void system_reboot(int cold);
const char* self_path();
[[noreturn]] void program_restart();

// Bitstreams larger than this are refused (the largest Cyclone V bitstream
// is about 7 MB).
constexpr uint32_t kBitstreamMaxBytes = 32u << 20;
