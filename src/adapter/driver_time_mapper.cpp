#include "adapter/driver_time_mapper.h"

#include <algorithm>

namespace tarkvel {

void DriverTimeMapper::restart(int64_t read_us) {
  window_start_us_ = read_us;
  current_min_.reset();
  previous_min_.reset();
}

std::optional<int64_t> DriverTimeMapper::map(uint32_t stamp_us, int64_t read_us) {
  if (stamp_us == 0) {
    // A driver that does not stamp; a stamp that only passes 0 costs one frame.
    last_stamp_.reset();
    restart(read_us);
    return std::nullopt;
  }
  if (last_stamp_) {
    const uint32_t step = stamp_us - *last_stamp_;  // modulo 2^32: a wrap moves forward
    if (step == 0 || step >= 0x80000000u) {
      // Two frames cannot end in one microsecond, and a clock that went back
      // says nothing of the frames before: start the mapping afresh.
      last_stamp_ = stamp_us;
      restart(read_us);
      return std::nullopt;
    }
    stamp_ext_ += step;
  } else {
    stamp_ext_ = stamp_us;
    restart(read_us);
  }
  last_stamp_ = stamp_us;

  if (read_us - window_start_us_ >= WINDOW_US) {
    // A whole window without reads drops both, so an old offset never outlives
    // a second window.
    previous_min_ = read_us - window_start_us_ >= 2 * WINDOW_US ? std::nullopt : current_min_;
    current_min_.reset();
    window_start_us_ = read_us;
  }
  const int64_t lag = read_us - stamp_ext_;
  current_min_ = current_min_ ? std::min(*current_min_, lag) : lag;
  const int64_t offset = previous_min_ ? std::min(*previous_min_, *current_min_) : *current_min_;
  return stamp_ext_ + offset;
}

}  // namespace tarkvel
