// A first-in first-out queue of fixed capacity, safe between threads. Neither
// end ever waits: a put into a full queue and a take from an empty one fail
// at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tarkvel {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // False, and the item is not kept, when the queue is full.
  bool try_put(T item) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.size() >= capacity_) {
      return false;
    }
    items_.push_back(std::move(item));
    return true;
  }

  // Puts even into a full queue. Only for items that must never be lost and
  // that come at most once per producer, so the excess stays bounded.
  void put_beyond_capacity(T item) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(item));
  }

  std::optional<T> try_get() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty()) {
      return std::nullopt;
    }
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    return item;
  }

  // Takes the first item only when `take` holds for it.
  template <typename Pred>
  std::optional<T> try_get_if(Pred take) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty() || !take(items_.front())) {
      return std::nullopt;
    }
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    return item;
  }

  // Copies of the items for which `keep` holds, in order; the queue stays as it is.
  template <typename Pred>
  std::vector<T> copy_if(Pred keep) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<T> out;
    std::copy_if(items_.begin(), items_.end(), std::back_inserter(out), keep);
    return out;
  }

  // Removes every item for which `drop` holds; the others keep their order.
  template <typename Pred>
  std::size_t remove_if(Pred drop) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto kept_end = std::remove_if(items_.begin(), items_.end(), drop);
    const auto removed = static_cast<std::size_t>(items_.end() - kept_end);
    items_.erase(kept_end, items_.end());
    return removed;
  }

  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
  }
  bool empty() const { return size() == 0; }
  std::size_t capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<T> items_;
};

}  // namespace tarkvel
