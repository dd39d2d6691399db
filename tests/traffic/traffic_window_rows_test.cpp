// Reading frames back from rows, the signals of the buttons and the menu, and the
// J1939 and DBC detail panels.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>
#include <functional>
#include <utility>

#include "support/shown_as_written.h"
#include "traffic_window_test_support.h"

namespace tarkvel {
namespace {

// Checks how a table row is turned back into a CAN frame and what the window then does with it:
// resend it, offer it as a preset or for cyclic sending, and break it down in the J1939 and DBC
// panels. Rows arrive through the append calls and _flush_pending, or go straight into a table; a
// test makes one current and then reads labels, signal spies and the messages, menus and file
// dialogs recorded by seam. DBC files load either at once through load_dbc_file or through the
// dialog button, where the window takes the result only when a posted event is delivered. Those
// tests must therefore wait for the loader and then send the posted events.
QByteArray bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) {
    out.append(static_cast<char>(v));
  }
  return out;
}

TEST(UdsFrameRebuild, PciAndLenGiveTheRawFrame) {
  // An empty frame stands for a PCI text from which nothing can be built, so such cases share the
  // loop with the others.
  struct Case {
    QString pci;
    QString len;
    QByteArray data;
    std::optional<QByteArray> frame;
  };
  // Six bytes fill a first frame exactly: two PCI bytes and six of data make eight.
  const QByteArray six = bytes({0x62, 0xF1, 0x90, 0x57, 0x30, 0x4C});
  // SF puts the length in the first byte, and an unreadable one gives way to the data size, here
  // 2. FF spreads twelve bits over two bytes: 20 is 0x014, giving 10 14, and 4095 gives 1F FF. CF
  // keeps the low four bits, so 17 becomes 21 and -1 becomes 2F, while an empty number counts as
  // 1. FC turns an unknown status into CTS. Short frames are padded with zeros to eight bytes, and
  // longer data is not cut. The PCI text must be exact here: "sf" gives no frame.
  const std::vector<Case> cases = {
      {"SF", "3", bytes({0x22, 0xF1, 0x90}), bytes({0x03, 0x22, 0xF1, 0x90, 0, 0, 0, 0})},
      {"SF", "X", bytes({0x22, 0xF1}), bytes({0x02, 0x22, 0xF1, 0, 0, 0, 0, 0})},
      {"FF", "20", six, bytes({0x10, 0x14, 0x62, 0xF1, 0x90, 0x57, 0x30, 0x4C})},
      {"FF", "4095", six, bytes({0x1F, 0xFF, 0x62, 0xF1, 0x90, 0x57, 0x30, 0x4C})},
      {"FF", "?", six, bytes({0x10, 0x0C, 0x62, 0xF1, 0x90, 0x57, 0x30, 0x4C})},
      {"CF", "1", bytes({0xAA}), bytes({0x21, 0xAA, 0, 0, 0, 0, 0, 0})},
      {"CF", "17", bytes({0xAA}), bytes({0x21, 0xAA, 0, 0, 0, 0, 0, 0})},
      {"CF", "-1", bytes({}), bytes({0x2F, 0, 0, 0, 0, 0, 0, 0})},
      {"CF", "+007", bytes({}), bytes({0x27, 0, 0, 0, 0, 0, 0, 0})},
      {"CF", "", bytes({}), bytes({0x21, 0, 0, 0, 0, 0, 0, 0})},
      {"FC", "WAIT", bytes({0, 0}), bytes({0x31, 0, 0, 0, 0, 0, 0, 0})},
      {"FC", "OVFL", bytes({}), bytes({0x32, 0, 0, 0, 0, 0, 0, 0})},
      {"FC", "CTS", bytes({}), bytes({0x30, 0, 0, 0, 0, 0, 0, 0})},
      {"FC", "0X5", bytes({}), bytes({0x30, 0, 0, 0, 0, 0, 0, 0})},
      {"SF", "7", bytes({1, 2, 3, 4, 5, 6, 7, 8}), bytes({0x07, 1, 2, 3, 4, 5, 6, 7, 8})},
      {"XX", "1", bytes({1}), std::nullopt},
      {"sf", "1", bytes({1}), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrafficWindow::_build_uds_frame(c.pci, c.len, c.data), c.frame)
        << c.pci.toStdString() << " " << c.len.toStdString();
  }
}

TEST_F(TrafficWindowTest, FramesAreReadBackFromEveryKindOfRow) {
  window->append_traffic(can_cols("18DAF110", "02 10 01"));
  // A row with no data is still a frame, one of zero bytes, and must not be confused with a row
  // that gives none.
  window->append_request(can_cols("7E0", ""));
  window->_flush_pending();
  // An identifier with a 0x prefix and bytes separated by commas are both readable.
  window->set_trace_rows({{"1", "TX", "0x7DF", "2", "01,0C", "..", ""}});
  // The row reader trims and upper-cases the PCI text before the rebuild, which by itself would
  // refuse " sf ".
  window->_append_row_with_cols(window->uds_table, uds_cols("7E8", " sf ", "3", "62 F1 90"));
  // "UDS" is none of the four frame kinds, so there is no single frame to give back.
  window->_append_row_with_cols(window->uds_table, uds_cols("7E8", "UDS", "3", "62 F1 90"));
  window->_append_row_with_cols(window->uds_table, uds_cols("7E8", "FC", " cts ", ""));

  // CAN rows give their bytes as they stand, three here; the padding to eight belongs to rebuilt
  // UDS frames.
  EXPECT_EQ(window->_get_message_at_row(window->traffic_table, 0),
            (RowFrame{0x18DAF110, bytes({2, 0x10, 1})}));
  EXPECT_EQ(window->_get_message_at_row(window->request_table, 0), (RowFrame{0x7E0, QByteArray()}));
  EXPECT_EQ(window->_get_message_at_row(window->trace_table, 0), (RowFrame{0x7DF, bytes({1, 0x0C})}));
  EXPECT_EQ(window->_get_message_at_row(window->uds_table, 0),
            (RowFrame{0x7E8, bytes({3, 0x62, 0xF1, 0x90, 0, 0, 0, 0})}));
  EXPECT_EQ(window->_get_message_at_row(window->uds_table, 1), std::nullopt);
  EXPECT_EQ(window->_get_message_at_row(window->uds_table, 2),
            (RowFrame{0x7E8, bytes({0x30, 0, 0, 0, 0, 0, 0, 0})}));
  // A row past the end and row -1, Qt's value for no row, both give no frame.
  EXPECT_EQ(window->_get_message_at_row(window->traffic_table, 1), std::nullopt);
  EXPECT_EQ(window->_get_message_at_row(window->traffic_table, -1), std::nullopt);

  // Hidden columns are still read.
  window->_set_column_visible("DATA", false);
  EXPECT_TRUE(window->_get_message_at_row(window->traffic_table, 0).has_value());
}

TEST_F(TrafficWindowTest, RowsOutsideTheIdentifierOrByteRangeGiveNoFrame) {
  // 20000000 is one above the largest 29-bit identifier, and 100 is hex for 256, one more than a
  // byte holds. A single bad byte rejects the whole row, even after a good one.
  for (const auto& [id, data] : std::vector<std::pair<QString, QString>>{{"20000000", "01"},
                                                                         {"-1", "01"},
                                                                         {"7E8", "01 100"},
                                                                         {"7E8", "01 -1"},
                                                                         {"7E8", "zz"},
                                                                         {"xyz", "01"}}) {
    // Empties the table so that row 0 is the one just added.
    window->request_table->setRowCount(0);
    window->_append_row_with_cols(window->request_table, can_cols(id, data));
    EXPECT_EQ(window->_get_message_at_row(window->request_table, 0), std::nullopt)
        << id.toStdString() << " / " << data.toStdString();
  }
  window->request_table->setRowCount(0);
  // Both upper limits are themselves allowed.
  window->_append_row_with_cols(window->request_table, can_cols("1FFFFFFF", "FF"));
  EXPECT_EQ(window->_get_message_at_row(window->request_table, 0), (RowFrame{0x1FFFFFFF, bytes({0xFF})}));
}

TEST_F(TrafficWindowTest, SendButtonsEmitTheSelectedFrameOrExplain) {
  QSignalSpy resend(window.get(), &TrafficWindow::resendRequested);
  QSignalSpy preset(window.get(), &TrafficWindow::addPresetRequested);
  // click() does nothing on a disabled button, and the send button is disabled until there is a
  // connection.
  window->set_connection_active(true);

  window->send_selected_button->click();
  ASSERT_EQ(seam.messages.size(), 1u);
  EXPECT_EQ(seam.messages[0].first, "Трафик");
  EXPECT_EQ(seam.messages[0].second, "Сначала выберите строку во вкладке \"Весь трафик\".");

  // Without grouping each frame gets its own row in order of arrival, so row 1 is 101.
  window->group_by_id_checkbox->setChecked(false);
  for (const QString& id : QStringList{"100", "101", "102"}) {
    window->append_traffic(can_cols(id, "0A"));
  }
  window->_flush_pending();
  // Making a row current sends nothing by itself; the count of 1 below comes from the click.
  TrafficWindow::_table_set_current_row(window->traffic_table, 1);
  window->send_selected_button->click();
  ASSERT_EQ(resend.count(), 1);
  EXPECT_EQ(resend.at(0).at(0).toUInt(), 0x101u);
  EXPECT_EQ(resend.at(0).at(1).toByteArray(), bytes({0x0A}));

  // From row 1 this moves to row 2 and sends 102. The second click finds no row 3 and leaves the
  // position alone, so the step back lands on row 1 and sends 101: three frames with the first.
  window->next_button->click();
  window->next_button->click();  // past the end: nothing
  window->prev_button->click();
  ASSERT_EQ(resend.count(), 3);
  EXPECT_EQ(resend.at(1).at(0).toUInt(), 0x102u);
  EXPECT_EQ(resend.at(2).at(0).toUInt(), 0x101u);
  // Row 0 is sent as the fourth frame; the next click has nowhere to go and keeps row 0 current.
  window->prev_button->click();
  window->prev_button->click();  // before the first: nothing
  EXPECT_EQ(resend.count(), 4);
  EXPECT_EQ(TrafficWindow::_table_current_row(window->traffic_table), 0);

  // Presets are taken from the trace tab. On another tab the message names both the tab needed and
  // the one that is open.
  window->add_preset_button->click();
  EXPECT_EQ(seam.messages.back().second, "Выберите строку во вкладке \"Трасса\" (сейчас: \"Весь трафик\").");
  window->tabs->setCurrentWidget(window->trace_table);
  window->add_preset_button->click();
  EXPECT_EQ(seam.messages.back().second, "Сначала выберите строку во вкладке \"Трасса\".");
  window->set_trace_rows({{"1", "TX", "7DF", "2", "01 0C", "..", ""}});
  TrafficWindow::_table_set_current_row(window->trace_table, 0);
  window->add_preset_button->click();
  ASSERT_EQ(preset.count(), 1);
  EXPECT_EQ(preset.at(0).at(0).toUInt(), 0x7DFu);

  window->tabs->setCurrentWidget(window->uds_table);
  window->_append_row_with_cols(window->uds_table, uds_cols("7E8", "UDS", "3", "62 F1 90"));
  window->uds_table->setCurrentCell(0, 0);
  // The row is current but cannot be rebuilt into a frame, and that is answered like a missing
  // selection. The tab's own title goes into the message.
  window->send_selected_button->click();
  EXPECT_EQ(seam.messages.back().second, "Сначала выберите строку во вкладке \"UDS\".");
}

TEST_F(TrafficWindowTest, ForwardArrowWithoutCurrentRowSendsTheSecondRow) {
  QSignalSpy resend(window.get(), &TrafficWindow::resendRequested);
  window->_append_row_with_cols(window->request_table, can_cols("1", "01"));
  window->tabs->setCurrentWidget(window->request_table);
  // Without a current row the step counts from row 0, so +1 looks for row 1, which does not exist
  // yet.
  window->_send_adjacent(+1);
  EXPECT_EQ(resend.count(), 0);
  window->_append_row_with_cols(window->request_table, can_cols("2", "02"));
  // Clears the current cell, so both steps below start from no row: -1 leads before the table and
  // sends nothing, while +1 reaches row 1 with identifier 2.
  window->request_table->setCurrentCell(-1, -1);
  window->_send_adjacent(-1);
  EXPECT_EQ(resend.count(), 0);
  window->_send_adjacent(+1);
  ASSERT_EQ(resend.count(), 1);
  EXPECT_EQ(resend.at(0).at(0).toUInt(), 2u);
}

TEST_F(TrafficWindowTest, ContextMenuOffersTheRowToCyclicSending) {
  QSignalSpy cycle(window.get(), &TrafficWindow::addCycleRequested);
  // The cell rectangles used below need a table that has been laid out.
  window->show();
  window->tabs->setCurrentWidget(window->request_table);
  window->_append_row_with_cols(window->request_table, can_cols("7E0", "02 10 03"));
  window->_append_row_with_cols(window->request_table, can_cols("7E1", "xx"));

  // From here on the menu answers with its first entry as if it had been clicked.
  seam.choose_first_action = true;
  const QPoint second_row = window->request_table->visualItemRect(window->request_table->item(1, 2)).center();
  // The right-clicked row becomes current first. Its data "xx" gives no frame, so the entry is
  // disabled and choosing it emits nothing.
  window->_show_table_menu(window->request_table, second_row);
  EXPECT_EQ(window->request_table->currentRow(), 1);
  // The menu opens at the clicked cell, not a header's height above it.
  EXPECT_EQ(seam.menu_pos, window->request_table->viewport()->mapToGlobal(second_row));
  ASSERT_EQ(seam.menu_texts.size(), 1u);
  EXPECT_EQ(seam.menu_texts[0], (std::pair<QString, bool>{"Добавить в цикличность", false}));
  EXPECT_EQ(cycle.count(), 0);

  const QPoint first_row = window->request_table->visualItemRect(window->request_table->item(0, 2)).center();
  window->_show_table_menu(window->request_table, first_row);
  ASSERT_EQ(cycle.count(), 1);
  EXPECT_EQ(cycle.at(0).at(0).toUInt(), 0x7E0u);
  EXPECT_EQ(cycle.at(0).at(1).toByteArray(), bytes({2, 0x10, 3}));

  // Below the last row the current row stays.
  window->_show_table_menu(window->request_table, QPoint(5, window->request_table->viewport()->height() - 2));
  EXPECT_EQ(window->request_table->currentRow(), 0);
  // The menu worked on the row that was still current and offered its frame a second time.
  EXPECT_EQ(cycle.count(), 2);
}

TEST_F(TrafficWindowTest, ToggleButtonOnlyAsks) {
  QSignalSpy toggle(window.get(), &TrafficWindow::toggleTrafficRequested);
  window->traffic_toggle_button->click();
  EXPECT_EQ(toggle.count(), 1);
  // The text changes when set_traffic_enabled is called, so the button cannot show a state that
  // nobody has confirmed.
  EXPECT_EQ(window->traffic_toggle_button->text(), "Трафик: ВКЛ");
}

TEST_F(TrafficWindowTest, ReplaySteppingFollowsTheAllTrafficView) {
  window->group_by_id_checkbox->setChecked(false);
  // The second argument ties the row to trace index 5; the next row is added without one.
  window->append_traffic(can_cols("100", "01"), 5);
  window->append_traffic(can_cols("101", "01"));
  window->_flush_pending();
  // The open tab must not matter: the index and the stepping below use traffic_table although the
  // trace is in front.
  window->tabs->setCurrentWidget(window->trace_table);
  EXPECT_EQ(window->get_selected_trace_index(), std::nullopt);
  // With no current row there is nothing to advance from, and row 0 is not picked instead.
  window->advance_traffic_selection();
  EXPECT_EQ(TrafficWindow::_table_current_row(window->traffic_table), -1);
  TrafficWindow::_table_set_current_row(window->traffic_table, 0);
  EXPECT_EQ(window->get_selected_trace_index(), 5);
  window->advance_traffic_selection();
  EXPECT_EQ(TrafficWindow::_table_current_row(window->traffic_table), 1);
  // The row is current but carries no trace index, which gives the same answer as no selection.
  EXPECT_EQ(window->get_selected_trace_index(), std::nullopt);
  // Already at the last row, so the selection stays there and does not wrap round.
  window->advance_traffic_selection();
  EXPECT_EQ(TrafficWindow::_table_current_row(window->traffic_table), 1);
}

TEST_F(TrafficWindowTest, ActiveTableFollowsTheTabsAndTheCyclicPage) {
  window->tabs->setCurrentWidget(window->uds_table);
  EXPECT_EQ(window->_get_active_table(), window->uds_table);
  // The UDS table is not one of the traffic tables, so the view of the whole traffic steps in.
  EXPECT_EQ(window->_active_traffic_table(), window->traffic_table);
  window->tabs->setCurrentWidget(window->traffic_03_11_table);
  EXPECT_EQ(window->_active_traffic_table(), window->traffic_03_11_table);

  // The table is a child of the page, and addTab hands the page to the tab widget, so neither is
  // deleted here.
  auto* page = new QWidget();
  auto* cycle = new QTableWidget(0, 7, page);
  window->cycle_tab = page;
  window->cycle_table = cycle;
  window->tabs->addTab(page, "Цикличность");
  auto* active_ids = new QWidget();
  window->tabs->addTab(active_ids, "Активные ID");
  window->tabs->setCurrentWidget(page);
  // This page only contains its table, so the window has to match the page with cycle_tab and
  // answer with cycle_table.
  EXPECT_EQ(window->_get_active_table(), cycle);
  EXPECT_FALSE(window->_is_traffic_table(cycle));
  window->tabs->setCurrentWidget(active_ids);
  // A page that is neither a table nor the cyclic page has no active table, and callers must cope
  // with null.
  EXPECT_EQ(window->_get_active_table(), nullptr);
  EXPECT_EQ(window->_active_traffic_table(), window->traffic_table);
  EXPECT_EQ(window->j1939_summary_label->text(), "Выберите вкладку с CAN-трафиком.");
  // Enabled by hand, as there is no connection here and a disabled button would swallow the click.
  window->send_selected_button->setEnabled(true);
  window->send_selected_button->click();
  EXPECT_EQ(seam.messages.back().second, "Сначала выберите строку во вкладке \"Активные ID\".");
}

TEST_F(TrafficWindowTest, J1939PanelBreaksDownTheCurrentIdentifier) {
  PgnNameMap names;
  // The key is the number of the parameter group: 65265 is 0xFEF1.
  names.insert_or_assign(65265, "Cruise Control/Vehicle Speed");
  window->j1939_pgn_names = names;
  // A case compares just the keys it lists, so the shorter ones name what sets them apart.
  struct Case {
    QString id;
    QString summary;
    std::vector<std::pair<QString, QString>> values;
  };
  // In 18FEF100 the top five bits 11000 give priority 6 and clear R and DP. PF 0xFE is at least
  // 240, so PS belongs to the PGN, 0xFEF1. In 18EAFFF9 PF 0xEA is 234, so PS is the destination
  // 0xFF and the PGN is 0xEA00. 1AFEF100 differs from the first by the R bit, which leaves the PGN
  // and its name alone. 800 is the first value above the 11-bit range and is split as a 29-bit
  // identifier, while 7E8 is not.
  const std::vector<Case> cases = {
      {"18FEF100",
       "ID 0x18FEF100 | PGN 0xFEF1 (65265) | Cruise Control/Vehicle Speed | PDU2",
       {{"pgn", "0xFEF1 (65265)"},
        {"name", "Cruise Control/Vehicle Speed"},
        {"priority", "6"},
        {"sa", "0x00 (0)"},
        {"target", "GE 0xF1 (241)"},
        {"pdu", "PDU2"},
        {"pf", "0xFE (254)"},
        {"ps", "0xF1 (241)"},
        {"dpr", "DP 0 / R 0"}}},
      {"18EAFFF9",
       "ID 0x18EAFFF9 | PGN 0xEA00 (59904) | PDU1",
       {{"pgn", "0xEA00 (59904)"}, {"name", "—"}, {"sa", "0xF9 (249)"}, {"target", "DA 0xFF (255)"}}},
      {"800", "ID 0x00000800 | PGN 0x0 (0) | PDU1", {{"priority", "0"}}},
      {"1AFEF100",
       "ID 0x1AFEF100 | PGN 0xFEF1 (65265) | Cruise Control/Vehicle Speed | PDU2",
       {{"dpr", "DP 0 / R 1"}}},
      {"7E8", "ID 0x7E8: 11-бит CAN или невалидный 29-бит ID.", {{"pgn", "—"}, {"dpr", "—"}}},
      {"ZZ", "Выберите строку с 29-бит CAN ID.", {{"pgn", "—"}}},
  };
  for (const Case& c : cases) {
    window->request_table->setRowCount(0);
    window->tabs->setCurrentWidget(window->request_table);
    window->_append_row_with_cols(window->request_table, can_cols(c.id, "01"));
    // Making the cell current is what refreshes the panel.
    window->request_table->setCurrentCell(0, 0);
    EXPECT_EQ(window->j1939_summary_label->text(), c.summary) << c.id.toStdString();
    for (const auto& [key, text] : c.values) {
      EXPECT_EQ(window->j1939_value_labels.value(key)->text(), text)
          << c.id.toStdString() << " " << key.toStdString();
    }
  }
  // The UDS tab is broken down as well.
  window->tabs->setCurrentWidget(window->uds_table);
  window->_append_row_with_cols(window->uds_table, uds_cols("18DAF110", "SF", "1", "50"));
  window->uds_table->setCurrentCell(0, 0);
  EXPECT_EQ(window->j1939_value_labels.value("target")->text(), "DA 0xF1 (241)");

  // While this flag is set, even a change of tab leaves the panel with the values it had.
  window->_suspend_detail_updates = true;
  window->tabs->setCurrentWidget(window->request_table);
  EXPECT_EQ(window->j1939_value_labels.value("target")->text(), "DA 0xF1 (241)");
}

// A small DBC file: an 11-bit message of three signals and one whose name makes
// its INFO brief too long.
class DbcPanelTest : public TrafficWindowTest {
 protected:
  // Identifiers 256 to 259 are the 0x100 to 0x103 asked for below. 258 has no signals, and the two
  // long names lead to briefs on either side of the length limit.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath("small.dbc");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Briefs of 121 and of exactly 120 characters.
    const QByteArray long_name(115, 'L');
    const QByteArray exact_name(114, 'E');
    file.write(
        "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: ECU\n\n"
        "BO_ 256 Engine: 8 ECU\n"
        " SG_ A : 0|8@1+ (1,0) [0|255] \"\" ECU\n"
        " SG_ Speed : 8|16@1+ (0.5,0) [0|1000] \"km/h\" ECU\n"
        " SG_ C : 24|8@1+ (1,0) [0|255] \"\" ECU\n\n"
        "BO_ 257 " +
        long_name +
        ": 2 ECU\n"
        " SG_ Xy : 0|8@1+ (1,0) [0|255] \"\" ECU\n\n"
        "BO_ 259 " +
        exact_name +
        ": 2 ECU\n"
        " SG_ Xy : 0|8@1+ (1,0) [0|255] \"\" ECU\n\n"
        "BO_ 258 Bare: 1 ECU\n\n");
    // Closing writes out what is still buffered, so the window later reads the whole file.
    file.close();
  }

  // Waits for the file chosen in the dialog to be read and lets the window take it.
  void finish_dbc_read() {
    // The wait ends when the reader is done, but its result is still an event posted to the
    // window. No event loop runs in a test, so that event has to be delivered by hand.
    window->dbc_loader->wait_idle();
    QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall);
  }

  // Deletes the folder when the fixture goes, so the file lasts as long as the test.
  QTemporaryDir dir;
  QString path;
};

TEST_F(DbcPanelTest, LoadsDecodesTheCurrentRowAndClears) {
  QSignalSpy config(window.get(), &TrafficWindow::dbcConfigChanged);
  EXPECT_EQ(window->build_dbc_brief(0x100, bytes({1, 25, 0, 3})), "");
  // With false the load succeeds without dbcConfigChanged, as the count of 0 below confirms.
  ASSERT_TRUE(window->load_dbc_file(path, false));
  EXPECT_EQ(config.count(), 0);
  EXPECT_EQ(window->get_dbc_path(), QFileInfo(path).absoluteFilePath());
  EXPECT_EQ(window->dbc_path_label->text(), "Файл: " + window->get_dbc_path());
  EXPECT_TRUE(window->dbc_clear_button->isEnabled());

  // Speed is two bytes, low byte first: 25 times the factor 0.5 is 12.5. The brief holds two
  // signals, and the dots stand for the third, C.
  EXPECT_EQ(window->build_dbc_brief(0x100, bytes({1, 25, 0, 3})), "Engine: A=1, Speed=12.5 km/h, ...");
  EXPECT_EQ(window->build_dbc_brief(0x102, bytes({0})), "Bare");
  // 121 characters: the first 117 end in a blank, which goes before the "...".
  EXPECT_EQ(window->build_dbc_brief(0x101, bytes({7, 0})), QString(115, 'L') + ":...");
  // Exactly 120 characters are still shown in full; the limit itself is allowed.
  EXPECT_EQ(window->build_dbc_brief(0x103, bytes({7, 0})), QString(114, 'E') + ": Xy=7");
  EXPECT_EQ(window->build_dbc_brief(0x555, bytes({0})), "");

  window->tabs->setCurrentWidget(window->request_table);
  // The same bytes in hex, 0x19 being 25. The summary sets the four bytes present against the
  // eight declared, and the panel lists C too, which the brief leaves out.
  window->_append_row_with_cols(window->request_table, can_cols("100", "01 19 00 03"));
  window->request_table->setCurrentCell(0, 0);
  EXPECT_EQ(window->dbc_summary_label->text(), "Engine | ID 0x100 | DLC 4/8 | 11-бит");
  EXPECT_EQ(window->dbc_signals_view->toPlainText(), "A     = 1\nSpeed = 12.5 km/h\nC     = 3");
  window->tabs->setCurrentWidget(window->uds_table);
  EXPECT_EQ(window->dbc_summary_label->text(), "DBC разбор недоступен для вкладки UDS.");
  window->tabs->setCurrentWidget(window->trace_table);
  // This tab can be decoded but has no row yet, so the request is for a row and not for a file.
  EXPECT_EQ(window->dbc_summary_label->text(), "Выберите строку с CAN-кадром.");

  window->dbc_clear_button->click();
  // Clearing with the button is announced, unlike the silent load above.
  EXPECT_EQ(config.count(), 1);
  EXPECT_EQ(window->get_dbc_path(), "");
  EXPECT_EQ(window->dbc_path_label->text(), "DBC не загружен.");
  EXPECT_FALSE(window->dbc_clear_button->isEnabled());
  EXPECT_EQ(window->dbc_summary_label->text(), "Загрузите DBC файл для расшифровки.");
  EXPECT_EQ(window->build_dbc_brief(0x100, bytes({1})), "");
}

TEST_F(DbcPanelTest, AFailingLoadForgetsTheDatabaseBefore) {
  ASSERT_TRUE(window->load_dbc_file(path, false));
  QSignalSpy config(window.get(), &TrafficWindow::dbcConfigChanged);
  const QString missing = dir.filePath("missing.dbc");
  // Even without the false argument, a load that fails emits nothing. It still drops the database
  // loaded before, so path, label and button return to the empty state.
  EXPECT_FALSE(window->load_dbc_file(missing));
  EXPECT_EQ(config.count(), 0);
  EXPECT_EQ(window->dbc_summary_label->text(),
            "DBC файл не найден: " + QFileInfo(missing).absoluteFilePath());
  EXPECT_EQ(window->dbc_path_label->text(), "DBC не загружен.");
  EXPECT_FALSE(window->dbc_clear_button->isEnabled());
  EXPECT_EQ(window->get_dbc_path(), "");
}

TEST_F(DbcPanelTest, FileDialogStartsInTheLoadedFolderAndCancelChangesNothing) {
  QSignalSpy config(window.get(), &TrafficWindow::dbcConfigChanged);
  // An empty answer is what a cancelled dialog gives.
  seam.open_answer = "";
  window->dbc_load_button->click();
  ASSERT_EQ(seam.opened.size(), 1u);
  // Title, starting folder and filters. The folder is empty because no file has been loaded yet.
  EXPECT_EQ(seam.opened[0], (std::vector<QString>{"Открыть DBC", "", "DBC файлы (*.dbc);;Все файлы (*)"}));
  EXPECT_EQ(config.count(), 0);

  seam.open_answer = path;
  window->dbc_load_button->click();
  finish_dbc_read();
  EXPECT_EQ(config.count(), 1);
  EXPECT_EQ(window->get_dbc_path(), QFileInfo(path).absoluteFilePath());
  seam.open_answer = "";
  window->dbc_load_button->click();
  // The third opening starts in the folder of the loaded file, and cancelling it keeps that file.
  EXPECT_EQ(seam.opened[2][1], QFileInfo(path).absolutePath());
  EXPECT_EQ(window->get_dbc_path(), QFileInfo(path).absoluteFilePath());
}

TEST_F(DbcPanelTest, AFileChosenInTheDialogIsReadAsideAndTakenWhole) {
  const QString small = QFileInfo(path).absoluteFilePath();
  const QString other = QStringLiteral(TARKVEL_FIXTURES_DIR "/dbc/signals.dbc");
  const QByteArray frame = bytes({1, 25, 0, 3, 0, 0, 0, 0});
  ASSERT_TRUE(window->load_dbc_file(path, false));
  QSignalSpy config(window.get(), &TrafficWindow::dbcConfigChanged);
  // A weak pointer watches the old database without keeping it alive; a shared one would make the
  // expired check below fail.
  const std::weak_ptr<const dbc::Database> replaced = window->dbc_runtime.database();

  // The click returns before the file is read; until the window takes the new
  // database, rows go on with the old one, even once the file has been read.
  seam.open_answer = other;
  window->dbc_load_button->click();
  EXPECT_EQ(window->get_dbc_path(), small);
  EXPECT_EQ(window->build_dbc_brief(0x100, frame), "Engine: A=1, Speed=12.5 km/h, ...");
  window->dbc_loader->wait_idle();
  EXPECT_EQ(window->get_dbc_path(), small);
  EXPECT_EQ(config.count(), 0);
  QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall);
  EXPECT_EQ(window->get_dbc_path(), other);
  EXPECT_EQ(window->dbc_path_label->text(), "Файл: " + other);
  EXPECT_EQ(window->dbc_summary_label->text(), "Выберите строку с CAN-кадром.");
  EXPECT_EQ(config.count(), 1);
  // The same bytes now decode by the new file, so path and database have changed together.
  EXPECT_EQ(window->build_dbc_brief(0x100, frame), "IntelMsg: Crossing=400, Scaled=182 rpm, ...");
  // The replaced database goes to the reader's thread to be freed, so wait for that before
  // looking.
  window->dbc_loader->wait_idle();
  EXPECT_TRUE(replaced.expired());  // freed by the reader's thread, not kept

  // Two files chosen one after the other: only the second is taken.
  seam.open_answer = QStringLiteral(TARKVEL_FIXTURES_DIR "/dbc/binary.dbc");
  window->dbc_load_button->click();
  seam.open_answer = path;
  window->dbc_load_button->click();
  finish_dbc_read();
  EXPECT_EQ(window->get_dbc_path(), small);
  // One more than before: the file that was overtaken is not announced either.
  EXPECT_EQ(config.count(), 2);

  // A file that does not parse ends as a failed load does: nothing kept, no signal.
  seam.open_answer = QStringLiteral(TARKVEL_FIXTURES_DIR "/dbc/binary.dbc");
  window->dbc_load_button->click();
  finish_dbc_read();
  EXPECT_EQ(window->get_dbc_path(), "");
  EXPECT_TRUE(window->dbc_summary_label->text().startsWith("Ошибка загрузки DBC: "))
      << window->dbc_summary_label->text().toStdString();
  EXPECT_EQ(window->dbc_path_label->text(), "DBC не загружен.");
  EXPECT_EQ(config.count(), 2);

  // A file chosen, then a clear or a load at start-up before it is taken: the
  // chosen file never comes in after them.
  seam.open_answer = other;
  window->dbc_load_button->click();
  // False keeps the clear silent, and it must also call off the read that the click has just
  // started.
  window->clear_dbc_file(false);
  finish_dbc_read();
  EXPECT_EQ(window->get_dbc_path(), "");
  window->dbc_load_button->click();
  // A direct load takes effect at once and must win over the dialog's file, although that read was
  // asked for earlier.
  ASSERT_TRUE(window->load_dbc_file(path, false));
  finish_dbc_read();
  EXPECT_EQ(window->get_dbc_path(), small);
  // Both the clear and the load were silent, so a higher count would mean that the dropped file
  // had come in.
  EXPECT_EQ(config.count(), 2);
}

// A file over the bound, chosen in the dialog or loaded at start-up, is
// refused as a failed load is, and the refusal is announced for the log;
// a file of exactly the bound loads.
TEST_F(DbcPanelTest, AFileOverTheBoundIsRefusedAndAnnounced) {
  const int64_t size = QFileInfo(path).size();
  const QString refusal = QStringLiteral("Ошибка загрузки DBC: файл больше предела в %1 байт").arg(size - 1);
  // Both ways of loading are wrapped as functions so that one set of checks holds for either.
  const std::pair<const char*, std::function<void()>> loads[] = {
      {"dialog",
       [&] {
         seam.open_answer = path;
         window->dbc_load_button->click();
         finish_dbc_read();
       }},
      {"start-up", [&] { window->load_dbc_file(path, false); }},
  };
  for (const auto& [name, load] : loads) {
    SCOPED_TRACE(name);
    // The bound is inclusive: a file of exactly this size loads, and a bound one byte lower
    // refuses it.
    window->_dbc_max_bytes = size;
    load();
    ASSERT_EQ(window->get_dbc_path(), QFileInfo(path).absoluteFilePath());
    // The spies start after the good load, because the dialog announces that one and it would be
    // counted.
    QSignalSpy refused(window.get(), &TrafficWindow::dbcFileRefused);
    QSignalSpy config(window.get(), &TrafficWindow::dbcConfigChanged);
    window->_dbc_max_bytes = size - 1;
    load();
    ASSERT_EQ(refused.count(), 1);
    // The text names the bound, size - 1, and not the size of the file.
    EXPECT_EQ(refused[0][0].toString(), refusal);
    EXPECT_EQ(window->dbc_summary_label->text(), refusal);
    // The refusal also drops the file that the first load had brought in.
    EXPECT_EQ(window->get_dbc_path(), "");
    EXPECT_EQ(window->dbc_path_label->text(), "DBC не загружен.");
    EXPECT_EQ(config.count(), 0);
  }
}

TEST_F(DbcPanelTest, AWindowClosedWhileAFileIsReadGoesWithoutASignal) {
  // The counter is shared with the lambda and lives outside the window, so it can still be read
  // once the window is gone.
  auto announced = std::make_shared<int>(0);
  QObject::connect(window.get(), &TrafficWindow::dbcConfigChanged, [announced] { ++*announced; });
  seam.open_answer = QStringLiteral(TARKVEL_FIXTURES_DIR "/dbc/signals.dbc");
  window->dbc_load_button->click();
  window.reset();  // joins the reader; its notice, if posted, dies with the window
  // Gives an event that had outlived the window its chance to arrive before the count is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(*announced, 0);
}

TEST_F(TrafficWindowTest, DbcPanelAndInfoShowTheLongNames) {
  ASSERT_TRUE(window->load_dbc_file(QStringLiteral(TARKVEL_FIXTURES_DIR "/dbc/long_names.dbc"), false));
  const QByteArray payload = bytes({0x00, 0x24, 0xFF, 0x40, 0x1F, 0x01, 0x96, 0xFF});
  // Compares the beginning only, since the brief goes on with further signals and may be cut at
  // its limit.
  EXPECT_TRUE(
      window->build_dbc_brief(0x0CF004FE, payload)
          .startsWith(
              "EEC1_Electronic_Engine_Controller_1: Engine Coolant Temperature High Resolution=15 degC"))
      << window->build_dbc_brief(0x0CF004FE, payload).toStdString();
  EXPECT_EQ(window->build_dbc_brief(0x123, bytes({7})), "ShortOnly: Value=7");

  window->tabs->setCurrentWidget(window->request_table);
  // The identifier stands without its leading zero and still has to match 0x0CF004FE.
  window->_append_row_with_cols(window->request_table, can_cols("CF004FE", "00 24 FF 40 1F 01 96 FF"));
  window->request_table->setCurrentCell(0, 0);
  EXPECT_TRUE(window->dbc_summary_label->text().startsWith("EEC1_Electronic_Engine_Controller_1 | "))
      << window->dbc_summary_label->text().toStdString();
  const QStringList lines = window->dbc_signals_view->toPlainText().split('\n');
  // An ASSERT, because the checks below index the lines directly.
  ASSERT_EQ(lines.size(), 4);
  EXPECT_TRUE(lines[0].startsWith("Engine Coolant Temperature High Resolution = 15 degC"))
      << lines[0].toStdString();
  // Name and value are checked apart, as the gap between them depends on the longest name in the
  // message. The value appears as its text and not as a number.
  EXPECT_TRUE(lines[2].startsWith("Engine_Operating_Mode_Selector_Switch")) << lines[2].toStdString();
  EXPECT_TRUE(lines[2].endsWith("= Limited")) << lines[2].toStdString();
}

// Names and paths from outside may hold markup and place markers; the detail
// panels show them as written.
TEST_F(TrafficWindowTest, OutsideTextsInTheDetailPanelsAreShownAsWritten) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The folder "<b>X<" and the file "b>.dbc" in it make a path that reads "<b>X</b>.dbc".
  ASSERT_TRUE(QDir(dir.path()).mkdir("<b>X<"));
  const QString path = dir.filePath("<b>X</b>.dbc");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The last two lines give the messages long names that replace Load and Tag. The %1 and %2 in
  // them would be filled in by a later QString::arg call if a name were inserted too early.
  file.write(
      "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: ECU\n\n"
      "BO_ 256 Load: 1 ECU\n"
      " SG_ A : 0|8@1+ (1,0) [0|255] \"\" ECU\n\n"
      "BO_ 257 Tag: 1 ECU\n"
      " SG_ A : 0|8@1+ (1,0) [0|255] \"\" ECU\n\n"
      "BA_DEF_ BO_ \"SystemMessageLongSymbol\" STRING ;\n"
      "BA_ \"SystemMessageLongSymbol\" BO_ 256 \"Load%1Pct\";\n"
      "BA_ \"SystemMessageLongSymbol\" BO_ 257 \"<b>X</b> <img src=x.png> %2\";\n");
  file.close();
  ASSERT_TRUE(window->load_dbc_file(path, false));
  EXPECT_TRUE(test::shown_as_written(window->dbc_path_label, "Файл: " + QFileInfo(path).absoluteFilePath()));
  // The tooltip is read as markup when it looks like markup: what it renders is the path.
  QTextDocument tooltip;
  // Rendering the tooltip as markup must give back the plain path, which works only if the angle
  // brackets in it were escaped.
  tooltip.setHtml(window->dbc_path_label->toolTip());
  EXPECT_EQ(tooltip.toPlainText(), QFileInfo(path).absoluteFilePath());

  PgnNameMap names;
  names.insert_or_assign(65265, "<b>X</b> %1");
  window->j1939_pgn_names = names;
  // Two 11-bit rows bring the outside text in through the DBC names. The third is not in the DBC
  // and brings it in through the PGN name instead.
  const struct {
    const char* id;
    QString dbc_summary;
    QString j1939_summary;
  } cases[] = {
      {"100", "Load%1Pct | ID 0x100 | DLC 1/1 | 11-бит", "ID 0x100: 11-бит CAN или невалидный 29-бит ID."},
      {"101", "<b>X</b> <img src=x.png> %2 | ID 0x101 | DLC 1/1 | 11-бит",
       "ID 0x101: 11-бит CAN или невалидный 29-бит ID."},
      {"18FEF100", "ID 0x18FEF100 отсутствует в DBC.",
       "ID 0x18FEF100 | PGN 0xFEF1 (65265) | <b>X</b> %1 | PDU2"},
  };
  window->tabs->setCurrentWidget(window->request_table);
  for (const auto& c : cases) {
    window->request_table->setRowCount(0);
    window->_append_row_with_cols(window->request_table, can_cols(c.id, "07"));
    window->request_table->setCurrentCell(0, 0);
    EXPECT_TRUE(test::shown_as_written(window->dbc_summary_label, c.dbc_summary)) << c.id;
    EXPECT_TRUE(test::shown_as_written(window->j1939_summary_label, c.j1939_summary)) << c.id;
  }
  // The last row of the loop, 18FEF100, is still current, so its name is the one on show.
  EXPECT_TRUE(test::shown_as_written(window->j1939_value_labels.value("name"), "<b>X</b> %1"));
}

TEST(DbcSignalLines, NamesArePaddedSoTheMarksLineUp) {
  const DbcDecodeResult two{"M", 1, 8, 8, false, {{"A", "1"}, {"Speed", "12.5 km/h"}}};
  // Names are filled up to the longest one: "A" gets four blanks to match the five letters of
  // "Speed".
  EXPECT_EQ(TrafficWindow::_format_dbc_signal_lines(two), "A     = 1\nSpeed = 12.5 km/h");
  const DbcDecodeResult none{"M", 1, 8, 8, false, {}};
  // No signals gives a sentence and not an empty panel.
  EXPECT_EQ(TrafficWindow::_format_dbc_signal_lines(none), "Сигналы не декодированы.");
}

}  // namespace
}  // namespace tarkvel
