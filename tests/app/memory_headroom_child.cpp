// Limits its own address space to its current size plus 512 MiB, then prints the
// address-space headroom ("before"), maps 256 MiB and prints it again ("after"),
// in bytes, one number a line.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>

#include "app/memory_headroom.h"

int main() {
  uint64_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const uint64_t size = pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  rlimit limit{};
  ::getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = size + (uint64_t{512} << 20);
  if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) {
    return 2;
  }
  const auto before = tarkvel::read_memory_headroom().address_space;
  const std::size_t block = std::size_t{256} << 20;
  void* mapped = ::mmap(nullptr, block, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    return 3;
  }
  const auto after = tarkvel::read_memory_headroom().address_space;
  if (!before || !after) {
    return 4;
  }
  std::printf("%llu\n%llu\n", static_cast<unsigned long long>(*before),
              static_cast<unsigned long long>(*after));
  return 0;
}
