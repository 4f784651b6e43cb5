/*
 * Keeps, for each home, a mutex-guarded list of weak references to observers, so the registry
 * never keeps an observer alive. create checks trust, a non-empty callback and a running
 * application, in that order, before it registers the new observer. addNotification and
 * removeNotification edit the observer's name set, and the two source calls only flip a flag.
 * postNotification queues deliver on the main loop, where deliver calls each observer whose pid,
 * flag and names match at that moment. listenerCount applies the same test without calling anyone.
 */
#include "platform/axobserver/ax_observer.h"

#include <mutex>
#include <vector>

#include "platform/accessibility/trust.h"
#include "platform/events/per_home.h"
#include "platform/runloop/main_loop.h"
#include "platform/workspace/workspace.h"

namespace nv::platform::axobserver {

namespace {
struct State {
  std::mutex mutex;
  std::vector<std::weak_ptr<Observer>> observers;
};
PerHome<State>& states() {
  // Allocated once and never deleted, so the reference stays valid even while other statics are
  // being destroyed.
  static auto* s = new PerHome<State>();
  return *s;
}
}  // namespace

std::shared_ptr<Observer> Observer::create(std::int32_t pid, Callback callback, int* error) {
  int err = kSuccess;
  std::shared_ptr<Observer> o;
  // Trust is checked before the pid, so an untrusted caller gets kFailure even for a pid that is
  // not running; an empty callback also gives kFailure.
  if (!accessibility::isProcessTrusted() || !callback) {
    err = kFailure;
  } else if (!workspace::runningApplication(pid)) {
    err = kCannotComplete;
  } else {
    // Built with new rather than make_shared because the constructor is private.
    o.reset(new Observer());
    o->pid_ = pid;
    o->callback_ = std::move(callback);
    auto s = states().get();
    std::lock_guard lock(s->mutex);
    s->observers.push_back(o);
  }
  // *error is written on success too (kSuccess); on any failure o is still null.
  if (error) *error = err;
  return o;
}

int Observer::addNotification(const std::string& name) {
  if (!workspace::runningApplication(pid_)) return kCannotComplete;
  // The running check comes first, so an empty name for an application that has quit reports
  // kCannotComplete.
  if (name.empty()) return kNotificationUnsupported;
  // insert's second is false when the name is already in the set.
  return names_.insert(name).second ? kSuccess : kNotificationAlreadyRegistered;
}

int Observer::removeNotification(const std::string& name) {
  return names_.erase(name) ? kSuccess : kNotificationNotRegistered;
}

void Observer::addSourceToMainLoop() { inLoop_ = true; }
void Observer::removeSourceFromMainLoop() { inLoop_ = false; }

void deliver(std::int32_t pid, const std::string& name) {
  std::vector<std::shared_ptr<Observer>> targets;
  {
    auto s = states().get();
    std::lock_guard lock(s->mutex);
    // Entries whose observer has been released are pruned here, during delivery.
    std::erase_if(s->observers, [](const auto& w) { return w.expired(); });
    for (auto& w : s->observers)
      if (auto o = w.lock()) targets.push_back(o);
  }
  // Callbacks run after the lock is released, from shared_ptrs taken under it, so a callback may
  // create observers or drop its own without deadlock or a dangling pointer.
  for (auto& o : targets)
    // Checked when delivered: a source removed in the meantime hears nothing.
    if (o->pid_ == pid && o->inLoop_ && o->names_.count(name)) o->callback_(pid, name);
}

namespace control {
void postNotification(std::int32_t pid, const std::string& name) {
  // Only the pid and name are captured; the match is made when the loop runs the task, not when it
  // is posted.
  mainLoop().post([pid, name] { deliver(pid, name); });
}
// Reads the registry without pruning it; an observer that has been released simply fails lock()
// and is not counted.
int listenerCount(std::int32_t pid, const std::string& name) {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  int n = 0;
  for (auto& w : s->observers)
    if (auto o = w.lock(); o && o->pid() == pid && o->sourceInMainLoop() && o->notifications().count(name)) ++n;
  return n;
}
void reset() { states().reset(); }
}  // namespace control

}  // namespace nv::platform::axobserver
