// The window's side of the trace reader: rows in the current time format and
// identifier mode, and the data message in the status label.
#include "mainwindow/main_window.h"
#include "shell/status_label.h"

namespace tarkvel {

QStringList MainWindow::_format_trace_columns_list(int64_t ts, const QString& direction, uint32_t can_id,
                                                   const QByteArray& data) const {
  return trace_row_texts(ts, direction, can_id, data, _trace_time_format(), _is_extended_id_mode());
}

std::optional<int64_t> MainWindow::_parse_trace_can_id(const QString& text) {
  return parse_trace_can_id(text);
}

std::optional<TraceLineFields> MainWindow::_parse_korvane_trace_line(const QString& line) {
  return parse_korvane_trace_line(line);
}

std::pair<std::vector<TraceEvent>, TraceRows> MainWindow::_parse_trace_lines(const QStringList& lines) {
  const TraceReadResult read = read_trace_lines(lines);
  if (read.bad_data) {
    _show_trace_data_error();
  }
  // Both halves come from the same frames in the same order, so an event's row number also finds
  // its table row. Lines with bad data do not stop the good ones from coming through.
  return {trace_frame_events(read.frames, QStringLiteral("TX")), _trace_rows_of(read.frames)};
}

std::vector<TraceEvent> MainWindow::_trace_rows_to_events(const TraceRows& rows, const QString& direction) {
  std::vector<TraceEvent> events;
  bool bad_data = false;
  // A row kept as a frame is one: only a row kept as its texts is read back.
  const QString wanted = direction.trimmed().toUpper();
  const bool tx = wanted == QLatin1String("TX");
  // A frame record tells direction by its TX flag alone. Without this test any other word, say
  // "ERR", would leave tx false and pick up every record that is not TX.
  const bool frame_direction = tx || wanted == QLatin1String("RX");
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (const TraceRowRecord* record = rows.frame_record(k)) {
      if (frame_direction && record->has(TraceRowRecord::TX) == tx) {
        // The bytes are copied, so the event outlives the rows. Its row is k, counted over all
        // rows, not over the events found so far.
        events.push_back(TraceEvent{record->ts_ms, record->can_id, QByteArray(record->data, record->size),
                                    static_cast<int>(k)});
      }
      continue;
    }
    TraceEvent event;
    switch (trace_row_event(rows[k], static_cast<int>(k), direction, event)) {
      case TraceRowResult::Event:
        events.push_back(std::move(event));
        break;
      case TraceRowResult::BadData:
        // Only noted here, so the user sees one message after the loop however many rows are bad.
        bad_data = true;
        break;
      case TraceRowResult::Skipped:
        break;
    }
  }
  if (bad_data) {
    _show_trace_data_error();
  }
  return events;
}

TraceRows MainWindow::_trace_rows_of(const std::vector<TraceFrame>& frames) const {
  // No stop callback is given, so every frame is worked through before this returns.
  return trace_rows_of(frames, _trace_time_format(), _is_extended_id_mode());
}

void MainWindow::_show_trace_data_error() {
  // Without a label the message is dropped and parsing goes on.
  if (j2534_status_label != nullptr) {
    j2534_status_label->setText(QStringLiteral("Неверные байты данных. Пример: 02 10 01"));
  }
}

}  // namespace tarkvel
