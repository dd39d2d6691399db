// A small map that iterates in insertion order; the per-channel tables of the
// adapter hold at most three entries and their order is the opening order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace tarkvel {

template <typename K, typename V>
class InsertionOrderedMap {
 public:
  using value_type = std::pair<K, V>;
  using const_iterator = typename std::vector<value_type>::const_iterator;
  using iterator = typename std::vector<value_type>::iterator;

  // Inserts at the end, or replaces the value in place when the key is there.
  void insert_or_assign(const K& key, V value) {
    auto it = find(key);
    if (it != items_.end()) {
      it->second = std::move(value);
    } else {
      items_.emplace_back(key, std::move(value));
    }
  }

  iterator find(const K& key) {
    return std::find_if(items_.begin(), items_.end(), [&](const value_type& p) { return p.first == key; });
  }
  const_iterator find(const K& key) const {
    return std::find_if(items_.begin(), items_.end(), [&](const value_type& p) { return p.first == key; });
  }
  bool contains(const K& key) const { return find(key) != items_.end(); }
  // Pointer to the value, null when the key is absent.
  const V* get(const K& key) const {
    const auto it = find(key);
    return it == items_.end() ? nullptr : &it->second;
  }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }

  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }

  bool operator==(const InsertionOrderedMap& o) const { return items_ == o.items_; }

 private:
  std::vector<value_type> items_;
};

}  // namespace tarkvel
