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

  // The offset is the least (read - stamp) seen over one to two windows of
  // this length: the reads that came soonest after their frames set it, and it
  // follows a driver clock that drifts against the host's.
  static constexpr int64_t WINDOW_US = 1'000'000;

 private:
  void restart(int64_t read_us);

  std::optional<uint32_t> last_stamp_;
  int64_t stamp_ext_ = 0;  // the stamp unwrapped past 32 bits
  int64_t window_start_us_ = 0;
  std::optional<int64_t> current_min_;
  std::optional<int64_t> previous_min_;
};

}  // namespace tarkvel
