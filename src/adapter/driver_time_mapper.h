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
  // on that clock: never later than the read, never more than
  // LATE_DELIVERY_US before `empty_at_us` (the start of the last read before
  // this one that found the driver empty, when there was one), and none for
  // an unsound stamp.
  std::optional<int64_t> map(uint32_t stamp_us, int64_t read_us,
                             std::optional<int64_t> empty_at_us = std::nullopt);

  // Whether the next frame may be mapped before its read; else it is mapped
  // onto its read or timed by it.
  bool maps_before_read() const { return least_lag_us_.has_value(); }

  // The offset is the least (read - stamp) ever seen: the read that came
  // soonest after its frame. A lower one takes over at once; the offset rises
  // only by this many microseconds per second of reads, which follows a driver
  // clock that runs slow against the host's (a pair of crystal clocks drifts
  // by less than 0.1 ms/s) but not a reader that stays behind for seconds,
  // whose every frame would otherwise be timed that much late.
  static constexpr int64_t RISE_US_PER_S = 500;
  // Stamps read this far apart or more may have wrapped any number of times
  // in between (a channel quiet for an hour): the mapping starts afresh.
  static constexpr int64_t UNWRAP_SPAN_US = int64_t{1} << 31;
  // A frame mapped earlier than this before the driver was last found empty
  // would have waited in the driver that long after it ended; that is a
  // mapping gone wrong (a driver clock that runs slower than the offset may
  // rise, a wrap missed), and the mapping starts afresh. A reader that was
  // late, and found nothing empty meanwhile, keeps its frames' bus times.
  static constexpr int64_t LATE_DELIVERY_US = 50'000;

 private:
  std::optional<uint32_t> last_stamp_;
  int64_t last_read_us_ = 0;  // the read of last_stamp_
  int64_t stamp_ext_ = 0;     // the stamp unwrapped past 32 bits
  std::optional<int64_t> least_lag_us_;
  int64_t least_lag_at_us_ = 0;  // the read that saw it
};

}  // namespace tarkvel
