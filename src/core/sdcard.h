// The emulated SD card of 8-bit cores (four slots of image files served
// 512-byte block by block), image mounting, and the upload of whole files
// to the core.
#pragma once

#include <cstdint>

struct FileRecord;

constexpr int kSdSlots = 4;

// Empties the four slots (start-up).
void sd_reset_slots();
// Sends the card identity with slot 0's size in blocks.
void sd_send_config();
// Reads the request word; stores the block address when lba is not null.
uint16_t sd_read_request(uint32_t* lba);
// One pass of the card service (a step of the poll routine).
void sd_service();
// The slot's image record (size 0: empty).
const FileRecord& sd_slot_file(int slot);

// The upload index of the next upload (bits 5-0 the menu line + 1, bits
// 7-6 the extension sub-index).
void core_send_file_index(uint8_t index);
// Mounts the image at path (relative to the root) on the slot; an empty
// path ejects. 1 when mounted.
int core_mount_image(int slot, const char* path);
// Sends the whole file to the core. 0 when it cannot be opened, else 1.
int core_upload_file(const char* path, uint8_t index);
