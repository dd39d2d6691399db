// Construction, columns and their saved values, and the themes of the state labels.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>

#include "traffic_window_test_support.h"

namespace tarkvel {
namespace {

using json = nlohmann::ordered_json;

// Pins how a traffic window is laid out: its tabs and headers, the saved column widths and hidden
// columns, the details splitter, and the colours and font of its labels. The expected values are
// literals, so a column index means something only together with its table: INFO is column 6 in
// the CAN tables, 7 in uds_table and absent from trace_table. Saved settings are JSON that a
// getter returns and the matching apply call takes back, and the tests also feed in unreadable
// values to fix what is kept and what is reset. Rows wait in a queue until _flush_pending moves
// them into the tables.
TEST_F(TrafficWindowTest, BuildsSixTabsWithTheirTablesAndTooltips) {
  const std::vector<std::pair<QString, QString>> tabs = {
      {"Весь трафик", "Общий поток кадров со всех активных шин."},
      {"Трафик 6/14", "Трафик канала на пинах 6/14."},
      {"Трафик 3/11", "Трафик канала на пинах 3/11."},
      {"Запросы", "Отправленные запросы и связанные ответы."},
      {"UDS", "UDS/ISO-TP кадры или собранные UDS сообщения."},
      {"Трасса", "Загруженная или записанная CAN-трасса."},
  };
  // An ASSERT, because the loop below indexes both lists with i and must not run past a shorter
  // one.
  ASSERT_EQ(window->tabs->count(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(window->tabs->tabText(i), tabs[i].first);
    EXPECT_EQ(window->tabs->tabToolTip(i), tabs[i].second);
    // The table itself is the tab page, with no wrapper around it, so a table pointer can be
    // handed straight to setCurrentWidget.
    EXPECT_EQ(window->tabs->widget(i), window->_all_tables().at(i));
    // With this policy Qt emits customContextMenuRequested instead of handling the menu itself.
    EXPECT_EQ(window->_all_tables().at(i)->contextMenuPolicy(), Qt::CustomContextMenu);
  }
  EXPECT_EQ(window->tabs->currentIndex(), 0);

  // The UDS table has PCI and LEN where the CAN tables have DLC, which moves DATA from 4 to 5 and
  // INFO from 6 to 7. The trace has no INFO, so its COUNT is 6 instead of 7.
  const QStringList can = {"Time", "DIR", "ID", "DLC", "DATA", "ASCII", "INFO", "COUNT"};
  const QStringList uds = {"Time", "DIR", "ID", "PCI", "LEN", "DATA", "ASCII", "INFO", "COUNT"};
  const QStringList trace = {"Time", "DIR", "ID", "DLC", "DATA", "ASCII", "COUNT"};
  // Goes through the model, so the same helper serves item-based tables and views with a model of
  // their own.
  auto headers = [](QTableView* table) {
    QStringList out;
    for (int c = 0; c < table->model()->columnCount(); ++c) {
      out << table->model()->headerData(c, Qt::Horizontal).toString();
    }
    return out;
  };
  for (QTableView* view : window->_traffic_tables()) {
    EXPECT_EQ(headers(view), can);
    EXPECT_EQ(view->model()->headerData(6, Qt::Horizontal, Qt::ToolTipRole).toString(),
              "Краткая расшифровка по загруженному DBC.");
    EXPECT_TRUE(view->horizontalHeader()->isSortIndicatorShown());
    EXPECT_EQ(view->itemDelegateForColumn(4), window->data_highlight_delegate);
    EXPECT_EQ(view->columnWidth(6), 260);
  }
  EXPECT_EQ(headers(window->request_table), can);
  EXPECT_EQ(headers(window->uds_table), uds);
  EXPECT_EQ(headers(window->trace_table), trace);
  EXPECT_EQ(window->trace_table->model()->headerData(4, Qt::Horizontal, Qt::ToolTipRole).toString(),
            "Данные кадра в hex.");
  EXPECT_EQ(window->request_table->horizontalHeaderItem(4)->toolTip(), "Данные кадра в hex.");
  EXPECT_EQ(window->uds_table->horizontalHeaderItem(5)->toolTip(), "Полезные данные кадра в hex.");
  EXPECT_EQ(window->uds_table->horizontalHeaderItem(7)->toolTip(), "Расшифровка UDS (SID/DID/NRC).");
  EXPECT_EQ(window->uds_table->horizontalHeaderItem(4)->toolTip(),
            "Длина UDS (SF/FF), номер CF или статус FC (CTS/WAIT/OVFL).");
  EXPECT_EQ(window->uds_table->columnWidth(5), 260);
  EXPECT_EQ(window->request_table->itemDelegateForColumn(4), window->data_highlight_delegate);
  EXPECT_EQ(window->trace_table->itemDelegateForColumn(4), window->data_highlight_delegate);
  // Column 4 is DATA in the CAN tables but LEN here, so a delegate set by the same index
  // everywhere would mark the wrong column.
  EXPECT_NE(window->uds_table->itemDelegateForColumn(4), window->data_highlight_delegate);
  // The casts give the braced list a single element type, without which the loop could not deduce
  // it.
  for (QTableView* table :
       {static_cast<QTableView*>(window->request_table), static_cast<QTableView*>(window->uds_table),
        static_cast<QTableView*>(window->trace_table)}) {
    EXPECT_FALSE(table->horizontalHeader()->isSortIndicatorShown());
  }
}

TEST_F(TrafficWindowTest, StartsWithItsControlsInTheirFirstState) {
  EXPECT_EQ(window->mono_font.family(), "Consolas");
  EXPECT_EQ(window->mono_font.pointSize(), 9);
  EXPECT_EQ(window->mono_font.styleHint(), QFont::TypeWriter);
  EXPECT_TRUE(window->group_by_id_checkbox->isChecked());
  EXPECT_FALSE(window->filter_only_checkbox->isChecked());
  EXPECT_FALSE(window->uds_show_reassembled_checkbox->isChecked());
  EXPECT_EQ(window->traffic_toggle_button->text(), "Трафик: ВКЛ");
  EXPECT_FALSE(window->send_selected_button->isEnabled());
  EXPECT_FALSE(window->prev_button->isEnabled());
  EXPECT_FALSE(window->next_button->isEnabled());
  EXPECT_TRUE(window->add_preset_button->isEnabled());
  EXPECT_FALSE(window->dbc_clear_button->isEnabled());
  EXPECT_EQ(window->send_selected_button->property("btn_role").toString(), "primary");
  EXPECT_EQ(window->clear_all_button->property("btn_role").toString(), "danger");
  // The flush timer runs from construction on, while the resume timer waits to be started and then
  // fires once.
  EXPECT_TRUE(window->ui_flush_timer->isActive());
  EXPECT_EQ(window->ui_flush_timer->interval(), 100);
  EXPECT_FALSE(window->ui_resume_timer->isActive());
  EXPECT_TRUE(window->ui_resume_timer->isSingleShot());
  EXPECT_EQ(window->details_splitter->count(), 2);
  EXPECT_EQ(window->j1939_value_labels.size(), 9);
  // One action per distinct label: the eight CAN labels plus PCI and LEN. The trace adds no label
  // of its own.
  EXPECT_EQ(window->columns_actions.size(), 10u);
  // With neither a database nor a row, the missing database is what the summary asks for.
  EXPECT_EQ(window->dbc_summary_label->text(), "Загрузите DBC файл для расшифровки.");
  EXPECT_EQ(window->j1939_summary_label->text(), "Выберите строку с 29-бит CAN ID.");
  EXPECT_EQ(window->cycle_tab, nullptr);

  // The connection alone enables sending, even with no row selected; a click then has to cope with
  // the missing row.
  window->set_connection_active(true);
  EXPECT_TRUE(window->send_selected_button->isEnabled());
  EXPECT_TRUE(window->next_button->isEnabled());
  window->set_traffic_enabled(false);
  EXPECT_EQ(window->traffic_toggle_button->text(), "Трафик: ВЫКЛ");
}

TEST_F(TrafficWindowTest, ColumnMenuHidesALabelInEveryTableThatHasIt) {
  // The cast makes both return types agree. An unknown label gives null, which the calls below
  // would dereference, so pass only labels that exist.
  auto action = [&](const QString& label) {
    for (const auto& [l, a] : window->columns_actions) {
      if (l == label) {
        return a;
      }
    }
    return static_cast<QAction*>(nullptr);
  };
  action("INFO")->setChecked(false);
  for (QTableView* view : window->_traffic_tables()) {
    EXPECT_TRUE(view->isColumnHidden(6));
  }
  EXPECT_TRUE(window->request_table->isColumnHidden(6));
  EXPECT_TRUE(window->uds_table->isColumnHidden(7));
  EXPECT_FALSE(window->trace_table->isColumnHidden(6));  // COUNT there

  // PCI exists in the UDS table alone. Index 3 of the traffic table is DLC and must stay visible,
  // which shows that columns are found by label and not by number.
  action("PCI")->setChecked(false);
  EXPECT_TRUE(window->uds_table->isColumnHidden(3));
  EXPECT_FALSE(window->traffic_table->isColumnHidden(3));
  // PCI comes first although INFO was hidden first: the list follows a fixed label order and not
  // the order of the clicks.
  EXPECT_EQ(window->get_hidden_columns(), (QStringList{"PCI", "INFO"}));

  action("DLC")->setChecked(false);
  EXPECT_TRUE(window->trace_table->isColumnHidden(3));
  action("DLC")->setChecked(true);
  EXPECT_FALSE(window->trace_table->isColumnHidden(3));
  // The lookup is case-sensitive, so "info" does not find INFO.
  EXPECT_EQ(TrafficWindow::_find_column_index(window->traffic_table, "info"), std::nullopt);
  // A view without a model has no headers to search and must give no index instead of failing.
  QTableView bare;
  EXPECT_EQ(TrafficWindow::_find_column_index(&bare, "ID"), std::nullopt);
}

TEST_F(TrafficWindowTest, HiddenColumnsRoundTripAndBadValuesShowEverything) {
  // The list replaces the present state, and a label that no column has is dropped without
  // spoiling the rest.
  window->apply_hidden_columns(json::array({"COUNT", "not a label"}));
  EXPECT_EQ(window->get_hidden_columns(), QStringList{"COUNT"});
  for (const auto& [label, action] : window->columns_actions) {
    // Checked means visible, so the menu has to follow a list applied from outside.
    EXPECT_EQ(action->isChecked(), label != "COUNT") << label.toStdString();
  }
  EXPECT_TRUE(window->traffic_table->isColumnHidden(7));
  EXPECT_TRUE(window->trace_table->isColumnHidden(6));

  // Null, an empty list, a number, a bare string and a nested list: none of them names a column.
  for (const json& bad :
       {json(), json::array(), json(5), json("COUNT"), json::array({json::array({"COUNT"})})}) {
    // Hides a column first, so that an empty result proves the bad value reset the state and was
    // not just ignored.
    window->apply_hidden_columns(json::array({"COUNT"}));
    window->apply_hidden_columns(bad);
    EXPECT_TRUE(window->get_hidden_columns().isEmpty()) << bad.dump();
  }
}

TEST_F(TrafficWindowTest, ColumnWidthsRoundTripWithFallbackAndConversions) {
  // Kept as the reference for later checks, since the width of DIR depends on the font and has no
  // fixed number.
  json saved = window->get_column_widths();
  ASSERT_EQ(saved.size(), 6u);
  // The widths of the layout are the least; DIR holds "RX[3/11]" and COUNT
  // its header with the sort arrow in the tables' font.
  const json least = json::array({90, 60, 90, 50, 240, 120, 260, 70});
  ASSERT_EQ(saved["traffic"].size(), least.size());
  for (std::size_t i = 0; i < least.size(); ++i) {
    EXPECT_GE(saved["traffic"][i].get<int>(), least[i].get<int>()) << i;
  }
  EXPECT_GT(saved["traffic"][1].get<int>(), 60);
  EXPECT_EQ(saved["uds"].size(), 9u);
  EXPECT_EQ(saved["trace"].size(), 7u);

  // A short list sets just its leading columns. traffic_3_11 is missing and so takes the widths of
  // "traffic", giving 100, while request has no such fallback and stays at 90.
  window->apply_column_widths(json{{"traffic", json::array({100, 70})}, {"traffic_6_14", nullptr}});
  EXPECT_EQ(window->traffic_table->columnWidth(0), 100);
  EXPECT_EQ(window->traffic_table->columnWidth(1), 70);
  EXPECT_EQ(window->traffic_06_14_table->columnWidth(0), 90);  // present but no list: no fallback
  EXPECT_EQ(window->traffic_03_11_table->columnWidth(0), 100);
  EXPECT_EQ(window->request_table->columnWidth(0), 90);

  // Eleven values for eight columns; the surplus is ignored. "abc" leaves column 1 as it was,
  // "120" is read as 120 and 65.9 is cut to 65, while true and " -1 " end at the defaults 120 and
  // 260.
  window->apply_column_widths(
      json{{"request", json::array({80, "abc", 95, "120", 65.9, true, " -1 ", 75, 75, 75, 75})}});
  const QList<int> widths = TrafficWindow::_table_column_widths(window->request_table);
  EXPECT_EQ(widths.mid(0, 3), (QList<int>{80, saved["request"][1].get<int>(), 95}));
  EXPECT_EQ(widths.at(3), 120);
  EXPECT_EQ(widths.at(4), 65);
  // Shown columns narrower than the header allows get their default width.
  EXPECT_EQ(widths.at(5), 120);
  EXPECT_EQ(widths.at(6), 260);
  EXPECT_EQ(widths.size(), 8);

  for (const json& bad : {json(), json::array({1, 2}), json("x"), json{{"traffic", "x"}}}) {
    const json before = window->get_column_widths();
    window->apply_column_widths(bad);
    EXPECT_EQ(window->get_column_widths(), before) << bad.dump();
  }
}

TEST_F(TrafficWindowTest, AHiddenColumnSavedAtZeroComesBackAtItsDefaultWidth) {
  window->apply_hidden_columns(json::array({"ASCII"}));
  const json saved = window->get_column_widths();
  // Qt reports width 0 for a hidden column, so that is what gets saved. ASCII is column 5 here and
  // 6 in the UDS table.
  EXPECT_EQ(saved["traffic"][5], 0);
  EXPECT_EQ(saved["uds"][6], 0);

  // A second window knows nothing of the widths before hiding, so the 120 below cannot come from
  // remembered state.
  TrafficWindow restored;
  restored.apply_hidden_columns(json::array({"ASCII"}));
  restored.apply_column_widths(saved);
  // Shows the column again. Had the saved 0 been taken literally, it would come back with no
  // width.
  restored.apply_hidden_columns(json::array());
  EXPECT_EQ(restored.traffic_table->columnWidth(5), 120);
  EXPECT_EQ(restored.uds_table->columnWidth(6), 120);
  EXPECT_EQ(restored.traffic_table->columnWidth(4), 240);
}

TEST_F(TrafficWindowTest, SplitterSizesApplyOnlyReadableValues) {
  // A splitter shares out the room it really has, so the window must be laid out before sizes mean
  // anything.
  window->show();
  // Two panes take two values. The negative one collapses the second pane to 0, and the 50 has no
  // pane.
  window->apply_details_splitter_sizes(json::array({300, -20, 50}));
  EXPECT_EQ(window->get_details_splitter_sizes().at(1), 0);
  const QList<int> before = window->get_details_splitter_sizes();
  // One unreadable entry rejects the whole list, unlike the column widths, where it costs one
  // column.
  for (const json& bad : {json::array({300, "x"}), json::array(), json("300"), json()}) {
    window->apply_details_splitter_sizes(bad);
    EXPECT_EQ(window->get_details_splitter_sizes(), before) << bad.dump();
  }
  window->apply_details_splitter_sizes(json::array({"200", 200.7}));
  const QList<int> sizes = window->get_details_splitter_sizes();
  // Sizes are scaled to the room available, so 200 and 200.7 show as two near-equal halves and not
  // as 200 pixels.
  EXPECT_NEAR(sizes.at(0), sizes.at(1), 16);
}

TEST_F(TrafficWindowTest, LayoutChangesAreReported) {
  QSignalSpy widths(window.get(), &TrafficWindow::columnsWidthChanged);
  QSignalSpy split(window.get(), &TrafficWindow::detailsLayoutChanged);
  // Both widths differ from the current ones; Qt reports no resize when the width stays the same.
  window->trace_table->setColumnWidth(0, 111);
  window->traffic_06_14_table->setColumnWidth(2, 99);
  EXPECT_EQ(widths.count(), 2);
  // Emitted by hand, because QSplitter sends this signal when a handle is moved and not from
  // setSizes.
  emit window->details_splitter->splitterMoved(100, 1);
  EXPECT_EQ(split.count(), 1);
}

TEST_F(TrafficWindowTest, StateLabelsTakeTheThemesColours) {
  EXPECT_EQ(window->recording_label->styleSheet(), "color: #666; font-weight: bold;");
  EXPECT_EQ(window->filter_status_label->styleSheet(), "color: #B00020; font-weight: bold;");
  window->set_recording(true);
  // The state is set before the theme, so the theme change must recolour a label that is already
  // showing it.
  window->set_ui_theme("dark");
  EXPECT_EQ(window->recording_label->text(), "Запись: ВКЛ");
  EXPECT_EQ(window->recording_label->styleSheet(), "color: #ff3355; font-weight: 700;");
  EXPECT_EQ(window->filter_status_label->styleSheet(), "color: #ff3355; font-weight: 700;");

  window->set_replay_status("PAUSED");
  window->set_ui_theme("light");
  EXPECT_EQ(window->replay_label->text(), "Повтор: ПАУЗА");
  EXPECT_EQ(window->replay_label->styleSheet(), "color: #b95e00; font-weight: 700;");
  window->set_recording(false);
  EXPECT_EQ(window->recording_label->styleSheet(), "color: #8a9ab2; font-weight: 700;");

  // The name is stored as given, and the colours are again those from before a theme was set.
  window->set_ui_theme("blue");
  EXPECT_EQ(window->_ui_theme, "blue");
  window->set_recording(true);
  EXPECT_EQ(window->recording_label->styleSheet(), "color: #B00020; font-weight: bold;");
  // Status names are matched exactly: lower-case "running" and an empty text both fall back to
  // waiting.
  for (const QString& status : {QString("IDLE"), QString(), QString("running")}) {
    window->set_replay_status(status);
    EXPECT_EQ(window->replay_label->text(), "Повтор: ОЖИДАНИЕ");
    EXPECT_EQ(window->replay_label->styleSheet(), "color: #666; font-weight: bold;");
  }
  window->set_replay_status("RUNNING");
  EXPECT_EQ(window->replay_label->text(), "Повтор: ИДЕТ");
  EXPECT_EQ(window->replay_label->styleSheet(), "color: #1565C0; font-weight: bold;");
}

TEST_F(TrafficWindowTest, DisplayFontReachesExistingAndLaterRows) {
  window->append_request(can_cols("7E0", "01"));
  window->_flush_pending();
  QFont font("DejaVu Sans Mono", 13);
  window->set_display_font(font);
  // Items carry a font of their own, so rows already in the table have to be updated one by one.
  EXPECT_EQ(window->request_table->item(0, 2)->font().pointSize(), 13);
  EXPECT_EQ(window->traffic_table->font().pointSize(), 13);
  EXPECT_EQ(window->dbc_signals_view->font().pointSize(), 13);
  EXPECT_EQ(window->j1939_value_labels.value("pgn")->font().pointSize(), 13);
  window->append_traffic(can_cols("7E8", "01"));
  window->append_request(can_cols("7E0", "02"));
  window->_flush_pending();
  // The traffic table is backed by a model, which hands out the font by role instead of storing it
  // in items.
  EXPECT_EQ(window->traffic_table_model->data(window->traffic_table_model->index(0, 0), Qt::FontRole)
                .value<QFont>()
                .pointSize(),
            13);
  EXPECT_EQ(window->request_table->item(1, 0)->font().pointSize(), 13);
}

}  // namespace
}  // namespace tarkvel
