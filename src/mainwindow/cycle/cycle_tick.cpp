// The cycle tick: one frame per shot of the single-shot cycle timer, then the
// scheduler arms the next shot.
#include <QPlainTextEdit>
#include <QTableWidget>
#include <exception>

#include "adapter/input_error.h"
#include "adapter/j2534_error_name.h"
#include "mainwindow/main_window.h"
#include "shell/status_label.h"

namespace tarkvel {

namespace {

constexpr int kMaxCanPayload = 8;

}  // namespace

void MainWindow::_cycle_tick() {
  if (!cycle_active || cycle_paused || cycle_in_tick) {
    return;
  }
  const std::optional<TxChannel> channel = _require_tx_channel();
  if (!channel) {
    stop_cycle(QStringLiteral("Цикличность остановлена: нет канала."));
    return;
  }
  cycle_in_tick = true;
  try {
    _cycle_send_due(*channel);
  } catch (const std::exception&) {
    // A tick that fails outright must not re-arm itself at 0 ms for ever.
    stop_cycle(QStringLiteral("Цикличность остановлена из-за ошибки."));
  } catch (...) {
    stop_cycle(QStringLiteral("Цикличность остановлена из-за ошибки."));
  }
  cycle_in_tick = false;
  if (cycle_active && !cycle_paused) {
    _schedule_cycle_timer();
  }
}

void MainWindow::_cycle_send_due(const TxChannel& channel) {
  int64_t now = _current_ms();
  const CycleIdStates states = _cycle_id_enabled_states();
  const bool sequence = _is_cycle_sequence_mode();
  const CycleRunView run{cycle_items, cycle_sequence_index, cycle_sequence_interval_ms};
  const std::optional<int> index = cycle_due_item(run, now, sequence, states);
  if (!index) {
    return;
  }
  // A copy: stop_cycle and the table's signals must not reach the item under use.
  const CycleItem item = cycle_items[*index];
  const uint16_t channel_key = channel.key;
  try {
    _validate_tx_can_id_mode(item.can_id, channel_key, channel.id);
  } catch (const InputError& refusal) {
    j2534_status_label->setText(refusal.message());
    msg_log->appendPlainText(refusal.message());
    stop_cycle(QStringLiteral("Цикличность остановлена из-за несоответствия 11/29-bit."));
    return;
  }
  if (item.data.size() > kMaxCanPayload) {
    // A CAN frame carries at most 8 data bytes: a failed send, nothing written.
    stop_cycle(QStringLiteral("Цикличность остановлена из-за ошибки."));
    return;
  }
  uint32_t packed_flags = 0;
  int64_t written_ms = 0;
  const auto [status, written] = _write_can_message(channel.id, item.can_id, item.data, _timeout_ms(),
                                                    channel_key, &packed_flags, &written_ms);
  static_cast<void>(written);
  if (status != J2534Error::STATUS_NOERROR) {
    msg_log->appendPlainText(QStringLiteral("Цикличность: ошибка записи: ") + j2534_error_name(status));
    stop_cycle(QStringLiteral("Цикличность остановлена из-за ошибки."));
    return;
  }
  now = _current_ms();
  CycleItem& sent = cycle_items[*index];
  ++sent.count;
  _update_cycle_count(sent.row, sent.count);
  if (sequence) {
    _update_cycle_status(sent, *index);
    cycle_table->setCurrentCell(sent.row, CYCLE_COL_TIME);
    if (QTableWidgetItem* cell = cycle_table->item(sent.row, CYCLE_COL_TIME)) {
      cycle_table->scrollToItem(cell);
    }
  }
  _record_sent_frame(item.can_id, item.data, channel_key, QStringLiteral("raw"), packed_flags, written_ms);
  cycle_after_send(run, *index, now, sequence, states);
}

}  // namespace tarkvel
