/*
 * Drives the table model of the traffic rows and checks both its cells and the exact signals it
 * sends to views. Rows enter by append, or by upsert, which replaces the row a key maps to or adds
 * a new one; the map from key to row has to follow appends, sorting and clearing. The spies count
 * from the start of a test, so a test clears them before it measures a later step. Clearing
 * empties the model in one reset but holds the old rows back until release calls free them in
 * slices.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "traffic/traffic_table_model.h"

namespace tarkvel {
namespace {

// Counting up from UserRole keeps these clear of the roles Qt itself uses. The model learns them
// through its constructor.
constexpr int kTraceRole = Qt::UserRole + 1;
constexpr int kBytesRole = Qt::UserRole + 2;
constexpr int kChangedRole = Qt::UserRole + 3;

// The tests address columns by number: 0 is Time, 2 the id, 4 the data and 7 the count.
const QStringList kLabels = {"Time", "DIR", "ID", "DLC", "DATA", "ASCII", "INFO", "COUNT"};

// QSignalSpy stores signal arguments as QVariant and can do that only for registered types. The
// layoutChanged signal carries these two.
int register_layout_types() {
  qRegisterMetaType<QList<QPersistentModelIndex>>();
  return qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
}
// Initialising a constant at namespace scope runs the registration at start-up, before a fixture
// builds its spies.
const int kLayoutTypes = register_layout_types();

// Builds a record whose key agrees with its direction and id columns. Trace index, data bytes and
// changed flags stay unset, so their roles have no value until a test fills them in.
TrafficRecord record(const QString& dir, const QString& id, const QString& count = QString()) {
  TrafficRecord r;
  r.cols = QStringList{"10", dir, id, "2", "01 02", "..", "", count};
  r.key = RowKey{dir, id};
  return r;
}

class TrafficTableModelTest : public ::testing::Test {
 protected:
  // The tester checks Qt's model rules at every change, and Fatal stops the run as soon as one is
  // broken, even in a test that looks at something else.
  TrafficTableModelTest()
      : model(kLabels, {{"ID", "CAN ID кадра."}}, QFont("DejaVu Sans Mono", 9), kTraceRole, kBytesRole,
              kChangedRole),
        tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal),
        inserted(&model, &QAbstractItemModel::rowsInserted),
        changed(&model, &QAbstractItemModel::dataChanged),
        layout(&model, &QAbstractItemModel::layoutChanged),
        reset(&model, &QAbstractItemModel::modelReset) {}

  // Covers the four kinds of signal that tell a view to redraw, so a total of zero means the view
  // was left alone.
  int signal_count() const { return inserted.count() + changed.count() + layout.count() + reset.count(); }
  QStringList ids() const {
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
      out << model.text_at(r, 2);
    }
    return out;
  }

  // The model is declared before the tester and the spies because they connect to it: members are
  // built in this order and destroyed in reverse, so the model outlives them.
  TrafficTableModel model;
  QAbstractItemModelTester tester;
  QSignalSpy inserted;
  QSignalSpy changed;
  QSignalSpy layout;
  QSignalSpy reset;
};

TEST_F(TrafficTableModelTest, EmptyBatchesSignalNothing) {
  model.append_records({});
  EXPECT_FALSE(model.upsert_records({}));
  model.sort_by_can_id();
  model.set_display_font(QFont("DejaVu Sans", 12));
  EXPECT_EQ(signal_count(), 0);
}

TEST_F(TrafficTableModelTest, AppendIsOneInsertionPerBatchAndLaterKeyWins) {
  // The repeated key makes a row of its own, since append does not merge; the key then maps to the
  // later row, 2.
  model.append_records({record("RX", "7E8"), record("RX", "7E0"), record("RX", "7E8")});
  ASSERT_EQ(inserted.count(), 1);
  // Argument 0 of rowsInserted is the parent, 1 and 2 are the first and last new row. The whole
  // batch is announced as rows 0 to 2.
  EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
  EXPECT_EQ(inserted.at(0).at(2).toInt(), 2);
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.row_for_key({"RX", "7E8"}), 2);

  model.append_records({record("TX", "100")});
  ASSERT_EQ(inserted.count(), 2);
  EXPECT_EQ(inserted.at(1).at(1).toInt(), 3);
  EXPECT_EQ(inserted.at(1).at(2).toInt(), 3);
}

TEST_F(TrafficTableModelTest, UpsertReplacesKnownRowsOneSignalEachThenAppendsNewOnes) {
  model.append_records({record("RX", "1"), record("RX", "2"), record("RX", "3")});
  inserted.clear();

  // A new key stands between two known ones. The known rows are replaced where they are, in the
  // order of the pairs, so the signals name row 1 and then row 0; the new one goes to the end as
  // row 3.
  const bool added = model.upsert_records({{RowKey{"RX", "2"}, record("RX", "2", "5")},
                                           {RowKey{"RX", "9"}, record("RX", "9", "1")},
                                           {RowKey{"RX", "1"}, record("RX", "1", "7")}});
  EXPECT_TRUE(added);
  ASSERT_EQ(changed.count(), 2);
  for (int i = 0; i < 2; ++i) {
    const auto top_left = changed.at(i).at(0).value<QModelIndex>();
    const auto bottom_right = changed.at(i).at(1).value<QModelIndex>();
    EXPECT_EQ(top_left.row(), bottom_right.row());
    EXPECT_EQ(top_left.column(), 0);
    EXPECT_EQ(bottom_right.column(), 7);
    // An empty role list tells Qt that any role may have changed, which fits a row replaced as a
    // whole.
    EXPECT_TRUE(changed.at(i).at(2).value<QVector<int>>().isEmpty());
  }
  EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
  EXPECT_EQ(changed.at(1).at(0).value<QModelIndex>().row(), 0);
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted.at(0).at(1).toInt(), 3);
  EXPECT_EQ(model.text_at(1, 7), "5");
  EXPECT_EQ(model.text_at(0, 7), "7");
  EXPECT_EQ(model.row_for_key({"RX", "9"}), 3);

  changed.clear();
  inserted.clear();
  // The result says whether rows were added, so a batch of known keys alone returns false.
  EXPECT_FALSE(model.upsert_records({{RowKey{"RX", "3"}, record("RX", "3", "2")}}));
  EXPECT_EQ(model.rowCount(), 4);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(inserted.count(), 0);
}

TEST_F(TrafficTableModelTest, UpsertTakesThePairsKeyAndTwoNewPairsOfOneKeyMakeTwoRows) {
  TrafficRecord other = record("TX", "AAA");
  // The key is new to the table, so neither pair finds a row and both are appended. The record's
  // own TX key is overruled by the pair's, and the map ends at the later row, 1.
  model.upsert_records({{RowKey{"RX", "5"}, other}, {RowKey{"RX", "5"}, other}});
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.row_key(0), (RowKey{"RX", "5"}));
  EXPECT_EQ(model.row_for_key({"RX", "5"}), 1);
  EXPECT_EQ(model.row_for_key({"TX", "AAA"}), std::nullopt);
}

TEST_F(TrafficTableModelTest, RecordsArePaddedOrCutToTheLabels) {
  TrafficRecord short_record;
  short_record.cols = QStringList{"1", "RX", "7E8", "3", "01 02 03"};
  TrafficRecord long_record;
  long_record.cols = QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  // Five texts are padded to eight, ten are cut to eight, and a record without texts gets eight
  // empty ones. Column reads can then rely on a full row.
  model.append_records({short_record, long_record, TrafficRecord{}});

  for (int c = 5; c < 8; ++c) {
    EXPECT_EQ(model.data(model.index(0, c)).toString(), "");
  }
  EXPECT_EQ(model.record_at(1)->cols, (QStringList{"a", "b", "c", "d", "e", "f", "g", "h"}));
  EXPECT_EQ(model.record_at(2)->cols.size(), 8);
  // A record appended without a key still gets a row; it just cannot be found by key.
  EXPECT_EQ(model.row_key(0), std::nullopt);
  EXPECT_EQ(model.record_at(3), nullptr);
}

TEST_F(TrafficTableModelTest, DataRolesAnswerOnlyTheirColumn) {
  TrafficRecord r = record("RX", "7E8");
  r.trace_index = 7;
  r.data_bytes = QByteArray("\x01\x02", 2);
  r.changed_bytes = QBitArray(2, true);
  model.append_records({r, record("RX", "7E0")});

  EXPECT_EQ(model.data(model.index(0, 0), kTraceRole), QVariant(7));
  EXPECT_FALSE(model.data(model.index(0, 1), kTraceRole).isValid());
  EXPECT_EQ(model.data(model.index(0, 4), kBytesRole).toByteArray(), QByteArray("\x01\x02", 2));
  EXPECT_FALSE(model.data(model.index(0, 3), kBytesRole).isValid());
  EXPECT_EQ(model.data(model.index(0, 4), kChangedRole).toBitArray(), QBitArray(2, true));
  // The second record has none of the optional values set. It must answer with an invalid
  // QVariant, which a reader can tell from a real 0 or an empty array.
  EXPECT_FALSE(model.data(model.index(1, 0), kTraceRole).isValid());
  EXPECT_FALSE(model.data(model.index(1, 4), kBytesRole).isValid());
  EXPECT_EQ(model.data(model.index(0, 2), Qt::EditRole).toString(), "7E8");
  EXPECT_EQ(model.data(model.index(1, 6), Qt::FontRole).value<QFont>().family(), "DejaVu Sans Mono");
  EXPECT_FALSE(model.data(model.index(0, 2), Qt::ToolTipRole).isValid());
  EXPECT_EQ(model.role_at(0, 0, kTraceRole), QVariant(7));
  EXPECT_FALSE(model.role_at(5, 0, Qt::DisplayRole).isValid());
  // Text reads outside the table give an empty string, so callers need not check the range first.
  EXPECT_EQ(model.text_at(0, 8), "");
  EXPECT_EQ(model.text_at(-1, 0), "");
}

TEST_F(TrafficTableModelTest, HeaderGivesLabelsAndTooltipsOnlyHorizontally) {
  EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "ID");
  EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::ToolTipRole).toString(), "CAN ID кадра.");
  const QVariant no_tooltip = model.headerData(0, Qt::Horizontal, Qt::ToolTipRole);
  // A column without a tooltip answers with a valid empty text, unlike the invalid answers for a
  // bad section, the vertical header or another role.
  EXPECT_TRUE(no_tooltip.isValid());
  EXPECT_EQ(no_tooltip.toString(), "");
  EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
  EXPECT_FALSE(model.headerData(8, Qt::Horizontal).isValid());
  EXPECT_FALSE(model.headerData(-1, Qt::Horizontal).isValid());
  EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::FontRole).isValid());
}

TEST_F(TrafficTableModelTest, SortOrdersIdentifiersByValueStablyAsALayoutChange) {
  model.append_records({record("RX", "7E8"), record("RX", "18DAF110"), record("TX", "0x100"),
                        record("RX", " 7E0 "), record("RX", "?"), record("TX", "7E8"), record("RX", "-1")});
  model.sort_by_can_id();
  // Order is by value: as text, "18DAF110" would come before "7E8". A 0x prefix and outer blanks
  // do not affect the value, yet stay in the cell. The unreadable "?" lands between -1 and 0x100.
  EXPECT_EQ(ids(), (QStringList{"-1", "?", "0x100", " 7E0 ", "7E8", "7E8", "18DAF110"}));
  // Equal ids keep the order they were appended in, so the RX row stays ahead of the TX one.
  EXPECT_EQ(model.text_at(4, 1), "RX");
  EXPECT_EQ(model.text_at(5, 1), "TX");
  EXPECT_EQ(layout.count(), 1);
  EXPECT_EQ(reset.count(), 0);
  // Sorting moves rows, so the map has to be brought up to date: this key went from row 1 to row
  // 6.
  EXPECT_EQ(model.row_for_key({"RX", "18DAF110"}), 6);
  EXPECT_EQ(model.row_for_key({"TX", "0x100"}), 2);
}

TEST_F(TrafficTableModelTest, SortKeepsTheLastRowOfAKeyMapped) {
  model.append_records({record("RX", "200"), record("RX", "100"), record("RX", "200")});
  model.sort_by_can_id();
  // The rows are now 100, 200, 200, and the key must lead to the last of its rows, as it did after
  // the append.
  EXPECT_EQ(model.row_for_key({"RX", "200"}), 2);
}

TEST_F(TrafficTableModelTest, OneRowSortsSilently) {
  model.append_records({record("RX", "1")});
  model.sort_by_can_id();
  EXPECT_EQ(layout.count(), 0);
}

TEST_F(TrafficTableModelTest, SetTextChangesOneCellAndIgnoresOutOfRange) {
  model.append_records({record("RX", "7E8")});
  changed.clear();
  // With one row and eight columns, row 1 and columns -1 and 8 are the nearest positions outside
  // the table.
  model.set_text(1, 0, "x");
  model.set_text(0, -1, "x");
  model.set_text(0, 8, "x");
  EXPECT_EQ(changed.count(), 0);

  model.set_text(0, 0, "00:01:500");
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), model.index(0, 0));
  EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>(), model.index(0, 0));
  EXPECT_EQ(model.text_at(0, 0), "00:01:500");
  // Writing a cell leaves the record's key alone, so the row can still be found.
  EXPECT_EQ(model.row_for_key({"RX", "7E8"}), 0);
}

TEST_F(TrafficTableModelTest, FontChangeIsOneFontRoleSignalOverAllCells) {
  model.append_records({record("RX", "1"), record("RX", "2")});
  model.set_display_font(QFont("DejaVu Sans", 14));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), model.index(0, 0));
  // One signal spans both rows and all eight columns. Naming just the font role spares views from
  // treating the texts as changed.
  EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>(), model.index(1, 7));
  EXPECT_EQ(changed.at(0).at(2).value<QVector<int>>(), QVector<int>{Qt::FontRole});
  EXPECT_EQ(model.data(model.index(0, 0), Qt::FontRole).value<QFont>().pointSize(), 14);
}

TEST_F(TrafficTableModelTest, FontChangeOnEmptyModelStillReachesLaterRows) {
  model.set_display_font(QFont("DejaVu Sans", 14));
  // Without rows there is no cell index to put in a signal, so the font is only remembered and
  // then given to rows that come later.
  EXPECT_EQ(changed.count(), 0);
  model.append_records({record("RX", "1")});
  EXPECT_EQ(model.data(model.index(0, 0), Qt::FontRole).value<QFont>().pointSize(), 14);
}

TEST_F(TrafficTableModelTest, ClearIsTheOnlyReset) {
  model.append_records({record("RX", "1"), record("RX", "2")});
  model.upsert_records({{RowKey{"RX", "1"}, record("RX", "1")}});
  model.sort_by_can_id();
  // Append, upsert and sort have all run by now. A reset would make a view drop its selection and
  // scroll position, so it is left to clearing.
  EXPECT_EQ(reset.count(), 0);
  model.clear_rows();
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.row_for_key({"RX", "1"}), std::nullopt);
}

// A clear empties the model at once and leaves the rows to be freed in slices,
// oldest first; rows appended meanwhile, and a second clear, mix with neither.
TEST_F(TrafficTableModelTest, ClearedRowsAreFreedInSlicesOldestFirst) {
  // The texts of the rows each clear took, held here as well: a text is shared
  // no longer once every row holding it is freed.
  QString first = QString::number(1001);
  QString second = QString::number(1002);
  // The copies share one text buffer, and so does the caller's variable. isDetached turns true for
  // that variable only once the last of these rows is gone, which shows from outside when they are
  // freed.
  const auto rows = [](const QString& id, int n) {
    return std::vector<TrafficRecord>(static_cast<std::size_t>(n), record("RX", id));
  };
  model.append_records(rows(first, 3));
  model.clear_rows();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.cleared_rows_left(), 3u);
  EXPECT_FALSE(first.isDetached());

  model.append_records(rows(second, 2));
  model.append_records({record("RX", "7")});
  // Three old rows still wait to be freed, yet the new ones are numbered from 0 and the map knows
  // nothing of the old.
  EXPECT_EQ(ids(), (QStringList{"1002", "1002", "7"}));
  EXPECT_EQ(model.row_for_key({"RX", "7"}), 2);
  EXPECT_EQ(model.release_cleared_rows(2), 2u);
  // Two of the three oldest rows are freed, and the one left still holds the text.
  EXPECT_FALSE(first.isDetached());
  model.clear_rows();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.row_for_key({"RX", "7"}), std::nullopt);
  // One row is left from the first clear and three come from the second.
  EXPECT_EQ(model.cleared_rows_left(), 4u);

  // A slice reaching into the next clear's rows frees the older clear's first.
  EXPECT_EQ(model.release_cleared_rows(2), 2u);
  EXPECT_TRUE(first.isDetached());
  EXPECT_FALSE(second.isDetached());
  // The return value is the number really freed, 2 here although 10 were asked for, so a caller
  // can keep an exact tally.
  EXPECT_EQ(model.release_cleared_rows(10), 2u);
  EXPECT_TRUE(second.isDetached());
  EXPECT_EQ(model.cleared_rows_left(), 0u);
  EXPECT_EQ(model.release_cleared_rows(10), 0u);
  // Each clear sent one reset. Freeing the rows later sends none, as they had already left the
  // model.
  EXPECT_EQ(reset.count(), 2);
}

TEST(TrafficTableModelStatic, FlatTableHasNoChildren) {
  TrafficTableModel model(kLabels, {}, QFont(), kTraceRole, kBytesRole, kChangedRole);
  model.append_records({record("RX", "1")});
  // Qt asks with a cell as parent to find child items. Any answer but zero would make a flat table
  // look like a tree.
  EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
  EXPECT_EQ(model.columnCount(model.index(0, 0)), 0);
  EXPECT_EQ(model.columnCount(), 8);
}

}  // namespace
}  // namespace tarkvel
