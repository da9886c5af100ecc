// Network interfaces for the simulated board: the program reads them with
// the real getifaddrs, so a run or a test that looks at them gets a network
// namespace of its own (only "lo", down) and veth interfaces named as the
// board names its own ("eth0", "wlan0"), with the addresses it asks for.
// Nothing of this machine's own network is seen or changed.
#pragma once

#include <string>
#include <vector>

namespace sim {

// Moves this process (and what it starts later) into a new network
// namespace. Returns "" or why it cannot be made here.
std::string netns_enter();
// Gives interface `name` the IPv4 address `cidr` ("192.0.2.10/24"),
// making the interface when it is missing; "none" removes the interface.
// Returns "" or what went wrong.
std::string netns_set(const std::string& name, const std::string& cidr);

// The scenario step "net NAME ADDRESS/BITS|none"; with run false it is only
// checked.
bool netns_knows(const std::string& op);
std::string netns_step(const std::vector<std::string>& args, bool run = true);

}  // namespace sim
