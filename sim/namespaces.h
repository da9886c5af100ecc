// Linux namespaces of the simulated board's own (network, mount), so that a
// run or a test can change what the program sees without touching this
// machine.
#pragma once

#include <string>

namespace sim {

// unshare(flags) for the calling process; without the privilege to, a user
// namespace as well, in which this user is root and may set the new
// namespaces up. Returns "" or why it cannot be done here.
std::string unshare_own(int flags);

}  // namespace sim
