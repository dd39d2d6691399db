// The stored rows of the trace table: every row gives back the texts it was
// given, whether kept as a frame or as its texts, through the time-format
// switch and the replay counts.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "traffic/trace_rows.h"

namespace tarkvel {
namespace {

// Column 0 is the Time text and column 6 the replay count; a row may also be shorter, or have no
// texts at all.
struct GivenRow {
  QStringList texts;
  bool frame;           // kept as the record of a frame
  // A leading * marks a text that went through the converter given to retime; null is for the row
  // without texts, where column 0 must read as an empty string.
  const char* retimed;  // its Time text after the switch to "hms"
};

TEST(TraceRowStore, GiveBackTheirTextsAndTakeTheNewTimeFormat) {
  // A row becomes a frame only if the frame would write back exactly the same texts. A Time of
  // "01" would return as "1", an id of "7e8" as "7E8" and a count of "007" as "7", so those rows
  // keep their texts.
  const std::vector<GivenRow> given = {
      {{"1250", "RX", "7E8", "1", "01", ".", ""}, true, "00:01:250"},
      {{"61:01:250", "TX", "000007E0", "3", "02 10 41", "..A", "0"}, true, "61:01:250"},
      {{"0", "RX", "18FEF100", "0", "", "", "12"}, true, "00:00:000"},
      // Texts no frame makes stay as they are.
      {{"1", "TX", "0x7DF", "2", "01,0C", "..", ""}, false, "*1"},
      {{"1.5", "RX", "7E8", "1", "01", ".", ""}, false, "*1.5"},
      {{"01", "RX", "7E8", "1", "01", ".", ""}, false, "*01"},
      {{"00:60:000", "RX", "7E8", "1", "01", ".", ""}, false, "*00:60:000"},
      {{"1", "rx", "7E8", "1", "01", ".", ""}, false, "*1"},
      {{"1", "ERR", "7E8", "1", "01", ".", ""}, false, "*1"},
      {{"1", "RX", "7e8", "1", "01", ".", ""}, false, "*1"},
      {{"1", "RX", "7E8", "2", "01", ".", ""}, false, "*1"},
      {{"1", "RX", "7E8", "1", "01", "x", ""}, false, "*1"},
      {{"1", "RX", "7E8", "9", "01 02 03 04 05 06 07 08 09", ".........", ""}, false, "*1"},
      {{"1", "RX", "7E8", "1", "01", ".", "007"}, false, "*1"},
      {{"1", "RX", "7E8", "1", "01", "."}, false, "*1"},
      {{}, false, nullptr},
  };
  std::vector<QStringList> texts;
  for (const GivenRow& row : given) {
    texts.push_back(row.texts);
  }
  TraceRows rows = TraceRows::from_texts(texts);
  ASSERT_EQ(rows.size(), given.size());
  for (std::size_t p = 0; p < given.size(); ++p) {
    SCOPED_TRACE(given[p].texts.join('|').toStdString());
    EXPECT_EQ(rows[p], given[p].texts);
    EXPECT_EQ(rows.frame_record(p) != nullptr, given[p].frame);
  }

  // Frame rows work out the new text from their stored time, 1250 ms giving 00:01:250, and never
  // reach this converter. The * shows which rows did.
  rows.retime("hms", [](const QString& text) { return "*" + text; });
  for (std::size_t p = 0; p < given.size(); ++p) {
    SCOPED_TRACE(given[p].texts.join('|').toStdString());
    EXPECT_EQ(rows.text(p, 0), given[p].retimed ? QString::fromUtf8(given[p].retimed) : QString());
    EXPECT_EQ(rows[p].mid(1), given[p].texts.mid(1));
  }
}

TEST(TraceRowStore, FramesAreKeptInTheFormAndModeTheyWereMadeIn) {
  TraceRows rows;
  // 61250 ms is 1 min, 1 s and 250 ms. The closing true gives 0x7E0 its eight-digit form, while
  // 0x18FEF100 in the next row has eight digits even with false.
  rows.append_frame(61250, "TX", 0x7E0, QByteArray::fromHex("0210"), "hms", true);
  rows.append_frame(7, "RX", 0x18FEF100, QByteArray(), "ms", false);
  rows.append_frame(7, "ERR", 0x100, QByteArray::fromHex("01"), "ms", false);
  rows.append_frame(7, "RX", 0x100, QByteArray(9, '\x41'), "ms", false);
  EXPECT_EQ(rows.texts_made(), 0u) << "texts are made when asked for, not before";
  // Reading one cell makes the texts of that frame row. The two rows that cannot be frames, ERR
  // and the one of nine bytes, have added nothing to the number.
  rows.text(1, 4);
  EXPECT_EQ(rows.texts_made(), 1u);
  EXPECT_EQ(rows[0], (QStringList{"01:01:250", "TX", "000007E0", "2", "02 10", "..", ""}));
  EXPECT_EQ(rows[1], (QStringList{"7", "RX", "18FEF100", "0", "", "", ""}));
  EXPECT_EQ(rows[2], (QStringList{"7", "ERR", "100", "1", "01", ".", ""}));
  EXPECT_EQ(rows[3][4], "41 41 41 41 41 41 41 41 41");
  EXPECT_NE(rows.frame_record(1), nullptr);
  EXPECT_EQ(rows.frame_record(2), nullptr);
  EXPECT_EQ(rows.frame_record(3), nullptr);

  // With false the ids in the set are hidden, with true those outside it. Rows 2 and 3 are matched
  // by id too, though they are kept as texts.
  const IdSet ids({{0x100, 0x100}});
  EXPECT_FALSE(rows.hidden(0, ids, false));
  EXPECT_TRUE(rows.hidden(2, ids, false));
  EXPECT_TRUE(rows.hidden(3, ids, false));
  EXPECT_TRUE(rows.hidden(1, ids, true));
  EXPECT_FALSE(rows.hidden(2, ids, true));
}

TEST(TraceRowStore, IndicesInAnyOrderMapToTheirRowsAndCount) {
  // Rows 0 and 3 share an index; row 1 is kept as its texts.
  TraceRows rows = TraceRows::from_texts({{"1", "TX", "100", "1", "01", ".", "5"},
                                          {"2", "TX", "0x101", "1", "01", ".", ""},
                                          {"3", "TX", "102", "1", "01", ".", ""},
                                          {"4", "TX", "103", "1", "01", ".", ""}});
  // Indices go to rows by position. Index 9 stands at rows 0 and 3 and maps to the later one;
  // false starts no replay counts.
  rows.set_trace_indices({9, 4, 3, 9}, false);
  EXPECT_EQ(rows.index_rows(9), (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(rows.index_position(9), 3u);
  EXPECT_EQ(rows.index_position(4), 1u);
  EXPECT_EQ(rows.index_position(5), std::nullopt);
  EXPECT_EQ(rows.replay_count(9), std::nullopt);
  EXPECT_EQ(rows.shown_text(0, 6), "5") << "without a count the row's own text";

  EXPECT_EQ(rows.mark(9), 1);
  EXPECT_EQ(rows[3][6], "1");
  EXPECT_EQ(rows[0][6], "5") << "only the row the index maps to takes the count";
  // Row 0 still stores "5", but what it shows is looked up through its index 9, whose count is now
  // 1.
  EXPECT_EQ(rows.shown_text(0, 6), "1");
  EXPECT_EQ(rows.mark(4), 1);
  EXPECT_EQ(rows[1][6], "1");
  EXPECT_EQ(rows.mark(77), 1) << "an index without a row still counts";
  EXPECT_EQ(rows.mark(77), 2);

  // Passing true starts each listed index at 0 and drops earlier marks, those of index 77
  // included.
  rows.set_trace_indices({9, 4, 3, 9}, true);
  EXPECT_EQ(rows.replay_count(9), 0);
  EXPECT_EQ(rows.replay_count(77), std::nullopt);
  for (std::size_t p = 0; p < rows.size(); ++p) {
    EXPECT_EQ(rows[p][6], "0") << p;
  }
  // Three indices for four rows cannot be matched by position, so the whole list is dropped, not
  // just its missing end.
  rows.set_trace_indices({9, 4, 3}, true);
  EXPECT_EQ(rows.trace_index(0), std::nullopt) << "a list of another length gives no index";
  EXPECT_EQ(rows.replay_count(9), std::nullopt);
}

}  // namespace
}  // namespace tarkvel
