// The file layer: every file the program keeps below its root directory
// (the SD card or a USB drive) is read and written through here, whole or
// through a FileRecord with 512-byte block and byte-stream access. A record
// can also hold the shared-memory object of a converted ZX disk image.
//
// Every operation prints its failures and returns 0; callers go on. Names
// are relative to the root; a name that does not fit the path buffer or
// that holds a ".." component is refused like a file that cannot be opened.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kFileBlockSize = 512;
// The shared path buffer: every operation writes the full path it works on.
constexpr size_t kFilePathMax = 1200;
// Longest name a record keeps (the shared-memory object adds its '/').
constexpr size_t kFileNameMax = 255;

// An open file below the root. Zero-filled by its owner before first use;
// fd 0 or -1 means closed. Other modules read size and name directly.
struct FileRecord {
  int32_t fd;
  int32_t mode;    // the open flags; 578 for the shared-memory object
  int32_t type;    // 1 = shared-memory object (unlinked on release), 0 = file
  uint64_t size;   // at open time
  uint64_t offset; // the recorded position, in bytes
  char name[kFileNameMax + 2];
};

// Flags value for FileOpenEx that opens the shared-memory object "/" + name.
constexpr int kFileShm = -1;

// ---- records -------------------------------------------------------------
// Opens a regular file (flags are open(2) flags) or, with kFileShm, the
// shared-memory object; releases what the record held first.
int FileOpenEx(FileRecord* file, const char* name, int flags);
int FileOpenRead(FileRecord* file, const char* name);
void FileRelease(FileRecord* file);
// lseek; the recorded offset becomes the new position.
int FileSeekTo(FileRecord* file, uint64_t offset, int whence);
int FileSeekBlock(FileRecord* file, uint32_t block);
// Moves the descriptor and the recorded offset on by one block (past the end
// of the file is allowed).
int FileNextBlock(FileRecord* file);
// count blocks at the recorded offset, which stays as it is. A short read at
// the end of the file is zero-filled and succeeds.
int FileRead(FileRecord* file, void* buffer, uint32_t count);
int FileReadBlock(FileRecord* file, void* buffer);
// One block at the recorded offset, which stays as it is; fails unless the
// whole block was written.
int FileWrite(FileRecord* file, const void* buffer);
// At the descriptor's position; the recorded offset grows by the count.
// FileReadAdv returns the bytes read (short at the end of the file);
// FileWriteAdv returns n, or 0 when not all of it could be written.
size_t FileReadAdv(FileRecord* file, void* buffer, size_t n);
size_t FileReadAdvBlock(FileRecord* file, void* buffer);
size_t FileWriteAdv(FileRecord* file, const void* buffer, size_t n);
size_t FileWriteAdvBlock(FileRecord* file, const void* buffer);

// ---- whole files ---------------------------------------------------------
// Writes n bytes as the new contents of the file, through a temporary file
// beside it that replaces it only once complete. Returns n, or 0.
size_t FileSave(const char* name, const void* buffer, size_t n);
// Reads n bytes (n = 0: the whole file), never more than cap, into buffer.
// Returns the count read, 0 on failure; with no buffer, the file's size.
uint64_t FileLoad(const char* name, void* buffer, size_t n, size_t cap);
// The same for "config/" + name.
size_t FileSaveCfg(const char* name, const void* buffer, size_t n);
uint64_t FileLoadCfg(const char* name, void* buffer, size_t n, size_t cap);
// 1 when the file's owner-write bit is set.
int FileCanWrite(const char* name);

// ---- paths ---------------------------------------------------------------
// Which storage is the root: 0 the SD card, otherwise the USB drive of that
// index (0 to 3). Set by the root-storage selection at start-up.
void file_set_storage(int in_use, int usb_index);
int file_storage_in_use();
int file_usb_index();
// The root directory in use ("/media/fat" or "/media/usb%d").
const char* root_path();
// "/media/usb%d" with the USB index when choice != 0, else "/media/fat".
const char* root_path_of(int choice);
const char* usb_root();
// The shared path buffer holding root + "/" + name; "" for a refused name.
// Overwritten by the next file operation.
const char* full_path(const char* name);
// The shared path buffer itself, for the directory scan.
char* file_path_buffer();
// Builds root + "/" + name into out; 0 (out empty) when it does not fit or
// the name holds a ".." component.
int file_build_path(char* out, size_t cap, const char* name);
// 1 when no component of the relative name is "..".
int file_name_safe(const char* name);

// Removes a shared-memory image left by an earlier process ("/vtrd").
void file_remove_stale_shm();
