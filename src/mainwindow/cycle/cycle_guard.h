// The write guard of the cyclic tables: set while code writes cells, so the
// item-changed handlers leave those writes alone.
#pragma once

namespace tarkvel {

// Sets the flag for a scope and puts the earlier value back, so a writer
// running inside another writer's writes leaves the flag set.
class CycleGuardScope {
 public:
  explicit CycleGuardScope(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
  ~CycleGuardScope() { flag_ = saved_; }
  CycleGuardScope(const CycleGuardScope&) = delete;
  CycleGuardScope& operator=(const CycleGuardScope&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

}  // namespace tarkvel
