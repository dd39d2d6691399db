#include <gtest/gtest.h>

#include "traffic/running_log_guard.h"

namespace tarkvel {
namespace {

constexpr uint64_t kMargin = RunningLogGuard::HEADROOM_MARGIN_BYTES;
constexpr uint64_t kRow = RunningLogGuard::ROW_BYTES;

// A guard whose probe reads a headroom the test sets, checked on a clock that
// passes a probe interval at each check.
class RunningLogGuardTest : public ::testing::Test {
 protected:
  RunningLogGuardTest() {
    guard.probe = [this] { return headroom; };
  }
  std::optional<uint64_t> check() {
    now += RunningLogGuard::PROBE_INTERVAL_MS;
    return guard.check(now);
  }

  RunningLogGuard guard;
  std::optional<uint64_t> headroom = kMargin - 1;
  int64_t now = 0;
};

// The system's figures show nothing of what a clear frees: only rows really
// freed make room, as many rows as were freed, however the freeing is spread
// over the ticks after the clear.
TEST_F(RunningLogGuardTest, RowsClearedMakeRoomOnlyOnceFreed) {
  guard.rows_taken(1000);
  ASSERT_EQ(check(), kMargin - 1);

  guard.reset();
  EXPECT_TRUE(guard.taking_rows());
  EXPECT_EQ(check(), kMargin - 1);  // nothing freed yet

  guard.reset();
  guard.rows_freed(300);
  EXPECT_EQ(check(), std::nullopt);
  guard.rows_taken(300);
  guard.rows_freed(200);
  EXPECT_EQ(check(), std::nullopt);
  guard.rows_taken(199);
  EXPECT_EQ(check(), std::nullopt);
  guard.rows_taken(1);  // 500 freed, 500 taken
  EXPECT_EQ(check(), kMargin - 1);

  // No more is freed than the clears took: the 500 rows still owed and the 500
  // taken since, whatever is reported.
  guard.reset();
  guard.rows_freed(100000);
  guard.rows_taken(999);
  EXPECT_EQ(check(), std::nullopt);
  guard.rows_taken(1);
  EXPECT_EQ(check(), kMargin - 1);
}

// Rows a clear has not freed yet stay owed when the next clear comes, and what
// the earlier clear freed and nothing reused stays counted.
TEST_F(RunningLogGuardTest, RowsStillToFreeCarryOverASecondClear) {
  guard.rows_taken(100);
  guard.reset();
  guard.rows_freed(40);
  guard.rows_taken(10);
  guard.reset();  // 30 rows of room carried, 70 still to free
  guard.rows_freed(1000);
  guard.rows_taken(99);
  EXPECT_EQ(check(), std::nullopt);
  guard.rows_taken(1);
  ASSERT_EQ(check(), kMargin - 1);

  // What the figures show handed back while the freeing goes on is not counted
  // twice: of 100 rows freed, 50 are shown, and 50 more rows find room.
  headroom = kMargin - 1 - 50 * kRow;
  guard.reset();
  headroom = kMargin - 1;
  guard.rows_freed(60);
  EXPECT_EQ(check(), std::nullopt);
  guard.rows_freed(40);
  guard.rows_taken(49);
  EXPECT_EQ(check(), std::nullopt);
  guard.rows_taken(1);
  EXPECT_EQ(check(), kMargin - 1);
}

}  // namespace
}  // namespace tarkvel
