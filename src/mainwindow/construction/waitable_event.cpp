/*
 * A flag under a mutex that stays set until cleared, so a wait begun after set() returns at once.
 */
#include "mainwindow/construction/waitable_event.h"

#include <algorithm>
#include <chrono>

namespace tarkvel {

void WaitableEvent::set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
  }
  changed_.notify_all();
}

void WaitableEvent::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

bool WaitableEvent::is_set() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

bool WaitableEvent::wait(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked again after each wake-up, so a spurious one cannot return true.
  return changed_.wait_for(lock, std::chrono::milliseconds(std::max(timeout_ms, 0)), [this] { return set_; });
}

}  // namespace tarkvel
