/*
 * Gives the window its trace time in milliseconds, from time_base_clock when that is set and else
 * from the bus timer, and turns times into text and back.
 */
#include <QComboBox>

#include "decode/frame_text.h"
#include "mainwindow/main_window.h"

namespace tarkvel {

int64_t MainWindow::_current_ms() const {
  if (time_base_clock) {
    return time_base_clock();
  }
  return bus_timer ? bus_timer->elapsed() : 0;
}

QString MainWindow::_trace_time_format() const {
  if (time_format_combo == nullptr) {
    return QStringLiteral("ms");
  }
  // Any key but "hms" comes out as "ms", so callers meet only these two.
  const QString key = time_format_combo->currentData().toString();
  return key == QLatin1String("hms") ? key : QStringLiteral("ms");
}

QString MainWindow::_format_trace_time(int64_t ms_total) const {
  return tarkvel::_format_trace_time(ms_total, _trace_time_format());
}

std::optional<int64_t> MainWindow::_parse_trace_time(const QString& value) {
  return parse_trace_time(value);
}

}  // namespace tarkvel
