#include "traffic/running_log_guard.h"

namespace tarkvel {

std::optional<uint64_t> RunningLogGuard::check(int64_t now_ms) {
  if (stopped_ || (last_probe_ms_ && now_ms - *last_probe_ms_ < PROBE_INTERVAL_MS)) {
    return std::nullopt;
  }
  last_probe_ms_ = now_ms;
  const std::optional<uint64_t> headroom = probe();
  if (!headroom || *headroom >= HEADROOM_MARGIN_BYTES) {
    return std::nullopt;
  }
  stopped_ = true;
  return headroom;
}

void RunningLogGuard::reset() {
  stopped_ = false;
  last_probe_ms_.reset();
}

QString running_log_stopped_text(uint64_t headroom_bytes) {
  return QStringLiteral(
             "Журнал трафика остановлен: мало памяти (осталось %1 МБ). Запись трассы "
             "продолжается; очистите таблицы или включите «Группировать по ID».")
      .arg(headroom_bytes >> 20);
}

}  // namespace tarkvel
