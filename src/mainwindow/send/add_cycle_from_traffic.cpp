// A traffic row added to the cyclic table from the traffic window's row menu.
#include "mainwindow/main_window.h"
#include "shell/status_label.h"

namespace tarkvel {

void MainWindow::add_cycle_from_traffic(uint32_t can_id, const QByteArray& data) {
  if (cycle_active) {
    j2534_status_label->setText(QStringLiteral("Цикличность активна. Остановите перед добавлением."));
    return;
  }
  if (data.size() > 8) {
    j2534_status_label->setText(QStringLiteral("Длина кадра больше 8 байт. Цикличность не создана."));
    return;
  }
  const std::optional<int64_t> interval = _cycle_interval_ms();
  if (!interval) {
    return;
  }
  QStringList cols = _format_trace_columns_list(*interval, QStringLiteral("TX"), can_id, data);
  cols[CYCLE_COL_COUNT] = QStringLiteral("0");
  _append_cycle_row(cols);
  // The new identifier must show in the enable table at once.
  _rebuild_cycle_id_table();
}

}  // namespace tarkvel
