#pragma once
// Which process owns which extended desktops, kept on the X server itself so that desktops of a
// process that died without removing them can be found: one root-window property per owner,
// "_QUILLIMARCH_DESKTOPS_<pid>", of type ATOM listing the name atoms of its monitors.

#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace qm::x11 {

class Connection;

struct DesktopOwner {
    pid_t pid = 0;
    std::vector<std::uint32_t> names;
};

// Replaces the record of `owner` with `names` (deletes it when empty); returns once the server
// has it.
void recordDesktops(Connection& connection, pid_t owner, const std::vector<std::uint32_t>& names);

// Every owner with a record.
std::vector<DesktopOwner> recordedOwners(Connection& connection);

// Whether a process of that id still runs.
bool processAlive(pid_t pid);

}  // namespace qm::x11
