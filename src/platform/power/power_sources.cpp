/*
 * Builds the power-source list from the InternalBattery entry of the machine description and tells
 * installed notification sources when that list changes. Each Source, once added to the main loop,
 * watches the platform home with inotify. A write, move or delete of machine.plist reloads the
 * description, and the list is compared with gLastList in binary form, so only real battery
 * changes notify. setInternalBattery changes the description in memory and notifies directly.
 * gMutex guards the installed set and gLastList, and each notification is posted to the source's
 * own loop.
 */
#include "platform/power/power_sources.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/home/home.h"
#include "platform/machine/machine.h"
#include "platform/runloop/main_loop.h"

namespace nv::platform::power {
namespace {

class Source;
std::mutex gMutex;
std::set<Source*> gInstalled;
// The power-source list as the sources were last told about it (empty: not looked at yet), so
// that a rewrite of machine.plist that leaves the battery as it was tells nobody.
std::vector<std::uint8_t> gLastList;

// The binary form is kept so lists can be compared byte for byte.
std::vector<std::uint8_t> currentListBytes() { return plist::toBinary(copyPowerSourcesInfo().get()); }

class Source final : public NotificationSource, public std::enable_shared_from_this<Source> {
 public:
  explicit Source(std::function<void()> cb) : callback_(std::move(cb)) {}
  ~Source() override { removeFromMainLoop(); }

  void addToMainLoop() override {
    if (loop_) return;
    loop_ = &mainLoop();
    watchFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // If inotify fails, the source is still installed and is notified by setInternalBattery, but
    // it does not follow file changes.
    if (watchFd_ >= 0) {
      auto dir = home();
      if (::inotify_add_watch(watchFd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM) < 0) {
        ::close(watchFd_);
        watchFd_ = -1;
      } else {
        // The weak pointer makes a readiness callback after the source is destroyed do nothing.
        std::weak_ptr<Source> weak = weak_from_this();
        fdSource_ = loop_->addFdSource(watchFd_, [weak] {
          if (auto self = weak.lock()) self->onWatchReadable();
        });
      }
    }
    auto list = currentListBytes();
    std::lock_guard lock(gMutex);
    // The first installed source sets the baseline. Later ones keep the last notified list, so a
    // pending difference is not hidden.
    if (gInstalled.empty()) gLastList = std::move(list);
    gInstalled.insert(this);
  }

  bool inMainLoop() const override { return loop_ != nullptr; }

  void removeFromMainLoop() override {
    if (!loop_) return;
    {
      std::lock_guard lock(gMutex);
      gInstalled.erase(this);
    }
    if (fdSource_) loop_->removeFdSource(fdSource_);
    if (watchFd_ >= 0) ::close(watchFd_);
    fdSource_ = 0;
    watchFd_ = -1;
    loop_ = nullptr;
  }

  // Queues the callback on the loop the source was added to; dropped if the source is gone by then.
  void post() {
    std::weak_ptr<Source> weak = weak_from_this();
    loop_->post([weak] {
      if (auto self = weak.lock())
        if (self->loop_) self->callback_();
    });
  }

 private:
  void onWatchReadable() {
    // The buffer is aligned for inotify_event, because events are read in place from it.
    alignas(inotify_event) char buf[4096];
    bool machineChanged = false;
    for (;;) {
      // The descriptor is non-blocking, so read returns -1 once drained; all pending events are
      // consumed in one wake-up.
      ssize_t n = ::read(watchFd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        auto* ev = reinterpret_cast<inotify_event*>(buf + off);
        // Events without a name, or for other files in the home, are ignored.
        if (ev->len && std::strcmp(ev->name, "machine.plist") == 0) machineChanged = true;
        off += sizeof(inotify_event) + ev->len;
      }
    }
    if (!machineChanged) return;
    // With several sources installed, each reads its own events and reloads, but only the first to
    // see a new list notifies; the others find it equal to gLastList.
    Machine::reload();
    auto list = currentListBytes();
    {
      std::lock_guard lock(gMutex);
      if (list == gLastList) return;
      gLastList = std::move(list);
    }
    // This is called outside the lock, since notifyPowerSourcesChanged takes gMutex itself.
    notifyPowerSourcesChanged();
  }

  std::function<void()> callback_;
  MainLoop* loop_ = nullptr;
  int watchFd_ = -1;
  int fdSource_ = 0;
};

// Takes ownership of fallback. It is freed when from has the key and the copied value is used, and
// inserted otherwise. Copied values are not type-checked.
void setOrDefault(plist_t dict, plist_t from, const char* key, plist_t fallback) {
  plist_t v = from ? plist_dict_get_item(from, key) : nullptr;
  if (v) {
    plist_free(fallback);
    plist_dict_set_item(dict, key, plist_copy(v));
  } else {
    plist_dict_set_item(dict, key, fallback);
  }
}

}  // namespace

plist::Node copyPowerSourcesInfo() {
  plist::Node list(plist_new_array());
  // machine keeps the battery node alive for as long as it is read below.
  auto machine = Machine::current();  // the battery node below belongs to it
  plist_t battery = machine.node("InternalBattery");
  // A non-dictionary entry is treated as absent, which yields the default battery.
  if (battery && plist_get_node_type(battery) != PLIST_DICT) battery = nullptr;
  if (battery) {
    plist_t present = plist_dict_get_item(battery, "Is Present");
    std::uint8_t b = 1;
    if (present && plist_get_node_type(present) == PLIST_BOOLEAN) plist_get_bool_val(present, &b);
    // Only an explicit false empties the list; a missing or non-boolean "Is Present" leaves the
    // battery present.
    if (!b) return list;
  }
  plist_t d = plist_new_dict();
  plist_dict_set_item(d, "Type", plist_new_string("InternalBattery"));
  plist_dict_set_item(d, "Name", plist_new_string("InternalBattery-0"));
  plist_dict_set_item(d, "Transport Type", plist_new_string("Internal"));
  plist_dict_set_item(d, "Is Present", plist_new_bool(1));
  plist_dict_set_item(d, "Max Capacity", plist_new_uint(100));
  setOrDefault(d, battery, "Current Capacity", plist_new_uint(100));
  setOrDefault(d, battery, "Is Charging", plist_new_bool(0));
  setOrDefault(d, battery, "Power Source State", plist_new_string("AC Power"));
  plist_array_append_item(list.get(), d);
  return list;
}

std::shared_ptr<NotificationSource> createNotificationRunLoopSource(std::function<void()> callback) {
  return std::make_shared<Source>(std::move(callback));
}

void setInternalBattery(const BatteryState& s) {
  plist_t d = plist_new_dict();
  plist_dict_set_item(d, "Is Present", plist_new_bool(s.present));
  plist_dict_set_item(d, "Current Capacity", plist_new_uint(static_cast<std::uint64_t>(s.currentCapacity)));
  plist_dict_set_item(d, "Is Charging", plist_new_bool(s.isCharging));
  plist_dict_set_item(d, "Power Source State", plist_new_string(s.powerSourceState.c_str()));
  // This publishes a new description version, so currentListBytes below already sees the new
  // values.
  Machine::current().set("InternalBattery", d);
  auto list = currentListBytes();
  {
    std::lock_guard lock(gMutex);
    // The baseline is updated before notifying, so a later file event that produces the same list
    // notifies nobody.
    gLastList = std::move(list);
  }
  notifyPowerSourcesChanged();
}

void notifyPowerSourcesChanged() {
  std::lock_guard lock(gMutex);
  // Each installed source is posted to under the lock, so none can be removed and destroyed
  // mid-iteration.
  for (Source* s : gInstalled) s->post();
}

}  // namespace nv::platform::power
