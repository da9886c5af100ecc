// Network namespaces and veth interfaces through iproute2 (see netns.h).
#include "netns.h"

#include "namespaces.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sim {
namespace {

// Runs iproute2 with these arguments (no shell: every argument as it is).
bool ip(const std::vector<std::string>& args, bool quiet = false) {
  // True only for exit status 0: a failed fork, a death by signal and a nonzero status all come
  // back as false.
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("ip"));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Quiet suits calls whose failure is an expected answer, such as looking for an interface that
    // may not exist yet.
    if (quiet) {
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
    }
    // execv returns only when it fails, so the loop goes on to the next place; full paths leave
    // PATH out of it.
    for (const char* dir : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) execv(dir, argv.data());
    // _exit leaves the stdio buffers copied from the parent unflushed, so pending output is not
    // printed twice; 127 reads as failure in the parent.
    _exit(127);
  }
  int st = 0;
  // Without the retry, an interrupted wait would leave st at 0, which reads as a successful exit,
  // and the child unreaped.
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

bool valid_name(const std::string& n) {
  // Ten characters leave room for the "p" of the peer's name within Linux's limit of 15.
  if (n.empty() || n.size() > 10) return false;
  for (char c : n)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return n != "lo";
}

bool valid_cidr(const std::string& cidr) {
  size_t slash = cidr.find('/');
  if (slash == std::string::npos) return false;
  in_addr a;
  if (inet_pton(AF_INET, cidr.substr(0, slash).c_str(), &a) != 1) return false;
  char* end = nullptr;
  long bits = strtol(cidr.c_str() + slash + 1, &end, 10);
  // The end check refuses "/24x", and the size check a slash with nothing after it.
  return *end == 0 && slash + 1 < cidr.size() && bits >= 1 && bits <= 32;
}

}  // namespace

// Without the privilege: a user namespace of our own, mapped to us, whose
// root may configure the new network namespace.
std::string netns_enter() { return unshare_own(CLONE_NEWNET); }

std::string netns_set(const std::string& name, const std::string& cidr) {
  if (!valid_name(name)) return "bad interface name '" + name + "'";
  if (cidr == "none") {
    // The result is dropped on purpose: removing an interface that is not there counts as done.
    ip({"link", "del", name}, true);
    return "";
  }
  if (!valid_cidr(cidr)) return "bad address '" + cidr + "' (A.B.C.D/BITS)";
  // The pair is made only when the name is not found: "eth0" gets the peer "eth0p", and a later
  // call for "eth0" reuses it.
  if (!ip({"link", "show", name}, true) && !ip({"link", "add", name, "type", "veth", "peer", "name", name + "p"}))
    return "cannot make interface " + name;
  if (!ip({"addr", "add", cidr, "dev", name}) || !ip({"link", "set", name, "up"}))
    return "cannot give " + name + " the address " + cidr;
  return "";
}

bool netns_knows(const std::string& op) { return op == "net"; }

std::string netns_step(const std::vector<std::string>& args, bool run) {
  if (args.size() != 2) return "net NAME ADDRESS/BITS|none";
  // The check makes the same tests as netns_set, with the same messages, but starts no process.
  if (!run) {
    if (!valid_name(args[0])) return "bad interface name '" + args[0] + "'";
    if (args[1] != "none" && !valid_cidr(args[1])) return "bad address '" + args[1] + "' (A.B.C.D/BITS)";
    return "";
  }
  return netns_set(args[0], args[1]);
}

}  // namespace sim
