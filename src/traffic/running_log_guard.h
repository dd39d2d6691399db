// Keeps the running log from taking the memory that everything else needs: the
// log keeps every row until the memory left to the process runs low, then stops
// taking rows until the user clears the views or switches to grouping.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/memory_headroom.h"

namespace tarkvel {

class RunningLogGuard {
 public:
  // What the program must still have once the log stops: the rows of one probe
  // interval at full load on both buses (about 4 MB), threads started later
  // (stack and allocator arena, 72 MiB of address space each), a DBC file parsed,
  // the window painted at a new size, with room to spare.
  static constexpr uint64_t HEADROOM_MARGIN_BYTES = uint64_t{256} << 20;
  // A probe reads three small /proc entries; four times a second is cheap and
  // leaves the log a few megabytes to grow between two probes.
  static constexpr int64_t PROBE_INTERVAL_MS = 250;
  // Heap of a row held by a traffic view, a little below the 435 to 457 bytes
  // measured, so that the room a clear makes is never overrated.
  static constexpr uint64_t ROW_BYTES = 400;

  using Probe = std::function<std::optional<uint64_t>()>;

  bool taking_rows() const { return !stopped_; }

  // Probes the headroom when PROBE_INTERVAL_MS have passed since the last probe.
  // Gives the headroom read when it has just fallen below the margin and the log
  // stops; nothing while rows go on, or once stopped. A probe that reads nothing
  // leaves the log taking rows.
  std::optional<uint64_t> check(int64_t now_ms);

  // Rows that went into the traffic views.
  void rows_taken(uint64_t rows) { rows_held_ += rows; }

  // Called when a clear takes the rows out of the views: rows are taken again, and
  // the next check probes at once. The rows are freed later, a slice at a time
  // (rows_freed). The allocator keeps most of what is freed for reuse, so the
  // system's figures do not show it: until new rows have taken it up again, the
  // freed rows count as headroom, less whatever the figures do show of it. Rows
  // cleared but not yet freed count as nothing.
  void reset();

  // Rows of earlier clears that have now been freed.
  void rows_freed(uint64_t rows);

  Probe probe = probe_memory_headroom;

 private:
  // A headroom read, with what the cleared rows left for reuse.
  uint64_t with_freed(uint64_t read) const;

  bool stopped_ = false;
  std::optional<int64_t> last_probe_ms_;
  uint64_t rows_held_ = 0;
  // Rows cleared from the views and not yet freed.
  uint64_t rows_to_free_ = 0;
  // Bytes the last clears freed, and the headroom read just before the last one.
  uint64_t freed_bytes_ = 0;
  std::optional<uint64_t> headroom_at_clear_;
};

// The line that says why the log stopped taking rows.
QString running_log_stopped_text(uint64_t headroom_bytes);

}  // namespace tarkvel
