// Cyclic run control: start, pause and resume, stop, the scheduler that arms
// the single-shot cycle timer, and the page's controls by run state.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "mainwindow/main_window.h"
#include "shell/status_label.h"

namespace tarkvel {

// Every check comes before the first change of state, so a refused start leaves counters, flags
// and timer as they were.
void MainWindow::start_cycle() {
  if (!_require_j2534_channel()) {
    return;
  }
  if (cycle_active) {
    return;
  }
  std::optional<std::vector<CycleItem>> items = _collect_cycle_items();
  if (!items) {
    return;
  }
  // A CAN frame carries at most 8 data bytes. Every row counts, switched off
  // or not: the identifier table may switch it on during the run.
  for (const CycleItem& item : *items) {
    if (item.data.size() > 8) {
      j2534_status_label->setText(QStringLiteral("Цикличность: кадр длиннее 8 байт в строке ") +
                                  QString::number(item.row + 1) + QLatin1Char('.'));
      return;
    }
  }
  const CycleIdStates states = _cycle_id_enabled_states();
  const bool any_enabled = std::any_of(items->begin(), items->end(), [&states](const CycleItem& item) {
    return cycle_id_enabled(item.can_id, states);
  });
  if (!any_enabled) {
    j2534_status_label->setText(QStringLiteral("Цикличность: нет включенных ID."));
    return;
  }
  // One clock reading serves both the due times and the first timer delay, so the first wait is a
  // full interval. In parallel mode at 1000, intervals of 100 and 250 ms fall due at 1100 and
  // 1250, and the timer is armed for 100 ms.
  const int64_t now = _current_ms();
  for (CycleItem& item : *items) {
    item.count = 0;
    _update_cycle_count(item.row, 0);
  }
  // From here the schedule works on this list and not on the table cells, which is why editing is
  // switched off during a run.
  cycle_items = std::move(*items);
  cycle_active = true;
  cycle_paused = false;
  cycle_sequence_index = 0;
  cycle_sequence_interval_ms = 0;
  const bool sequence = _is_cycle_sequence_mode();
  // Returns the first item's interval in sequence mode and 0 in parallel mode, where each item
  // keeps its own.
  cycle_sequence_interval_ms = begin_cycle_run(cycle_items, now, sequence);
  const int total = static_cast<int>(cycle_items.size());
  if (sequence) {
    _update_cycle_status(cycle_items.front(), 0);
  } else {
    cycle_status_label->setText(QStringLiteral("Строк: %1").arg(total));
    cycle_status_id_label->setText(QStringLiteral("ID: параллельно"));
  }
  _update_cycle_buttons();
  _schedule_cycle_timer(now);
  msg_log->appendPlainText(QStringLiteral("Цикличность: запущено (%1 сообщений).").arg(total));
}

// A pause only stops the timer; items, counts and the sequence position stay for the resume.
void MainWindow::toggle_cycle_pause() {
  if (!cycle_active) {
    return;
  }
  cycle_paused = !cycle_paused;
  if (cycle_paused) {
    cycle_timer->stop();
    _update_cycle_buttons();
    msg_log->appendPlainText(QStringLiteral("Цикличность: пауза."));
    return;
  }
  const int64_t now = _current_ms();
  // Due times must move before the timer is armed. Left as they were, those that passed during the
  // pause would give a delay of 0 and frames would go out at once.
  resume_cycle_run(CycleRunView{cycle_items, cycle_sequence_index, cycle_sequence_interval_ms}, now,
                   _is_cycle_sequence_mode());
  _update_cycle_buttons();
  _schedule_cycle_timer(now);
  msg_log->appendPlainText(QStringLiteral("Цикличность: продолжено."));
}

// The flags are cleared first because _update_cycle_buttons reads them to unlock the page. An
// empty message stops the run without a log line.
void MainWindow::stop_cycle(const QString& message) {
  if (!cycle_active) {
    return;
  }
  cycle_active = false;
  cycle_paused = false;
  cycle_timer->stop();
  cycle_sequence_index = 0;
  cycle_sequence_interval_ms = 0;
  _update_cycle_buttons();
  _reset_cycle_status();
  if (!message.isEmpty()) {
    msg_log->appendPlainText(message);
  }
}

// Arms the timer for the next due item and does nothing when idle or paused. In sequence mode
// cycle_timer_delay may also move cycle_sequence_index past switched-off identifiers, through the
// reference in the view.
void MainWindow::_schedule_cycle_timer(std::optional<int64_t> now) {
  if (!cycle_active || cycle_paused || cycle_items.empty()) {
    return;
  }
  const int64_t at = now ? *now : _current_ms();
  const std::optional<int64_t> delay =
      cycle_timer_delay(CycleRunView{cycle_items, cycle_sequence_index, cycle_sequence_interval_ms}, at,
                        _is_cycle_sequence_mode(), _cycle_id_enabled_states());
  // No enabled item is left: the timer stops but the run stays active, so a check box can bring it
  // back.
  if (!delay) {
    cycle_timer->stop();
    return;
  }
  // The delay is already clamped to 0..2147483647 and fits an int. An item due at 1100 gives 60 ms
  // at 1040, and 0 at 1130.
  cycle_timer->start(static_cast<int>(*delay));
}

void MainWindow::_update_cycle_buttons() {
  const bool running = cycle_active;
  cycle_start_button->setEnabled(!running);
  cycle_pause_button->setEnabled(running);
  cycle_stop_button->setEnabled(running);
  cycle_pause_button->setText(cycle_paused ? QStringLiteral("Продолжить") : QStringLiteral("Пауза"));
  for (QWidget* control :
       {static_cast<QWidget*>(cycle_add_button), static_cast<QWidget*>(cycle_remove_button),
        static_cast<QWidget*>(cycle_clear_button), static_cast<QWidget*>(cycle_import_button),
        static_cast<QWidget*>(cycle_export_button), static_cast<QWidget*>(cycle_interval_edit),
        static_cast<QWidget*>(cycle_mode_combo)}) {
    control->setEnabled(!running);
  }
  // Identifiers may be switched on and off during a run, so this button stays enabled.
  cycle_id_button->setEnabled(true);
  // The table stays enabled so it can be scrolled and selected; only the edit triggers are taken
  // away while running.
  cycle_table->setEnabled(true);
  cycle_table->setEditTriggers(running
                                   ? QAbstractItemView::NoEditTriggers
                                   : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  if (!running) {
    _reset_cycle_status();
  }
}

}  // namespace tarkvel
