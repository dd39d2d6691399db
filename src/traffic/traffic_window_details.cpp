// The detail panels under the tables: the J1939 breakdown of the current row's
// identifier and its DBC decoding, and the DBC file they decode with.
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTextDocument>

#include "traffic/dialog_seam.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

namespace {

QString hex(int64_t value) {
  return value < 0 ? QStringLiteral("-") + QString::number(-value, 16).toUpper()
                   : QString::number(value, 16).toUpper();
}

// "0x" and two hexadecimal digits, then the decimal value in brackets.
QString byte_text(int value) {
  return QStringLiteral("0x%1 (%2)")
      .arg(QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0')))
      .arg(value);
}

// A tooltip reads its text as markup when it looks like markup; such a text
// is handed over escaped, so it shows as written.
QString tooltip_text(const QString& text) {
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text;
}

int code_points(const QString& text) {
  return text.toUcs4().size();
}

}  // namespace

void TrafficWindow::_update_detail_panels() {
  _update_j1939_details();
  _update_dbc_details();
}

void TrafficWindow::_clear_j1939_details(const QString& summary) {
  j1939_summary_label->setText(summary);
  for (QLabel* label : j1939_value_labels) {
    label->setText(QStringLiteral("—"));
  }
  _detail_texts_changed(j1939_group);
}

void TrafficWindow::_update_j1939_details() {
  if (_suspend_detail_updates) {
    return;
  }
  QWidget* table = _get_active_table();
  if (table == nullptr) {
    _clear_j1939_details(QStringLiteral("Выберите вкладку с CAN-трафиком."));
    return;
  }
  const auto can_id = _selected_can_id(table);
  if (!can_id) {
    _clear_j1939_details(QStringLiteral("Выберите строку с 29-бит CAN ID."));
    return;
  }
  _populate_j1939_details(*can_id);
}

std::optional<int64_t> TrafficWindow::_selected_can_id(QWidget* table) const {
  const int row = _table_current_row(table);
  if (row < 0) {
    return std::nullopt;
  }
  const auto column = _find_column_index(table, QStringLiteral("ID"));
  if (!column) {
    return std::nullopt;
  }
  return _parse_can_id_token(_table_text(table, row, *column));
}

void TrafficWindow::_populate_j1939_details(int64_t can_id) {
  const auto info = can_id >= 0 && can_id <= 0xFFFFFFFFLL ? parse_j1939_can_id(static_cast<uint32_t>(can_id))
                                                          : std::optional<J1939CanIdInfo>();
  if (!info) {
    _clear_j1939_details(QStringLiteral("ID 0x") + hex(can_id) +
                         QStringLiteral(": 11-бит CAN или невалидный 29-бит ID."));
    return;
  }
  const auto name = j1939_pgn_names.find(info->pgn);
  const QString pgn_text = QStringLiteral("0x%1 (%2)").arg(hex(info->pgn)).arg(info->pgn);
  QStringList summary = {QStringLiteral("ID 0x") + hex(info->can_id).rightJustified(8, QLatin1Char('0')),
                         QStringLiteral("PGN ") + pgn_text};
  if (name && !name->isEmpty()) {
    summary << *name;
  }
  summary << info->pdu_format;
  j1939_summary_label->setText(summary.join(QStringLiteral(" | ")));

  const QString target = info->da ? QStringLiteral("DA ") + byte_text(*info->da)
                                  : QStringLiteral("GE ") + byte_text(info->ge.value_or(0));
  const std::pair<const char*, QString> values[] = {
      {"pgn", pgn_text},
      {"name", name && !name->isEmpty() ? *name : QStringLiteral("—")},
      {"priority", QString::number(info->priority)},
      {"sa", byte_text(info->sa)},
      {"target", target},
      {"pdu", info->pdu_format},
      {"pf", byte_text(info->pf)},
      {"ps", byte_text(info->ps)},
      {"dpr", QStringLiteral("DP %1 / R %2").arg(info->data_page).arg(info->reserved)},
  };
  for (const auto& [key, text] : values) {
    if (QLabel* label = j1939_value_labels.value(QString::fromLatin1(key))) {
      label->setText(text);
    }
  }
  _detail_texts_changed(j1939_group);
}

void TrafficWindow::_set_dbc_path_label() {
  const QString path = dbc_runtime.get_loaded_path();
  if (!path.isEmpty()) {
    dbc_path_label->setText(QStringLiteral("Файл: ") + path);
    dbc_path_label->setToolTip(tooltip_text(path));
  } else {
    dbc_path_label->setText(QStringLiteral("DBC не загружен."));
    dbc_path_label->setToolTip(QString());
  }
  dbc_clear_button->setEnabled(!path.isEmpty());
  _detail_texts_changed(dbc_group);
}

void TrafficWindow::_choose_dbc_file() {
  const QString loaded = dbc_runtime.get_loaded_path();
  const QString start = loaded.isEmpty() ? QString() : QFileInfo(loaded).absolutePath();
  const QString path = dialogs().get_open_file_name(this, QStringLiteral("Открыть DBC"), start,
                                                    QStringLiteral("DBC файлы (*.dbc);;Все файлы (*)"));
  if (!path.isEmpty()) {
    // A large file takes a second to parse: the buses must not wait for it. The
    // database shown stays until the new one is taken in whole.
    dbc_loader->start({path, true, _dbc_max_bytes});
  }
}

bool TrafficWindow::load_dbc_file(const QString& path, bool emit_signal) {
  dbc_loader->cancel();  // this load is newer than one under way
  return _take_dbc_file(DbcRuntime::read_file(path, _dbc_max_bytes), emit_signal);
}

void TrafficWindow::_on_dbc_file_read() {
  if (std::optional<DbcLoader::Done> done = dbc_loader->take()) {
    _take_dbc_file(std::move(done->loaded), done->request.emit_signal);
  }
}

bool TrafficWindow::_take_dbc_file(DbcRuntime::Loaded loaded, bool emit_signal) {
  std::shared_ptr<const dbc::Database> before = dbc_runtime.database();
  const bool too_large = loaded.too_large;
  const auto [ok, message] = dbc_runtime.take(std::move(loaded));
  dbc_loader->dispose(std::move(before));
  _set_dbc_path_label();
  _clear_dbc_details(message);
  if (too_large) {
    emit dbcFileRefused(message);
  }
  if (!ok) {
    return false;
  }
  _update_dbc_details();
  if (emit_signal) {
    emit dbcConfigChanged();
  }
  return true;
}

void TrafficWindow::clear_dbc_file(bool emit_signal) {
  dbc_loader->cancel();  // a file still being read is not loaded after the clear
  std::shared_ptr<const dbc::Database> before = dbc_runtime.database();
  dbc_runtime.clear();
  dbc_loader->dispose(std::move(before));
  _set_dbc_path_label();
  _update_dbc_details();
  if (emit_signal) {
    emit dbcConfigChanged();
  }
}

QString TrafficWindow::get_dbc_path() const {
  return dbc_runtime.get_loaded_path();
}

void TrafficWindow::_clear_dbc_details(const QString& summary, const QString& details) {
  dbc_summary_label->setText(summary);
  dbc_signals_view->setPlainText(details);
  _detail_texts_changed(dbc_group);
}

void TrafficWindow::_update_dbc_details() {
  if (_suspend_detail_updates) {
    return;
  }
  QWidget* table = _get_active_table();
  if (!dbc_runtime.has_database()) {
    _clear_dbc_details(QStringLiteral("Загрузите DBC файл для расшифровки."));
    return;
  }
  if (table == nullptr) {
    _clear_dbc_details(QStringLiteral("Выберите вкладку с CAN-трафиком."));
    return;
  }
  if (table == static_cast<QWidget*>(uds_table)) {
    _clear_dbc_details(QStringLiteral("DBC разбор недоступен для вкладки UDS."));
    return;
  }
  const auto frame = _selected_message_for_dbc();
  if (!frame) {
    _clear_dbc_details(QStringLiteral("Выберите строку с CAN-кадром."));
    return;
  }
  const auto [result, error] = dbc_runtime.decode_frame(frame->first, frame->second);
  if (!result) {
    _clear_dbc_details(error && !error->isEmpty() ? *error : QStringLiteral("DBC разбор недоступен."));
    return;
  }
  _populate_dbc_details(*result);
}

std::optional<RowFrame> TrafficWindow::_selected_message_for_dbc() const {
  QWidget* table = _get_active_table();
  if (table == nullptr || table == static_cast<QWidget*>(uds_table)) {
    return std::nullopt;
  }
  const int row = _table_current_row(table);
  if (row < 0) {
    return std::nullopt;
  }
  return _get_message_at_row(table, row);
}

void TrafficWindow::_populate_dbc_details(const DbcDecodeResult& result) {
  const QString kind = result.is_extended_frame ? QStringLiteral("29-бит") : QStringLiteral("11-бит");
  // One pass over the pattern: a "%1" inside the message name stays as written.
  dbc_summary_label->setText(QStringLiteral("%1 | ID 0x%2 | DLC %3/%4 | %5")
                                 .arg(result.message_name, hex(result.frame_id),
                                      QString::number(result.actual_dlc),
                                      QString::number(result.expected_dlc), kind));
  dbc_signals_view->setPlainText(_format_dbc_signal_lines(result));
  _detail_texts_changed(dbc_group);
}

void TrafficWindow::_detail_texts_changed(QWidget* group) {
  // Every flush refreshes the panels: only a new text is worth a layout.
  QString texts;
  for (const QLabel* label : group->findChildren<QLabel*>()) {
    texts += label->text() + QLatin1Char('\n');
  }
  QString& shown = _detail_texts[group];
  if (texts == shown) {
    return;
  }
  shown = texts;
  // The labels tell their group, but the group's height for its width does
  // not reach the scroll area around the panel by itself; without this the
  // labels are squeezed into the height of the texts before. Laid out first,
  // so the fields' grid answers for the new texts.
  if (group->layout() != nullptr) {
    group->layout()->activate();
  }
  group->updateGeometry();
  // The area fits the panel to its room again when it next gets to it.
  if (QWidget* area = details_splitter != nullptr ? details_splitter->widget(1) : nullptr) {
    QCoreApplication::postEvent(area, new QEvent(QEvent::LayoutRequest));
  }
}

QString TrafficWindow::_format_dbc_signal_lines(const DbcDecodeResult& result) {
  if (result.decoded_signals.empty()) {
    return QStringLiteral("Сигналы не декодированы.");
  }
  int max_width = 0;
  for (const DbcSignalValue& s : result.decoded_signals) {
    max_width = std::max(max_width, code_points(s.name));
  }
  QStringList lines;
  for (const DbcSignalValue& s : result.decoded_signals) {
    lines << s.name + QString(max_width - code_points(s.name), QLatin1Char(' ')) + QStringLiteral(" = ") +
                 s.value;
  }
  return lines.join(QLatin1Char('\n'));
}

QString TrafficWindow::build_dbc_brief(uint32_t can_id, const QByteArray& payload) {
  return dbc_runtime.brief(can_id, payload);
}

}  // namespace tarkvel
