#pragma once
#include <cstdint>
#include <memory>

#include "base/observable.h"

namespace nv::settings {

// Counts the replacements of any shared store and notifies after each one, so that views
// observing a store's fields can move their observers to the new instance. Main thread only.
inline Published<std::uint64_t>& storeReplacements() {
  static auto* count = new Published<std::uint64_t>(0);
  return *count;
}

// The global variable of a store: built on first use; the loader and the importer may put a
// newly decoded instance in. Code fetches the instance at each use and keeps no reference across
// events. Main thread only.
template <class T>
class SharedSlot {
 public:
  T& get() {
    if (!instance_) instance_ = std::make_shared<T>();
    return *instance_;
  }
  std::shared_ptr<T> pointer() {
    get();
    return instance_;
  }
  void replace(std::shared_ptr<T> next) {
    instance_ = std::move(next);
    storeReplacements().modify([](std::uint64_t& n) { ++n; });
  }

 private:
  std::shared_ptr<T> instance_;
};

}  // namespace nv::settings
