#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace nv::platform {

// The queued work of a main loop, served by (due time, sequence). Most work is posted for now (an
// event's notices): it waits on a ring whose storage is reused, sparing it a node of the timer
// queue, and the two are served merged by key. Not thread-safe: the loop guards it.
class DueQueue {
 public:
  using Key = std::pair<double, std::uint64_t>;

  // Work due now goes on the ring when that keeps the ring in key order (work posted by another
  // thread may carry a clock read before the last); the rest waits with the timers.
  void push(Key key, std::function<void()>&& fn, bool dueNow) {
    if (dueNow && (head_ == tail_ || slot(tail_ - 1).key <= key)) {
      if (tail_ - head_ == ring_.size()) grow();
      auto& s = slot(tail_++);
      s.key = key;
      s.fn = std::move(fn);
    } else {
      timers_.emplace(key, std::move(fn));
    }
  }
  // The earliest key, or null when nothing is queued.
  const Key* front() const {
    const Key* ring = head_ != tail_ ? &ring_[head_ & (ring_.size() - 1)].key : nullptr;
    const Key* timers = timers_.empty() ? nullptr : &timers_.begin()->first;
    if (!ring) return timers;
    if (!timers) return ring;
    return *timers < *ring ? timers : ring;
  }
  // Moves the earliest work out; something must be queued.
  std::function<void()> pop() {
    std::function<void()> fn;
    if (head_ != tail_ && (timers_.empty() || !(timers_.begin()->first < slot(head_).key))) {
      auto& s = slot(head_++);
      fn = std::move(s.fn);
      s.fn = nullptr;  // what it holds goes with the work, not with the slot's next use
    } else {
      fn = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
    }
    return fn;
  }
  std::size_t size() const { return timers_.size() + (tail_ - head_); }
  bool empty() const { return head_ == tail_ && timers_.empty(); }
  void swap(DueQueue& other) noexcept {
    ring_.swap(other.ring_);
    std::swap(head_, other.head_);
    std::swap(tail_, other.tail_);
    timers_.swap(other.timers_);
  }

 private:
  struct Slot {
    Key key;
    std::function<void()> fn;
  };
  Slot& slot(std::size_t i) { return ring_[i & (ring_.size() - 1)]; }
  void grow() {
    std::vector<Slot> bigger(ring_.empty() ? 16 : ring_.size() * 2);
    std::size_t n = 0;
    for (auto i = head_; i != tail_; ++i) bigger[n++] = std::move(slot(i));
    ring_.swap(bigger);
    head_ = 0;
    tail_ = n;
  }

  // Slots [head_, tail_) modulo the ring's size, a power of two.
  std::vector<Slot> ring_;
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
  std::multimap<Key, std::function<void()>> timers_;
};

}  // namespace nv::platform
