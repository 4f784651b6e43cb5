#pragma once
#include <memory>

namespace nv::settings {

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
  void replace(std::shared_ptr<T> next) { instance_ = std::move(next); }

 private:
  std::shared_ptr<T> instance_;
};

}  // namespace nv::settings
