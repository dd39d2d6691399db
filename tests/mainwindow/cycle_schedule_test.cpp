#include "mainwindow/cycle/cycle_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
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

// A run driven the way the window drives it: the timer fires `timer_late_ms`
// after the delay the scheduler gave, the tick sends what is due, each write
// takes `write_ms`; the first tick at or after `stall_at` comes `stall_ms` late
// (a busy event loop).
struct Sim {
  std::vector<CycleItem> items;
  int sequence_index = 0;
  int64_t sequence_interval_ms = 0;
  bool sequence = false;
  CycleIdStates states;
  int64_t timer_late_ms = 0;
  int64_t stall_at = -1;
  int64_t stall_ms = 0;

  CycleRunView view() { return CycleRunView{items, sequence_index, sequence_interval_ms}; }

  void start(int64_t now) { sequence_interval_ms = begin_cycle_run(items, now, sequence); }

  // The (time, item) pairs written until `until`.
  std::vector<std::pair<int64_t, int>> run(int64_t now, int64_t until, int64_t write_ms = 0) {
    std::vector<std::pair<int64_t, int>> sent;
    std::optional<int64_t> delay = cycle_timer_delay(view(), now, sequence, states);
    while (delay && now + *delay + timer_late_ms <= until) {
      now += *delay + timer_late_ms;
      if (stall_at >= 0 && now >= stall_at) {
        now += stall_ms;
        stall_at = -1;
      }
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

std::vector<int64_t> times_of(const std::vector<std::pair<int64_t, int>>& sent) {
  std::vector<int64_t> out;
  for (const auto& entry : sent) {
    out.push_back(entry.first);
  }
  return out;
}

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

TEST(CycleSchedule, ParallelRowsKeepTheirOwnPeriods) {
  Sim s;
  s.items = {item(1, 100), item(2, 250)};
  s.start(0);
  const auto sent = s.run(0, 1000);
  std::vector<std::pair<int64_t, int>> expected = {{100, 0}, {200, 0}, {250, 1},  {300, 0}, {400, 0},
                                                   {500, 0}, {500, 1}, {600, 0},  {700, 0}, {750, 1},
                                                   {800, 0}, {900, 0}, {1000, 0}, {1000, 1}};
  EXPECT_EQ(sent, expected);

  // A period shorter than the write: every send comes more than a period late,
  // so the next due time counts from the end of the write, and no burst of
  // missed frames follows.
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

TEST(CycleSchedule, AfterSendTheSequenceWrapsToTheNextEnabledItem) {
  Sim s;
  s.sequence = true;
  s.sequence_interval_ms = 100;
  s.items = {item(1, 100), item(2, 100), item(3, 100)};
  cycle_after_send(s.view(), 2, 1234, true, {});
  EXPECT_EQ(s.sequence_index, 0);
  EXPECT_EQ(s.items[0].next_due, 1334);
  // Only the first row left: it follows its own due time, at the common interval.
  cycle_after_send(s.view(), 0, 1400, true, {{2, false}, {3, false}});
  EXPECT_EQ(s.sequence_index, 0);
  EXPECT_EQ(s.items[0].next_due, 1434);
}

TEST(CycleSchedule, NextDueFollowsThePreviousDueTimeUnlessThatTimeHasCome) {
  struct Case {
    const char* name;
    int64_t due;  // next_due of the item just sent
    int64_t now;  // the end of its write
    int64_t next_due;
  };
  // A 10 ms period.
  const Case cases[] = {
      {"on time", 100, 100, 110},
      {"on time, a slow write", 100, 103, 110},
      {"late by half a period: the next keeps its due time", 100, 105, 110},
      {"late by 0.9 periods", 100, 109, 110},
      {"written as the next falls due: still on time", 100, 110, 110},
      {"late by 1.1 periods", 100, 111, 121},
      {"late by 1.5 periods", 100, 115, 125},
      {"late by 1.9 periods", 100, 119, 129},
      {"late by several periods: no catching up", 100, 157, 167},
      {"no due time yet", 0, 40, 50},
  };
  for (const Case& c : cases) {
    Sim par;
    par.items = {item(1, 10, c.due)};
    cycle_after_send(par.view(), 0, c.now, false, {});
    EXPECT_EQ(par.items[0].next_due, c.next_due) << "parallel, " << c.name;

    // A sequence counts from the due time of the item just sent, at the common
    // interval, whatever the items' own intervals.
    Sim seq;
    seq.sequence = true;
    seq.sequence_interval_ms = 10;
    seq.items = {item(1, 999, 5), item(2, 999, c.due), item(3, 999, 7)};
    seq.sequence_index = 1;
    cycle_after_send(seq.view(), 1, c.now, true, {});
    EXPECT_EQ(seq.sequence_index, 2) << c.name;
    EXPECT_EQ(seq.items[2].next_due, c.next_due) << "sequence, " << c.name;
  }
}

TEST(CycleSchedule, SlowWritesAndALateTimerDoNotStretchThePeriods) {
  // Each write takes 1 ms and the timer fires 1 ms late: the frames still keep
  // the nominal rhythm, 1 ms behind it.
  Sim par;
  par.items = {item(1, 10), item(2, 25)};
  par.timer_late_ms = 1;
  par.start(0);
  par.run(0, 10010, 1);
  EXPECT_EQ(par.items[0].count, 1000);
  EXPECT_EQ(par.items[1].count, 400);

  Sim seq;
  seq.sequence = true;
  seq.items = {item(1, 5), item(2, 5), item(3, 5)};
  seq.timer_late_ms = 1;
  seq.start(0);
  const auto sent = seq.run(0, 1001, 1);
  ASSERT_EQ(sent.size(), 200u);  // at 6, 11, ... 1001
  EXPECT_EQ(sent.back().first, 1001);
  EXPECT_EQ(sent.back().second, 1);

  // A 1 ms sequence whose writes take the whole millisecond: each write ends as
  // the next frame falls due, which is on time, so the rate stays one a ms.
  for (const bool sequence : {true, false}) {
    Sim fast;
    fast.sequence = sequence;
    fast.items = sequence ? std::vector<CycleItem>{item(1, 1), item(2, 1), item(3, 1)}
                          : std::vector<CycleItem>{item(1, 1)};
    fast.start(0);
    const auto fast_sent = fast.run(0, 1000, 1);
    EXPECT_EQ(fast_sent.size(), 1000u) << (sequence ? "sequence" : "parallel");
  }
}

TEST(CycleSchedule, AStalledTickSendsOnceAndNeverBursts) {
  struct Case {
    const char* name;
    int64_t stall_ms;
    std::vector<int64_t> sent;
  };
  // A 10 ms row, 1 ms writes; the tick due at 50 comes `stall_ms` late.
  const Case cases[] = {
      {"no stall", 0, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
      {"less than a period: the next frame keeps its due time", 6, {10, 20, 30, 40, 56, 60, 70, 80, 90, 100}},
      {"between one and two periods: the missed one is not sent at once",
       12,
       {10, 20, 30, 40, 62, 73, 83, 93}},
      {"several periods: one frame, then the rhythm from the write", 35, {10, 20, 30, 40, 85, 96}},
  };
  for (const Case& c : cases) {
    Sim s;
    s.items = {item(1, 10)};
    s.stall_at = 50;
    s.stall_ms = c.stall_ms;
    s.start(0);
    EXPECT_EQ(times_of(s.run(0, 100, 1)), c.sent) << c.name;
  }

  // Any stall, any write time, either mode: never three frames within one
  // period (a late frame and the one due as its write ends may go together,
  // the third waits a period), and the frame after the late one is never due
  // before the late write has ended.
  for (const bool sequence : {false, true}) {
    for (const int64_t write_ms : {0, 1, 3}) {
      for (int64_t stall_ms = 0; stall_ms <= 45; ++stall_ms) {
        SCOPED_TRACE((sequence ? "sequence, write " : "parallel, write ") + std::to_string(write_ms) +
                     " ms, stall " + std::to_string(stall_ms) + " ms");
        Sim s;
        s.sequence = sequence;
        s.items = sequence ? std::vector<CycleItem>{item(1, 10), item(2, 10), item(3, 10)}
                           : std::vector<CycleItem>{item(1, 10)};
        s.stall_at = 50;
        s.stall_ms = stall_ms;
        s.start(0);
        const std::vector<int64_t> sent = times_of(s.run(0, 200, write_ms));
        ASSERT_GE(sent.size(), 10u);
        for (size_t i = 2; i < sent.size(); ++i) {
          EXPECT_GE(sent[i] - sent[i - 2], 10)
              << "frames at " << sent[i - 2] << ", " << sent[i - 1] << ", " << sent[i];
        }
        const auto late = std::find(sent.begin(), sent.end(), 50 + stall_ms);
        ASSERT_NE(late, sent.end());
        ASSERT_NE(late + 1, sent.end());
        EXPECT_GE(*(late + 1), *late + write_ms) << "the frame after the late one at " << *late;
      }
    }
  }
}

TEST(CycleSchedule, SequenceHandOverKeepsTheRhythm) {
  struct Case {
    const char* name;
    int64_t switch_at;  // when `off` is applied (0: from the start)
    CycleIdStates off;
    std::vector<std::pair<int64_t, int>> sent;
  };
  // Three rows at a common 100 ms, 1 ms writes, the timer 1 ms late.
  const Case cases[] = {
      {"all on", 0, {}, {{101, 0}, {201, 1}, {301, 2}, {401, 0}, {501, 1}}},
      {"the middle row off from the start",
       0,
       {{2, false}},
       {{101, 0}, {201, 2}, {301, 0}, {401, 2}, {501, 0}}},
      {"the row waited for is switched off",
       150,
       {{2, false}},
       {{101, 0}, {201, 2}, {301, 0}, {401, 2}, {501, 0}}},
      {"only the last row left",
       250,
       {{1, false}, {2, false}},
       {{101, 0}, {201, 1}, {301, 2}, {401, 2}, {501, 2}}},
  };
  for (const Case& c : cases) {
    Sim s;
    s.sequence = true;
    s.items = {item(1, 100), item(2, 100), item(3, 100)};
    s.timer_late_ms = 1;
    s.start(0);
    std::vector<std::pair<int64_t, int>> sent;
    if (c.switch_at > 0) {
      sent = s.run(0, c.switch_at, 1);
    }
    s.states = c.off;
    const int64_t from = sent.empty() ? 0 : sent.back().first + 1;
    for (const auto& entry : s.run(std::max<int64_t>(from, c.switch_at), 501, 1)) {
      sent.push_back(entry);
    }
    EXPECT_EQ(sent, c.sent) << c.name;
  }
}

TEST(CycleSchedule, ResumeRestartsPeriodsFromTheResumeWithoutCatchingUp) {
  Sim par;
  par.items = {item(1, 100, 50), item(2, 250, 60)};
  resume_cycle_run(par.view(), 10000, false);
  EXPECT_EQ(dues(par.items), (std::vector<int64_t>{10100, 10250}));
  // No burst after the pause, and the periods go on from the resumed due times.
  std::vector<std::pair<int64_t, int>> expected = {{10100, 0}, {10200, 0}, {10250, 1}, {10300, 0}};
  EXPECT_EQ(par.run(10000, 10300, 1), expected);

  Sim seq;
  seq.sequence = true;
  seq.sequence_interval_ms = 500;
  seq.items = {item(1, 500, 100), item(2, 500, 200), item(3, 500, 300)};
  seq.sequence_index = 1;
  resume_cycle_run(seq.view(), 9000, true);
  EXPECT_EQ(dues(seq.items), (std::vector<int64_t>{100, 9500, 300}));
  expected = {{9500, 1}, {10000, 2}, {10500, 0}};
  EXPECT_EQ(seq.run(9000, 10500, 1), expected);
  seq.sequence_index = 9;
  resume_cycle_run(seq.view(), 20000, true);
  EXPECT_EQ(seq.sequence_index, 0);
  EXPECT_EQ(seq.items[0].next_due, 20500);
}

}  // namespace
}  // namespace tarkvel
