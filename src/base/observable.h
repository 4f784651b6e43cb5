#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace nv {

namespace detail {
inline std::atomic<std::uint64_t> gPublishedStamps{0};
inline std::uint64_t nextPublishedStamp() { return gPublishedStamps.fetch_add(1, std::memory_order_relaxed) + 1; }
}  // namespace detail

// A published property: every set and every in-place modification notifies the observers,
// synchronously on the thread that made the change, also when the value did not change.
template <class T>
class Published {
 public:
  using Observer = std::function<void()>;

  Published() = default;
  explicit Published(T initial) : value_(std::move(initial)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& get() const { return value_; }
  operator const T&() const { return value_; }
  // A number no value of any published property has had before: it changes with every set and
  // in-place change, so that a reader can keep what it derived from the value (an element's
  // address among them) for as long as the number is the same.
  std::uint64_t stamp() const { return stamp_; }

  void set(T v) {
    value_ = std::move(v);
    stamp_ = detail::nextPublishedStamp();
    notify();
  }
  Published& operator=(T v) {
    set(std::move(v));
    return *this;
  }

  // Hands the stored value out for changing in place, without a copy; one notification after.
  template <class F>
  decltype(auto) modify(F&& f) {
    // Moved on first: a change that throws part way has changed the value too.
    stamp_ = detail::nextPublishedStamp();
    if constexpr (std::is_void_v<std::invoke_result_t<F, T&>>) {
      f(value_);
      notify();
    } else {
      auto r = f(value_);
      notify();
      return r;
    }
  }

  // Returns a token; the observer stays until removeObserver with it.
  std::uint64_t observe(Observer fn) {
    auto id = ++nextId_;
    observers_.emplace(id, std::move(fn));
    return id;
  }
  void removeObserver(std::uint64_t id) { observers_.erase(id); }

  void notify() {
    // Observers may add or remove observers while running.
    auto snapshot = observers_;
    for (auto& [id, fn] : snapshot)
      if (observers_.count(id)) fn();
  }

 private:
  T value_{};
  std::uint64_t stamp_ = detail::nextPublishedStamp();
  std::map<std::uint64_t, Observer> observers_;
  std::uint64_t nextId_ = 0;
};

}  // namespace nv
