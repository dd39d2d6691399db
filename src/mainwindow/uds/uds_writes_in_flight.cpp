/*
 * Keeps, under one mutex, the start time of the write under way and a queue of the times of frames
 * posted but not yet taken in. A write goes through begin, then either posted or abandoned;
 * handled later drops the oldest queued time.
 */
#include "mainwindow/uds/uds_writes_in_flight.h"

#include <algorithm>

namespace tarkvel {

void UdsWritesInFlight::begin(int64_t now_ms) {
  std::lock_guard<std::mutex> guard(mutex_);
  writing_from_ms_ = now_ms;
}

int64_t UdsWritesInFlight::posted(const std::function<int64_t()>& clock) {
  std::lock_guard<std::mutex> guard(mutex_);
  const int64_t written = clock();
  posted_ms_.push_back(written);
  writing_from_ms_.reset();
  return written;
}

void UdsWritesInFlight::abandoned() {
  std::lock_guard<std::mutex> guard(mutex_);
  writing_from_ms_.reset();
}

void UdsWritesInFlight::handled() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!posted_ms_.empty()) {
    posted_ms_.pop_front();
  }
}

std::optional<int64_t> UdsWritesInFlight::lines_from_ms() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::optional<int64_t> from = writing_from_ms_;
  if (!posted_ms_.empty()) {
    // With a write begun at 120 and a frame posted at 100 still queued, this gives 100.
    from = std::min(from.value_or(posted_ms_.front()), posted_ms_.front());
  }
  return from;
}

bool UdsWritesInFlight::may_handle_read_at(int64_t read_ms) const {
  std::lock_guard<std::mutex> guard(mutex_);
  // With 100 at the front, a read at 99 passes and one at 100 waits.
  return posted_ms_.empty() || read_ms < posted_ms_.front();
}

}  // namespace tarkvel
