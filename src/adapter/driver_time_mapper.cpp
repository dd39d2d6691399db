#include "adapter/driver_time_mapper.h"

namespace tarkvel {

std::optional<int64_t> DriverTimeMapper::map(uint32_t stamp_us, int64_t read_us,
                                             std::optional<int64_t> empty_at_us) {
  if (stamp_us == 0) {
    // A driver that does not stamp; a stamp that only passes 0 costs one frame.
    last_stamp_.reset();
    least_lag_us_.reset();
    return std::nullopt;
  }
  if (last_stamp_ && read_us - last_read_us_ >= UNWRAP_SPAN_US) {
    // The difference of two stamps cannot say how often they wrapped.
    last_stamp_.reset();
    least_lag_us_.reset();
  }
  last_read_us_ = read_us;
  if (last_stamp_) {
    const uint32_t step = stamp_us - *last_stamp_;  // modulo 2^32: a wrap moves forward
    if (step == 0 || step >= 0x80000000u) {
      // Two frames cannot end in one microsecond, and a clock that went back
      // says nothing of the frames before: start the mapping afresh.
      last_stamp_ = stamp_us;
      least_lag_us_.reset();
      return std::nullopt;
    }
    stamp_ext_ += step;
  } else {
    stamp_ext_ = stamp_us;
  }
  last_stamp_ = stamp_us;

  const int64_t lag = read_us - stamp_ext_;
  if (least_lag_us_) {
    const int64_t risen = *least_lag_us_ + (read_us - least_lag_at_us_) * RISE_US_PER_S / 1'000'000;
    const int64_t mapped = stamp_ext_ + risen;
    if (risen <= lag && (!empty_at_us || mapped >= *empty_at_us - LATE_DELIVERY_US)) {
      return mapped;
    }
  }
  least_lag_us_ = lag;
  least_lag_at_us_ = read_us;
  return read_us;
}

}  // namespace tarkvel
