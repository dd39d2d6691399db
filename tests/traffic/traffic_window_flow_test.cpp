// The road of a row through the window: appending, the batched flush with its
// move pause, the sort with its kept selection, the clears and the trace table.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "traffic_window_test_support.h"

namespace tarkvel {
namespace {

// With one batch to a tick, 450 ungrouped rows need three flushes: 200, 200 and the last 50. The
// row number travels in the time column, so reading that column back proves that nothing was
// reordered, lost or doubled on the way.
TEST_F(TrafficWindowTest, RunningLogFlushesTwoHundredPerBatchInArrivalOrder) {
  one_batch_per_tick();
  window->group_by_id_checkbox->setChecked(false);
  for (int i = 0; i < 450; ++i) {
    window->append_traffic(can_cols("7E8", "01", QString::number(i)), std::nullopt, J2534_PIN_CAN_03_11);
  }
  // The fourth pass runs on an empty queue and must leave the count at 450. The all view and the
  // 3/11 view are checked after each pass because a row has to reach both in the same batch.
  for (int expected : {200, 400, 450, 450}) {
    window->_flush_pending();
    EXPECT_EQ(window->traffic_table_model->rowCount(), expected);
    EXPECT_EQ(window->traffic_03_11_model->rowCount(), expected);
  }
  EXPECT_EQ(window->traffic_06_14_model->rowCount(), 0);
  const QStringList times = column(window->traffic_table, 0);
  for (int i = 0; i < 450; ++i) {
    ASSERT_EQ(times.at(i), QString::number(i));
  }
  // Column 7 is the repeat count of a grouped row. The running log has one row per frame and
  // leaves it blank.
  EXPECT_EQ(window->traffic_table_model->text_at(0, 7), "");
}

// A grouped view holds one row per direction and identifier. The flush merges repeats into that
// row, writes the newest data and keeps the rows ascending by identifier, even when a later batch
// brings smaller identifiers than those already shown.
TEST_F(TrafficWindowTest, GroupedFlushMergesKeysAndSortsByIdentifier) {
  one_batch_per_tick();
  // Queued from 0x1F9 down to 0x100, the exact reverse of the wanted order, so a flush that forgot
  // to sort could not pass.
  for (int i = 249; i >= 0; --i) {
    window->append_traffic(can_cols(QString::number(0x100 + i, 16).toUpper(), "01"));
  }
  window->append_traffic(can_cols("180", "02"));  // queued again: keeps its early place, count 2
  window->_flush_pending();
  ASSERT_EQ(window->traffic_table_model->rowCount(), 200);
  // The first 200 keys queued were 0x1F9 down to 0x132; sorted ascending.
  EXPECT_EQ(window->traffic_table_model->text_at(0, 2), "132");
  EXPECT_EQ(window->traffic_table_model->text_at(199, 2), "1F9");
  window->_flush_pending();
  ASSERT_EQ(window->traffic_table_model->rowCount(), 250);
  // 0x180 was the 122nd key queued, so it lands with the first batch of 200. Its repeat merged
  // while still waiting: it took no second slot, raised the count to 2 and replaced data 01 with
  // 02.
  const auto again = window->traffic_table_model->row_for_key({"RX", "180"});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(window->traffic_table_model->text_at(*again, 7), "2");
  EXPECT_EQ(window->traffic_table_model->text_at(*again, 4), "02");
  const QStringList ids = column(window->traffic_table, 2);
  for (int i = 0; i < 250; ++i) {
    ASSERT_EQ(ids.at(i), QString::number(0x100 + i, 16).toUpper());
  }
  EXPECT_EQ(window->traffic_table->horizontalHeader()->sortIndicatorSection(), 2);

  // 0x105 already stands in the table with count 1. Ten more frames in one batch bring it to 11,
  // and the row shows the time of the last one, 9.
  for (int k = 0; k < 10; ++k) {
    window->append_traffic(can_cols("105", QString("0%1").arg(k), QString::number(k)));
  }
  window->_flush_pending();
  const auto row = window->traffic_table_model->row_for_key({"RX", "105"});
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(window->traffic_table_model->text_at(*row, 0), "9");
  EXPECT_EQ(window->traffic_table_model->text_at(*row, 7), "11");
}

// Requests and UDS frames have queues of their own, with the same 200 a batch. Requests stay one
// row per frame in arrival order, while UDS frames are merged.
TEST_F(TrafficWindowTest, RequestAndUdsQueuesFlushTwoHundredEach) {
  one_batch_per_tick();
  for (int i = 0; i < 250; ++i) {
    window->append_request(can_cols("7E0", "01", QString::number(i)));
  }
  // Two SF frames and one FF frame give two rows. The frame type keeps rows apart, but the payload
  // does not: the second SF overwrites the text of the first in row 0 and makes its count 2.
  window->append_uds(uds_cols("7E8", "SF", "3", "62 F1 90"));
  window->append_uds(uds_cols("7E8", "FF", "20", "62 F1 90 57 30 4C"));
  window->append_uds(uds_cols("7E8", "SF", "3", "62 F1 91"));
  window->_flush_pending();
  EXPECT_EQ(window->request_table->rowCount(), 200);
  ASSERT_EQ(window->uds_table->rowCount(), 2);
  EXPECT_EQ(window->uds_table->item(0, 5)->text(), "62 F1 91");
  EXPECT_EQ(window->uds_table->item(0, 8)->text(), "2");
  // The merge must also find a row put in by an earlier flush, so the count goes on from 2 to 3
  // and no third row appears.
  window->append_uds(uds_cols("7E8", "SF", "3", "62 F1 92"));
  window->_flush_pending();
  EXPECT_EQ(window->request_table->rowCount(), 250);
  EXPECT_EQ(window->uds_table->rowCount(), 2);
  EXPECT_EQ(window->uds_table->item(0, 8)->text(), "3");
  EXPECT_EQ(window->request_table->item(249, 0)->text(), "249");
  EXPECT_FALSE(window->request_table->item(0, 0)->flags() & Qt::ItemIsEditable);
}

// A tick starts another batch as long as less than 20 ms is spent, and a batch takes up to 200
// rows from each queue. At 7 ms a batch the third starts at 14 ms and ends at 21, giving 600 log
// rows; at 10 ms the second ends exactly at 20 and no third starts. A batch that costs the whole
// budget still lands, so a slow machine makes progress.
TEST_F(TrafficWindowTest, ATickHandsFurtherBatchesWhileItsBudgetLasts) {
  struct Case {
    int64_t step_ms;   // budget spent per batch (the budget is 20 ms)
    int log_rows;      // of 1000 queued for the all and 3/11 views
    int request_rows;  // of 250
    int uds_rows;      // of 450
  };
  const Case cases[] = {{0, 1000, 250, 450}, {7, 600, 250, 450}, {10, 400, 250, 400}, {20, 200, 200, 200}};
  for (const Case& c : cases) {
    // A new window for each case, so no rows carry over. The clock hook belongs to the window, so
    // the clock has to be set again after the window is replaced.
    window = std::make_unique<TrafficWindow>();
    flush_clock_steps(c.step_ms);
    window->group_by_id_checkbox->setChecked(false);
    for (int i = 0; i < 1000; ++i) {
      window->append_traffic(can_cols("7E8", "01", QString::number(i)), std::nullopt, J2534_PIN_CAN_03_11);
    }
    for (int i = 0; i < 250; ++i) {
      window->append_request(can_cols("7E0", "01", QString::number(i)));
    }
    for (int i = 0; i < 450; ++i) {
      window->append_uds(uds_cols("7E8", "SF", "1", "50"));
    }
    // Every batch lands with painting off; painting is back on after the tick.
    std::vector<bool> painting;
    // rowsInserted is delivered directly, in the middle of the insertion, so the lambda sees the
    // painting flag as it is during the batch. The lambdas hold a reference to a vector that ends
    // with this loop pass; no row may go into this window after that, which holds because the next
    // step replaces it.
    QObject::connect(window->traffic_table_model, &QAbstractItemModel::rowsInserted,
                     [&] { painting.push_back(window->traffic_table->updatesEnabled()); });
    QObject::connect(window->request_table->model(), &QAbstractItemModel::rowsInserted,
                     [&] { painting.push_back(window->request_table->updatesEnabled()); });
    window->_flush_pending();
    EXPECT_EQ(window->traffic_table_model->rowCount(), c.log_rows) << c.step_ms;
    EXPECT_EQ(window->traffic_03_11_model->rowCount(), c.log_rows) << c.step_ms;
    EXPECT_EQ(window->request_table->rowCount(), c.request_rows) << c.step_ms;
    EXPECT_EQ(window->uds_table->rowCount(), c.uds_rows) << c.step_ms;
    EXPECT_EQ(std::count(painting.begin(), painting.end(), true), 0) << c.step_ms;
    // Without this the zero above could come from an empty vector, meaning that the signals had
    // not been heard at all.
    EXPECT_GT(painting.size(), 1u) << c.step_ms;
    for (QWidget* table : std::initializer_list<QWidget*>{window->traffic_table, window->traffic_03_11_table,
                                                          window->request_table, window->uds_table}) {
      EXPECT_TRUE(table->updatesEnabled()) << c.step_ms;
    }
    const QStringList times = column(window->traffic_table, 0);
    for (int i = 0; i < c.log_rows; ++i) {
      ASSERT_EQ(times.at(i), QString::number(i)) << c.step_ms;
    }
  }

  // Grouped: 450 new keys within the budget land in one tick, sorted once.
  window = std::make_unique<TrafficWindow>();
  // At no cost per batch the three batches of 200, 200 and 50 keys fit in one tick, and the order
  // must hold across the batch borders.
  flush_clock_steps(0);
  for (int i = 449; i >= 0; --i) {
    window->append_traffic(can_cols(QString::number(0x100 + i, 16).toUpper(), "01"));
  }
  window->_flush_pending();
  const QStringList ids = column(window->traffic_table, 2);
  ASSERT_EQ(ids.size(), 450);
  for (int i = 0; i < 450; ++i) {
    ASSERT_EQ(ids.at(i), QString::number(0x100 + i, 16).toUpper());
  }
}

// The two row helpers under the item tables. Appending returns the new row's number and stores a
// trace index, when one is given, as role data on the first cell. Updating writes into the cells
// that exist and makes those that are missing.
TEST_F(TrafficWindowTest, ItemRowsCarryTheTraceIndexOnTheirFirstCellOnly) {
  const int row = window->_append_row_with_cols(window->request_table, can_cols("7E0", "01"), 7, false);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(window->request_table->item(0, 0)->data(TrafficWindow::TRACE_INDEX_ROLE), QVariant(7));
  // An invalid QVariant means the role was not set, which differs from an index of 0.
  EXPECT_FALSE(window->request_table->item(0, 1)->data(TrafficWindow::TRACE_INDEX_ROLE).isValid());
  EXPECT_EQ(window->_append_row_with_cols(window->request_table, can_cols("7E0", "02")), 1);
  EXPECT_FALSE(window->request_table->item(1, 0)->data(TrafficWindow::TRACE_INDEX_ROLE).isValid());

  // takeItem hands the item over to the caller, hence the delete. It leaves a hole at column 3
  // that the update has to fill with a new read-only item.
  delete window->request_table->takeItem(1, 3);
  // Role data planted on an existing cell shows that the update changes the item's text in place:
  // a replaced item would have lost the 4.
  window->request_table->item(1, 2)->setData(TrafficWindow::TRACE_INDEX_ROLE, 4);
  window->_update_row_with_cols(window->request_table, 1, can_cols("7E1", "03"));
  EXPECT_EQ(window->request_table->item(1, 2)->text(), "7E1");
  EXPECT_EQ(window->request_table->item(1, 2)->data(TrafficWindow::TRACE_INDEX_ROLE), QVariant(4));
  ASSERT_NE(window->request_table->item(1, 3), nullptr);
  EXPECT_FALSE(window->request_table->item(1, 3)->flags() & Qt::ItemIsEditable);
}

// The detail refresh is counted per tick, not per row. It depends on traffic rows having moved and
// on _suspend_detail_updates being clear.
TEST_F(TrafficWindowTest, OneDetailRefreshPerTickThatMovedTrafficRows) {
  auto refreshes = refresh_spy();
  window->_flush_pending();
  EXPECT_EQ(refreshes->count(), 0);

  // Thirty new keys in one flush cause one refresh. The suspend flag must be down again
  // afterwards, or later ticks would stay silent.
  for (int i = 0; i < 30; ++i) {
    window->append_traffic(can_cols(QString::number(0x700 + i, 16), "01"), std::nullopt, J2534_PIN_CAN_06_14);
  }
  window->_flush_pending();
  EXPECT_EQ(refreshes->count(), 1);
  EXPECT_FALSE(window->_suspend_detail_updates);

  refreshes->clear();
  // Requests and UDS frames touch no traffic row, so a tick with nothing else refreshes nothing.
  window->append_request(can_cols("7E0", "01"));
  window->append_uds(uds_cols("7E8", "SF", "1", "50"));
  window->_flush_pending();
  EXPECT_EQ(refreshes->count(), 0);

  // When a caller has already raised the flag, the flush must respect it and leave it raised.
  // Lowering it at the end would cut short the suspension the caller is relying on.
  window->_suspend_detail_updates = true;
  window->append_traffic(can_cols("7E8", "01"));
  window->_flush_pending();
  EXPECT_EQ(refreshes->count(), 0);
  EXPECT_TRUE(window->_suspend_detail_updates);
}

// A move of the window sets ui_suspended and starts a 200 ms timer. While the flag is up a flush
// returns with the queue untouched, so rows are delayed and not lost.
TEST_F(TrafficWindowTest, MovesPauseFlushingUntilTheResumeTimerFires) {
  window->append_traffic(can_cols("7E8", "01"));
  QMoveEvent move(QPoint(10, 10), QPoint(0, 0));
  QCoreApplication::sendEvent(window.get(), &move);
  EXPECT_TRUE(window->ui_suspended);
  EXPECT_TRUE(window->ui_resume_timer->isActive());
  EXPECT_EQ(window->ui_resume_timer->interval(), 200);
  window->_flush_pending();
  EXPECT_EQ(window->traffic_table_model->rowCount(), 0);
  // Called directly in place of waiting for the timer, which keeps the test free of real delays.
  window->_resume_ui();
  window->_flush_pending();
  EXPECT_EQ(window->traffic_table_model->rowCount(), 1);

  // A resize alone must not start the pause.
  QResizeEvent resize(QSize(800, 600), QSize(900, 700));
  QCoreApplication::sendEvent(window.get(), &resize);
  EXPECT_FALSE(window->ui_suspended);
}

// A log view scrolls along with new rows if it stood at the bottom before the flush, and keeps its
// place if the user had scrolled away.
TEST_F(TrafficWindowTest, ViewsFollowTheBottomOnlyWhenThere) {
  window->show();
  QCoreApplication::processEvents();
  window->_resume_ui();  // showing moved the window, which paused flushing
  window->group_by_id_checkbox->setChecked(false);
  // Between two ticks the event loop runs and the view lays out its new rows.
  auto feed = [&](int n) {
    for (int i = 0; i < n; ++i) {
      window->append_traffic(can_cols("7E8", "01"));
    }
    window->_flush_pending();
    QCoreApplication::processEvents();
  };
  feed(100);
  QScrollBar* bar = window->traffic_table->verticalScrollBar();
  // With a range of zero, value and maximum would be equal whatever the flush did, so the table
  // must really overflow first.
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  feed(50);
  EXPECT_EQ(bar->value(), bar->maximum());
  // Ten is well above the bottom, as a user reading older rows would leave it; the next 50 rows
  // must not pull the view down.
  bar->setValue(10);
  feed(50);
  EXPECT_EQ(bar->value(), 10);
}

// The two item tables scroll by different rules. Requests jump to the end with a batch even when
// the user had scrolled up; the UDS table follows from the bottom but keeps a position elsewhere.
TEST_F(TrafficWindowTest, RequestsFollowEveryBatchAndAGroupedUdsTableStaysPut) {
  window->show();
  QCoreApplication::processEvents();
  window->_resume_ui();
  // The table must be on the visible tab to be laid out and get a real scroll range.
  window->tabs->setCurrentWidget(window->request_table);
  auto tick = [&] {
    window->_flush_pending();
    QCoreApplication::processEvents();
  };
  for (int i = 0; i < 100; ++i) {
    window->append_request(can_cols("7E0", "01", QString::number(i)));
  }
  tick();
  QScrollBar* requests = window->request_table->verticalScrollBar();
  ASSERT_GT(requests->maximum(), 0);
  requests->setValue(3);
  window->append_request(can_cols("7E0", "01"));
  tick();
  EXPECT_EQ(requests->value(), requests->maximum());

  window->tabs->setCurrentWidget(window->uds_table);
  for (int i = 0; i < 100; ++i) {
    window->append_uds(uds_cols(QString::number(0x700 + i, 16), "SF", "1", "50"));
  }
  tick();
  QScrollBar* uds = window->uds_table->verticalScrollBar();
  ASSERT_GT(uds->maximum(), 0);
  EXPECT_EQ(uds->value(), uds->maximum());
  uds->setValue(3);
  // One new key, which adds a row, and one repeat of the first key, which updates a row in place.
  // Neither may move the view from 3.
  window->append_uds(uds_cols("7FF", "SF", "1", "50"));
  window->append_uds(uds_cols("700", "SF", "1", "51"));
  tick();
  EXPECT_EQ(uds->value(), 3);
}

// Sorting moves rows, so the selection has to be tied to the record and not to the row number.
// Here 200 is selected at row 1 and must still be the selected record wherever the sort puts it.
TEST_F(TrafficWindowTest, SortKeepsTheSelectedRecordAndScrollPosition) {
  for (const QString& id : QStringList{"300", "200", "100"}) {
    window->append_traffic(can_cols(id, "01"));
  }
  window->_flush_pending();
  EXPECT_EQ(column(window->traffic_table, 2), (QStringList{"100", "200", "300"}));
  TrafficWindow::_table_set_current_row(window->traffic_table, 1);  // 200
  auto refreshes = refresh_spy();

  // The new 050 and 150 both sort before 200, so the selected row moves from 1 to 3.
  window->append_traffic(can_cols("150", "01"));
  window->append_traffic(can_cols("050", "01"));
  window->_flush_pending();
  EXPECT_EQ(column(window->traffic_table, 2), (QStringList{"050", "100", "150", "200", "300"}));
  EXPECT_EQ(TrafficWindow::_table_current_row(window->traffic_table), 3);
  const QModelIndexList selected = window->traffic_table->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected.front().row(), 3);
  // The insertion and the sort's restoring of the selection together give one refresh; the
  // selection changes made on the way must not add their own.
  EXPECT_EQ(refreshes->count(), 1);
  EXPECT_FALSE(window->ui_suspended);

  // A click on another header sorts nothing; on ID it sorts the active view.
  window->traffic_table_model->append_records(
      {TrafficRecord{can_cols("001", "01"), {}, {}, {}, RowKey{"RX", "001"}}});
  // The 001 record went straight into the model, past the flush and its sort, so it sits at row 5.
  // A click on section 1 must leave it there.
  window->_on_traffic_header_clicked(1);
  EXPECT_EQ(window->traffic_table_model->text_at(5, 2), "001");
  // Even with the trace tab in front, a click on the identifier header sorts the all view. The
  // selected 200 moves to row 4, behind 001, 050, 100 and 150.
  window->tabs->setCurrentWidget(window->trace_table);
  window->_on_traffic_header_clicked(2);
  EXPECT_EQ(window->traffic_table_model->text_at(0, 2), "001");
  EXPECT_EQ(TrafficWindow::_table_current_row(window->traffic_table), 4);
}

// The arrow in the header may stand on the identifier column just while the rows really are in
// that order, and nowhere otherwise. The test walks through the changes that make or break the
// order: clicks, new rows, the grouping switch and updates.
TEST_F(TrafficWindowTest, SortIndicatorShowsTheOrderTheRowsAreIn) {
  window->show();
  QCoreApplication::processEvents();
  window->_resume_ui();  // the first show moved the window
  QHeaderView* header = window->traffic_table->horizontalHeader();
  // Real mouse clicks matter here. On a clickable header Qt itself moves or flips the arrow before
  // sectionClicked is emitted, so the window has to put the arrow right afterwards; calling the
  // handler directly would skip that part.
  const auto click = [header](int section) {
    // The middle of the section keeps the click clear of the edges, where a press could start a
    // column resize.
    const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
  };
  const auto indicator = [header] {
    // No section: no arrow, whatever the order says.
    return header->sortIndicatorSection() < 0
               ? std::pair{-1, Qt::AscendingOrder}
               : std::pair{header->sortIndicatorSection(), header->sortIndicatorOrder()};
  };
  const std::pair none{-1, Qt::AscendingOrder};
  const std::pair by_id{COL_ID, Qt::AscendingOrder};

  // The running log keeps arrival order, which no column's arrow describes.
  window->group_by_id_checkbox->setChecked(false);
  for (const QString& id : QStringList{"300", "100", "200"}) {
    window->append_traffic(can_cols(id, "01"));
  }
  window->_flush_pending();
  EXPECT_EQ(indicator(), none);
  for (int section : {0, COL_DIR}) {  // these columns do not sort
    click(section);
    EXPECT_EQ(column(window->traffic_table, COL_ID), (QStringList{"300", "100", "200"}));
    EXPECT_EQ(indicator(), none) << "section " << section;
  }
  // Qt's own reaction to the second click on ID would be a descending arrow, and to the click on
  // COL_DIR an arrow there. Both must be undone, since the rows stay ascending by identifier.
  for (int section : {COL_ID, COL_ID, COL_DIR}) {  // ID sorts ascending, every time
    click(section);
    EXPECT_EQ(column(window->traffic_table, COL_ID), (QStringList{"100", "200", "300"}));
    EXPECT_EQ(indicator(), by_id) << "section " << section;
  }
  // A new row of the log goes to the end: the rows are out of identifier order.
  window->append_traffic(can_cols("050", "01"));
  window->_flush_pending();
  EXPECT_EQ(indicator(), none);

  // Grouped views are kept sorted by the flush; a clear starts over.
  window->group_by_id_checkbox->setChecked(true);
  // The grouping switch empties the views, so there is no order left to show until the next flush.
  EXPECT_EQ(indicator(), none);
  for (const QString& id : QStringList{"300", "100", "200"}) {
    window->append_traffic(can_cols(id, "01"));
  }
  window->_flush_pending();
  EXPECT_EQ(indicator(), by_id);
  click(COL_DIR);
  EXPECT_EQ(indicator(), by_id);
  window->append_traffic(can_cols("100", "02"));  // an update in place keeps the order
  window->_flush_pending();
  EXPECT_EQ(indicator(), by_id);
}

// Sorting while a move pause is on resumes the interface instead of leaving the pause to its
// timer. The records go straight into the model because a flush would have sorted them already.
TEST_F(TrafficWindowTest, SortEndsAMovePause) {
  for (const QString& id : QStringList{"2", "1"}) {
    window->traffic_table_model->append_records(
        {TrafficRecord{can_cols(id, "01"), {}, {}, {}, RowKey{"RX", id}}});
  }
  window->set_ui_suspended(true);
  window->_sort_traffic_by_id();
  EXPECT_FALSE(window->ui_suspended);
}

// A filter lists identifiers to hide or, with the "only" switch, the ones to show. Live rows are
// filtered as they come in, so a change empties those tables and their queues. The trace keeps its
// full set of rows and is shown again from it.
TEST_F(TrafficWindowTest, FilterChangeEmptiesLiveTablesAndRebuildsTheTrace) {
  window->append_traffic(can_cols("7E8", "01"));
  window->_flush_pending();
  window->append_traffic(can_cols("7E0", "01"));  // still pending
  window->append_request(can_cols("7E0", "01"));
  window->append_uds(uds_cols("7E8", "SF", "1", "50"));
  window->set_trace_rows({{"1", "RX", "7E8", "1", "01", ".", ""}, {"2", "RX", "7E0", "1", "02", ".", ""}});
  QSignalSpy changed(window.get(), &TrafficWindow::filterChanged);

  window->set_filter_text("7E8");
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(window->traffic_table_model->rowCount(), 0);
  EXPECT_FALSE(window->has_pending());
  // Both rows remain stored although one is hidden; that is what lets the next filter bring 7E8
  // back.
  EXPECT_EQ(window->trace_rows_all.size(), 2u);
  EXPECT_EQ(column(window->trace_table, 2), QStringList{"7E0"});

  // After the change the filter works on arriving frames: 7E8 is dropped and 7E0 gets through.
  window->append_traffic(can_cols("7E8", "01"));
  window->append_traffic(can_cols("7E0", "01"));
  window->_flush_pending();
  EXPECT_EQ(column(window->traffic_table, 2), QStringList{"7E0"});
  EXPECT_TRUE(window->is_filtered_can_id(0x7E8));

  window->set_filter_only(true);
  EXPECT_EQ(changed.count(), 2);  // by the toggle; the explicit call finds it applied
  EXPECT_EQ(window->filter_status_label->text(), "");
  EXPECT_EQ(column(window->trace_table, 2), QStringList{"7E8"});
  // ZZZ yields no identifier. In "only" mode an empty list lets no frame through, and the status
  // label says so.
  window->set_filter_text("ZZZ");
  EXPECT_EQ(window->filter_status_label->text(), "Список пуст (трафик скрыт)");
  window->append_traffic(can_cols("7E8", "01"));
  // A line of plain text has no identifier to compare and shows dashes in its place. It passes the
  // filter even when frames are hidden.
  window->append_traffic(parse_columns("одна строка"));
  window->_flush_pending();
  EXPECT_EQ(column(window->traffic_table, 2), QStringList{"--------"});
  EXPECT_EQ(window->get_filter_text(), "ZZZ");
  EXPECT_TRUE(window->get_filter_only());
}

// The field is applied on Return and on losing focus, and both happen often without an edit. As
// applying empties the live tables, an unchanged filter must do nothing, or tabbing through the
// window would wipe the log.
TEST_F(TrafficWindowTest, FilterFieldAppliesOnlyAChangedFilter) {
  QSignalSpy changed(window.get(), &TrafficWindow::filterChanged);
  auto focus_out = [&] {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(window->filter_edit, &out);
  };
  auto fill = [&] {
    window->append_traffic(can_cols("7E8", "01"));
    window->append_traffic(can_cols("7E8", "02"));
    window->_flush_pending();
    window->append_traffic(can_cols("7E8", "03"));  // still pending
  };

  // Typing alone applies nothing: the three keys and Return together emit one signal.
  QTest::keyClicks(window->filter_edit, "7E0");
  QTest::keyClick(window->filter_edit, Qt::Key_Return);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(window->is_filtered_can_id(0x7E0));

  // Leaves one row with count 2 and a third frame waiting, so the checks below notice a loss from
  // the table as well as from the queue.
  fill();
  focus_out();
  QTest::keyClick(window->filter_edit, Qt::Key_Return);
  window->filter_edit->setText(" 7E0 ");  // the same filter
  focus_out();
  EXPECT_EQ(changed.count(), 1);
  ASSERT_EQ(window->traffic_table_model->rowCount(), 1);
  EXPECT_EQ(window->traffic_table_model->text_at(0, 7), "2");
  window->_flush_pending();
  EXPECT_EQ(window->traffic_table_model->text_at(0, 7), "3");

  window->filter_edit->setText("7E0, 7E8");
  focus_out();
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(window->traffic_table_model->rowCount(), 0);
  EXPECT_TRUE(window->is_filtered_can_id(0x7E8));
  // The second call finds the switch already set and emits nothing, so the total is three. In
  // "only" mode the listed 7E8 stops being a hidden identifier.
  window->set_filter_only(true);
  window->set_filter_only(true);
  EXPECT_EQ(changed.count(), 3);
  EXPECT_FALSE(window->is_filtered_can_id(0x7E8));
}

// Several controls empty tables, each its own set. For every one the test checks that the rows
// shown and the rows still queued go together, since a queue left behind would bring old rows back
// at the next flush, and that unrelated tables are left alone.
TEST_F(TrafficWindowTest, EachTriggerClearsItsTables) {
  auto fill = [&] {
    window->append_traffic(can_cols("7E8", "01"));
    window->append_request(can_cols("7E0", "01"));
    window->append_uds(uds_cols("7E8", "SF", "1", "50"));
    window->_flush_pending();
    // A second frame of each kind stays queued on purpose.
    window->append_traffic(can_cols("7E8", "02"));
    window->append_request(can_cols("7E0", "02"));
    window->append_uds(uds_cols("7E8", "SF", "1", "51"));
  };
  window->set_trace_rows({{"1", "RX", "7E8", "1", "01", ".", ""}});

  fill();
  // Switching the grouping changes how traffic and UDS rows are built, so those tables, counts and
  // queues start over. Requests are not grouped and keep their row and their queued one.
  window->group_by_id_checkbox->setChecked(false);
  EXPECT_EQ(window->traffic_table_model->rowCount(), 0);
  EXPECT_EQ(window->uds_table->rowCount(), 0);
  EXPECT_EQ(window->request_table->rowCount(), 1);
  EXPECT_TRUE(window->_traffic_state(TRAFFIC_VIEW_ALL).counts.isEmpty());
  EXPECT_TRUE(window->pending_uds_updates.empty());
  EXPECT_FALSE(window->pending_request_rows.empty());
  window->group_by_id_checkbox->setChecked(true);

  fill();
  QSignalSpy mode(window.get(), &TrafficWindow::udsViewModeChanged);
  // This switch concerns the UDS table alone: its rows and counts go, the traffic row stays.
  window->uds_show_reassembled_checkbox->setChecked(true);
  ASSERT_EQ(mode.count(), 1);
  EXPECT_TRUE(mode.at(0).at(0).toBool());
  EXPECT_TRUE(window->is_uds_show_reassembled());
  EXPECT_EQ(window->uds_table->rowCount(), 0);
  EXPECT_TRUE(window->uds_counts.isEmpty());
  EXPECT_EQ(window->traffic_table_model->rowCount(), 1);

  fill();
  // Text put into the field must outlive a full clear, which removes data and not the user's
  // input.
  window->filter_edit->setText("123");
  window->clear_all_button->click();
  EXPECT_EQ(window->traffic_table_model->rowCount(), 0);
  EXPECT_EQ(window->request_table->rowCount(), 0);
  EXPECT_EQ(window->uds_table->rowCount(), 0);
  EXPECT_EQ(TrafficWindow::_table_row_count(window->trace_table), 0);
  EXPECT_TRUE(window->trace_rows_all.empty());
  EXPECT_FALSE(window->has_pending());
  EXPECT_EQ(window->filter_edit->text(), "123");

  fill();
  window->clear_req_button->click();
  EXPECT_EQ(window->request_table->rowCount(), 0);
  EXPECT_TRUE(window->pending_request_rows.empty());
  EXPECT_EQ(window->traffic_table_model->rowCount(), 1);
}

// Trace rows may carry the index of a replay event. A mark raises the count of the row with that
// index, and the count is kept with the stored rows, so it outlasts filter changes and other
// rebuilds of the table.
TEST_F(TrafficWindowTest, TraceCountsSurviveRebuildsAndMarksFollowTheReplay) {
  const std::vector<QStringList> rows = {
      {"1", "RX", "7E8", "1", "01", ".", ""},
      {"2", "RX", "7E0", "1", "02", ".", ""},
      {"3", "TX", "100", "1", "03", ".", ""},
  };
  window->set_trace_rows(rows);
  EXPECT_EQ(column(window->trace_table, 6), (QStringList{"", "", ""}));

  // Rows with an index start at 0; the middle row has none and stays blank. Event 1 belongs to the
  // third row, so event numbers and row numbers differ.
  window->set_trace_rows(rows, {0, std::nullopt, 1}, true);
  EXPECT_EQ(column(window->trace_table, 6), (QStringList{"0", "", "0"}));
  window->tabs->setCurrentWidget(window->trace_table);
  for (int i = 0; i < 3; ++i) {
    window->mark_trace_replay_event(1);
  }
  EXPECT_EQ(TrafficWindow::_table_text(window->trace_table, 2, 6), "3");
  EXPECT_EQ(TrafficWindow::_table_current_row(window->trace_table), 2);
  EXPECT_EQ(window->trace_rows_all[2][6], "3");

  // Event 1 is now hidden with its row, and the mark still has to count. Lifting the filter shows
  // 4: three marks before and this one.
  window->set_filter_text("100");
  window->mark_trace_replay_event(1);
  EXPECT_EQ(TrafficWindow::_table_row_count(window->trace_table), 2);
  window->set_filter_text("");
  EXPECT_EQ(column(window->trace_table, 6), (QStringList{"0", "", "4"}));

  // The main window switches the times to a new format and rebuilds.
  window->trace_rows_all.retime("hms", [](const QString& text) { return text; });
  // Retiming changes the stored rows and the table follows on this rebuild, with the counts still
  // there.
  window->_refresh_trace_table();
  EXPECT_EQ(column(window->trace_table, 0), (QStringList{"00:00:001", "00:00:002", "00:00:003"}));
  EXPECT_EQ(column(window->trace_table, 6), (QStringList{"0", "", "4"}));
  EXPECT_EQ(window->_find_trace_table_row(1), 2);
  EXPECT_EQ(window->_find_trace_table_row(7), std::nullopt);
  // The first row of an index that stands twice; nothing once the table is cleared.
  window->set_trace_rows(rows, {4, std::nullopt, 4});
  EXPECT_EQ(window->_find_trace_table_row(4), 0);
  window->clear_trace();
  EXPECT_EQ(window->_find_trace_table_row(4), std::nullopt);

  // Two indices for three rows cannot be matched up, so the rows are treated as having none: the
  // count column stays blank and a later mark does nothing.
  window->set_trace_rows(rows, {0, 1}, true);
  EXPECT_EQ(column(window->trace_table, 6), (QStringList{"", "", ""}));
  window->mark_trace_replay_event(0);
  EXPECT_EQ(column(window->trace_table, 6), (QStringList{"", "", ""}));
  window->set_trace_rows(std::vector<QStringList>{});
  EXPECT_EQ(TrafficWindow::_table_row_count(window->trace_table), 0);
  EXPECT_EQ(rows[0][6], "");
}

// A long trace is put into the table in slices, one per timer tick. The test drives the ticks by
// hand and never runs the event loop, so it sees every state in between. The callback is told true
// once the rows are completely shown and false if something else takes over.
TEST_F(TrafficWindowTest, TraceRowsShownInSlicesEndWholeOrOvertaken) {
  flush_clock_steps(1);  // a row a millisecond: a tick puts in what its budget allows
  std::vector<QStringList> rows;
  for (int i = 0; i < 100; ++i) {
    rows.push_back({QString::number(i), "RX", i % 2 == 0 ? "7E8" : "7E0", "1", "01", ".", ""});
  }
  std::vector<bool> ended;
  const auto note = [&ended](bool shown) { ended.push_back(shown); };

  window->show_trace_rows_in_slices(TraceRows::from_texts(rows), note);
  EXPECT_TRUE(window->trace_table_filling());
  EXPECT_EQ(TrafficWindow::_table_row_count(window->trace_table), 0) << "nothing is put in within the call";
  EXPECT_TRUE(window->trace_fill_timer->isActive());
  // The stored rows are complete from the start; the table alone lags behind.
  EXPECT_EQ(window->trace_rows_all.size(), 100u);
  window->_on_trace_fill_tick();
  const int first_tick = TrafficWindow::_table_row_count(window->trace_table);
  EXPECT_GT(first_tick, 0);
  EXPECT_LT(first_tick, 100);
  EXPECT_TRUE(ended.empty());
  // A filter applied meanwhile starts the fill again with the rows it lets
  // through, from an empty table.
  window->set_filter_text("7E0");
  EXPECT_EQ(TrafficWindow::_table_row_count(window->trace_table), 0);
  // The limit turns a fill that makes no progress into a failed check instead of an endless loop.
  int ticks = 0;
  while (window->trace_table_filling() && ticks < 1000) {
    window->_on_trace_fill_tick();
    ++ticks;
  }
  EXPECT_GT(ticks, 1);
  // Restarting for a filter is still the same fill, so the callback hears one true at the end and
  // no false for the restart.
  EXPECT_EQ(ended, std::vector<bool>{true});
  QStringList even;
  for (int i = 0; i < 100; i += 2) {
    even << QString::number(i);
  }
  EXPECT_EQ(column(window->trace_table, 0), even);
  EXPECT_FALSE(window->trace_fill_timer->isActive());

  // A fill that must give way puts nothing in and waits longer between looks;
  // the table never shows the rows of the file before meanwhile.
  bool busy = true;
  window->trace_fill_gives_way = [&busy] { return busy; };
  window->show_trace_rows_in_slices(TraceRows::from_texts(rows), note);
  window->_on_trace_fill_tick();
  window->_on_trace_fill_tick();
  EXPECT_EQ(TrafficWindow::_table_row_count(window->trace_table), 0);
  // While giving way the timer changes from an interval of 0 to the waiting one, and the first
  // tick free to work sets it back to 0.
  EXPECT_EQ(window->trace_fill_timer->interval(), TrafficWindow::TRACE_FILL_WAIT_MS);
  busy = false;
  window->_on_trace_fill_tick();
  EXPECT_EQ(window->trace_fill_timer->interval(), 0);
  EXPECT_GT(TrafficWindow::_table_row_count(window->trace_table), 0);
  window->trace_fill_gives_way = nullptr;
  while (window->trace_table_filling()) {
    window->_on_trace_fill_tick();
  }
  EXPECT_EQ(ended, (std::vector<bool>{true, true}));

  // A clear, other rows or a later fill each end the one under way, once.
  const std::vector<std::function<void()>> overtakers = {
      [&] { window->clear_trace(); },
      [&] { window->set_trace_rows({rows[1]}); },
      [&] { window->show_trace_rows_in_slices(TraceRows::from_texts({rows[2]}), nullptr); },
  };
  // The false must come within the overtaking call itself. The ticks after it finish whatever the
  // overtaker started and must not report the old fill a second time.
  for (const auto& overtake : overtakers) {
    ended.clear();
    window->show_trace_rows_in_slices(TraceRows::from_texts(rows), note);
    window->_on_trace_fill_tick();
    overtake();
    EXPECT_EQ(ended, std::vector<bool>{false});
    while (window->trace_table_filling()) {
      window->_on_trace_fill_tick();
    }
    // The 7E0 filter is still on. rows[1] is a 7E0 row and shows nothing, rows[2] is a 7E8 row and
    // shows one line, hence at most one.
    EXPECT_LE(TrafficWindow::_table_row_count(window->trace_table), 1);
    EXPECT_EQ(ended, std::vector<bool>{false});
  }
  EXPECT_EQ(column(window->trace_table, 0), QStringList{"2"});
}

// Giving way has a limit: once TRACE_FILL_MAX_WAIT_MS has passed since the last progress a slice
// goes in although the predicate still says yes. Otherwise a constantly busy window would leave
// the trace table empty for good.
TEST_F(TrafficWindowTest, AFillThatGivesWayStillPutsRowsInEveryMaxWait) {
  // The clock stands still within a tick: a slice puts in every row there is.
  int64_t now = 1000;
  window->ui_flush_clock = [&now] { return now; };
  window->trace_fill_gives_way = [] { return true; };
  std::vector<bool> ended;
  window->show_trace_rows_in_slices(TraceRows::from_texts({{"1", "RX", "7E8", "1", "01", ".", ""}}),
                                    [&ended](bool shown) { ended.push_back(shown); });
  now += TrafficWindow::TRACE_FILL_MAX_WAIT_MS - 30;
  window->_on_trace_fill_tick();
  EXPECT_EQ(window->trace_fill_timer->interval(), 30) << "the next look comes when the wait ends";
  // 29 ms later 1 ms of the wait is left and nothing may go in. The next millisecond completes it
  // and the single row appears.
  now += 29;
  window->_on_trace_fill_tick();
  EXPECT_EQ(TrafficWindow::_table_row_count(window->trace_table), 0);
  now += 1;
  window->_on_trace_fill_tick();
  EXPECT_EQ(column(window->trace_table, 0), QStringList{"1"});
  EXPECT_EQ(ended, std::vector<bool>{true});

  // Slice by slice while the backlog lasts: one row a millisecond, 15 a slice.
  window->ui_flush_clock = [&now] { return now += 1; };
  std::vector<QStringList> rows;
  for (int i = 0; i < 100; ++i) {
    rows.push_back({QString::number(i), "RX", "7E8", "1", "01", ".", ""});
  }
  window->show_trace_rows_in_slices(TraceRows::from_texts(rows),
                                    [&ended](bool shown) { ended.push_back(shown); });
  int slices = 0;
  int previous = 0;
  // Advancing the clock by hand stands for the timer. Many ticks pass without a slice, so those
  // where the table grew are counted: at 15 rows a slice, 100 rows need about seven.
  for (int tick = 0; tick < 10000 && window->trace_table_filling(); ++tick) {
    now += TrafficWindow::TRACE_FILL_WAIT_MS;
    window->_on_trace_fill_tick();
    const int shown = TrafficWindow::_table_row_count(window->trace_table);
    slices += shown > previous ? 1 : 0;
    previous = shown;
  }
  EXPECT_FALSE(window->trace_table_filling());
  EXPECT_EQ(ended, (std::vector<bool>{true, true}));
  EXPECT_EQ(TrafficWindow::_table_row_count(window->trace_table), 100);
  EXPECT_GT(slices, 1);
}

// Marks arrive at the pace of the replay, so marking a hidden row has to be cheap. texts_made
// counts the row texts built, and comparing it before and after shows that neither the mark nor
// the lookup builds one.
TEST_F(TrafficWindowTest, ReplayMarkOfAHiddenRowReadsNoTableRow) {
  // Every other row is hidden by the filter; each row produced one event.
  std::vector<QStringList> rows;
  std::vector<std::optional<int>> indices;
  for (int i = 0; i < 400; ++i) {
    rows.push_back({QString::number(i), "RX", i % 2 == 0 ? "7E0" : "7E8", "1", "01", ".", ""});
    indices.emplace_back(i);
  }
  window->set_trace_rows(rows, indices, true);
  window->set_filter_text("7E8");
  ASSERT_EQ(TrafficWindow::_table_row_count(window->trace_table), 200);
  const std::size_t texts_before = window->trace_rows_all.texts_made();

  // Odd indices belong to the hidden 7E8 rows. Their counts go up, but there is no table row to
  // find or to make current.
  for (int hidden : {1, 399, 7}) {
    window->mark_trace_replay_event(hidden);
    EXPECT_EQ(window->_find_trace_table_row(hidden), std::nullopt);
  }
  EXPECT_EQ(window->trace_rows_all.texts_made(), texts_before) << "no row is read for a hidden one";
  EXPECT_EQ(window->trace_rows_all.replay_count(399), 1);
  EXPECT_EQ(TrafficWindow::_table_current_row(window->trace_table), -1);
  // Index 398 is the 200th of the even rows shown, so it stands at table row 199, and finding it
  // builds no text either.
  EXPECT_EQ(window->_find_trace_table_row(398), 199);
  EXPECT_EQ(window->trace_rows_all.texts_made(), texts_before);
  // Left until after the last comparison, because reading a stored row makes its texts.
  EXPECT_EQ(window->trace_rows_all[399][6], "1");
  window->set_filter_text("");
  EXPECT_EQ(TrafficWindow::_table_text(window->trace_table, 399, 6), "1");
}

// A window whose memory probe answers `headroom` and counts its calls, on a flush
// clock the test moves.
class RunningLogMemoryTest : public TrafficWindowTest {
 protected:
  // The hooks are set on the window made by the base fixture, and the spy listens to that same
  // window. A test here that replaced the window would lose all of them.
  RunningLogMemoryTest() {
    window->group_by_id_checkbox->setChecked(false);
    window->ui_flush_clock = [this] { return now += step; };
    window->running_log_guard.probe = [this] {
      ++probes;
      return headroom;
    };
  }

  // Frames of both channels in the running log, and UDS frames.
  void frames(int n) {
    // One round adds four rows to the running log, since the all view repeats those of both
    // channels, plus one UDS row. Ten rounds give 20, 10, 10 and 10.
    for (int i = 0; i < n; ++i) {
      window->append_traffic(can_cols("7E8", "01", QString::number(i)), std::nullopt, J2534_PIN_CAN_03_11);
      window->append_traffic(can_cols("100", "02", QString::number(i)), std::nullopt, J2534_PIN_CAN_06_14);
      window->append_uds(uds_cols("7E8", "SF", "1", "01"));
    }
  }
  std::vector<int> counts() const {
    return {window->traffic_table_model->rowCount(), window->traffic_06_14_model->rowCount(),
            window->traffic_03_11_model->rowCount(), window->uds_table->rowCount()};
  }
  void tick() {
    // Stepping a full interval makes a probe due at this tick. A bare _flush_pending() leaves the
    // clock where it is and reuses the last answer.
    now += RunningLogGuard::PROBE_INTERVAL_MS;
    window->_flush_pending();
  }

  static constexpr uint64_t margin = RunningLogGuard::HEADROOM_MARGIN_BYTES;
  int64_t now = 1000;
  int64_t step = 0;  // added at each read of the clock
  int probes = 0;
  // The log runs at the margin or above and stops below it, so one byte more is the smallest
  // surplus.
  std::optional<uint64_t> headroom = margin + 1;
  QSignalSpy stopped{window.get(), &TrafficWindow::runningLogStopped};
};

// The running log grows without end, so it is stopped when the memory left falls below a margin.
// The stop is announced once and holds until the log is emptied. Grouped views stay small, with
// one row per key, and carry on regardless.
TEST_F(RunningLogMemoryTest, BelowTheMarginTheLogStopsOnceAndGroupedViewsGoOn) {
  frames(150);
  tick();
  EXPECT_EQ(counts(), (std::vector<int>{300, 150, 150, 150}));
  EXPECT_EQ(probes, 1);

  // Within the probe interval the headroom is not read again.
  headroom = margin - 1;
  frames(5);
  window->_flush_pending();
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(counts(), (std::vector<int>{310, 155, 155, 155}));

  // The next probe stops the log: the rows waiting are dropped, no new one is
  // queued, and the text names what is left.
  frames(5);
  now += RunningLogGuard::PROBE_INTERVAL_MS;
  window->_flush_pending();
  ASSERT_EQ(stopped.count(), 1);
  EXPECT_EQ(stopped.at(0).at(0).toString(), running_log_stopped_text(margin - 1));
  EXPECT_TRUE(stopped.at(0).at(0).toString().contains("мало памяти (осталось 255 МБ)"));
  for (int round = 0; round < 3; ++round) {
    frames(50);
    // Refused on arrival: a stopped log must not let its queue grow in place of its tables. It is
    // not probed either, which keeps the total at 2.
    EXPECT_FALSE(window->has_pending());
    tick();
  }
  EXPECT_EQ(counts(), (std::vector<int>{310, 155, 155, 155}));
  EXPECT_EQ(stopped.count(), 1);
  EXPECT_EQ(probes, 2);

  // Grouped views take rows whatever the headroom, and their ticks never probe it.
  window->group_by_id_checkbox->setChecked(true);
  // Three keys come in: 7E8, 100 and 200. The all view shows three rows, 6/14 two, 3/11 and UDS
  // one each, however many rounds are run.
  for (int round = 0; round < 3; ++round) {
    frames(2);
    window->append_traffic(can_cols("200", QString("0%1").arg(round)), std::nullopt, J2534_PIN_CAN_06_14);
    tick();
  }
  EXPECT_EQ(counts(), (std::vector<int>{3, 2, 1, 1}));
  EXPECT_EQ(window->traffic_06_14_model->text_at(*window->traffic_06_14_model->row_for_key({"RX", "200"}), 4),
            "02");
  EXPECT_EQ(stopped.count(), 1);
  EXPECT_EQ(probes, 3);  // the one more read what the switch's clear left
}

// A stop is not final. Emptying the log by any of its ways lifts it, and each new shortage is
// announced again, so a user who clears and carries on is warned a second time.
TEST_F(RunningLogMemoryTest, AClearOrGroupingLetsRowsInAgain) {
  headroom = margin / 2;
  frames(10);
  tick();
  ASSERT_EQ(stopped.count(), 1);
  // The probe comes before the first batch, so with too little memory from the start not one row
  // gets in.
  EXPECT_EQ(counts(), (std::vector<int>{0, 0, 0, 0}));

  // Each way of emptying the log takes rows again; while the memory stays short
  // the first probe after it stops the log again, and says so again.
  const std::vector<std::pair<const char*, std::function<void()>>> clears = {
      {"clear all", [this] { window->clear_all(); }},
      {"filter changed", [this] { window->set_filter_text("7FF"); }},
      {"grouping and back",
       [this] {
         window->group_by_id_checkbox->setChecked(true);
         window->group_by_id_checkbox->setChecked(false);
       }},
  };
  int stops = 1;
  for (const auto& [what, clear] : clears) {
    SCOPED_TRACE(what);
    clear();
    // Exactly at the margin the rows are taken; one byte less, below, stops the log and drops the
    // ten rounds waiting.
    headroom = margin;
    frames(10);
    tick();
    EXPECT_EQ(counts(), (std::vector<int>{20, 10, 10, 10}));
    headroom = margin - 1;
    frames(10);
    tick();
    EXPECT_EQ(counts(), (std::vector<int>{20, 10, 10, 10}));
    EXPECT_EQ(stopped.count(), ++stops);
  }

  // A probe that reads nothing never stops the log.
  window->clear_all();
  headroom = std::nullopt;
  frames(10);
  tick();
  EXPECT_EQ(counts(), (std::vector<int>{20, 10, 10, 10}));
  EXPECT_EQ(stopped.count(), stops);
}

// Freed rows may be reused by the program without the system reporting more free memory. The guard
// therefore credits a clear with the rows it freed. Without that credit a cleared log would stop
// again at once.
TEST_F(RunningLogMemoryTest, AClearMakesRoomForTheRowsItFreedThoughTheSystemShowsNone) {
  frames(10);
  tick();
  ASSERT_EQ(counts(), (std::vector<int>{20, 10, 10, 10}));
  headroom = margin - 1;
  frames(1);
  tick();
  ASSERT_EQ(stopped.count(), 1);

  // The allocator keeps the 40 rows' memory, so the figures stay short: the log
  // takes about as many rows again, then stops.
  window->clear_all();
  // Each round brings 20 rows, so two rounds use up the credit of 40. The third is dropped and the
  // log stops.
  for (int round = 0; round < 3; ++round) {
    frames(5);
    tick();
  }
  EXPECT_EQ(counts(), (std::vector<int>{20, 10, 10, 10}));
  ASSERT_EQ(stopped.count(), 2);
  EXPECT_EQ(stopped.at(1).at(0).toString(), running_log_stopped_text(margin - 1));

  // Room the figures do show is not counted twice: when the system shows half
  // of what the 40 rows held handed back, the log takes 20 rows.
  headroom = margin - 1 - 20 * RunningLogGuard::ROW_BYTES;
  // The clear must meet the lower figure and the ticks after it the higher one. The rise of 20
  // rows is then taken off the credit of 40, leaving room for a single round: 10, 5, 5 and 5.
  window->clear_all();
  headroom = margin - 1;
  for (int round = 0; round < 3; ++round) {
    frames(5);
    tick();
  }
  EXPECT_EQ(counts(), (std::vector<int>{10, 5, 5, 5}));
  EXPECT_EQ(stopped.count(), 3);
}

// Clearing a log of many rows empties the views at once and leaves the rows to
// the ticks after it, a slice a tick when a slice takes the whole budget; rows
// that come meanwhile are shown, and in the end every cleared row is freed.
TEST_F(RunningLogMemoryTest, AClearEmptiesTheViewsAtOnceAndFreesTheRowsOverLaterTicks) {
  constexpr int n = static_cast<int>(TrafficWindow::UI_RELEASE_SLICE_ROWS);
  frames(n - 1);
  // The newest row of the 3/11 view, freed last; the program shares its texts
  // with the test's copy until then.
  const QString marker = QString::number(987654);
  // A QString shares its data between copies, and isDetached() is true once no other copy is left.
  // The test's own copy thus tells when the window has let go of the row.
  window->append_traffic(can_cols("7E8", "01", marker), std::nullopt, J2534_PIN_CAN_03_11);
  window->append_traffic(can_cols("100", "02", "0"), std::nullopt, J2534_PIN_CAN_06_14);
  tick();
  ASSERT_EQ(counts(), (std::vector<int>{2 * n, n, n, n - 1}));
  ASSERT_FALSE(marker.isDetached());

  window->clear_all();
  EXPECT_EQ(counts(), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_FALSE(marker.isDetached());
  // 4n rows: one slice freed by the clear, one by each tick from now on.
  step = TrafficWindow::UI_RELEASE_BUDGET_MS;
  // A clock read now costs the whole release budget, so a tick frees one slice of n rows. The
  // clear took the first n of 4n and these two ticks the next 2n; the marker is in the last n and
  // must still be shared.
  for (int t = 1; t <= 2; ++t) {
    frames(1);
    tick();
    EXPECT_FALSE(marker.isDetached()) << "tick " << t;
  }
  EXPECT_EQ(counts(), (std::vector<int>{4, 2, 2, 2}));
  EXPECT_EQ(window->traffic_03_11_model->text_at(1, 0), "0");
  // No new frames here, so the third tick merely frees the final slice. The counts stay as they
  // were: the rows that arrived meanwhile must not be freed with the old ones.
  tick();
  EXPECT_TRUE(marker.isDetached());
  EXPECT_EQ(counts(), (std::vector<int>{4, 2, 2, 2}));

  // With time to spare one tick frees all that is left.
  step = 0;
  frames(n);
  tick();
  window->clear_all();
  tick();
  EXPECT_EQ(counts(), (std::vector<int>{0, 0, 0, 0}));
  for (TrafficTableModel* model :
       {window->traffic_table_model, window->traffic_06_14_model, window->traffic_03_11_model}) {
    EXPECT_EQ(model->cleared_rows_left(), 0u);
  }
}

}  // namespace
}  // namespace tarkvel
