// Marks a step of an automatic sender as running, and clears the mark on
// every way out of it, also when the step ends by a stop or a failure.
#pragma once

namespace tarkvel {

class TickFlag {
 public:
  explicit TickFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~TickFlag() { flag_ = false; }
  TickFlag(const TickFlag&) = delete;
  TickFlag& operator=(const TickFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace tarkvel
