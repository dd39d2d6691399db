// A flag that one thread sets and another waits for, with a time-out.
#pragma once

#include <condition_variable>
#include <mutex>

namespace tarkvel {

class WaitableEvent {
 public:
  void set();
  void clear();
  bool is_set() const;
  // True when the flag is set before `timeout_ms` have passed; a negative
  // time-out counts as 0.
  bool wait(int timeout_ms);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace tarkvel
