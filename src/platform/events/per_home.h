#pragma once
// One instance of a platform component per platform home (internal to the platform): tests give
// every case its own home, and so get fresh components without further set-up.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/home/home.h"

namespace nv::platform {

template <class T>
class PerHome {
 public:
  // The instance of the current home, built on first use there. Any thread.
  // This runs several times per event: each thread keeps the instance it was last given, without
  // holding it, and the lock is taken only when the home or the instance may have changed since.
  std::shared_ptr<T> get() {
    // Read before the instance is asked for: a change meanwhile leaves what is kept below stale.
    const auto generation = homeGeneration();
    const auto changes = changes_.load(std::memory_order_acquire);
    auto& k = kept();
    if (k.owner == this && k.generation == generation && k.changes == changes)
      if (auto s = k.instance.lock()) return s;
    auto s = getLocked(generation);
    k = {this, generation, changes, s};
    return s;
  }
  // Forgets the instance; the next get builds a new one.
  void reset() {
    std::shared_ptr<T> old;
    std::lock_guard lock(mutex_);
    old.swap(instance_);
    changes_.fetch_add(1, std::memory_order_acq_rel);
  }

 private:
  struct Kept {
    const PerHome* owner = nullptr;
    std::uint64_t generation = 0, changes = 0;
    std::weak_ptr<T> instance;
  };
  static Kept& kept() {
    thread_local Kept k;
    return k;
  }
  std::shared_ptr<T> getLocked(std::uint64_t generation) {
    std::shared_ptr<T> old;  // released after the lock
    std::lock_guard lock(mutex_);
    // The path is built only when it may have changed.
    if (!instance_ || generation_ != generation) {
      auto h = home().string();
      if (!instance_ || home_ != h) {
        old = std::move(instance_);
        instance_ = std::make_shared<T>();
        home_ = h;
        changes_.fetch_add(1, std::memory_order_acq_rel);
      }
      generation_ = generation;
    }
    return instance_;
  }

  std::mutex mutex_;
  std::shared_ptr<T> instance_;
  std::string home_;
  std::uint64_t generation_ = 0;
  // Moves on whenever the instance is replaced or forgotten.
  std::atomic<std::uint64_t> changes_{0};
};

}  // namespace nv::platform
