#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

#include "mainwindow/main_window.h"
#include "mainwindow/send/input_parsers.h"
#include "shell/status_label.h"

namespace tarkvel {

void MainWindow::start_active_id_collect() {
  if (!j2534_channel_id) {
    j2534_status_label->setText(QStringLiteral("Сначала подключитесь к J2534."));
    return;
  }
  const FieldRead seconds = collect_seconds_from_text(active_id_duration_edit->text());
  if (!seconds.value) {
    j2534_status_label->setText(seconds.error);
    return;
  }
  active_ids.clear();
  _update_active_id_view();
  active_id_collecting = true;
  const int64_t duration_ms = *seconds.value * 1000;
  active_id_collect_end = _current_ms() + duration_ms;
  active_id_collect_timer->start(static_cast<int>(duration_ms));
  _log_event(QStringLiteral("Сбор активных ID: ") + QString::number(*seconds.value) + QStringLiteral(" сек"));
}

void MainWindow::_note_active_id(uint32_t can_id) {
  if (!active_id_collecting) {
    return;
  }
  active_ids.insert(can_id);
  if (_current_ms() >= active_id_collect_end) {
    _finish_active_id_collect();
  }
}

void MainWindow::_finish_active_id_collect() {
  // A collection ends once: a timer shot already queued finds it ended.
  if (!active_id_collecting) {
    return;
  }
  active_id_collecting = false;
  active_id_collect_timer->stop();
  _update_active_id_view();
  _log_event(QStringLiteral("Собрано активных ID: ") + QString::number(active_ids.size()));
}

void MainWindow::_update_active_id_view() {
  QStringList texts;
  for (const uint32_t can_id : active_ids) {  // the set is ordered
    texts << QStringLiteral("%1").arg(can_id, 8, 16, QLatin1Char('0')).toUpper();
  }
  active_id_view->setPlainText(texts.join(QStringLiteral(", ")));
}

}  // namespace tarkvel
