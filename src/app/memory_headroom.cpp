#include "app/memory_headroom.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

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

// The number after "`name` " (or "`name`:") at the start of a line of `text`.
std::optional<uint64_t> keyed_number(std::string_view text, std::string_view name) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view line = text.substr(start, end - start);
    if (line.size() > name.size() && line.substr(0, name.size()) == name &&
        (line[name.size()] == ' ' || line[name.size()] == ':')) {
      return leading_number(line.substr(name.size() + 1));
    }
    start = end + 1;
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

// Every cgroup from the process's own up to the root can refuse a page. What a
// group uses counts without its inactive file pages: the kernel drops that page
// cache (a long trace file leaves plenty) before it refuses anything.
std::optional<uint64_t> cgroup_left(const std::string& proc, const std::string& root) {
  const auto membership = read_entry(proc + "/self/cgroup");
  if (!membership) {
    return std::nullopt;
  }
  std::string path;
  std::size_t start = 0;
  bool found = false;
  while (start < membership->size() && !found) {
    std::size_t end = membership->find('\n', start);
    if (end == std::string::npos) {
      end = membership->size();
    }
    if (membership->compare(start, 3, "0::") == 0) {
      path = membership->substr(start + 3, end - start - 3);
      found = true;
    }
    start = end + 1;
  }
  if (!found || path.empty() || path.front() != '/' || path.find("/..") != std::string::npos) {
    return std::nullopt;
  }
  std::optional<uint64_t> lowest;
  while (true) {
    const std::string dir = root + (path == "/" ? std::string() : path);
    const auto max_text = read_entry(dir + "/memory.max");
    const auto limit = max_text ? leading_number(*max_text) : std::nullopt;  // "max": none
    const auto current = limit ? entry_number(dir + "/memory.current") : std::nullopt;
    if (limit && current) {
      const auto stat = read_entry(dir + "/memory.stat");
      const auto inactive = stat ? keyed_number(*stat, "inactive_file") : std::nullopt;
      const uint64_t used = *current - std::min(*current, inactive.value_or(0));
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
