#include "app/memory_headroom.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace tarkvel {

namespace {

// The entries read here are a few kilobytes; a longer one is cut, never waited for.
constexpr std::size_t MAX_ENTRY_BYTES = 64 * 1024;

std::optional<std::string> read_entry(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  while (text.size() < MAX_ENTRY_BYTES) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// A decimal number at the start of `text` (blanks before it skipped).
std::optional<uint64_t> leading_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
    ++i;
  }
  uint64_t value = 0;
  const std::size_t first = i;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    if (value > (UINT64_MAX - digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  if (i == first) {
    return std::nullopt;
  }
  return value;
}

// The pieces of `text` between `separator`s; an empty last one is dropped.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The number after "`name` " (or "`name`:") at the start of a line of `text`.
std::optional<uint64_t> keyed_number(std::string_view text, std::string_view name) {
  for (const std::string_view line : pieces(text, '\n')) {
    if (line.size() > name.size() && line.substr(0, name.size()) == name &&
        (line[name.size()] == ' ' || line[name.size()] == ':')) {
      return leading_number(line.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

std::optional<uint64_t> entry_number(const std::string& path) {
  const auto text = read_entry(path);
  return text ? leading_number(*text) : std::nullopt;
}

uint64_t less_floor(uint64_t limit, uint64_t used) {
  return limit > used ? limit - used : 0;
}

std::optional<uint64_t> lower(std::optional<uint64_t> a, std::optional<uint64_t> b) {
  if (!a) {
    return b;
  }
  if (!b) {
    return a;
  }
  return std::min(*a, *b);
}

std::optional<uint64_t> available_memory(const std::string& proc) {
  const auto text = read_entry(proc + "/meminfo");
  if (!text) {
    return std::nullopt;
  }
  const auto kib = keyed_number(*text, "MemAvailable");
  if (!kib || *kib > UINT64_MAX / 1024) {
    return std::nullopt;
  }
  return *kib * 1024;
}

// The virtual size: the first field of statm, in pages.
std::optional<uint64_t> virtual_size(const std::string& statm) {
  const auto pages = leading_number(statm);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (!pages || page_size <= 0 || *pages > UINT64_MAX / static_cast<uint64_t>(page_size)) {
    return std::nullopt;
  }
  return *pages * static_cast<uint64_t>(page_size);
}

std::optional<uint64_t> rlimit_as() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(limit.rlim_cur);
}

// The files of one version of the memory controller in a group's folder.
struct MemoryController {
  const char* limit;
  const char* usage;
  // memory.stat's page cache, which the kernel drops before it refuses a
  // page: a trace recorded and then opened or replayed leaves much of it active.
  const char* cache[2];
  // A limit from this on means none.
  uint64_t unlimited_from;
};

// Version 2 writes "max" for no limit. Version 1 writes the largest
// page-aligned signed 64-bit number, which depends on the page size; no real
// limit comes near 2^62.
constexpr MemoryController CGROUP_V2 = {
    "memory.max", "memory.current", {"inactive_file", "active_file"}, UINT64_MAX};
constexpr MemoryController CGROUP_V1 = {"memory.limit_in_bytes",
                                        "memory.usage_in_bytes",
                                        {"total_inactive_file", "total_active_file"},
                                        uint64_t{1} << 62};

// Every group from `path` up to the root of its tree at `root` can refuse a
// page: the lowest limit less what the group uses. A group without the
// controller's files (above a container's own root) is passed over.
std::optional<uint64_t> cgroup_path_left(const std::string& root, std::string path,
                                         const MemoryController& files) {
  if (path.empty() || path.front() != '/' || path.find("/..") != std::string::npos) {
    return std::nullopt;
  }
  std::optional<uint64_t> lowest;
  while (true) {
    const std::string dir = root + (path == "/" ? std::string() : path);
    auto limit = entry_number(dir + "/" + files.limit);
    if (limit && *limit >= files.unlimited_from) {
      limit.reset();
    }
    const auto current = limit ? entry_number(dir + "/" + files.usage) : std::nullopt;
    if (limit && current) {
      const auto stat = read_entry(dir + "/memory.stat");
      uint64_t used = *current;
      for (const char* name : files.cache) {
        const auto cache = stat ? keyed_number(*stat, name) : std::nullopt;
        used -= std::min(used, cache.value_or(0));
      }
      lowest = lower(lowest, less_floor(*limit, used));
    }
    if (path == "/") {
      break;
    }
    const std::size_t slash = path.find_last_of('/');
    path = slash == 0 ? std::string("/") : path.substr(0, slash);
  }
  return lowest;
}

// The lowest room over the process's version 2 group (under `root`) and its
// version 1 memory group (under `root`/memory), with their parents.
std::optional<uint64_t> cgroup_left(const std::string& proc, const std::string& root) {
  const auto membership = read_entry(proc + "/self/cgroup");
  if (!membership) {
    return std::nullopt;
  }
  std::optional<uint64_t> lowest;
  for (const std::string_view line : pieces(*membership, '\n')) {
    // "hierarchy-id:controllers:path"; version 2 has id 0 and no controllers.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) {
      continue;
    }
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string path(line.substr(second + 1));
    if (id == "0" && controllers.empty()) {
      lowest = lower(lowest, cgroup_path_left(root, path, CGROUP_V2));
    } else if (const auto names = pieces(controllers, ',');
               std::find(names.begin(), names.end(), "memory") != names.end()) {
      lowest = lower(lowest, cgroup_path_left(root + "/memory", path, CGROUP_V1));
    }
  }
  return lowest;
}

}  // namespace

std::optional<uint64_t> MemoryHeadroom::headroom() const {
  return lower(lower(available, address_space), cgroup);
}

MemorySources::MemorySources() : address_space_limit(rlimit_as) {}

MemoryHeadroom read_memory_headroom(const MemorySources& sources) {
  MemoryHeadroom out;
  out.available = available_memory(sources.proc);
  const auto statm = read_entry(sources.proc + "/self/statm");
  if (statm) {
    const auto limit = sources.address_space_limit ? sources.address_space_limit() : std::nullopt;
    const auto size = virtual_size(*statm);
    if (limit && size) {
      out.address_space = less_floor(*limit, *size);
    }
  }
  out.cgroup = cgroup_left(sources.proc, sources.cgroup);
  return out;
}

std::optional<uint64_t> probe_memory_headroom() {
  return read_memory_headroom().headroom();
}

}  // namespace tarkvel
