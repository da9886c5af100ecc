// The PC core's own address space and what the program keeps for it: the
// register commands every value travels by, the configuration record of
// image paths, the BIOS upload, the timer table and the CMOS image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// Commands on the FPGA target.
constexpr uint32_t CMD_PC_WRITE = 0x61;    // address, then values for consecutive addresses
constexpr uint32_t CMD_PC_READ = 0x62;     // address, then a pair of transfers per value
constexpr uint32_t CMD_PC_REQUEST = 0x63;  // one word: ask (0), done (1), error (2)

// Addresses in the core's space (every value is 32 bits, 4 bytes apart).
namespace qx486reg {
constexpr uint32_t kBios0 = 0x80F0000;      // "qx486/boot0.rom"
constexpr uint32_t kBios1 = 0x80C0000;      // "qx486/boot1.rom"
constexpr uint32_t kFloppy = 0x8800;        // floppy controller, 0x8800 to 0x8830
constexpr uint32_t kHdd0Port = 0x8840;      // IDENTIFY data, geometry at +4 to +24
constexpr uint32_t kHdd1Port = 0x9840;
constexpr uint32_t kFixed8880 = 0x8880;
constexpr uint32_t kResetJump = 0x88A0;     // with 0x88A4: a far jump to F000:FFF0
constexpr uint32_t kResetJumpHigh = 0x88A4;
constexpr uint32_t kCmos = 0x8C00;          // + 4i, CMOS byte i
constexpr uint32_t kFixed8E00 = 0x8E00;
constexpr uint32_t kFixed8E04 = 0x8E04;
constexpr uint32_t kTimerTable = 0x9000;    // + 4i, entry i
constexpr uint32_t kFixed9400 = 0x9400;
constexpr uint32_t kFixed9404 = 0x9404;
constexpr uint32_t kRequest = 0xA10;        // selector, block, count
}  // namespace qx486reg

// ---- register commands ------------------------------------------------------
void qx486_write_reg(uint32_t address, uint32_t value);
// Reads count consecutive values from address into buffer.
void qx486_read_regs(uint32_t address, size_t count, uint32_t* buffer);

// ---- configuration ----------------------------------------------------------
constexpr size_t kQx486PathMax = 1024;  // with the terminating NUL
constexpr size_t kQx486ConfigSize = 4 + 3 * kQx486PathMax;
constexpr int32_t kQx486ConfigVersion = 2;
constexpr char kQx486ConfigFile[] = "qx486sys.cfg";

// The content of "qx486sys.cfg" (little-endian on disk: the version, then
// the three paths relative to the root, each NUL-terminated; "" = none).
struct Qx486Config {
  int32_t version;
  char floppy[kQx486PathMax];
  char hdd0[kQx486PathMax];
  char hdd1[kQx486PathMax];
};
Qx486Config& qx486_config();
// The file's bytes and back. from_bytes accepts only a whole record of
// exactly kQx486ConfigSize bytes with version 2 (paths NUL-terminated).
void qx486_config_to_bytes(const Qx486Config& c, uint8_t out[kQx486ConfigSize]);
bool qx486_config_from_bytes(const uint8_t* data, size_t n, Qx486Config* out);

// ---- start-up pieces --------------------------------------------------------
// Uploads a BIOS file to the first (second = 0) or second BIOS area.
// Returns 1 after an upload, 0 when the file cannot be opened.
int qx486_upload_bios(const char* path, int second);
// Timer table entry i (0 to 255), computed in double precision as the core
// expects it (some entries fall one below 90 x (256 - i)).
uint32_t qx486_timer_value(int i);
// The CMOS image for instant t in local time: floppy_type is the drive-type
// byte of register 0x10, boot_flag the CMOS boot flag.
void qx486_cmos_build(time_t t, uint8_t floppy_type, int boot_flag, uint32_t out[128]);
// The image last sent to the core.
const uint32_t* qx486_cmos();
int qx486_boot_flag();
