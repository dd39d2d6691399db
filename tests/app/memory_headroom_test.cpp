// The memory headroom: the limits read from /proc and cgroup trees (versions 2
// and 1) laid out in a temporary folder, the system's own figures, and an
// address-space limit set in a child process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/memory_headroom.h"
#include "app/test_util.h"

namespace tarkvel {
namespace {

constexpr uint64_t MiB = uint64_t{1} << 20;

// A cgroup of the fixture tree: its path and the files it holds (empty: none),
// in the version 2 tree or in the version 1 memory tree.
struct Group {
  // Starts with a slash; empty stands for the root group of the tree.
  std::string path;
  std::string max;
  std::string current;
  std::string stat;
  // Picks both the tree and the file names: memory.max and memory.current, or
  // memory.limit_in_bytes and memory.usage_in_bytes.
  bool v1 = false;
};

// Builds a small /proc and cgroup tree in a temporary folder and points read_memory_headroom at it
// through sources(). A test writes the files it needs, or lets read() write a full set, and then
// compares the figures.
class MemoryHeadroomFiles : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }

  // An empty folder for the next layout.
  void fresh() {
    // Replacing the pointer deletes the previous folder with its files.
    tmp = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(tmp->isValid());
  }
  std::string root() const { return tmp->path().toStdString(); }

  void write(const std::string& relative, const std::string& text) {
    test::write_bytes(tmp->path() + "/" + QString::fromStdString(relative), QByteArray::fromStdString(text));
  }

  // Writes the fixed /proc files and the given groups, then reads the headroom. `membership` is
  // the text of /proc/self/cgroup: "0::/path" for version 2, "4:memory:/path" for version 1.
  MemoryHeadroom read(const std::string& membership, const std::vector<Group>& groups) {
    write("proc/meminfo",
          "MemTotal:       24678064 kB\nMemFree:         1000 kB\nMemAvailable:   17161048 kB\n");
    write("proc/self/statm", "4000 100 50 1 0 200 0\n");
    write("proc/self/cgroup", membership);
    for (const Group& g : groups) {
      const std::string dir = (g.v1 ? "cgroup/memory" : "cgroup") + g.path;
      // Creates the group's folder even when it holds no limit, usage or stat file.
      write(dir + "/cgroup.procs", "");
      if (!g.max.empty()) {
        write(dir + (g.v1 ? "/memory.limit_in_bytes" : "/memory.max"), g.max);
      }
      if (!g.current.empty()) {
        write(dir + (g.v1 ? "/memory.usage_in_bytes" : "/memory.current"), g.current);
      }
      if (!g.stat.empty()) {
        write(dir + "/memory.stat", g.stat);
      }
    }
    return read_memory_headroom(sources());
  }

  // The fixture's folders and an address-space limit of `limit`.
  MemorySources sources() const {
    MemorySources s;
    s.proc = root() + "/proc";
    s.cgroup = root() + "/cgroup";
    // The lambda looks at the member when it is called, so a test may change `limit` after taking
    // the sources. It holds `this`, so the sources must not outlive the fixture.
    s.address_space_limit = [this] { return limit; };
    return s;
  }

  std::optional<uint64_t> limit;

  std::unique_ptr<QTemporaryDir> tmp;
};

// The content of a limit or usage file: a count of MiB written in bytes with a newline, so
// bytes(1) is "1048576\n".
std::string bytes(uint64_t mib) {
  return std::to_string(mib * MiB) + "\n";
}

// Each group on the path leaves its limit minus its use, where page cache is taken off the use
// first; the smallest result counts. With stat_100 the parent leaves 1024 - (600 - 100) = 524 MiB.
TEST_F(MemoryHeadroomFiles, TheLowestLimitAlongTheCgroupPathCounts) {
  const std::string leaf = "/user.slice/app.scope";
  const std::string stat_100 = "anon 5\nactive_file 0\ninactive_file " + std::to_string(100 * MiB) + "\n";
  // 200 MiB of the program's own and 800 MiB of page cache, most of it active
  // (a trace recorded, then opened).
  const std::string stat_active = "anon " + std::to_string(200 * MiB) + "\nactive_file " +
                                  std::to_string(760 * MiB) + "\ninactive_file " + std::to_string(40 * MiB) +
                                  "\n";
  const std::string v1_stat = "cache 5\nactive_file 1\ninactive_file 1\ntotal_inactive_file " +
                              std::to_string(100 * MiB) + "\ntotal_active_file " + std::to_string(50 * MiB) +
                              "\n";
  // What version 1 says of a group without a limit (4 KiB pages).
  const std::string v1_none = "9223372036854771712\n";
  struct Case {
    const char* what;
    std::string membership;
    std::vector<Group> groups;
    // nullopt means that no limit was found, 0 that a limit is used up. The two must not be mixed
    // up.
    std::optional<uint64_t> expected;
  };
  // More sums from the table: 300 - 100 = 200 MiB beats the parent's 524; a use of 120 against 100
  // stops at 0 instead of wrapping round; stat_active gives 1024 - (1000 - 760 - 40) = 824. With
  // both versions present, 1024 - 24 = 1000 beats 2048 - 48 = 2000.
  const std::vector<Case> cases = {
      {"a limited parent; the leaf unlimited; inactive page cache does not count",
       "0::" + leaf + "\n",
       {{"/user.slice", bytes(1024), bytes(600), stat_100}, {leaf, "max\n", bytes(50), ""}},
       524 * MiB},
      {"the leaf's own limit is lower",
       "0::" + leaf + "\n",
       {{"/user.slice", bytes(1024), bytes(600), stat_100}, {leaf, bytes(300), bytes(100), ""}},
       200 * MiB},
      {"use above the limit leaves nothing", "0::" + leaf + "\n", {{leaf, bytes(100), bytes(120), ""}}, 0},
      {"a namespace root that sets the limit", "0::/\n", {{"", bytes(2048), bytes(48), ""}}, 2000 * MiB},
      {"no limit anywhere", "0::" + leaf + "\n", {{"/user.slice", "max\n", bytes(600), ""}}, std::nullopt},
      {"active page cache counts as room too",
       "0::" + leaf + "\n",
       {{leaf, bytes(1024), bytes(1000), stat_active}},
       824 * MiB},
      {"version 1: the own group's limit",
       "4:memory:/x\n1:cpu:/\n",
       {{"", v1_none, bytes(5000), "", true}, {"/x", bytes(1024), bytes(850), "", true}},
       174 * MiB},
      {"version 1: a limit above, page cache not counted",
       "5:memory:/a/b\n",
       {{"/a", bytes(1024), bytes(850), v1_stat, true}, {"/a/b", v1_none, bytes(300), "", true}},
       324 * MiB},
      {"version 1: a container's own group is the root it sees",
       "4:memory:/docker/abc\n",
       {{"", bytes(512), bytes(12), "", true}},
       500 * MiB},
      {"version 1 without a limit anywhere",
       "4:memory:/x\n",
       {{"", v1_none, bytes(5000), "", true}, {"/x", v1_none, bytes(850), "", true}},
       std::nullopt},
      {"version 1 beside version 2: the lower counts",
       "0::" + leaf + "\n4:memory:" + leaf + "\n",
       {{leaf, bytes(2048), bytes(48), ""}, {leaf, bytes(1024), bytes(24), "", true}},
       1000 * MiB},
      {"a version 1 line of other controllers",
       "1:cpu,cpuacct:/x\n",
       {{"/x", bytes(100), bytes(10), "", true}},
       std::nullopt},
      {"a path that climbs out of the tree", "0::/../etc\n", {{"", bytes(100), bytes(10), ""}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a new folder, limits written for an earlier case would still lie on the path of a
    // later one.
    fresh();
    const MemoryHeadroom h = read(c.membership, c.groups);
    EXPECT_EQ(h.cgroup, c.expected);
    // The cgroup layout must not change this figure; the kB of meminfo are units of 1024 bytes.
    EXPECT_EQ(h.available, uint64_t{17161048} * 1024);
  }
}

TEST_F(MemoryHeadroomFiles, MissingOrBrokenEntriesGiveNoFigure) {
  // MemAvailableX only begins like the wanted key, so it must not be taken for it.
  write("proc/meminfo", "MemTotal: 1000 kB\nMemAvailableX: 5 kB\n");
  const MemoryHeadroom h = read_memory_headroom(sources());
  EXPECT_EQ(h.available, std::nullopt);
  EXPECT_EQ(h.cgroup, std::nullopt);
  MemorySources nowhere = sources();
  nowhere.proc = nowhere.cgroup = root() + "/nothing";
  // A limit alone is not enough: without statm the size to subtract is unknown, so address_space
  // stays empty instead of showing the full 100 MiB.
  limit = 100 * MiB;
  const MemoryHeadroom none = read_memory_headroom(nowhere);
  EXPECT_EQ(none.available, std::nullopt);
  EXPECT_EQ(none.address_space, std::nullopt);
  EXPECT_EQ(none.headroom(), std::nullopt);
}

// statm with a virtual size of `size` bytes, in pages.
std::string statm(uint64_t size) {
  // statm counts pages, so the size is divided by the running system's page size rather than a
  // fixed 4096.
  const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  return std::to_string(size / page) + " 100 50 1 0 200 0\n";
}

TEST_F(MemoryHeadroomFiles, AnAddressSpaceLimitLeavesWhatTheVirtualSizeDoesNotTake) {
  // 1024 * 1024 kB is 1 GiB of available memory, the ceiling for each headroom below.
  write("proc/meminfo", "MemAvailable: " + std::to_string(1024 * 1024) + " kB\n");
  struct Case {
    std::optional<uint64_t> limit;
    uint64_t size;
    std::optional<uint64_t> address_space;
    uint64_t headroom;
  };
  // 2000 - 1900 leaves 100 MiB, below the 1024 available. A size above the limit gives 0. With no
  // limit, or with 8000 - 1900 = 6100 left, the available 1024 MiB decides.
  for (const Case& c : std::vector<Case>{{2000 * MiB, 1900 * MiB, 100 * MiB, 100 * MiB},
                                         {2000 * MiB, 2100 * MiB, 0, 0},
                                         {std::nullopt, 1900 * MiB, std::nullopt, 1024 * MiB},
                                         {8000 * MiB, 1900 * MiB, 6100 * MiB, 1024 * MiB}}) {
    limit = c.limit;
    write("proc/self/statm", statm(c.size));
    const MemoryHeadroom h = read_memory_headroom(sources());
    EXPECT_EQ(h.address_space, c.address_space) << c.size / MiB;
    EXPECT_EQ(h.headroom(), c.headroom) << c.size / MiB;
  }
}

TEST(MemoryHeadroom, TheLowestLimitCounts) {
  struct Case {
    MemoryHeadroom h;
    std::optional<uint64_t> expected;
  };
  // Empty figures are left out of the minimum and do not count as 0. UINT64_MAX is a figure like
  // the others, so it cannot double as the mark for "none".
  const std::vector<Case> cases = {
      {{1000, 400, std::nullopt}, 400},
      {{1000, std::nullopt, 300}, 300},
      {{50, 400, 300}, 50},
      {{std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
      {{UINT64_MAX, std::nullopt, std::nullopt}, UINT64_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.h.headroom(), c.expected);
  }
}

TEST(MemoryHeadroom, ReadsThisSystemsFigures) {
  const MemoryHeadroom h = read_memory_headroom();
  ASSERT_TRUE(h.available.has_value());
  EXPECT_GT(*h.available, 0u);
  const QByteArray meminfo = test::read_bytes("/proc/meminfo");
  const int at = meminfo.indexOf("MemTotal:");
  ASSERT_GE(at, 0);
  // Skips the 9 characters of "MemTotal:"; trimming the padding makes the number the first piece
  // of the split.
  const uint64_t total = meminfo.mid(at + 9).trimmed().split(' ').front().toULongLong() * 1024;
  EXPECT_LE(*h.available, total);
  ASSERT_TRUE(h.headroom().has_value());
  // The headroom is a minimum that includes the available memory, so it cannot exceed it.
  EXPECT_LE(*h.headroom(), *h.available);
}

// The limit is set in a child process because RLIMIT_AS holds for a whole process and would
// squeeze the tests that run after this one.
TEST(MemoryHeadroom, AnAddressSpaceLimitLeavesItsRestAndShrinksAsMemoryIsMapped) {
  QProcess child;
  child.start(QStringLiteral(MEMORY_HEADROOM_CHILD), QStringList());
  ASSERT_TRUE(child.waitForFinished(60000));
  // The child exits with 2 when the limit could not be set, 3 when the mapping failed and 4 when a
  // figure was missing.
  ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
  const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
  ASSERT_EQ(lines.size(), 2);
  const uint64_t before = lines[0].toULongLong();
  const uint64_t after = lines[1].toULongLong();
  // The limit was set 512 MiB above the size; reading /proc took a little of it.
  EXPECT_LE(before, 512 * MiB);
  // Allows 32 MiB for what the child itself took between measuring its size and reading the
  // headroom.
  EXPECT_GT(before, 480 * MiB);
  EXPECT_LE(after, before - 256 * MiB);
  // Mapping 256 MiB must lower the figure by at least that much; 288 adds 32 MiB of slack for
  // other growth between the two readings.
  EXPECT_GT(after, before - 288 * MiB);
}

}  // namespace
}  // namespace tarkvel
