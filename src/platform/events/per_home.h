#pragma once
// One instance of a platform component per platform home (internal to the platform): tests give
// every case its own home, and so get fresh components without further set-up.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/home/home.h"

namespace nv::platform {

template <class T>
class PerHome {
 public:
  // The instance of the current home, built on first use there. Any thread.
  // No per-thread copy is kept to skip the lock: a thread-local value with a destructor registers
  // it at a thread's first use under the dynamic loader's lock, so that use would wait for any
  // library being loaded meanwhile (the windows' module loads while input is served).
  std::shared_ptr<T> get() {
    const auto generation = homeGeneration();
    std::shared_ptr<T> old;  // released after the lock
    std::lock_guard lock(mutex_);
    refreshLocked(generation, old);
    return instance_;
  }
  // Calls f with the instance of the current home under the lock get takes, which keeps it from
  // going meanwhile: no count is taken on it. f is short and does not ask for the instance again
  // (a lock of the instance's own may be taken inside, never the other way round).
  template <class F>
  decltype(auto) with(F&& f) {
    const auto generation = homeGeneration();
    std::shared_ptr<T> old;  // released after the lock
    std::lock_guard lock(mutex_);
    refreshLocked(generation, old);
    return std::forward<F>(f)(*instance_);
  }
  // The lock get and with take. An instance may guard its own contents with it too: with then
  // finds the instance and holds its contents in one lock pair, where a lock of the instance's own
  // would be a second pair inside this one. Such an instance's lock is never taken inside with.
  std::mutex& mutex() { return mutex_; }
  // Forgets the instance; the next get builds a new one.
  void reset() {
    std::shared_ptr<T> old;
    std::lock_guard lock(mutex_);
    old.swap(instance_);
  }

 private:
  void refreshLocked(std::uint64_t generation, std::shared_ptr<T>& old) {
    // The path is built only when it may have changed: this runs several times per event.
    if (!instance_ || generation_ != generation) {
      auto h = home().string();
      if (!instance_ || home_ != h) {
        old = std::move(instance_);
        instance_ = std::make_shared<T>();
        home_ = h;
      }
      generation_ = generation;
    }
  }

  std::mutex mutex_;
  std::shared_ptr<T> instance_;
  std::string home_;
  std::uint64_t generation_ = 0;
};

}  // namespace nv::platform
