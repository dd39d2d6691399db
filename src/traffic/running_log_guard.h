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

  using Probe = std::function<std::optional<uint64_t>()>;

  bool taking_rows() const { return !stopped_; }

  // Probes the headroom when PROBE_INTERVAL_MS have passed since the last probe.
  // Gives the headroom read when it has just fallen below the margin and the log
  // stops; nothing while rows go on, or once stopped. A probe that reads nothing
  // leaves the log taking rows.
  std::optional<uint64_t> check(int64_t now_ms);

  // Rows are taken again, and the next check probes at once.
  void reset();

  Probe probe = probe_memory_headroom;

 private:
  bool stopped_ = false;
  std::optional<int64_t> last_probe_ms_;
};

// The line that says why the log stopped taking rows.
QString running_log_stopped_text(uint64_t headroom_bytes);

}  // namespace tarkvel
