/*
 * Binds the window's state to the free formatting and decoding functions of the same names. The
 * members supply what those functions cannot know: the identifier mode, the frame's time and the
 * channel a direction belongs to. The calls are qualified with tarkvel:: because an unqualified
 * name would find the member itself.
 */
#include <QComboBox>
#include <stdexcept>

#include "decode/frame_text.h"
#include "decode/j1939.h"
#include "mainwindow/main_window.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

QStringList MainWindow::_format_can_columns(const QString& direction, uint32_t can_id,
                                            const QByteArray& payload, std::optional<int64_t> ts_ms,
                                            std::optional<uint32_t> channel_key) {
  // Only a TX frame falls back to the selected send channel; for another direction the missing key
  // is passed on as it is.
  if (!channel_key && direction == QLatin1String("TX")) {
    channel_key = _selected_tx_channel_key();
  }
  const QString dir_text = _display_direction(direction, channel_key);
  const QString brief =
      traffic_window != nullptr ? traffic_window->build_dbc_brief(can_id, payload) : QString();
  // The test is whether a time was given, not its value, so a ts_ms of 0 is shown as 0 and not
  // replaced by the handled frame's time.
  const QString time_text = _format_trace_time(ts_ms ? *ts_ms : _handled_frame_time_base_ms());
  return tarkvel::_format_can_columns(time_text, dir_text, can_id, payload, _is_extended_id_mode(), brief);
}

QStringList MainWindow::_format_uds_columns(const QString& direction, uint32_t can_id, const QString& pci,
                                            const QString& length, const QByteArray& payload,
                                            const QString& info, std::optional<int64_t> ts_ms,
                                            std::optional<uint32_t> channel_key) {
  const QString time_text = _format_trace_time(ts_ms ? *ts_ms : _handled_frame_time_base_ms());
  if (!channel_key && direction == QLatin1String("TX")) {
    channel_key = _selected_tx_channel_key();
  }
  return tarkvel::_format_uds_columns(time_text, _display_direction(direction, channel_key), can_id, pci,
                                      length, payload, info, _is_extended_id_mode());
}

QString MainWindow::_decode_uds_message(const QByteArray& payload) {
  return tarkvel::_decode_uds_message(payload);
}

bool MainWindow::_is_extended_id_mode() const {
  // Before the selector exists, an invalid QVariant stands for its data.
  return tarkvel::_is_extended_id_mode(j2534_id_mode != nullptr ? j2534_id_mode->currentData() : QVariant());
}

std::pair<uint32_t, QByteArray> MainWindow::_decode_msg(const PASSTHRU_MSG& msg) {
  auto decoded = tarkvel::_decode_msg(msg);
  // An empty result becomes an exception here, so a caller must be ready to catch
  // std::out_of_range.
  if (!decoded) {
    throw std::out_of_range("DataSize " + std::to_string(msg.DataSize) + " > " +
                            std::to_string(PASSTHRU_MSG_DATA_SIZE));
  }
  return std::move(*decoded);
}

QString MainWindow::_format_can_id(uint32_t can_id) const {
  return tarkvel::_format_can_id(can_id, _is_extended_id_mode());
}

QString MainWindow::_format_info(const QString& text, std::optional<int64_t> ts_ms) const {
  return tarkvel::_format_info(_format_trace_time(ts_ms ? *ts_ms : _handled_frame_time_base_ms()), text);
}

uint32_t MainWindow::_j1939_pgn(uint32_t can_id) {
  return tarkvel::_j1939_pgn(can_id);
}

}  // namespace tarkvel
