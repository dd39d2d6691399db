// How much more memory the process may take before an allocation fails: the
// system's available memory, the address-space limit and the cgroup limits,
// read from /proc and the cgroup file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarkvel {

struct MemoryHeadroom {
  // MemAvailable of /proc/meminfo.
  std::optional<uint64_t> available;
  // RLIMIT_AS less the current virtual size; absent while unlimited.
  std::optional<uint64_t> address_space;
  // The lowest memory.max less what is in use, over the process's cgroup and
  // its parents; absent when none of them sets a limit.
  std::optional<uint64_t> cgroup;
  // Freed memory that the allocator keeps for reuse: it counts against every
  // limit above, yet new rows fit into it without asking the system.
  uint64_t allocator_free = 0;

  // The lowest of the limits present, plus what the allocator holds free;
  // absent when no limit could be read.
  std::optional<uint64_t> headroom() const;
};

struct MemoryFolders {
  std::string proc = "/proc";
  std::string cgroup = "/sys/fs/cgroup";
};

// Reads the process's own entries (`proc`/self/...) and the cgroup v2 tree
// under `cgroup`; RLIMIT_AS and the allocator's figures are the process's own.
MemoryHeadroom read_memory_headroom(const MemoryFolders& folders = {});

// The headroom of this process now.
std::optional<uint64_t> probe_memory_headroom();

}  // namespace tarkvel
