// Puts a driver's own receive stamps (PASSTHRU_MSG::Timestamp, microseconds
// that wrap at 32 bits) on the reception clock, so a frame keeps its bus time
// even when it was read late. A driver whose stamps are 0, stand still or jump
// back gets no mapped time, and its frames are timed by their reads.
#pragma once

#include <cstdint>
#include <optional>

namespace tarkvel {

class DriverTimeMapper {
 public:
  // The stamp of a frame read at `read_us` (reception clock, microseconds)
  // on that clock: never later than the read, and none for an unsound stamp.
  std::optional<int64_t> map(uint32_t stamp_us, int64_t read_us);

  // The offset is the least (read - stamp) ever seen: the read that came
  // soonest after its frame. A lower one takes over at once; the offset rises
  // only by this many microseconds per second of reads, which follows a driver
  // clock that runs slow against the host's (a pair of crystal clocks drifts
  // by less than 0.1 ms/s) but not a reader that stays behind for seconds,
  // whose every frame would otherwise be timed that much late.
  static constexpr int64_t RISE_US_PER_S = 500;

 private:
  std::optional<uint32_t> last_stamp_;
  int64_t stamp_ext_ = 0;  // the stamp unwrapped past 32 bits
  std::optional<int64_t> least_lag_us_;
  int64_t least_lag_at_us_ = 0;  // the read that saw it
};

}  // namespace tarkvel
