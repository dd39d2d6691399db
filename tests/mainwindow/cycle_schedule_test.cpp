#include "mainwindow/cycle/cycle_schedule.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace tarkvel {
namespace {

CycleItem item(uint32_t can_id, int64_t interval_ms, int64_t next_due = 0) {
  CycleItem it;
  it.can_id = can_id;
  it.interval_ms = interval_ms;
  it.next_due = next_due;
  return it;
}

std::vector<int64_t> dues(const std::vector<CycleItem>& items) {
  std::vector<int64_t> out;
  for (const CycleItem& it : items) {
    out.push_back(it.next_due);
  }
  return out;
}

// A run driven the way the window drives it: the timer fires at the delay the
// scheduler gave, the tick sends what is due, each write takes `write_ms`.
struct Sim {
  std::vector<CycleItem> items;
  int sequence_index = 0;
  int64_t sequence_interval_ms = 0;
  bool sequence = false;
  CycleIdStates states;

  CycleRunView view() { return CycleRunView{items, sequence_index, sequence_interval_ms}; }

  void start(int64_t now) { sequence_interval_ms = begin_cycle_run(items, now, sequence); }

  // The (time, item) pairs written until `until`.
  std::vector<std::pair<int64_t, int>> run(int64_t now, int64_t until, int64_t write_ms = 0) {
    std::vector<std::pair<int64_t, int>> sent;
    std::optional<int64_t> delay = cycle_timer_delay(view(), now, sequence, states);
    while (delay && now + *delay <= until) {
      now += *delay;
      if (const std::optional<int> index = cycle_due_item(view(), now, sequence, states)) {
        sent.emplace_back(now, *index);
        now += write_ms;
        ++items[*index].count;
        cycle_after_send(view(), *index, now, sequence, states);
      }
      delay = cycle_timer_delay(view(), now, sequence, states);
    }
    return sent;
  }
};

TEST(CycleSchedule, NextEnabledIndexWrapsOnceAndTreatsOutsideStartsAsZero) {
  const std::vector<CycleItem> items = {item(0xA, 1), item(0xB, 1), item(0xA, 1), item(0xC, 1)};
  const CycleIdStates b_c_off = {{0xA, true}, {0xB, false}, {0xC, false}};
  const struct {
    int start;
    std::optional<int> expected;
  } cases[] = {{0, 0}, {1, 2}, {2, 2}, {3, 0}, {7, 0}, {-1, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(find_next_enabled_cycle_index(items, c.start, b_c_off), c.expected) << c.start;
  }
  EXPECT_EQ(find_next_enabled_cycle_index(items, 1, {{0xA, false}, {0xB, false}, {0xC, false}}),
            std::nullopt);
  EXPECT_EQ(find_next_enabled_cycle_index({}, 0, {}), std::nullopt);
  // An identifier missing from the map, or an empty map, is enabled.
  EXPECT_TRUE(cycle_id_enabled(0x123, b_c_off));
  EXPECT_TRUE(cycle_id_enabled(0xB, {}));
  EXPECT_FALSE(cycle_id_enabled(0xB, b_c_off));
}

TEST(CycleSchedule, StartGivesFirstDueTimesAndTheTimerDelay) {
  Sim parallel;
  parallel.items = {item(1, 100, 7), item(2, 250, 7)};
  parallel.items[0].count = 5;
  parallel.start(1000);
  EXPECT_EQ(dues(parallel.items), (std::vector<int64_t>{1100, 1250}));
  EXPECT_EQ(parallel.items[0].count, 0);
  EXPECT_EQ(parallel.sequence_interval_ms, 0);
  EXPECT_EQ(cycle_timer_delay(parallel.view(), 1000, false, {}), 100);

  Sim seq;
  seq.sequence = true;
  seq.items = {item(1, 500, 9), item(2, 500, 9), item(3, 500, 9)};
  seq.start(1000);
  EXPECT_EQ(dues(seq.items), (std::vector<int64_t>{1500, 0, 0}));
  EXPECT_EQ(seq.sequence_interval_ms, 500);
  EXPECT_EQ(cycle_timer_delay(seq.view(), 1000, true, {}), 500);

  // First row switched off: the second takes over its due time.
  Sim handed;
  handed.sequence = true;
  handed.items = {item(1, 500), item(2, 500)};
  handed.start(1000);
  EXPECT_EQ(cycle_timer_delay(handed.view(), 1000, true, {{1, false}}), 500);
  EXPECT_EQ(handed.sequence_index, 1);
  EXPECT_EQ(handed.items[1].next_due, 1500);
}

TEST(CycleSchedule, DelayIsNeverNegativeNorBeyondATimerAndNoneWhenNothingIsEnabled) {
  Sim s;
  s.items = {item(1, 100, 50), item(2, 100, 400)};
  EXPECT_EQ(cycle_timer_delay(s.view(), 300, false, {}), 0);  // overdue
  EXPECT_EQ(cycle_timer_delay(s.view(), 300, false, {{1, false}}), 100);
  EXPECT_EQ(cycle_timer_delay(s.view(), 300, false, {{1, false}, {2, false}}), std::nullopt);
  s.items[1].next_due = 3 * CYCLE_MAX_INTERVAL_MS;
  EXPECT_EQ(cycle_timer_delay(s.view(), 0, false, {{1, false}}), CYCLE_MAX_INTERVAL_MS);

  s.sequence = true;
  s.sequence_index = 1;
  EXPECT_EQ(cycle_timer_delay(s.view(), 0, true, {{1, false}, {2, false}}), std::nullopt);
  EXPECT_EQ(s.sequence_index, 1);  // left where it was
  std::vector<CycleItem> none;
  int index = 0;
  EXPECT_EQ(cycle_timer_delay(CycleRunView{none, index, 0}, 0, false, {}), std::nullopt);
}

TEST(CycleSchedule, ParallelRowsKeepTheirOwnPeriodsCountedFromTheWrite) {
  Sim s;
  s.items = {item(1, 100), item(2, 250)};
  s.start(0);
  const auto sent = s.run(0, 1000);
  std::vector<std::pair<int64_t, int>> expected = {{100, 0}, {200, 0}, {250, 1},  {300, 0}, {400, 0},
                                                   {500, 0}, {500, 1}, {600, 0},  {700, 0}, {750, 1},
                                                   {800, 0}, {900, 0}, {1000, 0}, {1000, 1}};
  EXPECT_EQ(sent, expected);

  // A period shorter than the write: the next due time counts from the end of
  // the write, and no burst of missed frames follows.
  Sim slow;
  slow.items = {item(1, 2)};
  slow.start(0);
  const auto slow_sent = slow.run(0, 30, 5);
  ASSERT_EQ(slow_sent.size(), 5u);
  for (size_t i = 1; i < slow_sent.size(); ++i) {
    EXPECT_EQ(slow_sent[i].first - slow_sent[i - 1].first, 7);
  }
}

TEST(CycleSchedule, ParallelSendsTheEarliestDueSoNoRowStarves) {
  // Three rows due together: one per tick; the earliest due time goes first,
  // ties in table order.
  Sim s;
  s.items = {item(1, 10, 5), item(2, 10, 3), item(3, 10, 3)};
  EXPECT_EQ(cycle_due_item(s.view(), 5, false, {}), 1);
  EXPECT_EQ(cycle_due_item(s.view(), 5, false, {{2, false}}), 2);
  EXPECT_EQ(cycle_due_item(s.view(), 4, false, {{2, false}, {3, false}}), std::nullopt);

  // Ten 1 ms rows and writes of 1 ms: the bus carries one frame per ms, so each
  // row gets a tenth of it, rows at the bottom as often as rows at the top.
  Sim load;
  for (uint32_t id = 0; id < 10; ++id) {
    load.items.push_back(item(id, 1));
  }
  load.start(0);
  load.run(0, 10000, 1);
  for (const CycleItem& it : load.items) {
    EXPECT_NEAR(static_cast<double>(it.count), 1000.0, 2.0) << it.can_id;
  }
}

TEST(CycleSchedule, SequenceGoesTopToBottomAtTheCommonIntervalSkippingSwitchedOffRows) {
  Sim s;
  s.sequence = true;
  s.items = {item(1, 100), item(2, 100), item(3, 100)};
  s.start(0);
  std::vector<std::pair<int64_t, int>> expected = {{100, 0}, {200, 1}, {300, 2}, {400, 0}, {500, 1}};
  EXPECT_EQ(s.run(0, 500), expected);

  // Only the middle row enabled: the search comes back to it each time.
  s.states = {{1, false}, {3, false}};
  expected = {{600, 1}, {700, 1}, {800, 1}};
  EXPECT_EQ(s.run(500, 800), expected);

  // No common interval: each item's own interval sets the spacing.
  Sim own;
  own.sequence = true;
  own.items = {item(1, 10), item(2, 30)};
  own.items[0].next_due = 10;
  expected = {{10, 0}, {40, 1}, {50, 0}, {80, 1}};
  EXPECT_EQ(own.run(0, 80), expected);
}

TEST(CycleSchedule, SequenceTickHandsTheDueTimeOverToTheNextEnabledItem) {
  struct Case {
    const char* name;
    int64_t second_due;  // next_due of item 1 before the tick
    int64_t now;
    std::optional<int> sent;
    int64_t second_due_after;
  };
  const Case cases[] = {
      {"no due time takes the previous one", 0, 150, 1, 150},
      {"not yet due", 0, 120, std::nullopt, 150},
      {"an own due time is kept and sent at once", 90, 120, 1, 90},
  };
  for (const Case& c : cases) {
    Sim s;
    s.sequence = true;
    s.sequence_interval_ms = 100;
    s.items = {item(1, 100, 150), item(2, 100, c.second_due), item(3, 100)};
    EXPECT_EQ(cycle_due_item(s.view(), c.now, true, {{1, false}}), c.sent) << c.name;
    EXPECT_EQ(s.sequence_index, 1) << c.name;
    EXPECT_EQ(s.items[1].next_due, c.second_due_after) << c.name;
  }
  // The previous item without a due time: now + interval.
  Sim fresh;
  fresh.sequence = true;
  fresh.sequence_interval_ms = 100;
  fresh.items = {item(1, 100), item(2, 100)};
  EXPECT_EQ(cycle_due_item(fresh.view(), 40, true, {{1, false}}), std::nullopt);
  EXPECT_EQ(fresh.items[1].next_due, 140);
  // Current item without a due time and no move: sent in this tick.
  Sim zero;
  zero.sequence = true;
  zero.items = {item(1, 100), item(2, 100)};
  EXPECT_EQ(cycle_due_item(zero.view(), 40, true, {}), 0);
  // Every identifier off: nothing sent, the position stays.
  zero.sequence_index = 1;
  EXPECT_EQ(cycle_due_item(zero.view(), 40, true, {{1, false}, {2, false}}), std::nullopt);
  EXPECT_EQ(zero.sequence_index, 1);
}

TEST(CycleSchedule, AfterSendTheSequenceWrapsAndTheNextItemIsDueOneIntervalAfterTheWrite) {
  Sim s;
  s.sequence = true;
  s.sequence_interval_ms = 100;
  s.items = {item(1, 100), item(2, 100), item(3, 100)};
  cycle_after_send(s.view(), 2, 1234, true, {});
  EXPECT_EQ(s.sequence_index, 0);
  EXPECT_EQ(s.items[0].next_due, 1334);
  cycle_after_send(s.view(), 0, 1400, true, {{2, false}, {3, false}});
  EXPECT_EQ(s.sequence_index, 0);
  EXPECT_EQ(s.items[0].next_due, 1500);
}

TEST(CycleSchedule, ResumeRestartsPeriodsFromTheResumeWithoutCatchingUp) {
  Sim par;
  par.items = {item(1, 100, 50), item(2, 250, 60)};
  resume_cycle_run(par.view(), 10000, false);
  EXPECT_EQ(dues(par.items), (std::vector<int64_t>{10100, 10250}));
  EXPECT_EQ(par.run(10000, 10250).size(), 3u);  // 10100, 10200, 10250: no burst

  Sim seq;
  seq.sequence = true;
  seq.sequence_interval_ms = 500;
  seq.items = {item(1, 500, 100), item(2, 500, 200), item(3, 500, 300)};
  seq.sequence_index = 1;
  resume_cycle_run(seq.view(), 9000, true);
  EXPECT_EQ(dues(seq.items), (std::vector<int64_t>{100, 9500, 300}));
  seq.sequence_index = 9;
  resume_cycle_run(seq.view(), 9000, true);
  EXPECT_EQ(seq.sequence_index, 0);
  EXPECT_EQ(seq.items[0].next_due, 9500);
}

}  // namespace
}  // namespace tarkvel
