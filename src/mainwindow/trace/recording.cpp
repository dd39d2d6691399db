// Trace recording: one fixed-width line per frame handled, flushed at once.
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>

#include "mainwindow/main_window.h"
#include "traffic/dialog_seam.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

void MainWindow::_write_trace_entry(const QString& direction, uint32_t can_id, const QByteArray& payload) {
  if (!trace_file) {
    return;
  }
  if (traffic_window != nullptr && traffic_window->is_filtered_can_id(can_id)) {
    return;
  }
  // A frame read before the start belongs to the time before the file.
  if (rx_frame_read_ms && trace_start_time && *rx_frame_read_ms < *trace_start_time &&
      direction == QLatin1String("RX")) {
    return;
  }
  // Equal times keep the order they came in.
  trace_pending.emplace(_handled_frame_ms(), PendingTraceLine{direction == QLatin1String("RX"), can_id,
                                                              payload, _is_extended_id_mode()});
}

void MainWindow::_release_trace_lines(int64_t through_ms) {
  if (!trace_file || trace_pending.empty()) {
    trace_pending.clear();
    return;
  }
  const int64_t overdue = std::prev(trace_pending.end())->first - trace_order_window_ms;
  const int64_t until = std::max(through_ms, overdue);
  QByteArray lines;
  auto it = trace_pending.begin();
  for (; it != trace_pending.end() && it->first <= until; ++it) {
    int64_t ms = trace_start_time ? std::max<int64_t>(0, it->first - *trace_start_time) : 0;
    if (it->second.rx) {
      // Only a channel that stalled beyond the window gets here out of order.
      ms = std::max(ms, trace_last_rx_ms);
      trace_last_rx_ms = ms;
    }
    lines +=
        trace_entry_line(_format_trace_time(ms), it->second.rx ? QStringLiteral("RX") : QStringLiteral("TX"),
                         it->second.can_id, it->second.payload, it->second.extended_id_mode);
  }
  trace_pending.erase(trace_pending.begin(), it);
  if (lines.isEmpty()) {
    return;
  }
  if (const QString error = append_trace_line(*trace_file, lines); !error.isEmpty()) {
    // A full disk or a removed drive: end the recording, keeping the whole
    // lines written.
    _end_trace_after_error(error);
  }
}

int64_t MainWindow::_rx_read_through_ms() const {
  int64_t through = std::numeric_limits<int64_t>::max();
  for (const auto& worker : rx_threads) {
    // A worker that ended has queued its last frame: it holds no line.
    if (!worker->has_ended()) {
      through = std::min(through, worker->read_through_ms());
    }
  }
  return through;
}

void MainWindow::_trace_queued_frames(int64_t click_ms) {
  const auto until = std::chrono::steady_clock::now() + rx_read_settle_wait;
  for (;;) {
    const bool settled = std::all_of(rx_threads.begin(), rx_threads.end(), [&](const auto& worker) {
      return worker->has_ended() || worker->queued_reads_from_ms() > click_ms;
    });
    if (settled || std::chrono::steady_clock::now() >= until) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const std::vector<RxEvent> queued = rx_queue->copy_if(
      [&](const RxEvent& e) { return e.kind == RxEvent::Kind::Msg && !e.own_tx && e.read_ms <= click_ms; });
  for (const RxEvent& event : queued) {
    const ReadTimeScope read_time(*this, event.read_ms);
    const FrameTimeScope frame_time(*this, event.frame_ms());
    _write_trace_entry(QStringLiteral("RX"), event.can_id, event.payload);
  }
}

void MainWindow::_end_trace_after_error(const QString& error) {
  msg_log->appendPlainText(QStringLiteral("Трасса: ошибка файла: ") + error);
  // The file takes no more lines: it is closed before the stop, so the stop
  // writes none (a write there would fail again and come back here).
  trace_pending.clear();
  trace_file.reset();
  stop_trace();
}

std::optional<QString> MainWindow::_trace_save_target(const QString& title, const QString& chosen) {
  const QString with_suffix = trace_path_with_suffix(chosen);
  // The dialog asked about the name it returned, not about the one with ".trc".
  if (with_suffix != chosen && QFileInfo::exists(with_suffix) &&
      dialogs().question(this, title,
                         QStringLiteral("Файл «%1» уже существует.\nЗаменить его?").arg(with_suffix),
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
    return std::nullopt;
  }
  return with_suffix;
}

void MainWindow::start_trace() {
  if (!_require_j2534_channel()) {
    return;
  }
  QString path = dialogs().get_save_file_name(this, QStringLiteral("Сохранить трассу"), QString(),
                                              QStringLiteral("Трасса CAN (*.trc);;Все файлы (*)"));
  if (path.isEmpty()) {
    return;
  }
  const std::optional<QString> target = _trace_save_target(QStringLiteral("Сохранить трассу"), path);
  if (!target) {
    return;
  }
  path = *target;
  auto file = std::make_unique<QFile>(path);
  QString error = open_trace_recording(*file);
  if (error.isEmpty()) {
    error = append_trace_line(*file, trace_header_line());
  }
  if (!error.isEmpty()) {
    msg_log->appendPlainText(QStringLiteral("Трасса: ошибка файла: ") + error);
    return;
  }
  trace_file = std::move(file);
  trace_start_time = rx_clock();
  trace_last_rx_ms = 0;
  trace_pending.clear();
  if (traffic_window != nullptr) {
    traffic_window->set_recording(true);
  }
  trace_start_button->setEnabled(false);
  trace_stop_button->setEnabled(true);
  msg_log->appendPlainText(QStringLiteral("Запись трассы: ") + path);
}

void MainWindow::stop_trace() {
  if (trace_timer != nullptr) {
    trace_timer->stop();
  }
  if (trace_file) {
    // The file ends at the click: with every frame read before it, handled
    // yet or still queued, and none read after.
    _trace_queued_frames(rx_clock());
    _release_all_trace_lines();
    if (!trace_file) {
      return;  // that write failed, and its error ended the recording
    }
    trace_file->close();
    trace_file.reset();
  }
  if (traffic_window != nullptr) {
    traffic_window->set_recording(false);
  }
  trace_start_button->setEnabled(true);
  trace_stop_button->setEnabled(false);
  msg_log->appendPlainText(QStringLiteral("Запись трассы остановлена."));
}

void MainWindow::_trace_poll() {}

}  // namespace tarkvel
