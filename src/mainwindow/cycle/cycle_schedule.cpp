#include "mainwindow/cycle/cycle_schedule.h"

#include <algorithm>

namespace tarkvel {

namespace {

bool in_range(int index, const std::vector<CycleItem>& items) {
  return index >= 0 && index < static_cast<int>(items.size());
}

// The spacing of a sequence; a run without a common interval uses the item's own.
int64_t sequence_spacing(const CycleRunView& run, const CycleItem& item) {
  return run.sequence_interval_ms > 0 ? run.sequence_interval_ms : item.interval_ms;
}

// The due time after one sent at `previous_due` and written by `now`: the
// rhythm goes on from the previous due time, so writes and timer latency do not
// add up. Only when that time has already passed by the end of the write does
// the rhythm start afresh from the write: a missed period is never sent, and a
// late frame is followed by at most one on its due time, never by a second at
// once. A due time equal to the clock is on time: with a 1 ms period the write
// often ends in the millisecond the next frame falls due.
int64_t following_due(int64_t previous_due, int64_t period, int64_t now) {
  const int64_t next = previous_due + period;
  if (previous_due <= 0 || next < now) {
    return now + period;
  }
  return next;
}

}  // namespace

bool cycle_id_enabled(uint32_t can_id, const CycleIdStates& states) {
  const auto found = states.find(can_id);
  return found == states.end() || found->second;
}

std::optional<int> find_next_enabled_cycle_index(const std::vector<CycleItem>& items, int start_index,
                                                 const CycleIdStates& states) {
  const int count = static_cast<int>(items.size());
  if (count == 0) {
    return std::nullopt;
  }
  const int start = in_range(start_index, items) ? start_index : 0;
  for (int offset = 0; offset < count; ++offset) {
    const int index = (start + offset) % count;
    if (cycle_id_enabled(items[index].can_id, states)) {
      return index;
    }
  }
  return std::nullopt;
}

int64_t begin_cycle_run(std::vector<CycleItem>& items, int64_t now, bool sequence) {
  for (CycleItem& item : items) {
    item.count = 0;
    item.next_due = sequence ? 0 : now + item.interval_ms;
  }
  if (!sequence || items.empty()) {
    return 0;
  }
  items.front().next_due = now + items.front().interval_ms;
  return items.front().interval_ms;
}

void resume_cycle_run(CycleRunView run, int64_t now, bool sequence) {
  if (!sequence) {
    for (CycleItem& item : run.items) {
      item.next_due = now + item.interval_ms;
    }
    return;
  }
  if (run.items.empty()) {
    return;
  }
  if (!in_range(run.sequence_index, run.items)) {
    run.sequence_index = 0;
  }
  CycleItem& item = run.items[run.sequence_index];
  item.next_due = now + sequence_spacing(run, item);
}

std::optional<int64_t> cycle_timer_delay(CycleRunView run, int64_t now, bool sequence,
                                         const CycleIdStates& states) {
  if (run.items.empty()) {
    return std::nullopt;
  }
  int64_t due = 0;
  if (sequence) {
    int current = run.sequence_index;
    const std::optional<int> index = find_next_enabled_cycle_index(run.items, current, states);
    if (!index) {
      return std::nullopt;
    }
    if (!in_range(current, run.items)) {
      current = *index;
    }
    const int64_t current_due = run.items[current].next_due;
    run.sequence_index = *index;
    CycleItem& item = run.items[*index];
    if (item.next_due <= 0 || *index != current) {
      item.next_due = current_due > 0 ? current_due : now + sequence_spacing(run, item);
    }
    due = item.next_due;
  } else {
    std::optional<int64_t> earliest;
    for (const CycleItem& item : run.items) {
      if (cycle_id_enabled(item.can_id, states) && (!earliest || item.next_due < *earliest)) {
        earliest = item.next_due;
      }
    }
    if (!earliest) {
      return std::nullopt;
    }
    due = *earliest;
  }
  return std::clamp<int64_t>(due - now, 0, CYCLE_MAX_INTERVAL_MS);
}

std::optional<int> cycle_due_item(CycleRunView run, int64_t now, bool sequence, const CycleIdStates& states) {
  if (!sequence) {
    std::optional<int> pick;
    for (int index = 0; index < static_cast<int>(run.items.size()); ++index) {
      const CycleItem& item = run.items[index];
      if (!cycle_id_enabled(item.can_id, states) || now < item.next_due) {
        continue;
      }
      if (!pick || item.next_due < run.items[*pick].next_due) {
        pick = index;
      }
    }
    return pick;
  }
  const std::optional<int> index = find_next_enabled_cycle_index(run.items, run.sequence_index, states);
  if (!index) {
    return std::nullopt;
  }
  if (*index != run.sequence_index) {
    const int64_t previous_due =
        in_range(run.sequence_index, run.items) ? run.items[run.sequence_index].next_due : 0;
    run.sequence_index = *index;
    CycleItem& item = run.items[*index];
    if (item.next_due <= 0) {
      item.next_due = previous_due > 0 ? previous_due : now + sequence_spacing(run, item);
    }
  }
  if (now < run.items[run.sequence_index].next_due) {
    return std::nullopt;
  }
  return run.sequence_index;
}

void cycle_after_send(CycleRunView run, int index, int64_t now, bool sequence, const CycleIdStates& states) {
  if (!in_range(index, run.items)) {
    return;
  }
  const int64_t previous_due = run.items[index].next_due;
  if (!sequence) {
    run.items[index].next_due = following_due(previous_due, run.items[index].interval_ms, now);
    return;
  }
  const int count = static_cast<int>(run.items.size());
  const int following = (index + 1) % count;
  // The item just sent is enabled, so the search finds at worst that one.
  run.sequence_index = find_next_enabled_cycle_index(run.items, following, states).value_or(index);
  CycleItem& next = run.items[run.sequence_index];
  next.next_due = following_due(previous_due, sequence_spacing(run, next), now);
}

}  // namespace tarkvel
