#pragma once
// A queue of clip ids that also answers at once whether an id waits in it: the editor asks for
// every take of the listed runs at each frame, and a scan of the queue for each of them made a
// frame of a long take list cost the square of its takes.
#include <algorithm>
#include <deque>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>

namespace quenlo {

class ClipQueue {
 public:
  using Ids = std::deque<std::string>;
  using const_iterator = Ids::const_iterator;
  using iterator = const_iterator;  // read-only from outside: the count must follow the order

  ClipQueue() = default;
  explicit ClipQueue(Ids ids) : ids_(std::move(ids)) {
    for (const std::string& id : ids_) ++count_[id];
  }
  ClipQueue(std::initializer_list<std::string> ids) : ClipQueue(Ids(ids)) {}

  bool contains(const std::string& id) const { return count_.contains(id); }
  void push_front(std::string id) {
    ++count_[id];
    ids_.push_front(std::move(id));
  }
  void push_back(std::string id) {
    ++count_[id];
    ids_.push_back(std::move(id));
  }
  std::string pop_front() {
    std::string id = std::move(ids_.front());
    ids_.pop_front();
    forget(id);
    return id;
  }
  // Removes the first occurrence of the id, when there is one.
  void erase(const std::string& id) {
    auto at = std::find(ids_.begin(), ids_.end(), id);
    if (at == ids_.end()) return;
    ids_.erase(at);
    forget(id);
  }
  void clear() {
    ids_.clear();
    count_.clear();
  }

  const std::string& front() const { return ids_.front(); }
  size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }
  const_iterator begin() const { return ids_.begin(); }
  const_iterator end() const { return ids_.end(); }
  bool operator==(const Ids& ids) const { return ids_ == ids; }
  bool operator==(const ClipQueue& other) const { return ids_ == other.ids_; }

 private:
  void forget(const std::string& id) {
    auto it = count_.find(id);
    if (it != count_.end() && --it->second == 0) count_.erase(it);
  }

  Ids ids_;
  std::unordered_map<std::string, size_t> count_;  // how often each id stands in ids_
};

}  // namespace quenlo
