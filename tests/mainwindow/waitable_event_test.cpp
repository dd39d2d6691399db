#include "mainwindow/construction/waitable_event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tarkvel {
namespace {

TEST(WaitableEvent, StartsClearAndTimesOut) {
  WaitableEvent event;
  EXPECT_FALSE(event.is_set());
  EXPECT_FALSE(event.wait(10));
  EXPECT_FALSE(event.wait(-5));  // a negative time-out does not block
}

TEST(WaitableEvent, SetBeforeWaitReturnsAtOnceUntilCleared) {
  WaitableEvent event;
  event.set();
  EXPECT_TRUE(event.is_set());
  EXPECT_TRUE(event.wait(0));
  EXPECT_TRUE(event.wait(0));  // waiting does not consume the flag
  event.clear();
  EXPECT_FALSE(event.is_set());
  EXPECT_FALSE(event.wait(0));
}

TEST(WaitableEvent, SetOnAnotherThreadWakesTheWaiter) {
  WaitableEvent event;
  std::thread setter([&event] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.set();
  });
  // Generous bound: the waiter must wake on the set, long before the time-out.
  const auto start = std::chrono::steady_clock::now();
  const bool woke = event.wait(10000);
  const auto waited = std::chrono::steady_clock::now() - start;
  setter.join();
  EXPECT_TRUE(woke);
  EXPECT_LT(waited, std::chrono::seconds(5));
}

}  // namespace
}  // namespace tarkvel
