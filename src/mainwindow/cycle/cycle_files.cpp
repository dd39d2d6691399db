// Import and export of the cyclic table as a trace file.
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTableWidget>

#include "app/file_util.h"
#include "mainwindow/main_window.h"
#include "mainwindow/trace/trace_io.h"
#include "traffic/dialog_seam.h"

namespace tarkvel {

namespace {

const char kCycleFileFilter[] = "Трасса CAN (*.trc);;Все файлы (*)";

// A cyclic list is a few hundred rows; a file past this is no such list, and
// loading it would fill memory with table cells.
const TraceReadLimits kCycleImportLimits{-1, 4 * 1024 * 1024};

}  // namespace

void MainWindow::import_cycle_rows() {
  if (cycle_active) {
    return;
  }
  const QString path = dialogs().get_open_file_name(this, QStringLiteral("Импорт цикличности"), QString(),
                                                    QString::fromUtf8(kCycleFileFilter));
  if (path.isEmpty()) {
    return;
  }
  const TraceReadResult read = read_trace_file(path, kCycleImportLimits);
  if (!read.ok()) {
    msg_log->appendPlainText(QStringLiteral("Цикличность: ошибка файла: ") + read.error);
    return;
  }
  if (read.bad_data) {
    _show_trace_data_error();
  }
  if (read.frames.empty()) {
    msg_log->appendPlainText(QStringLiteral("Цикличность: нет подходящих строк."));
    return;
  }
  clear_cycle_rows();
  cycle_table->setUpdatesEnabled(false);
  for (const TraceFrame& frame : read.frames) {
    // Received frames become rows to send as well.
    QStringList cols =
        _format_trace_columns_list(frame.ts_ms, QStringLiteral("TX"), frame.can_id, frame.data);
    cols[CYCLE_COL_COUNT] = QStringLiteral("0");
    _append_cycle_row(cols, false);
  }
  cycle_table->setUpdatesEnabled(true);
  cycle_table->scrollToTop();
  _rebuild_cycle_id_table();
  msg_log->appendPlainText(QStringLiteral("Цикличность: импорт ") + path);
}

void MainWindow::export_cycle_rows() {
  if (cycle_active) {
    return;
  }
  const std::optional<std::vector<CycleItem>> items = _collect_cycle_items();
  if (!items) {
    return;
  }
  QString path = dialogs().get_save_file_name(this, QStringLiteral("Экспорт цикличности"), QString(),
                                              QString::fromUtf8(kCycleFileFilter));
  if (path.isEmpty()) {
    return;
  }
  const std::optional<QString> target = _trace_save_target(QStringLiteral("Экспорт цикличности"), path);
  if (!target) {
    return;
  }
  path = *target;
  // The temporary file is renamed over the link's target: never over a
  // device, a pipe or a folder.
  const QFileInfo existing(path);
  if (existing.exists() && !QFileInfo(existing.canonicalFilePath()).isFile()) {
    msg_log->appendPlainText(QStringLiteral("Цикличность: ошибка файла: не обычный файл: ") + path);
    return;
  }
  const bool extended = _is_extended_id_mode();
  QByteArray bytes = trace_header_line();
  for (const CycleItem& item : *items) {
    bytes += trace_entry_line(_format_trace_time(item.interval_ms), QStringLiteral("TX"), item.can_id,
                              item.data, extended);
  }
  // Whole or not at all: on failure the earlier file under that name stays.
  const FileResult written = write_file_atomically(path, bytes);
  if (!written.ok()) {
    msg_log->appendPlainText(QStringLiteral("Цикличность: ошибка файла: ") + written.error);
    return;
  }
  if (!written.warning.isEmpty()) {
    _log_event(written.warning);
  }
  msg_log->appendPlainText(QStringLiteral("Цикличность: экспорт ") + path);
}

}  // namespace tarkvel
