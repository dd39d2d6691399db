// The UDS sender's writes between their start on its thread and the window
// taking in their frame: a trace line or an answer must not be placed before
// a request the window has not seen yet.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace tarkvel {

class UdsWritesInFlight {
 public:
  // The sender thread: a write starts at `now_ms`.
  void begin(int64_t now_ms);
  // The sender thread: the write went out. Reads `clock` for its written
  // time under the lock, so a frame the window checks before this was read
  // before it; returns that time, which the frame is posted with.
  int64_t posted(const std::function<int64_t()>& clock);
  // The sender thread: the write that began wrote nothing (refused,
  // cancelled, failed), so no frame is posted for it.
  void abandoned();
  // The window: the oldest posted frame is taken in (traced, matched).
  void handled();

  // The earliest time a line of these writes can carry: lines before it may
  // go into the file. None when no write is under way or waiting.
  std::optional<int64_t> lines_from_ms() const;
  // Whether a frame read at `read_ms` may be handled now: not while a frame
  // written at or before that moment waits to be taken in, since the frame
  // may be its answer.
  bool may_handle_read_at(int64_t read_ms) const;

 private:
  mutable std::mutex mutex_;
  std::optional<int64_t> writing_from_ms_;
  std::deque<int64_t> posted_ms_;
};

}  // namespace tarkvel
