/*
 * Feeds rows of column texts into the pipeline and checks what waits in its queues and what the
 * take calls hand back. A traffic row goes to the view of all channels and, if its channel has a
 * view, to that one as well; there it either replaces the waiting row of the same direction and id
 * and counts up, or joins a log in order of arrival. Changed-byte flags are worked out when a
 * batch is taken, against the last readable payload of that view and key, so the order of queue
 * and take calls matters. UDS rows have queues and counts of their own. The last tests cover the
 * parsers that make columns and bytes from text.
 */
#include <gtest/gtest.h>

#include "traffic/row_text.h"
#include "traffic/traffic_pipeline.h"

namespace tarkvel {
namespace {

// The DLC text stays "8" whatever the data, as these tests take the payload from the data text
// alone. The last column, COUNT, is left empty for the pipeline to fill.
QStringList frame(const QString& id, const QString& data, const QString& time = "1") {
  return {time, "RX", id, "8", data, "", "", ""};
}

// Lists the ids in queue order; an entry's first member is its key, a pair of direction and id.
QStringList pending_ids(const TrafficState& state) {
  QStringList out;
  for (const auto& entry : state.pending_updates.entries()) {
    out << entry.first.second;
  }
  return out;
}

TEST(TrafficViews, ChannelKeysPickTheirViews) {
  TrafficPipeline p;
  // Without a channel, or with one that has no view of its own, a row still has the view of all
  // channels to go to, so no frame is lost.
  EXPECT_EQ(p._traffic_view_keys_for_channel(std::nullopt), (std::vector<ViewKey>{TRAFFIC_VIEW_ALL}));
  EXPECT_EQ(p._traffic_view_keys_for_channel(J2534_PIN_SW_CAN_01), (std::vector<ViewKey>{TRAFFIC_VIEW_ALL}));
  EXPECT_EQ(p._traffic_view_keys_for_channel(J2534_PIN_CAN_06_14),
            (std::vector<ViewKey>{TRAFFIC_VIEW_ALL, J2534_PIN_CAN_06_14}));
  EXPECT_EQ(p._traffic_view_keys_for_channel(J2534_PIN_CAN_03_11),
            (std::vector<ViewKey>{TRAFFIC_VIEW_ALL, J2534_PIN_CAN_03_11}));
  // A ViewKey can hold a string or a number, so a key of either kind that names no view must miss
  // in the map.
  EXPECT_FALSE(p.traffic_states.contains(ViewKey(QString("6/14"))));
  EXPECT_FALSE(p.traffic_states.contains(ViewKey(uint16_t{0x0100})));
}

TEST(TrafficQueueing, GroupedModeMergesPerKeyAndCountsPerView) {
  TrafficPipeline p;
  for (const QString& t : QStringList{"1", "2", "3"}) {
    p.queue_traffic(frame("7E8", "01", t), std::nullopt, J2534_PIN_CAN_06_14, true);
  }
  // Each view has its own counter: three frames give 3 in both views, not 6 in a shared one. The
  // waiting row carries the newest Time along with that count.
  for (const ViewKey& view : {ViewKey(TRAFFIC_VIEW_ALL), ViewKey(J2534_PIN_CAN_06_14)}) {
    const TrafficState& state = p._traffic_state(view);
    ASSERT_EQ(state.pending_updates.size(), 1u);
    const PendingRow& row = state.pending_updates.entries().front().second;
    EXPECT_EQ(row.cols.at(0), "3");
    EXPECT_EQ(row.cols.at(7), "3");
    EXPECT_EQ(state.counts.value({"RX", "7E8"}), 3);
    EXPECT_TRUE(state.pending_rows.empty());
  }
  EXPECT_FALSE(p._traffic_state(J2534_PIN_CAN_03_11).has_pending());
  EXPECT_TRUE(p._traffic_state(J2534_PIN_CAN_03_11).counts.isEmpty());
}

TEST(TrafficQueueing, RunningLogQueuesEveryFrameWithEmptyCount) {
  TrafficPipeline p;
  QStringList cols = frame("7E8", "01");
  // A count brought in by the caller must not reach the log. The pipeline blanks it in its own
  // copy, and the caller's list still reads 99 at the end.
  cols[7] = "99";
  for (int i = 0; i < 3; ++i) {
    p.queue_traffic(cols, 4, J2534_PIN_CAN_03_11, false);
  }
  for (const ViewKey& view : {ViewKey(TRAFFIC_VIEW_ALL), ViewKey(J2534_PIN_CAN_03_11)}) {
    const TrafficState& state = p._traffic_state(view);
    ASSERT_EQ(state.pending_rows.size(), 3u);
    for (const PendingRow& row : state.pending_rows) {
      EXPECT_EQ(row.cols.at(7), "");
      EXPECT_EQ(row.trace_index, 4);
    }
    EXPECT_TRUE(state.counts.isEmpty());
  }
  EXPECT_EQ(cols.at(7), "99");
  EXPECT_FALSE(p._traffic_state(J2534_PIN_CAN_06_14).has_pending());
}

TEST(TrafficQueueing, TwoViewsShareTheTextsOfAFrame) {
  TrafficPipeline p;
  p.queue_traffic(frame("7E8", "01 02"), std::nullopt, J2534_PIN_CAN_06_14, false);
  const QStringList& all = p._traffic_state(TRAFFIC_VIEW_ALL).pending_rows.front().cols;
  const QStringList& own = p._traffic_state(J2534_PIN_CAN_06_14).pending_rows.front().cols;
  // Equal pointers prove that both views hold one string buffer; comparing the texts would pass
  // for deep copies too. Neither at() nor constData() detaches, so the check itself does not split
  // the sharing.
  EXPECT_EQ(all.at(4).constData(), own.at(4).constData());
}

TEST(TrafficQueueing, ShortListsArePaddedSoCountLandsInItsColumn) {
  TrafficPipeline p;
  // Five texts are filled up to eight before the count is written at index 7, which would
  // otherwise lie past the end of the list. UDS rows need the same for index 8.
  p.queue_traffic({"1", "RX", "7E8", "2", "01 02"}, std::nullopt, std::nullopt, true);
  const PendingRow& row = p._traffic_state(TRAFFIC_VIEW_ALL).pending_updates.entries().front().second;
  EXPECT_EQ(row.cols, (QStringList{"1", "RX", "7E8", "2", "01 02", "", "", "1"}));

  p.queue_uds({"1", "TX", "7E0"}, true);
  EXPECT_EQ(p.pending_uds_updates.entries().front().second.size(), UDS_COLUMN_COUNT);
  EXPECT_EQ(p.pending_uds_updates.entries().front().second.at(8), "1");
  // Request rows take no count but are still padded, so a reader can use any column index.
  p.queue_request({"1"}, 3);
  EXPECT_EQ(p.pending_request_rows.front().cols.size(), CAN_COLUMN_COUNT);
}

TEST(TrafficQueueing, AKeyQueuedAgainKeepsItsPlace) {
  TrafficPipeline p;
  // The second "100" and "200" update rows that are already waiting, so the order stays that of
  // the first arrivals and the count of "100" becomes 2.
  for (const QString& id : QStringList{"100", "200", "300", "100", "200"}) {
    p.queue_traffic(frame(id, "01", id + "t"), std::nullopt, std::nullopt, true);
  }
  const TrafficState& state = p._traffic_state(TRAFFIC_VIEW_ALL);
  EXPECT_EQ(pending_ids(state), (QStringList{"100", "200", "300"}));
  EXPECT_EQ(state.pending_updates.find({"RX", "100"})->cols.at(7), "2");

  // Taking one record removes the oldest key, "100", from the queue. Its place is gone with it,
  // which is why the next frame of that id lands behind "300".
  auto batch = p.take_grouped_records(TRAFFIC_VIEW_ALL, 1);
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0].first, (RowKey{"RX", "100"}));
  // A key taken by a flush and queued again goes to the end.
  p.queue_traffic(frame("100", "02"), std::nullopt, std::nullopt, true);
  EXPECT_EQ(pending_ids(state), (QStringList{"200", "300", "100"}));
}

TEST(TrafficQueueing, BatchesTakeTheOldestTwoHundredAndKeepTheRestInOrder) {
  TrafficPipeline p;
  // Hex ids make 250 different keys, so nothing merges; the first batch ends with 199, which is
  // "c7".
  for (int i = 0; i < 250; ++i) {
    p.queue_traffic(frame(QString::number(i, 16), "01"), std::nullopt, std::nullopt, true);
  }
  auto first = p.take_grouped_records(TRAFFIC_VIEW_ALL, 200);
  ASSERT_EQ(first.size(), 200u);
  EXPECT_EQ(first.front().first.second, "0");
  EXPECT_EQ(first.back().first.second, QString::number(199, 16));
  // The record must carry the same key as the pair it comes in.
  EXPECT_EQ(first.back().second.key, first.back().first);
  auto second = p.take_grouped_records(TRAFFIC_VIEW_ALL, 200);
  ASSERT_EQ(second.size(), 50u);
  EXPECT_EQ(second.front().first.second, QString::number(200, 16));
  EXPECT_FALSE(p.has_pending());

  for (int i = 0; i < 450; ++i) {
    p.queue_traffic(frame("7E8", "01", QString::number(i)), std::nullopt, std::nullopt, false);
  }
  std::vector<std::size_t> sizes;
  int expected_time = 0;
  // The loop ends only if each take really removes its rows. The expected time runs on across
  // batches, so a row lost, repeated or out of order breaks the comparison: 450 rows come as 200,
  // 200 and 50.
  while (p.has_pending()) {
    auto records = p.take_log_records(TRAFFIC_VIEW_ALL, 200);
    sizes.push_back(records.size());
    for (const TrafficRecord& r : records) {
      EXPECT_EQ(r.cols.at(0), QString::number(expected_time++));
      EXPECT_EQ(r.key, (RowKey{"RX", "7E8"}));
    }
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{200, 200, 50}));
}

TEST(ChangedFlags, EachPayloadIsComparedWithTheKeysLastOne) {
  struct Step {
    std::optional<QByteArray> bytes;
    std::optional<QBitArray> flags;
  };
  // QBitArray is built from a size, not from a list of values, so the bits are set one by one.
  auto bits = [](std::initializer_list<bool> list) {
    QBitArray out(static_cast<int>(list.size()));
    int i = 0;
    for (bool b : list) {
      out.setBit(i++, b);
    }
    return out;
  };
  // The steps depend on their order, each one being compared with the last readable payload before
  // it. After the unreadable step, 01 FF is compared with 01 FF 03 and is flagged throughout
  // because the length differs; had the payload been forgotten, it would count as a first one and
  // have no flags. An empty payload gives an empty flag array, which is not the same as no flags.
  const std::vector<Step> steps = {
      {QByteArray("\x01\x02\x03"), bits({false, false, false})},  // first payload
      {QByteArray("\x01\xFF\x03"), bits({false, true, false})},   // one byte changed
      {std::nullopt, std::nullopt},                               // unreadable: last payload kept
      {QByteArray("\x01\xFF"), bits({true, true})},               // length changed
      {QByteArray("\x01\xFF"), bits({false, false})},             // same payload
      {QByteArray(), QBitArray()},                                // empty payload
  };
  TrafficPipeline p;
  const RowKey key{"RX", "7E8"};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(p._compute_changed_flags(TRAFFIC_VIEW_ALL, key, steps[i].bytes), steps[i].flags)
        << "step " << i;
  }
  // Other views and keys have their own last payloads.
  EXPECT_EQ(p._compute_changed_flags(J2534_PIN_CAN_06_14, key, QByteArray("\x09")), bits({false}));
  EXPECT_EQ(p._compute_changed_flags(TRAFFIC_VIEW_ALL, {"TX", "7E8"}, QByteArray("\x09")), bits({false}));
}

TEST(ChangedFlags, RecordsReadTheirDataAndDropBytesOutsideAByte) {
  TrafficPipeline p;
  const RowKey key{"RX", "7E8"};
  TrafficRecord r = p._build_traffic_record(TRAFFIC_VIEW_ALL, key, frame("7E8", "01 02"), 3);
  EXPECT_EQ(r.data_bytes, QByteArray("\x01\x02"));
  EXPECT_EQ(r.changed_bytes, QBitArray(2, false));
  EXPECT_EQ(r.trace_index, 3);
  EXPECT_EQ(r.key, key);

  // 1FF is 511 and too large for a byte, -1 is below zero and ZZ is no hex number. One such value
  // leaves the whole row without bytes and flags, not just that position.
  for (const QString& bad : QStringList{"01 1FF", "01 -1", "01 ZZ"}) {
    TrafficRecord b = p._build_traffic_record(TRAFFIC_VIEW_ALL, key, frame("7E8", bad), std::nullopt);
    EXPECT_EQ(b.data_bytes, std::nullopt) << bad.toStdString();
    EXPECT_EQ(b.changed_bytes, std::nullopt) << bad.toStdString();
  }
  // The unreadable rows left the last payload alone.
  TrafficRecord next = p._build_traffic_record(TRAFFIC_VIEW_ALL, key, frame("7E8", "01 03"), std::nullopt);
  // The comparison is with 01 02 from the first record, so only the second byte has changed.
  QBitArray expected(2, false);
  expected.setBit(1);
  EXPECT_EQ(next.changed_bytes, expected);
}

TEST(ChangedFlags, GroupedFlushComparesWithWhatTheRowShowedBefore) {
  TrafficPipeline p;
  p.queue_traffic(frame("7E8", "01 02"), std::nullopt, std::nullopt, true);
  // This take stores 01 02 as the last payload; queueing alone would not.
  p.take_grouped_records(TRAFFIC_VIEW_ALL, 200);
  p.queue_traffic(frame("7E8", "01 05"), std::nullopt, std::nullopt, true);
  p.queue_traffic(frame("7E8", "01 02"), std::nullopt, std::nullopt, true);
  // The row with 01 05 was replaced while waiting and never taken, so 01 02 meets 01 02 and
  // nothing is flagged. The count still includes it, and goes on from before the first take: 1 and
  // 2 more make 3.
  auto batch = p.take_grouped_records(TRAFFIC_VIEW_ALL, 200);
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0].second.changed_bytes, QBitArray(2, false));
  EXPECT_EQ(batch[0].second.cols.at(7), "3");
}

TEST(UdsQueueing, GroupedRowsAreKeyedByDirIdAndPci) {
  TrafficPipeline p;
  auto uds = [](const QString& pci) {
    return QStringList{"1", "RX", "7E8", pci, "3", "62 F1 90", "", "", ""};
  };
  p.queue_uds(uds("SF"), true);
  p.queue_uds(uds("FF"), true);
  // The second SF row updates the first one, while FF, with the same direction and id, keeps a row
  // and a count of its own.
  p.queue_uds(uds("SF"), true);
  ASSERT_EQ(p.pending_uds_updates.size(), 2u);
  EXPECT_EQ(p.pending_uds_updates.entries().front().first, (UdsRowKey{"RX", "7E8", "SF"}));
  EXPECT_EQ(p.pending_uds_updates.entries().front().second.at(8), "2");
  EXPECT_EQ(p.uds_counts.value({"RX", "7E8", "FF"}), 1);

  // Log rows go to a separate queue and leave COUNT empty, even though this key has already been
  // counted twice.
  p.queue_uds(uds("SF"), false);
  ASSERT_EQ(p.pending_uds_rows.size(), 1u);
  EXPECT_EQ(p.pending_uds_rows.front().at(8), "");

  // Rows wait in both the grouped queue and the log here, and the reset has to empty the two of
  // them together with the counts.
  p.reset_uds_state();
  EXPECT_FALSE(p.has_pending());
  EXPECT_TRUE(p.uds_counts.isEmpty());
}

TEST(TrafficQueueing, ResetGivesFreshStatesSoCountsAndFlagsStartAgain) {
  TrafficPipeline p;
  p.queue_traffic(frame("7E8", "01"), std::nullopt, J2534_PIN_CAN_06_14, true);
  // Only the channel's view is emptied by this take; the same row still waits in the view of all
  // channels until the reset drops it.
  p.take_grouped_records(J2534_PIN_CAN_06_14, 200);
  p.reset_traffic_states();
  EXPECT_FALSE(p.has_pending());
  p.queue_traffic(frame("7E8", "02"), std::nullopt, J2534_PIN_CAN_06_14, true);
  auto batch = p.take_grouped_records(J2534_PIN_CAN_06_14, 200);
  // A surviving counter would give 2 here, and a surviving payload of 01 would flag the byte 02 as
  // changed.
  EXPECT_EQ(batch[0].second.cols.at(7), "1");
  EXPECT_EQ(batch[0].second.changed_bytes, QBitArray(1, false));
}

TEST(RowText, LinesBecomeColumns) {
  struct Case {
    QString line;
    QStringList cols;
  };
  // Four fields are split off at blanks and the rest is the data, its inner and trailing blanks
  // kept. The ASCII text has one character per value: 41 42 7A gives "ABz", and a value that is
  // not printable or does not fit a byte gives a dot. Blanks alone separate values here, so
  // "41,42" is unreadable and leaves ASCII empty, as "zz" does. A line with too few fields goes
  // whole into the data column of an INFO row.
  const std::vector<Case> cases = {
      {"12 RX 7E8 8 02 10 01", {"12", "RX", "7E8", "8", "02 10 01", "...", "", ""}},
      {"  12  RX\t7E8 8   02  10 01 ", {"12", "RX", "7E8", "8", "02  10 01 ", "...", "", ""}},
      {"12 RX 7E8 0", {"12", "RX", "7E8", "0", "", "", "", ""}},
      {"12 RX 7E8 0   ", {"12", "RX", "7E8", "0", "", "", "", ""}},
      {"12 TX 7E0 3 41 42 7A", {"12", "TX", "7E0", "3", "41 42 7A", "ABz", "", ""}},
      {"12 TX 7E0 3 0x41 -1 1FF", {"12", "TX", "7E0", "3", "0x41 -1 1FF", "A..", "", ""}},
      {"12 TX 7E0 2 41,42", {"12", "TX", "7E0", "2", "41,42", "", "", ""}},
      {"12 TX 7E0 2 41 zz", {"12", "TX", "7E0", "2", "41 zz", "", "", ""}},
      {"two words", {"", "INFO", "--------", "--", "two words", "", "", ""}},
      {"", {"", "INFO", "--------", "--", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_columns(c.line), c.cols) << c.line.toStdString();
  }
}

TEST(RowText, InfoLinesShareOneGroupedRow) {
  TrafficPipeline p;
  // Info lines all get the same direction and id texts, hence the same key; the later line
  // replaces the earlier one and the count goes to 2.
  p.queue_traffic(parse_columns("Старт"), std::nullopt, std::nullopt, true);
  p.queue_traffic(parse_columns("Стоп сейчас"), std::nullopt, std::nullopt, true);
  const TrafficState& state = p._traffic_state(TRAFFIC_VIEW_ALL);
  ASSERT_EQ(state.pending_updates.size(), 1u);
  const PendingRow& row = state.pending_updates.entries().front().second;
  EXPECT_EQ(row.cols.at(4), "Стоп сейчас");
  EXPECT_EQ(row.cols.at(7), "2");
}

TEST(RowText, HexDataTexts) {
  using Values = std::optional<std::vector<int64_t>>;
  // Commas and blanks both separate, and empty pieces are skipped, so a text of separators gives
  // an empty list and not a failure. Signs and values above a byte are accepted at this level, 1FF
  // being 511. One unreadable piece, or a bare 0x, refuses the whole text.
  const std::vector<std::pair<QString, Values>> cases = {
      {"", std::vector<int64_t>{}},
      {" , ,, ", std::vector<int64_t>{}},
      {"0A,0b  0x1F", std::vector<int64_t>{10, 11, 31}},
      {"1FF -1 +2", std::vector<int64_t>{511, -1, 2}},
      {"0A zz", std::nullopt},
      {"0x", std::nullopt},
  };
  for (const auto& [text, values] : cases) {
    EXPECT_EQ(parse_hex_data_text(text), values) << text.toStdString();
  }
  // The byte parser adds the range check: 100 is 256 in hex, one more than a byte holds, so the
  // readable 00 before it is refused as well.
  EXPECT_EQ(parse_data_bytes(u"0A,0b  0x1F"), QByteArray("\x0A\x0B\x1F"));
  EXPECT_EQ(parse_data_bytes(u""), QByteArray());
  EXPECT_EQ(parse_data_bytes(u"00 100"), std::nullopt);
}

}  // namespace
}  // namespace tarkvel
