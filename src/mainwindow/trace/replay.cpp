// Trace replay: the events of the trace rows sent again with their recorded
// gaps, pass after pass, paced by one single-shot timer and zero-delay steps.
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <climits>
#include <exception>

#include "adapter/input_error.h"
#include "adapter/j2534_error_name.h"
#include "mainwindow/main_window.h"
#include "shell/status_label.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

namespace {

const QString& replay_failed_text() {
  static const QString text = QStringLiteral("Воспроизведение трассы остановлено из-за ошибки.");
  return text;
}

}  // namespace

// Milliseconds since the pass began, pauses included; callers subtract replay_paused_total where
// they need playing time. Before any pass it is 0.
int64_t MainWindow::_replay_pass_reading() const {
  return trace_replay_start ? replay_clock() - *trace_replay_start : 0;
}

void MainWindow::_resume_traffic_poll() {
  // The poll runs whenever a channel is open; a replay never stopped it, but
  // whatever did is undone here.
  if (j2534_api && j2534_channel_id && traffic_timer != nullptr && !traffic_timer->isActive()) {
    traffic_timer->start();
  }
}

// Posts the next step through the event loop instead of calling it, so clicks and other timers get
// their turn between frames. The step remembers its generation: one queued under 4 does nothing
// once a stop has raised the counter to 5.
void MainWindow::_schedule_replay_next() {
  const uint64_t generation = replay_generation;
  QTimer::singleShot(0, this, [this, generation] {
    // A step queued by an earlier replay belongs to no replay now.
    if (generation == replay_generation) {
      _replay_next();
    }
  });
}

// The common end of every replay, whether stopped, failed or abandoned. trace_events and
// trace_index_base are left in place, because _start_replay computes the next index range from
// them.
void MainWindow::_end_replay_state() {
  replay_active = false;
  replay_paused = false;
  ++replay_generation;
  if (trace_replay_timer != nullptr) {
    trace_replay_timer->stop();
  }
  _update_replay_buttons();
}

// Replays the rows already in the table or, if there are none, asks for a file. In the second case
// the replay begins later, when _on_trace_file_read passes the rows to _start_replay. A running
// replay is stopped first.
void MainWindow::replay_trace() {
  try {
    if (_trace_opening()) {
      return;  // the button is off until the table holds the whole file
    }
    if (!_require_j2534_channel()) {
      return;
    }
    if (replay_active) {
      stop_replay();
    }
    if (!traffic_window->trace_rows_all.empty()) {
      _start_replay(traffic_window->trace_rows_all, loaded_trace_path);
      return;
    }
    // The file is read aside, as an open reads it; the replay starts with its rows.
    const QString path = _choose_trace_file();
    if (path.isEmpty()) {
      _abandon_replay_start();
      return;
    }
    TraceOpenRequest request{path, _trace_time_format(), _is_extended_id_mode(), trace_read_file};
    request.for_replay = true;
    _start_trace_open(std::move(request));
  } catch (...) {
    // No exception leaves a slot; a start that failed half-way is ended.
    if (replay_active) {
      _finish_replay(replay_failed_text());
    }
  }
}

// Takes the rows by value: replay_trace passes the table's own rows, and set_trace_rows below
// replaces those.
void MainWindow::_start_replay(TraceRows rows, const QString& path) {
  try {
    // The channel may have closed while the file was read.
    if (!_require_j2534_channel()) {
      _abandon_replay_start();
      return;
    }
    loaded_trace_path = path;
    // Set before the work that can throw, since the handler at the end finishes the replay only if
    // it is active.
    replay_active = true;
    replay_paused = false;
    replay_paused_total = 0;
    replay_pause_started.reset();
    ++replay_generation;
    _update_replay_buttons();

    // Received frames are replayed only when the trace has no sent ones: with 3 TX and 100 RX
    // rows, just the 3 TX rows are sent.
    std::vector<TraceEvent> events = _trace_rows_to_events(rows, QStringLiteral("TX"));
    if (events.empty()) {
      events = _trace_rows_to_events(rows, QStringLiteral("RX"));
    }
    if (events.empty()) {
      msg_log->appendPlainText(QStringLiteral("Трасса: нет TX/RX событий."));
      _abandon_replay_start();
      return;
    }
    // Indices go on from the last replay's, so rows that replay left in the
    // traffic views never name an event of this one.
    const int64_t next_base =
        static_cast<int64_t>(trace_index_base) + static_cast<int64_t>(trace_events.size());
    // After a replay with base 0 and 5 events, 3 new events get indices 5 to 7. Numbering restarts
    // at 0 when the range would no longer fit an int.
    trace_index_base =
        next_base + static_cast<int64_t>(events.size()) <= INT_MAX ? static_cast<int>(next_base) : 0;
    // One entry per row, empty for rows that are not replayed. With base 5 and events on rows 1
    // and 4, row 1 gets 5 and row 4 gets 6. It is sized before the rows are moved out.
    std::vector<std::optional<int>> indices(rows.size());
    for (std::size_t k = 0; k < events.size(); ++k) {
      indices[static_cast<std::size_t>(events[k].row)] = trace_index_base + static_cast<int>(k);
    }
    traffic_window->set_trace_rows(std::move(rows), indices, true);
    traffic_window->tabs->setCurrentWidget(traffic_window->trace_table);
    trace_events = std::move(events);
    // Must follow the assignment of trace_events, as it takes the first event's time as the start
    // of the pass.
    _restart_trace_replay_cycle();
    msg_log->appendPlainText(QStringLiteral("Воспроизведение трассы: ") +
                             (path.isEmpty() ? QStringLiteral("загруженная трасса") : path));
    _replay_next();
  } catch (...) {
    if (replay_active) {
      _finish_replay(replay_failed_text());
    }
  }
}

void MainWindow::_abandon_replay_start() {
  _end_replay_state();
  _resume_traffic_poll();
}

// Starts a pass at the first event, whose recorded time becomes zero. With no events it changes
// nothing, and _replay_next relies on that to detect an empty list.
void MainWindow::_restart_trace_replay_cycle() {
  if (trace_events.empty()) {
    return;
  }
  trace_replay_index = 0;
  trace_replay_ts_offset = trace_events.front().ts_ms;
  trace_replay_start = replay_clock();
  replay_paused_total = 0;
  // Stepping past the last event restarts the pass while paused. The pause is then counted from
  // the new pass's start, so a later resume subtracts only time belonging to this pass.
  if (replay_paused) {
    replay_pause_started = _replay_pass_reading();
  } else {
    replay_pause_started.reset();
  }
}

// Either waits for the current event or sends it and posts the next step; after the last event a
// new pass begins. Due times count from the start of the pass, not from the previous frame, so
// small delays do not add up and late events go out without waiting.
void MainWindow::_replay_next() {
  try {
    if (!replay_active || replay_paused) {
      return;
    }
    if (trace_replay_index >= static_cast<int>(trace_events.size())) {
      _restart_trace_replay_cycle();
      if (trace_replay_index >= static_cast<int>(trace_events.size())) {
        _finish_replay(replay_failed_text());
        return;
      }
    }
    const TraceEvent& event = trace_events[static_cast<std::size_t>(trace_replay_index)];
    // An event at 1250 with an offset of 1000 is due at 250. With a reading of 400 and 200 spent
    // paused, the pass stands at 200, so 50 ms remain. A time earlier than the offset counts as
    // due at once.
    const int64_t due = std::max<int64_t>(0, event.ts_ms - trace_replay_ts_offset);
    const int64_t pass = _replay_pass_reading() - replay_paused_total;
    if (pass < due) {
      // A gap longer than the timer holds is waited in pieces.
      trace_replay_timer->start(static_cast<int>(std::min<int64_t>(due - pass, INT_MAX)));
      return;
    }
    if (!_send_replay_current()) {
      _finish_replay(replay_failed_text());
      return;
    }
    _schedule_replay_next();
  } catch (...) {
    _finish_replay(replay_failed_text());
  }
}

// Sends the event at trace_replay_index and records it in the views and the trace file. False
// means nothing was sent, and the callers then end the replay. Exceptions other than InputError
// pass through to the callers' handlers.
bool MainWindow::_send_replay_current() {
  if (trace_replay_index < 0 || trace_replay_index >= static_cast<int>(trace_events.size())) {
    return false;
  }
  const TraceEvent event = trace_events[static_cast<std::size_t>(trace_replay_index)];
  const std::optional<TxChannel> channel = _require_tx_channel();
  if (!channel) {
    return false;
  }
  const uint16_t channel_key = channel->key;
  try {
    _validate_tx_can_id_mode(event.can_id, channel_key, channel->id);
  } catch (const InputError& e) {
    j2534_status_label->setText(e.message());
    msg_log->appendPlainText(e.message());
    return false;
  }
  if (event.data.size() > 8) {
    // A CAN frame carries at most 8 bytes; nothing longer is written.
    msg_log->appendPlainText(QStringLiteral("Ошибка записи трассы: кадр длиннее 8 байт"));
    return false;
  }
  uint32_t packed_flags = 0;
  int64_t written_ms = 0;
  const auto [status, written] = _write_can_message(channel->id, event.can_id, event.data, _timeout_ms(),
                                                    channel_key, &packed_flags, &written_ms);
  (void)written;
  if (status != J2534Error::STATUS_NOERROR) {
    msg_log->appendPlainText(QStringLiteral("Ошибка записи трассы: ") + j2534_error_name(status));
    return false;
  }
  // Must still be alive when _write_trace_entry runs, since that files the line under the handled
  // frame's time.
  const FrameTimeScope frame_time(*this, written_ms);
  _update_last_tx(event.can_id, event.data, QStringLiteral("raw"), channel_key, packed_flags, written_ms);
  _write_trace_entry(QStringLiteral("TX"), event.can_id, event.data);
  const int trace_index = trace_index_base + trace_replay_index;
  // The row shows the event's recorded time, whereas the last-TX record above gets the time of the
  // actual write. This view is filled regardless of the checkbox, which governs only the traffic
  // table.
  traffic_window->append_request(
      _format_can_columns(QStringLiteral("TX"), event.can_id, event.data, event.ts_ms, channel_key),
      trace_index);
  if (show_tx_checkbox->isChecked()) {
    traffic_window->append_traffic(
        _format_can_columns(QStringLiteral("TX"), event.can_id, event.data, event.ts_ms, channel_key),
        trace_index, channel_key);
  }
  traffic_window->mark_trace_replay_event(trace_index);
  // Advanced last, so a failed send leaves the position on the event that was not sent.
  ++trace_replay_index;
  return true;
}

void MainWindow::_finish_replay(const QString& message) {
  msg_log->appendPlainText(message);
  _end_replay_state();
  _resume_traffic_poll();
}

// ---- Replay controls

void MainWindow::_update_replay_buttons() {
  const bool paused = replay_active && replay_paused;
  replay_pause_button->setEnabled(replay_active);
  replay_pause_button->setIcon(style()->standardIcon(paused ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
  replay_pause_button->setToolTip(paused ? QStringLiteral("Продолжить") : QStringLiteral("Пауза"));
  replay_step_button->setEnabled(paused);
  replay_stop_button->setEnabled(replay_active);
  if (traffic_window != nullptr) {
    traffic_window->set_replay_status(!replay_active ? QStringLiteral("IDLE")
                                      : paused       ? QStringLiteral("PAUSED")
                                                     : QStringLiteral("RUNNING"));
  }
}

void MainWindow::stop_replay() {
  if (!replay_active) {
    return;
  }
  _end_replay_state();
  msg_log->appendPlainText(QStringLiteral("Воспроизведение трассы остановлено."));
  _resume_traffic_poll();
}

// Time spent paused is added up and later taken off the pass. Paused at a reading of 300 and
// resumed at 500, the total grows by 200 and the pass continues at 300; an event due at 350 is
// still 50 ms away.
void MainWindow::toggle_replay_pause() {
  if (!replay_active) {
    return;
  }
  if (!replay_paused) {
    replay_paused = true;
    replay_pause_started = _replay_pass_reading();
    trace_replay_timer->stop();
  } else {
    if (replay_pause_started) {
      replay_paused_total += _replay_pass_reading() - *replay_pause_started;
      replay_pause_started.reset();
    }
    replay_paused = false;
    _schedule_replay_next();
  }
  _update_replay_buttons();
}

// Sends a single event while paused. If the replay is running it is paused first, so the same
// click both pauses and steps.
void MainWindow::replay_step() {
  try {
    if (!replay_active) {
      return;
    }
    if (!replay_paused) {
      toggle_replay_pause();
    }
    if (!replay_active || !replay_paused) {
      return;
    }
    if (const std::optional<int> selected = traffic_window->get_selected_trace_index()) {
      // Turns the row's index into a position in trace_events. With base 5 and 3 events, 6 gives
      // position 1, while 2, left by an earlier replay, gives -3 and is ignored.
      const int64_t position = static_cast<int64_t>(*selected) - trace_index_base;
      if (position >= 0 && position < static_cast<int64_t>(trace_events.size()) &&
          position != trace_replay_index) {
        trace_replay_index = static_cast<int>(position);
        // The chosen event becomes the zero of the pass: if it was recorded at 1250 and the next
        // at 1300, that one is due 50 ms in. The pause restarts with the pass, so earlier paused
        // time is not subtracted from it.
        trace_replay_ts_offset = trace_events[static_cast<std::size_t>(position)].ts_ms;
        trace_replay_start = replay_clock();
        replay_paused_total = 0;
        replay_pause_started = _replay_pass_reading();
      }
    }
    if (trace_replay_index >= static_cast<int>(trace_events.size())) {
      _restart_trace_replay_cycle();
    }
    if (!_send_replay_current()) {
      _finish_replay(replay_failed_text());
    }
    traffic_window->advance_traffic_selection();
    _update_replay_buttons();
  } catch (...) {
    if (replay_active) {
      _finish_replay(replay_failed_text());
    }
  }
}

}  // namespace tarkvel
