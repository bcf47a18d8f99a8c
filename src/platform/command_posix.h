#pragma once
// What command_posix.cpp shares with its tests: the walk of the process
// table by which a command's whole tree is found and ended.

#include <sys/types.h>

#include <filesystem>
#include <map>

namespace platform {

/// Every process's parent, as the folder `proc` (/proc) lists them, keyed
/// by the parent; empty where there is no such folder.  A process whose
/// file cannot be read (it ended while the folder was read) is left out.
std::multimap<pid_t, pid_t> ChildrenByParent(const std::filesystem::path& proc);

}  // namespace platform
