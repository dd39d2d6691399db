// Table set-up, the columns menu, and the widths, hidden columns and split that the
// main window saves and restores.
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <cmath>
#include <limits>

#include "app/config_values.h"
#include "traffic/font_widths.h"
#include "traffic/newest_row_follower.h"
#include "traffic/slot_guard.h"
#include "traffic/traffic_window.h"

namespace tarkvel {

namespace {

// Header texts double as the keys of this code: widths, tooltips, the columns menu and hidden
// columns all find a column by its exact label. A label changed here must change the same way in
// the menu list, least_width and the tooltip maps, or that column drops out of them.
const QStringList kUdsLabels = {"Time", "DIR", "ID", "PCI", "LEN", "DATA", "ASCII", "INFO", "COUNT"};
// The menu's entries in order: the traffic labels and the UDS labels merged into one list. An
// entry acts on the tables that have such a column, so DLC passes over the UDS table, while PCI
// and LEN pass over tables with the plain traffic labels.
const QStringList kMenuLabels = {"Time", "DIR", "ID", "DLC", "PCI", "LEN", "DATA", "ASCII", "INFO", "COUNT"};

const char* const kTimeTip = "Время кадра (мс или мм:сс:мс, по настройке).";
const char* const kDirTip = "Направление: TX или RX.";
const char* const kIdTip = "CAN ID кадра.";
const char* const kDlcTip = "Длина данных (байт).";
const char* const kPciTip = "ISO-TP тип кадра: SF/FF/CF/FC.";
const char* const kAsciiTip = "Данные как ASCII (непечатаемые заменены точкой).";
const char* const kCountTip = "Счетчик повторов при группировке.";
const char* const kDataTip = "Данные кадра в hex.";
const char* const kUdsInfoTip = "Расшифровка UDS (SID/DID/NRC).";

QMap<QString, QString> tips(std::initializer_list<std::pair<const char*, const char*>> entries) {
  // The tips hold Cyrillic text as UTF-8 bytes, so they are decoded explicitly. A label given
  // twice would keep its later tip.
  QMap<QString, QString> out;
  for (const auto& [label, tip] : entries) {
    out.insert(QString::fromUtf8(label), QString::fromUtf8(tip));
  }
  return out;
}

const QMap<QString, QString>& uds_tooltips() {
  // Built on the first call and kept, so the returned reference stays valid for the life of the
  // program.
  static const QMap<QString, QString> map =
      tips({{"Time", kTimeTip},
            {"DIR", kDirTip},
            {"ID", kIdTip},
            {"PCI", kPciTip},
            {"LEN", "Длина UDS (SF/FF), номер CF или статус FC (CTS/WAIT/OVFL)."},
            {"DATA", "Полезные данные кадра в hex."},
            {"ASCII", kAsciiTip},
            {"INFO", kUdsInfoTip},
            {"COUNT", kCountTip}});
  return map;
}

const QMap<QString, QString>& menu_tooltips() {
  static const QMap<QString, QString> map = tips({{"Time", kTimeTip},
                                                  {"DIR", kDirTip},
                                                  {"ID", kIdTip},
                                                  {"DLC", kDlcTip},
                                                  {"PCI", kPciTip},
                                                  {"LEN", "Длина UDS (SF/FF), номер CF или статус FC."},
                                                  {"DATA", kDataTip},
                                                  {"ASCII", kAsciiTip},
                                                  {"INFO", kUdsInfoTip},
                                                  {"COUNT", kCountTip}});
  return map;
}

// The least default width of a column by its label; the UDS table's DATA is wider.
int least_width(const QString& label, bool uds_table) {
  static const QMap<QString, int> widths = {{"Time", 90},  {"DIR", 60},  {"ID", 90},    {"DLC", 50},
                                            {"PCI", 50},   {"LEN", 60},  {"DATA", 240}, {"ASCII", 120},
                                            {"INFO", 260}, {"COUNT", 70}};
  // DATA gives 260 in the UDS table and 240 elsewhere; a label missing from the map gets 100.
  if (uds_table && label == QLatin1String("DATA")) {
    return 260;
  }
  return widths.value(label, 100);
}

// Takes either kind of table. A null table or a view without a model counts 0 columns, so loops
// over the columns do nothing.
int column_count(QTableView* table) {
  if (auto* items = qobject_cast<QTableWidget*>(table)) {
    return items->columnCount();
  }
  return table && table->model() ? table->model()->columnCount() : 0;
}

// A saved value as a whole number (true and false as 1 and 0), nothing outside int.
std::optional<int> whole_number(const nlohmann::ordered_json& value) {
  return config_int(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                    /*booleans=*/true);
}

// get_column_widths pairs key i with table i of _all_tables(), so the order here must follow that
// list and there must be a key for every table in it. apply_column_widths spells the same keys out
// by name; a key renamed in one place only would no longer be restored.
const char* const kWidthKeys[] = {"traffic", "traffic_6_14", "traffic_3_11", "request", "uds", "trace"};

}  // namespace

// INFO, when asked for, goes in just before COUNT, so COUNT stays last: seven labels without it,
// eight with it.
QStringList TrafficWindow::_traffic_table_labels(bool include_info) {
  QStringList labels = {"Time", "DIR", "ID", "DLC", "DATA", "ASCII"};
  if (include_info) {
    labels << QStringLiteral("INFO");
  }
  labels << QStringLiteral("COUNT");
  return labels;
}

QMap<QString, QString> TrafficWindow::_traffic_table_tooltips(bool include_info) {
  QMap<QString, QString> map = tips({{"Time", kTimeTip},
                                     {"DIR", kDirTip},
                                     {"ID", kIdTip},
                                     {"DLC", kDlcTip},
                                     {"DATA", kDataTip},
                                     {"ASCII", kAsciiTip},
                                     {"COUNT", kCountTip}});
  if (include_info) {
    // INFO in a traffic table comes from the DBC file, so it gets its own tip and not the UDS one.
    map.insert(QStringLiteral("INFO"), QStringLiteral("Краткая расшифровка по загруженному DBC."));
  }
  return map;
}

namespace {

// Steps shared by every table: header, selection, look, font and row height.
void set_up_table_look(QTableView* table, const QFont& font) {
  table->verticalHeader()->setVisible(false);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setWordWrap(false);
  table->setAlternatingRowColors(true);
  table->setShowGrid(false);
  table->setFrameShape(QFrame::NoFrame);
  table->setFont(font);
  QHeaderView* header = table->horizontalHeader();
  // Interactive sections keep the width they are given and can be dragged, which saving and
  // restoring widths relies on.
  header->setSectionResizeMode(QHeaderView::Interactive);
  // A stretched last column would take its width from the window and not from the saved value.
  header->setStretchLastSection(false);
  header->setHighlightSections(false);
  // Sets the row height; it applies although the vertical header itself is hidden.
  table->verticalHeader()->setDefaultSectionSize(28);
}

// Widths that follow the font: DIR holds a frame of the second of two
// channels, ID a 29-bit identifier.
void set_default_widths(QTableView* table, const QStringList& labels, bool uds_table) {
  QVector<int> least;
  QVector<QStringList> samples;
  for (const QString& label : labels) {
    // Both lists get one entry per label, in column order, so position i in each speaks of column
    // i.
    least << least_width(label, uds_table);
    samples << (label == QLatin1String("DIR")  ? QStringList{QStringLiteral("RX[3/11]")}
                : label == QLatin1String("ID") ? hex_values(8, QString())
                                               : QStringList());
  }
  follow_font_widths(table, least, samples);
}

}  // namespace

void TrafficWindow::_init_traffic_view(QTableView* table, TrafficTableModel* model) {
  // The model goes in first: the header has no sections, and so nothing to give a width to, until
  // it knows the model's columns.
  table->setModel(model);
  set_up_table_look(table, mono_font);
  set_default_widths(table, model->_labels, false);
  follow_newest_row(table);
}

void TrafficWindow::_init_table(QTableWidget* table, bool include_info) {
  const QStringList labels = _traffic_table_labels(include_info);
  // The columns must exist before the labels are set, and the labels before the tooltips, which
  // are looked up by header text.
  table->setColumnCount(labels.size());
  table->setHorizontalHeaderLabels(labels);
  set_up_table_look(table, mono_font);
  set_default_widths(table, labels, false);
  _apply_header_tooltips(table, _traffic_table_tooltips(include_info));
}

void TrafficWindow::_init_trace_view(QTableView* table, TraceTableModel* model) {
  table->setModel(model);
  set_up_table_look(table, mono_font);
  // The widths go by position, so the trace model's columns have to stand in the order of these
  // labels. Unlike the traffic views, this table is not set to follow its newest row.
  set_default_widths(table, _traffic_table_labels(false), false);
}

void TrafficWindow::_init_uds_table(QTableWidget* table) {
  table->setColumnCount(kUdsLabels.size());
  table->setHorizontalHeaderLabels(kUdsLabels);
  set_up_table_look(table, mono_font);
  set_default_widths(table, kUdsLabels, true);
  follow_newest_row(table);
  _apply_header_tooltips(table, uds_tooltips());
}

void TrafficWindow::_build_columns_menu() {
  columns_actions.clear();
  for (const QString& label : kMenuLabels) {
    auto* action = new QAction(label, columns_menu);
    action->setCheckable(true);
    // Ticked before the signal is connected, so building the menu does not run
    // _set_column_visible.
    action->setChecked(true);
    action->setToolTip(menu_tooltips().value(label));
    connect(action, &QAction::toggled, this,
            guarded([this, label](bool checked) { _set_column_visible(label, checked); }));
    columns_menu->addAction(action);
    columns_actions.emplace_back(label, action);
  }
}

// Gives the first column whose header text equals the label exactly, case included. A null table,
// a view without a model and a label the table lacks all give nothing, which callers take as "skip
// this table".
std::optional<int> TrafficWindow::_find_column_index(QWidget* table, const QString& label) {
  if (auto* items = qobject_cast<QTableWidget*>(table)) {
    for (int c = 0; c < items->columnCount(); ++c) {
      const QTableWidgetItem* item = items->horizontalHeaderItem(c);
      if (item != nullptr && item->text() == label) {
        return c;
      }
    }
    return std::nullopt;
  }
  auto* view = qobject_cast<QTableView*>(table);
  if (view == nullptr || view->model() == nullptr) {
    return std::nullopt;
  }
  for (int c = 0; c < view->model()->columnCount(); ++c) {
    if (view->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == label) {
      return c;
    }
  }
  return std::nullopt;
}

void TrafficWindow::_apply_header_tooltips(QWidget* table, const QMap<QString, QString>& tooltips) {
  // Works on item tables only; for a view over a model it returns without doing anything.
  auto* items = qobject_cast<QTableWidget*>(table);
  if (items == nullptr) {
    return;
  }
  for (int c = 0; c < items->columnCount(); ++c) {
    QTableWidgetItem* item = items->horizontalHeaderItem(c);
    if (item == nullptr) {
      continue;
    }
    const QString tip = tooltips.value(item->text());
    // A column without an entry in the map keeps the tooltip it had.
    if (!tip.isEmpty()) {
      item->setToolTip(tip);
    }
  }
}

void TrafficWindow::_set_column_visible(const QString& label, bool visible) {
  for (QTableView* table : _all_tables()) {
    const auto column = _find_column_index(table, label);
    if (!column) {
      continue;
    }
    // Must come before the width check: a hidden column reports a width of 0, so measured earlier
    // each column being shown would look too narrow and lose its width to the default.
    table->setColumnHidden(*column, !visible);
    // A column hidden with a saved width of 0 would come back too narrow to find.
    if (visible && table->columnWidth(*column) < table->horizontalHeader()->minimumSectionSize()) {
      table->setColumnWidth(*column, default_column_width(table, *column));
    }
  }
}

QList<int> TrafficWindow::_table_column_widths(QTableView* table) {
  QList<int> widths;
  const int count = column_count(table);
  for (int c = 0; c < count; ++c) {
    // Hidden columns give 0 here, so the width a column had before it was hidden is not part of
    // the list. Once restored, such a column gets its default width when shown.
    widths << table->columnWidth(c);
  }
  return widths;
}

void TrafficWindow::_apply_table_widths(QTableView* table, const nlohmann::ordered_json& widths) {
  if (!widths.is_array()) {
    return;
  }
  const int count = column_count(table);
  // Surplus entries are ignored, and columns beyond the end of a short list keep their present
  // width.
  for (std::size_t i = 0; i < widths.size() && static_cast<int>(i) < count; ++i) {
    const auto width = whole_number(widths[i]);
    if (!width) {
      // Only this entry is passed over and positions do not shift: in a list of three whose second
      // entry is no whole number, columns 0 and 2 are set and column 1 stays as it is.
      continue;
    }
    const int column = static_cast<int>(i);
    // Shown columns never come back narrower than the header allows; hidden ones keep
    // the saved width until they are shown.
    if (!table->isColumnHidden(column) && *width < table->horizontalHeader()->minimumSectionSize()) {
      table->setColumnWidth(column, default_column_width(table, column));
    } else {
      table->setColumnWidth(column, *width);
    }
  }
}

nlohmann::ordered_json TrafficWindow::get_column_widths() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  const QList<QTableView*> tables = _all_tables();
  for (int i = 0; i < tables.size(); ++i) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int w : _table_column_widths(tables.at(i))) {
      list.push_back(w);
    }
    out[kWidthKeys[i]] = std::move(list);
  }
  return out;
}

void TrafficWindow::apply_column_widths(const nlohmann::ordered_json& widths) {
  if (!widths.is_object()) {
    return;
  }
  // Static because entry() returns a reference. An empty array passes the type check and sets no
  // width, so a table without a saved list is left alone.
  static const nlohmann::ordered_json empty = nlohmann::ordered_json::array();
  // The fallback serves only when the key is absent. With just "traffic" saved, both channel
  // tables take its widths; a "traffic_6_14" that is present but no array is returned as it is and
  // changes nothing.
  auto entry = [&](const char* key, const char* fallback) -> const nlohmann::ordered_json& {
    if (widths.contains(key)) {
      return widths.at(key);
    }
    if (fallback != nullptr && widths.contains(fallback)) {
      return widths.at(fallback);
    }
    return empty;
  };
  _apply_table_widths(traffic_table, entry("traffic", nullptr));
  _apply_table_widths(traffic_06_14_table, entry("traffic_6_14", "traffic"));
  _apply_table_widths(traffic_03_11_table, entry("traffic_3_11", "traffic"));
  _apply_table_widths(request_table, entry("request", nullptr));
  _apply_table_widths(uds_table, entry("uds", nullptr));
  _apply_table_widths(trace_table, entry("trace", nullptr));
}

QStringList TrafficWindow::get_hidden_columns() const {
  QStringList hidden;
  for (const auto& [label, action] : columns_actions) {
    for (QTableView* table : _all_tables()) {
      const auto column = _find_column_index(table, label);
      if (column) {
        if (table->isColumnHidden(*column)) {
          hidden << label;
        }
        // The first table that has the column answers for all, since _set_column_visible gives
        // every table the same state. A label found in no table is not reported as hidden.
        break;
      }
    }
  }
  return hidden;
}

void TrafficWindow::apply_hidden_columns(const nlohmann::ordered_json& hidden) {
  QSet<QString> labels;
  // A value that is no list of texts hides nothing; its text items still count.
  if (hidden.is_array()) {
    for (const auto& item : hidden) {
      if (item.is_string()) {
        labels.insert(QString::fromStdString(item.get<std::string>()));
      }
    }
  }
  // The list is the whole state, not an addition to it: columns it does not name are shown again,
  // and names that match no menu entry have no effect.
  for (const auto& [label, action] : columns_actions) {
    const bool visible = !labels.contains(label);
    // With signals blocked the tick changes without running the menu's handler. The direct call
    // below does the work instead, and also where the tick was already right and no toggled signal
    // would have come.
    const bool blocked = action->blockSignals(true);
    action->setChecked(visible);
    action->blockSignals(blocked);
    _set_column_visible(label, visible);
  }
}

QList<int> TrafficWindow::get_details_splitter_sizes() const {
  return details_splitter->sizes();
}

void TrafficWindow::apply_details_splitter_sizes(const nlohmann::ordered_json& sizes) {
  if (!sizes.is_array()) {
    return;
  }
  QList<int> values;
  // At most two sizes are read, and further entries are ignored.
  for (std::size_t i = 0; i < sizes.size() && i < 2; ++i) {
    const auto value = whole_number(sizes[i]);
    if (!value) {
      // One unusable value drops the whole split, unlike the column widths, because the two sizes
      // only make sense together.
      return;
    }
    // Negative sizes become 0: [-5, 300] is applied as 0 and 300.
    values << std::max(0, *value);
  }
  // An empty array leaves the present split alone.
  if (!values.isEmpty()) {
    details_splitter->setSizes(values);
  }
}

void TrafficWindow::_on_columns_resized() {
  // The signal carries no widths; get_column_widths gives the current ones.
  emit columnsWidthChanged();
}

void TrafficWindow::_on_details_splitter_moved() {
  emit detailsLayoutChanged();
}

}  // namespace tarkvel
