// The simulated board's USB drives and SD card as the platform mounts them:
// real mounts in a private mount namespace of the run, so the program's
// stat and statfs of "/media/usb0" to "/media/usb3" see what a board would.
//
// The namespace is made once per run, at the first drive step (a restarted
// program is still in it). In it the board folder's media/ is a small tmpfs
// of mount points; media/fat is the board folder's SD card bound back in,
// so what the program writes there is seen from outside.
#pragma once

#include <string>
#include <vector>

namespace sim {

enum class DriveKind {
  kFat,     // a tmpfs, standing in for a FAT drive: usable
  kBind,    // a folder of the board folder's own file system bound there
            // (ext4 on most machines): refused
  kFolder,  // a plain folder, no mount point
  kFile,    // a plain file
};

// Makes the namespace when this run has none yet; false with a message in
// *err where namespaces cannot be made (then no drive step works).
bool drives_ready(std::string* err);
// Puts a drive at media/usb<index>; a FAT drive gets the contents of the
// folder `from` when one is given. "" or what went wrong.
std::string drive_plug(int index, DriveKind kind, const std::string& from = "");
// Takes it away again (media/usb<index> is then absent); refused when
// nothing is there.
std::string drive_pull(int index);
// The SD card becomes read-only, or writable again.
std::string card_read_only(bool read_only);
// Detaches every mount the drives made (tests, before removing the folder).
void drives_leave();

// The scenario steps "usb ..." and "card ..."; with run false a step is
// only checked.
bool drives_knows(const std::string& op);
std::string drives_step(const std::string& op, const std::vector<std::string>& args, bool run = true);

}  // namespace sim
