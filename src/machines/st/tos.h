// The ST core's start-up and media: its commands on the FPGA target
// (control word, DMA into ST memory, video offsets), the configuration file
// "QUOR.CFG", TOS and cartridge upload with progress text on the ST's own
// screen, floppy insertion with geometry detection, reset, the attaching of
// hard-disk images, and what the ST menu pages read and change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/file.h"

// ST-core commands on the FPGA target, one byte per transfer.
constexpr uint32_t CMD_ST_DMA_ADDRESS = 0x01;
constexpr uint32_t CMD_ST_DMA_WRITE = 0x02;
constexpr uint32_t CMD_ST_DMA_READ = 0x03;
constexpr uint32_t CMD_ST_CONTROL = 0x04;
constexpr uint32_t CMD_ST_DMA_STATUS = 0x05;
constexpr uint32_t CMD_ST_DMA_ACK = 0x06;
constexpr uint32_t CMD_ST_VIDEO_ADJUST = 0x09;
constexpr uint32_t CMD_ST_NO_TARGET = 0x0A;

// The system-control word.
namespace st_ctrl {
constexpr uint32_t kReset = 1u << 0;
constexpr uint32_t kMemoryShift = 1, kMemoryMask = 7u << 1;
constexpr uint32_t kCpuShift = 4, kCpuMask = 3u << 4;
constexpr uint32_t kProtectA = 1u << 6, kProtectB = 1u << 7;
constexpr uint32_t kColour = 1u << 8;
constexpr uint32_t kPal50 = 1u << 9;
constexpr uint32_t kAcsi0 = 1u << 10, kAcsi1 = 1u << 11;
constexpr uint32_t kBlitter = 1u << 19;
constexpr uint32_t kScanlinesShift = 20, kScanlinesMask = 3u << 20;
constexpr uint32_t kStereo = 1u << 22;
constexpr uint32_t kChipsetShift = 23, kChipsetMask = 3u << 23;
constexpr uint32_t kLoadCleared = 1u << 25;
constexpr uint32_t kViking = 1u << 28;
constexpr uint32_t kDefault = 0x00080006;
}  // namespace st_ctrl

constexpr size_t kStPathSize = 1024;
constexpr size_t kStConfigSize = 4104;
constexpr const char kStConfigName[] = "QUOR.CFG";

// The configuration, as "QUOR.CFG" keeps it (little-endian, no header).
struct StConfig {
  uint32_t system_ctrl;             // offset 0
  char tos_img[kStPathSize];        // 4
  char cart_img[kStPathSize];       // 1028: empty = no cartridge
  char acsi_img[2][kStPathSize];    // 2052, 3076
  uint8_t video_adjust[2];          // 4100 horizontal, 4101 vertical
  uint8_t sd_direct;                // 4102
  uint8_t reserved;                 // 4103
};

// A floppy drive: it holds a disk while its record's size is not 0.
struct StFloppy {
  FileRecord file;
  uint8_t sides;
  uint8_t spt;        // 512-byte sectors per track
  uint8_t read_only;  // the image could only be opened read-only
};

// The record in its file form, and back; unpack refuses any other size and
// terminates every path.
void tos_config_pack(const StConfig& c, uint8_t out[kStConfigSize]);
bool tos_config_unpack(const uint8_t* data, size_t n, StConfig* c);
void tos_config_defaults(StConfig* c);

// Commands, each one whole command.
void tos_set_control(uint32_t word);
void tos_dma_address(uint32_t address, uint8_t count, int direction);
void tos_dma_write_words(const void* buffer, size_t n);
void tos_dma_write_sector(const void* buffer);
// 1 when every transfer reached the core.
int tos_dma_read_sector(void* buffer);
void tos_dma_fill(uint8_t value, uint32_t n);
void tos_dma_ack(uint8_t status);

// The start-up's and the pages' operations.
void tos_config_load();
void tos_config_save();
// With no path: the ST start-up; with one: another TOS chosen in the menu.
void tos_upload(const char* path);
void tos_load_cart(const char* path);
// Slots 0 and 1 are floppy drives A and B, 2 and 3 the hard-disk targets.
void tos_insert_floppy(int slot, const char* path);
void tos_reset(int reload);
// Text on the ST's screen, one 16-row line at the text position.
void tos_screen_text(const char* text);

// Hard-disk images of ACSI targets 0 and 1.
void tos_select_acsi(int target, const char* path);
// Direct card access is not on this board: always false.
int tos_direct_sd_active();
void tos_direct_sd_off(int any);

// Accessors for the menu pages and the disk service.
uint32_t tos_get_control();
void tos_update_control(uint32_t word);
void tos_video_adjust(int axis, int step);
uint8_t tos_get_video_adjust(int axis);
int tos_cart_set();
int tos_slot_loaded(int slot);
const char* tos_slot_name(int slot);
const char* tos_image_name();
const char* tos_cart_name();
const StConfig& tos_config();
StFloppy* tos_floppy(int drive);
FileRecord* tos_acsi_file(int target);
// 1 once a TOS image went into ST memory whole: only then is the ST let
// out of reset.
int tos_loaded();

// The texts the pages show for the fields of the control word.
const char* tos_memory_name(uint32_t word);
const char* tos_cpu_name(uint32_t word);
const char* tos_chipset_name(uint32_t word);
const char* tos_scanlines_name(uint32_t word);
