#include "traffic/running_log_guard.h"

#include <algorithm>

namespace tarkvel {

uint64_t RunningLogGuard::with_freed(uint64_t read) const {
  if (!headroom_at_clear_) {
    return read;
  }
  // Freed memory that the system now shows was handed back, not reused.
  const uint64_t shown = read > *headroom_at_clear_ ? read - *headroom_at_clear_ : 0;
  const uint64_t used = std::min(rows_held_, UINT64_MAX / ROW_BYTES / 2) * ROW_BYTES + shown;
  const uint64_t left = freed_bytes_ > used ? freed_bytes_ - used : 0;
  return read > UINT64_MAX - left ? UINT64_MAX : read + left;
}

std::optional<uint64_t> RunningLogGuard::check(int64_t now_ms) {
  if (stopped_ || (last_probe_ms_ && now_ms - *last_probe_ms_ < PROBE_INTERVAL_MS)) {
    return std::nullopt;
  }
  last_probe_ms_ = now_ms;
  const std::optional<uint64_t> read = probe();
  if (!read || with_freed(*read) >= HEADROOM_MARGIN_BYTES) {
    return std::nullopt;
  }
  stopped_ = true;
  return with_freed(*read);
}

void RunningLogGuard::reset() {
  // What earlier clears left unused stays; these rows add theirs.
  const std::optional<uint64_t> read = probe();
  const uint64_t carried = read ? with_freed(*read) - *read : 0;
  freed_bytes_ = std::min(carried, UINT64_MAX / 2);
  headroom_at_clear_ = read;
  rows_to_free_ = std::min(rows_to_free_ + rows_held_, UINT64_MAX / ROW_BYTES / 4);
  rows_held_ = 0;
  stopped_ = false;
  last_probe_ms_.reset();
}

void RunningLogGuard::rows_freed(uint64_t rows) {
  // Only rows the log took count: a grouped view's are few and not counted.
  const uint64_t counted = std::min(rows, rows_to_free_);
  rows_to_free_ -= counted;
  freed_bytes_ = std::min(freed_bytes_ + counted * ROW_BYTES, UINT64_MAX / 2);
}

QString running_log_stopped_text(uint64_t headroom_bytes) {
  return QStringLiteral(
             "Журнал трафика остановлен: мало памяти (осталось %1 МБ). Запись трассы "
             "продолжается; очистите таблицы или включите «Группировать по ID».")
      .arg(headroom_bytes >> 20);
}

}  // namespace tarkvel
