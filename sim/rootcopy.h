// The simulated board's SD card as an exact copy of a folder on this PC.
#pragma once

#include <string>

namespace sim {

// Copies the folder `src` into the new folder `dst`: every file byte for
// byte with its size in 64 bits, holes kept as holes, folders, symbolic
// links and FIFOs as what they are, modes and modification times kept.
// `skip` names a folder that is left out where it turns up inside `src`
// (the board folder, when it lies inside the root it is filled from).
// False with "FILE: reason" in *err at the first thing that cannot be copied.
bool copy_tree(const std::string& src, const std::string& dst, const std::string& skip, std::string* err);

}  // namespace sim
