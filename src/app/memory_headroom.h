// How much more memory the process may take before an allocation fails: the
// system's available memory, the address-space limit and the cgroup limits,
// read from /proc and the cgroup file system.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tarkvel {

struct MemoryHeadroom {
  // MemAvailable of /proc/meminfo.
  std::optional<uint64_t> available;
  // RLIMIT_AS less the current virtual size; absent while unlimited.
  std::optional<uint64_t> address_space;
  // The lowest cgroup limit less what is in use (reclaimable page cache not
  // counted), over the process's version 2 group and its version 1 memory
  // group and their parents; absent when none of them sets a limit.
  std::optional<uint64_t> cgroup;
  // The lowest of the limits present; absent when none could be read.
  std::optional<uint64_t> headroom() const;
};

// Where the figures come from; the defaults are this process's own.
struct MemorySources {
  std::string proc = "/proc";
  std::string cgroup = "/sys/fs/cgroup";
  // RLIMIT_AS, absent while unlimited.
  std::function<std::optional<uint64_t>()> address_space_limit;

  MemorySources();
};

// Reads `proc`/self/..., the cgroup v2 tree under `cgroup` and the v1 memory
// tree under `cgroup`/memory.
MemoryHeadroom read_memory_headroom(const MemorySources& sources = {});

// The headroom of this process now.
std::optional<uint64_t> probe_memory_headroom();

}  // namespace tarkvel
