// A map that remembers the order in which its keys were first stored: storing a
// waiting key again replaces its value in place, and the oldest entries are taken
// first. Every operation is a hash lookup or works at the front or back only.
#pragma once

#include <QHash>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace tarkvel {

template <typename K, typename V>
class OrderedPendingMap {
 public:
  using Entry = std::pair<K, V>;

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  bool contains(const K& key) const { return seq_.contains(key); }

  // Stores value under key; a key already waiting keeps its place.
  void insert_or_replace(const K& key, V value) {
    auto it = seq_.find(key);
    if (it != seq_.end()) {
      entries_[static_cast<std::size_t>(*it - base_)].second = std::move(value);
      return;
    }
    seq_.insert(key, base_ + static_cast<int64_t>(entries_.size()));
    entries_.emplace_back(key, std::move(value));
  }

  // The value waiting under key, or nullptr.
  const V* find(const K& key) const {
    auto it = seq_.constFind(key);
    return it == seq_.constEnd() ? nullptr : &entries_[static_cast<std::size_t>(*it - base_)].second;
  }

  // Removes and returns at most n of the oldest entries, oldest first.
  std::vector<Entry> take_front(std::size_t n) {
    std::vector<Entry> out;
    out.reserve(std::min(n, entries_.size()));
    while (out.size() < n && !entries_.empty()) {
      seq_.remove(entries_.front().first);
      out.push_back(std::move(entries_.front()));
      entries_.pop_front();
      ++base_;
    }
    return out;
  }

  // Calls f on every waiting value, oldest first; keys and order stay.
  template <typename F>
  void for_each_value(F f) {
    for (Entry& entry : entries_) {
      f(entry.second);
    }
  }

  // The entries in their order, for inspection.
  const std::deque<Entry>& entries() const { return entries_; }

  void clear() {
    entries_.clear();
    seq_.clear();
    base_ = 0;
  }

 private:
  std::deque<Entry> entries_;
  // Key to its sequence number; the entry stands at (sequence - base_).
  QHash<K, int64_t> seq_;
  int64_t base_ = 0;
};

// Removes and returns at most n of the oldest items of a queue, oldest first.
template <typename T>
std::vector<T> take_front(std::deque<T>& queue, std::size_t n) {
  std::vector<T> out;
  out.reserve(std::min(n, queue.size()));
  while (out.size() < n && !queue.empty()) {
    out.push_back(std::move(queue.front()));
    queue.pop_front();
  }
  return out;
}

}  // namespace tarkvel
