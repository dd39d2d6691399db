// Opening a trace file into the trace table.
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>

#include "mainwindow/main_window.h"
#include "traffic/dialog_seam.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

std::optional<std::vector<QStringList>> MainWindow::_read_trace_rows_for_table(const QString& path) {
  const TraceReadResult read = read_trace_file(path, {kTraceMaxRows, kTraceMaxBytes});
  if (!read.ok()) {
    msg_log->appendPlainText(QStringLiteral("Трасса: ошибка файла: ") + read.error);
    return std::nullopt;
  }
  if (read.bad_data) {
    _show_trace_data_error();
  }
  if (read.frames.empty()) {
    msg_log->appendPlainText(QStringLiteral("Трасса: нет корректных строк."));
    return std::nullopt;
  }
  return _trace_rows_of(read.frames);
}

QString MainWindow::_choose_trace_file() {
  return dialogs().get_open_file_name(this, QStringLiteral("Открыть трассу"), QString(),
                                      QStringLiteral("Трасса CAN (*.trc);;Все файлы (*)"));
}

void MainWindow::open_trace_log() {
  const QString path = _choose_trace_file();
  if (path.isEmpty()) {
    return;
  }
  auto rows = _read_trace_rows_for_table(path);
  if (!rows) {
    return;
  }
  loaded_trace_path = path;
  traffic_window->set_trace_rows(*rows);
  traffic_window->tabs->setCurrentWidget(traffic_window->trace_table);
  msg_log->appendPlainText(QStringLiteral("Трасса открыта: ") + path);
}

}  // namespace tarkvel
