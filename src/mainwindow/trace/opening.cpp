// Opening a trace file into the trace table.
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include "mainwindow/main_window.h"
#include "traffic/dialog_seam.h"
#include "traffic/slot_guard.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

QString MainWindow::_choose_trace_file() {
  return dialogs().get_open_file_name(this, QStringLiteral("Открыть трассу"), QString(),
                                      QStringLiteral("Трасса CAN (*.trc);;Все файлы (*)"));
}

// The time format and ID mode are read now and travel with the request, so changing them while the
// file is being read does not affect this open.
void MainWindow::open_trace_log() {
  const QString path = _choose_trace_file();
  if (path.isEmpty()) {
    return;
  }
  _start_trace_open({path, _trace_time_format(), _is_extended_id_mode(), trace_read_file});
}

TraceOpener& MainWindow::_trace_opener() {
  if (!trace_opener) {
    // The worker only posts; the window, when it still exists, takes the result.
    trace_opener = std::make_unique<TraceOpener>([this] {
      QMetaObject::invokeMethod(this, guarded([this] { _on_trace_file_read(); }), Qt::QueuedConnection);
    });
  }
  return *trace_opener;
}

// The copy is kept before the original is moved away. While it is set, _trace_opening reports
// true, which is why the buttons are updated last.
void MainWindow::_start_trace_open(TraceOpenRequest request) {
  trace_open_request = request;
  _trace_opener().start(std::move(request));
  _update_trace_open_buttons();
}

void MainWindow::_on_trace_file_read() {
  std::optional<TraceOpener::Done> done = _trace_opener().take();
  if (!done) {
    return;
  }
  // Reading is over, so this is cleared before any branch below updates the buttons; otherwise the
  // replay button would stay off.
  trace_open_request.reset();
  TraceOpenResult& read = done->result;
  const bool for_replay = done->request.for_replay;
  if (!read.error.isEmpty()) {
    msg_log->appendPlainText(QStringLiteral("Трасса: ошибка файла: ") + read.error);
  } else {
    // Bad data is reported but does not end the open: the rows that could be read are still used.
    if (read.bad_data) {
      _show_trace_data_error();
    }
    if (read.rows.empty()) {
      msg_log->appendPlainText(QStringLiteral("Трасса: нет корректных строк."));
    } else if (for_replay) {
      _update_trace_open_buttons();
      _start_replay(std::move(read.rows), done->request.path);
      // Leaves early, because the tail of this method would end the replay just started.
      return;
    } else {
      const QString path = done->request.path;
      // Received frames first: the fill waits while the poll has more than a
      // second of the queue's ten to catch up on.
      traffic_window->trace_fill_gives_way = [this] {
        // With a capacity of 1000, the fill waits while more than 100 events are queued.
        return rx_queue != nullptr && rx_queue->size() > rx_queue->capacity() / 10;
      };
      traffic_window->show_trace_rows_in_slices(
          std::move(read.rows), [this, path](bool shown) { _on_trace_rows_shown(path, shown); });
    }
  }
  // Reached by a replay request whose file failed or held no usable rows; the replay state goes
  // back to idle.
  if (for_replay) {
    _abandon_replay_start();
  }
  _update_trace_open_buttons();
}

// Called when the fill ends. If it did not complete, loaded_trace_path keeps its former value.
void MainWindow::_on_trace_rows_shown(const QString& path, bool shown) {
  if (shown) {
    loaded_trace_path = path;
    traffic_window->tabs->setCurrentWidget(traffic_window->trace_table);
    msg_log->appendPlainText(QStringLiteral("Трасса открыта: ") + path);
  }
  _update_trace_open_buttons();
}

// An open has two phases, reading the file and then filling the table, and either one counts.
bool MainWindow::_trace_opening() const {
  return trace_open_request.has_value() ||
         (traffic_window != nullptr && traffic_window->trace_table_filling());
}

// Ends whichever phase is running. Both are cleared before the button update, which asks
// _trace_opening again.
void MainWindow::_cancel_trace_open() {
  if (trace_opener) {
    trace_opener->cancel();
  }
  trace_open_request.reset();
  if (traffic_window != nullptr) {
    traffic_window->_end_trace_fill(false);
  }
  _update_trace_open_buttons();
}

void MainWindow::_update_trace_open_buttons() {
  // A replay takes the table's rows: never those of a file half read or half shown.
  if (trace_replay_button != nullptr) {
    trace_replay_button->setEnabled(!_trace_opening());
  }
}

}  // namespace tarkvel
