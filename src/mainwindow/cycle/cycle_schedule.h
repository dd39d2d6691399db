// The cyclic run's scheduling without widgets or timers: which item is due
// next, when the single-shot timer fires, and the due times after a start, a
// resume and a send. Times are time-base milliseconds passed in by the caller.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "mainwindow/construction/feature_state.h"

namespace tarkvel {

// Identifier to enabled, as the identifier table's check boxes say; an
// identifier missing from the map counts as enabled.
using CycleIdStates = std::map<uint32_t, bool>;

// The longest delay a Qt timer holds; longer intervals are refused.
constexpr int64_t CYCLE_MAX_INTERVAL_MS = 2147483647;

// The run as the main window keeps it. A run owns its items from the start on;
// in parallel mode sequence_interval_ms is 0.
struct CycleRunView {
  std::vector<CycleItem>& items;
  int& sequence_index;
  int64_t sequence_interval_ms;
};

bool cycle_id_enabled(uint32_t can_id, const CycleIdStates& states);

// The first item at or after start_index whose identifier is enabled, wrapping
// once to 0; a start outside the list counts as 0.
std::optional<int> find_next_enabled_cycle_index(const std::vector<CycleItem>& items, int start_index,
                                                 const CycleIdStates& states);

// Counts back to 0 and the first due times; returns the sequence interval (the
// first item's interval in sequence mode, else 0). `items` must not be empty.
int64_t begin_cycle_run(std::vector<CycleItem>& items, int64_t now, bool sequence);

// After a pause: the current item (sequence) or every item (parallel) is due
// one full interval from now; time spent paused is not caught up.
void resume_cycle_run(CycleRunView run, int64_t now, bool sequence);

// The delay to arm the timer with, never negative nor beyond what a timer
// holds; no value when no enabled item is left. In sequence mode the position
// moves to the next enabled item, which takes over the due time of the one it
// replaces.
std::optional<int64_t> cycle_timer_delay(CycleRunView run, int64_t now, bool sequence,
                                         const CycleIdStates& states);

// The item a tick sends now, or no value when none is due. Sequence mode: the
// enabled item at the position, after the hand-over. Parallel mode: among the
// due enabled items the one due earliest, ties in table order, so rows further
// down cannot starve behind rows that keep coming due.
std::optional<int> cycle_due_item(CycleRunView run, int64_t now, bool sequence, const CycleIdStates& states);

// After item `index`, due at its next_due, was written by `now`: the next item
// of a sequence, or the item itself in parallel mode, is due one interval after
// that due time; one interval after the write when that time is not later than
// the write.
void cycle_after_send(CycleRunView run, int index, int64_t now, bool sequence, const CycleIdStates& states);

}  // namespace tarkvel
