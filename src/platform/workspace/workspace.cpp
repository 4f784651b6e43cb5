/*
 * Keeps one State per platform home, built from the machine description on first use, and serves
 * the workspace calls from it: the simulated applications, the frontmost pid, the hidden flag, the
 * activation policy and the window list ordered front to back. This program and its registered
 * copies are not stored but built on each query. Changes are made under the State's mutex, and the
 * notices they cause are posted after it is released. Changes to windows, applications and
 * activation move atomic generations, so readers can keep cached answers.
 */
#include "platform/workspace/workspace.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/bundle/bundle.h"
#include "platform/events/per_home.h"
#include "platform/events/plist_read.h"
#include "platform/machine/machine.h"
#include "platform/workspace/instance_registry.h"
#include "platform/workspace/workspace_state.h"

namespace nv::platform::workspace {

namespace detail {

namespace {
// Both start at 1 and are moved together by noteWindowServerChange; only the server generation
// also counts activations, through gActivations.
std::atomic<std::uint64_t> gWindowServerGeneration{1};
std::atomic<std::uint64_t> gWindowLayoutGeneration{1};
// The activations, counted apart from the other changes and always under the state's lock, so
// that counting one takes no locked instruction: a wheel notch on another application's window
// activates it each time.
std::atomic<std::uint64_t> gActivations{0};

// "regular" (also when absent or unknown), "accessory", "prohibited".
ActivationPolicy policyNamed(const std::optional<std::string>& name) {
  // An empty optional compares unequal to the literal, so an absent key ends as Regular.
  if (name == "accessory") return ActivationPolicy::Accessory;
  if (name == "prohibited") return ActivationPolicy::Prohibited;
  return ActivationPolicy::Regular;
}
}  // namespace

// Each window or application change moves both counters, so readers of either generation see it.
void noteWindowServerChange() {
  gWindowLayoutGeneration.fetch_add(1, std::memory_order_acq_rel);
  gWindowServerGeneration.fetch_add(1, std::memory_order_acq_rel);
}
// Callers hold the State's mutex: without it two activations could load the same value, and one
// increment would be lost.
void noteActivationChangeLocked() {
  gActivations.store(gActivations.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

namespace {
// Builds records from a RunningApplications array, skipping entries with no pid, pid 0, this
// process's pid, or a pid already taken by an earlier entry.
std::vector<RunningApplication> declaredApplications(plist_t list) {
  std::vector<RunningApplication> out;
  const auto self = static_cast<std::int32_t>(::getpid());
  for (plist_t entry : plist_read::elements(list)) {
    auto pid = plist_read::pid(entry, "pid");
    // This process is listed by currentApplication, so an entry with its pid would list it twice.
    if (!pid || *pid == 0 || *pid == self) continue;
    if (std::any_of(out.begin(), out.end(), [&](const RunningApplication& a) { return a.processIdentifier == *pid; }))
      continue;
    RunningApplication app;
    app.processIdentifier = *pid;
    app.bundleIdentifier = plist_read::text(entry, "bundleIdentifier");
    if (auto p = plist_read::text(entry, "bundlePath")) app.bundlePath = *p;
    app.localizedName = plist_read::text(entry, "localizedName");
    if (auto p = plist_read::text(entry, "executablePath")) app.executablePath = *p;
    app.activationPolicy = policyNamed(plist_read::text(entry, "activationPolicy"));
    out.push_back(std::move(app));
  }
  return out;
}

// Windows need a number that fits in 32 unsigned bits and an owner pid; coordinates, size and
// layer default to 0 and ownerName to empty. Array order stays front to back.
std::vector<WindowInfo> declaredWindows(plist_t list) {
  std::vector<WindowInfo> out;
  for (plist_t entry : plist_read::elements(list)) {
    auto number = plist_read::integer(entry, "number");
    auto pid = plist_read::pid(entry, "pid");
    // A number of 4294967296 is skipped here rather than wrapping to 0 in the cast below.
    if (!number || *number < 0 || *number > UINT32_MAX || !pid) continue;
    WindowInfo w;
    w.number = static_cast<std::uint32_t>(*number);
    w.ownerPid = *pid;
    w.ownerName = plist_read::text(entry, "ownerName").value_or("");
    w.bounds = {{plist_read::real(entry, "x").value_or(0), plist_read::real(entry, "y").value_or(0)},
                plist_read::real(entry, "width").value_or(0),
                plist_read::real(entry, "height").value_or(0)};
    w.layer = static_cast<std::int32_t>(plist_read::integer(entry, "layer").value_or(0));
    // For a repeated number the earlier, front-most entry wins.
    if (std::none_of(out.begin(), out.end(), [&](const WindowInfo& o) { return o.number == w.number; }))
      out.push_back(w);
  }
  return out;
}
}  // namespace

namespace {
PerHome<State>& states();
}  // namespace

// Built under the per-home lock by states() itself, which is in place by then.
State::State() : mutex(states().mutex()) {
  // A new State is a new workspace, so cached generation answers must be dropped.
  noteWindowServerChange();
  auto machine = Machine::current();
  for (auto& app : declaredApplications(machine.node("RunningApplications"))) {
    simulatedPids.insert(app.processIdentifier);
    simulated.push_back(std::move(app));
  }
  for (plist_t entry : plist_read::elements(machine.node("EventTaps"))) {
    auto pid = plist_read::pid(entry, "tappingProcess");
    // Only the first tap entry for a pid is kept.
    if (!pid || tapProcesses.count(*pid)) continue;
    DeclaredProcess p;
    if (auto path = plist_read::text(entry, "path")) p.path = *path;
    p.name = plist_read::text(entry, "name");
    tapProcesses.emplace(*pid, p);
  }
  // Outside 1..INT32_MAX the value is ignored; the pid is not checked against the applications, so
  // isFrontmost and frontmostApplication verify it when read.
  if (auto pid = machine.integer("FrontmostApplication"); pid && *pid > 0 && *pid <= INT32_MAX)
    frontmost = static_cast<std::int32_t>(*pid);
  windows = declaredWindows(machine.node("Windows"));
}

namespace {
PerHome<State>& states() {
  static PerHome<State> s;
  return s;
}
}  // namespace

std::shared_ptr<State> state() { return states().get(); }

}  // namespace detail

namespace {

// This process's id, asked of the kernel once (and again in a forked child): the taps ask for it
// with every activation, and each asking is a system call.
std::atomic<std::int32_t> gSelfPid{0};
void forgetSelfPid() { gSelfPid.store(0, std::memory_order_relaxed); }
std::int32_t selfPid() {
  std::int32_t pid = gSelfPid.load(std::memory_order_relaxed);
  if (pid != 0) return pid;
  static const bool registered = [] { return ::pthread_atfork(nullptr, nullptr, forgetSelfPid) == 0; }();
  pid = static_cast<std::int32_t>(::getpid());
  // Cached only when the fork handler registered; otherwise a child could report the parent's pid,
  // so every call asks the kernel.
  if (registered) gSelfPid.store(pid, std::memory_order_relaxed);
  return pid;
}

// The record and its pid always go in; the bundle identifier, name and path keys only when the
// record has them.
Notification appNotice(const char* name, const RunningApplication& app) {
  Notification n;
  n.name = name;
  n.userInfo[kApplicationKey] = app;
  n.userInfo[kProcessIdentifierKey] = std::int64_t{app.processIdentifier};
  if (app.bundleIdentifier) n.userInfo[kBundleIdentifierKey] = *app.bundleIdentifier;
  if (app.localizedName) n.userInfo[kApplicationNameKey] = *app.localizedName;
  if (app.bundlePath) n.userInfo[kApplicationPathKey] = app.bundlePath->string();
  return n;
}

// Returns a copy, usable after the caller releases the lock.
std::optional<RunningApplication> simulatedApp(detail::State& s, std::int32_t pid) {
  for (const auto& a : s.simulated)
    if (a.processIdentifier == pid) return a;
  return std::nullopt;
}

// Removes a simulated application; the caller holds the lock.
std::optional<RunningApplication> removeSimulated(detail::State& s, std::int32_t pid) {
  auto it = std::find_if(s.simulated.begin(), s.simulated.end(),
                         [&](const RunningApplication& a) { return a.processIdentifier == pid; });
  if (it == s.simulated.end()) return std::nullopt;
  // activationNotices is indexed like simulated, so the entry at the same index goes too, keeping
  // them aligned; it may be shorter, when no notice was kept that far.
  const auto index = static_cast<std::size_t>(it - s.simulated.begin());
  if (index < s.activationNotices.size())
    s.activationNotices.erase(s.activationNotices.begin() + static_cast<std::ptrdiff_t>(index));
  RunningApplication app = std::move(*it);
  s.simulated.erase(it);
  // Its windows and its frontmost mark go with it.
  std::erase_if(s.windows, [&](const WindowInfo& w) { return w.ownerPid == pid; });
  if (s.frontmost == pid) s.frontmost.reset();
  return app;
}

// SIGTERM to a registered copy, checked against its registration. With a pid file descriptor
// the check and the signal refer to the same process, so a pid reused in between is not hit.
bool signalRegisteredInstance(std::int32_t pid) {
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
  // Without kernel support pidfd_open fails with ENOSYS and the kill below is used; any other
  // failure, such as no such process, gives false.
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    // The registration is checked once the pidfd is open, so a process that takes the pid
    // afterwards is not the one signalled.
    bool ok = liveRegisteredInstance(pid) && ::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0) == 0;
    ::close(fd);
    return ok;
  }
  if (errno != ENOSYS) return false;
#endif
  return liveRegisteredInstance(pid) && ::kill(pid, SIGTERM) == 0;
}

void postPlain(const char* name) {
  Notification n;
  n.name = name;
  detail::state()->workspaceCenter.post(std::move(n));
}

}  // namespace

NotificationCenter notificationCenter() { return detail::state()->workspaceCenter; }
NotificationCenter distributedNotificationCenter() { return detail::state()->distributedCenter; }
NotificationCenter applicationNotificationCenter() { return detail::state()->applicationCenter; }

// Built anew on each call from the bundle and the current policy; never stored in the State.
RunningApplication currentApplication() {
  RunningApplication app;
  app.processIdentifier = selfPid();
  app.bundleIdentifier = bundle::identifier();
  app.bundlePath = bundle::bundlePath();
  app.localizedName = bundle::name();
  app.executablePath = bundle::executablePath();
  app.activationPolicy = activationPolicy();
  return app;
}

std::vector<RunningApplication> runningApplications() {
  std::vector<RunningApplication> out{currentApplication()};
  // Any registered entry with this process's pid is dropped, as it is already first.
  for (auto& a : registeredInstances())
    if (a.processIdentifier != selfPid()) out.push_back(std::move(a));
  auto s = detail::state();
  std::lock_guard lock(s->mutex);
  out.insert(out.end(), s->simulated.begin(), s->simulated.end());
  return out;
}

std::vector<RunningApplication> runningApplications(const std::string& bundleIdentifier) {
  auto all = runningApplications();
  // An application with no bundle identifier never matches.
  std::erase_if(all, [&](const RunningApplication& a) { return a.bundleIdentifier != bundleIdentifier; });
  return all;
}

// Looked up as this program, then as a simulated application, then as a live registered copy;
// nullopt when none has the pid.
std::optional<RunningApplication> runningApplication(std::int32_t pid) {
  if (pid == selfPid()) return currentApplication();
  {
    auto s = detail::state();
    std::lock_guard lock(s->mutex);
    if (auto a = simulatedApp(*s, pid)) return a;
  }
  return liveRegisteredInstance(pid);
}

bool isFrontmost(std::int32_t pid) {
  {
    auto s = detail::state();
    std::lock_guard lock(s->mutex);
    if (s->frontmost != pid) return false;
    if (pid == selfPid() || std::any_of(s->simulated.begin(), s->simulated.end(),
                                        [&](const RunningApplication& a) { return a.processIdentifier == pid; }))
      return true;
  }
  // A registered copy is confirmed after the lock is released.
  return liveRegisteredInstance(pid).has_value();
}

std::optional<RunningApplication> frontmostApplication() {
  std::optional<std::int32_t> pid;
  {
    auto s = detail::state();
    std::lock_guard lock(s->mutex);
    // Copied out so the lock is released before runningApplication, which takes it again.
    pid = s->frontmost;
  }
  return pid ? runningApplication(*pid) : std::nullopt;
}

namespace {
Notification activationNotice(RunningApplication app) {
  Notification n;
  n.name = kDidActivateApplicationNotification;
  n.userInfo.emplace(kApplicationKey, std::move(app));
  return n;
}
}  // namespace

bool activate(std::int32_t pid) {
  const auto self = selfPid();
  // Simulated pids are handled whole under the per-home lock; this program, registered copies and
  // unknown pids go on to the general path below.
  if (pid != self) {
    // A simulated application (the raise at a wheel notch activates one each time the pointer
    // lands on another's window): looked up, compared with the active one and made active under
    // one lock (the per-home lock, which is also the state's), with the notice kept from its first
    // activation. The state is not counted on: what is needed of it after the lock is taken under it.
    NotificationCenter::KeptPost notice;
    std::optional<std::int32_t> previous;
    std::optional<NotificationCenter> ownCenter;  // only when this program resigns
    bool known = false;
    detail::states().with([&](detail::State& s) {
      // Every one looked at, the first match kept without a branch: the pointer moving over a few
      // applications' windows activates another each time, which a search that stops at the match
      // would mostly guess wrong. Their pids differ.
      const RunningApplication* it = nullptr;
      // Walking backwards and overwriting on each match leaves the forward-first match.
      for (auto a = s.simulated.rbegin(); a != s.simulated.rend(); ++a)
        it = a->processIdentifier == pid ? &*a : it;
      if (!it) return;
      known = true;
      previous = s.frontmost;
      // Already frontmost: known, no notice, and true is returned.
      if (previous == pid) return;
      s.frontmost = pid;
      detail::noteActivationChangeLocked();
      // Its notice sits at its own index.
      const auto index = static_cast<std::size_t>(it - s.simulated.data());
      // Grows to the whole list so any later index fits; new slots hold no notice yet.
      if (index >= s.activationNotices.size()) s.activationNotices.resize(s.simulated.size());
      auto& kept = s.activationNotices[index];
      // keep() runs only for an empty slot; later activations reuse what it returned.
      if (!kept) kept = s.workspaceCenter.keep(activationNotice(*it));
      notice = NotificationCenter::KeptPost(kept);
      // The resign notice is due only when this program was the frontmost.
      if (previous == self) ownCenter = s.applicationCenter;
    });
    if (known) {
      // Once pid is the active application (the window server's generation moved on with it):
      // this program's own notice goes out, then the activation notice.
      if (notice) {
        if (ownCenter) ownCenter->post(Notification{kApplicationWillResignActiveNotification, {}});
        NotificationCenter::post(std::move(notice));
      }
      return true;
    }
  }
  auto s = detail::state();
  const auto announce = [&](std::optional<std::int32_t> previous, auto&& postActivation) {
    if (previous == self) s->applicationCenter.post(Notification{kApplicationWillResignActiveNotification, {}});
    if (pid == self) s->applicationCenter.post(Notification{kApplicationWillBecomeActiveNotification, {}});
    postActivation();
  };
  // Checked early, so an already active program skips building currentApplication.
  if (pid == self) {
    // This program always runs: nothing to build when it is already active.
    std::lock_guard lock(s->mutex);
    if (s->frontmost == pid) return true;
  }
  // Any other pid must be a live registered copy; otherwise it is not running.
  auto app = pid == self ? std::optional<RunningApplication>(currentApplication()) : liveRegisteredInstance(pid);
  if (!app) return false;
  std::optional<std::int32_t> previous;
  {
    std::lock_guard lock(s->mutex);
    previous = s->frontmost;
    // Checked again under the lock, since another thread may have activated pid while the record
    // was built.
    if (previous == pid) return true;
    s->frontmost = pid;
    if (pid == self) s->hidden = false;
    detail::noteActivationChangeLocked();
  }
  // Posted after the lock: with this program (pid 100) frontmost and pid 200 activated, the
  // will-resign notice goes out, then the activate notice for 200.
  announce(previous, [&] { s->workspaceCenter.post(activationNotice(std::move(*app))); });
  return true;
}

void resignCurrentApplication() {
  auto s = detail::state();
  {
    std::lock_guard lock(s->mutex);
    // Only when this program is frontmost, so a resign after another application took over changes
    // nothing.
    if (s->frontmost != selfPid()) return;
    s->frontmost.reset();
    detail::noteActivationChangeLocked();
  }
  s->applicationCenter.post(Notification{kApplicationWillResignActiveNotification, {}});
}

bool terminate(std::int32_t pid) {
  // pid 1 and below are refused, along with this process.
  if (pid <= 1 || pid == selfPid()) return false;
  // A simulated pid quits; only pids that are not simulated reach the signal.
  if (control::quitApplication(pid)) return true;
  return signalRegisteredInstance(pid);
}

bool waitUntilCopiesEnded(const std::vector<std::int32_t>& pids, std::chrono::milliseconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  std::vector<std::int32_t> pending = pids;
  for (;;) {
    std::erase_if(pending, [](std::int32_t pid) { return !liveRegisteredInstance(pid); });
    if (pending.empty()) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Truncated to whole milliseconds, so under 1 ms left counts as time up.
    if (left.count() <= 0) return false;
    // A pidfd turns readable when its process has ended (a zombie too, whose registration may
    // still look live); the registration goes a little before the end, so look again in steps.
    std::vector<pollfd> waits;
    std::vector<std::int32_t> waited;
#if defined(SYS_pidfd_open)
    for (auto pid : pending) {
      int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
      // A pid whose pidfd cannot be opened stays pending until the registration check drops it.
      if (fd < 0) continue;
      waits.push_back({fd, POLLIN, 0});
      waited.push_back(pid);
    }
#endif
    ::poll(waits.data(), waits.size(), static_cast<int>(std::min<std::int64_t>(left.count(), 50)));
    for (std::size_t i = 0; i < waits.size(); ++i) {
      // A readable pidfd means the process ended, even if its registration still looks live.
      if (waits[i].revents & POLLIN) std::erase(pending, waited[i]);
      ::close(waits[i].fd);
    }
    if (pending.empty()) return true;
  }
}

void hideCurrentApplication() {
  auto s = detail::state();
  std::lock_guard lock(s->mutex);
  // Hiding changes what lies under a point, so both generations move.
  s->hidden = true;
  detail::noteWindowServerChange();
}

bool isCurrentApplicationHidden() {
  auto s = detail::state();
  std::lock_guard lock(s->mutex);
  return s->hidden;
}

ActivationPolicy activationPolicy() {
  auto s = detail::state();
  std::lock_guard lock(s->mutex);
  return s->policy;
}

void setActivationPolicy(ActivationPolicy policy) {
  auto s = detail::state();
  std::lock_guard lock(s->mutex);
  s->policy = policy;
}

std::vector<WindowInfo> windowList() {
  auto s = detail::state();
  std::lock_guard lock(s->mutex);
  return s->windows;
}

std::uint64_t windowServerGeneration() {
  // Both only grow: the sum moves on whenever either does.
  return detail::gWindowServerGeneration.load(std::memory_order_acquire) +
         detail::gActivations.load(std::memory_order_acquire);
}
std::uint64_t windowLayoutGeneration() { return detail::gWindowLayoutGeneration.load(std::memory_order_acquire); }

// Front to back: the first window containing p wins, and each window before it that overlaps its
// bounds is gathered.
std::optional<WindowInfo> windowAt(events::Point p, std::vector<events::Rect>& covering) {
  covering.clear();
  auto s = detail::state();
  std::lock_guard lock(s->mutex);
  const auto& list = s->windows;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& b = list[i].bounds;
    if (!b.contains(p)) continue;
    for (std::size_t j = 0; j < i; ++j) {
      // The tests are strict, so rectangles that only touch do not count: with b spanning x 0 to
      // 100 and f from 100 to 200, 100 < 100 fails.
      const auto& f = list[j].bounds;
      if (f.origin.x < b.origin.x + b.width && b.origin.x < f.origin.x + f.width && f.origin.y < b.origin.y + b.height &&
          b.origin.y < f.origin.y + f.height)
        covering.push_back(f);
    }
    return list[i];
  }
  return std::nullopt;
}

std::optional<WindowInfo> windowAt(events::Point p) {
  auto s = detail::state();
  std::lock_guard lock(s->mutex);
  for (const auto& w : s->windows)
    if (w.bounds.contains(p)) return w;
  return std::nullopt;
}

namespace control {

std::optional<RunningApplication> launchApplication(RunningApplication app) {
  auto s = detail::state();
  {
    std::lock_guard lock(s->mutex);
    // A pid of 0 or less takes nextPid, stepped past simulated pids and this process's; an
    // explicit pid that is this process or already simulated is refused.
    if (app.processIdentifier <= 0) {
      while (s->simulatedPids.count(s->nextPid) || s->nextPid == selfPid()) ++s->nextPid;
      app.processIdentifier = s->nextPid++;
    } else if (app.processIdentifier == selfPid() || simulatedApp(*s, app.processIdentifier)) {
      return std::nullopt;
    }
    s->simulated.push_back(app);
    s->simulatedPids.insert(app.processIdentifier);
  }
  detail::noteWindowServerChange();
  s->workspaceCenter.post(appNotice(kDidLaunchApplicationNotification, app));
  return app;
}

// Only simulated applications; on false, terminate goes on to the registered copies.
bool quitApplication(std::int32_t pid) {
  auto s = detail::state();
  std::optional<RunningApplication> app;
  {
    std::lock_guard lock(s->mutex);
    app = removeSimulated(*s, pid);
  }
  if (!app) return false;
  detail::noteWindowServerChange();
  s->workspaceCenter.post(appNotice(kDidTerminateApplicationNotification, *app));
  return true;
}

void postWillSleep() { postPlain(kWillSleepNotification); }
void postDidWake() { postPlain(kDidWakeNotification); }
void postSessionDidResignActive() { postPlain(kSessionDidResignActiveNotification); }
void postSessionDidBecomeActive() { postPlain(kSessionDidBecomeActiveNotification); }

void addWindow(WindowInfo window) {
  auto s = detail::state();
  std::lock_guard lock(s->mutex);
  // A window with the same number is removed first and reinserted in front, which raises it.
  std::erase_if(s->windows, [&](const WindowInfo& w) { return w.number == window.number; });
  s->windows.insert(s->windows.begin(), std::move(window));
  detail::noteWindowServerChange();
}

bool removeWindow(std::uint32_t number) {
  auto s = detail::state();
  std::lock_guard lock(s->mutex);
  bool removed = std::erase_if(s->windows, [&](const WindowInfo& w) { return w.number == number; }) > 0;
  if (removed) detail::noteWindowServerChange();
  return removed;
}

void reset() {
  detail::states().reset();
  // Moved after the old State is dropped, so readers refresh against the next one.
  detail::noteWindowServerChange();
}

}  // namespace control

namespace detail {

namespace {
// Binary serialization lets two descriptions compare by content; a missing dictionary or key gives
// an empty vector, so a key absent in both compares equal.
std::vector<std::uint8_t> bytesOf(plist_t dict, const char* key) {
  plist_t node = dict ? plist_dict_get_item(dict, key) : nullptr;
  return node ? plist::toBinary(node) : std::vector<std::uint8_t>{};
}
}  // namespace

// Nothing happens unless the applications or windows part differs; windows are rebuilt from the
// new description when either changed.
void followMachineDescription(plist_t before, plist_t after) {
  const bool appsChanged = bytesOf(before, "RunningApplications") != bytesOf(after, "RunningApplications");
  const bool windowsChanged = bytesOf(before, "Windows") != bytesOf(after, "Windows");
  if (!appsChanged && !windowsChanged) return;
  auto s = state();
  std::vector<RunningApplication> quit, launched;
  {
    std::lock_guard lock(s->mutex);
    if (appsChanged) {
      const auto was = declaredApplications(before ? plist_dict_get_item(before, "RunningApplications") : nullptr);
      const auto now = declaredApplications(after ? plist_dict_get_item(after, "RunningApplications") : nullptr);
      const auto find = [](const std::vector<RunningApplication>& in, std::int32_t pid) {
        return std::find_if(in.begin(), in.end(), [&](const RunningApplication& a) { return a.processIdentifier == pid; });
      };
      // An entry that is gone, or whose application is another one under the same pid, quits.
      for (const auto& a : was) {
        auto it = find(now, a.processIdentifier);
        // An entry changed in any field quits here and, being no longer simulated, is launched
        // again below.
        if (it != now.end() && *it == a) continue;
        // Nullopt when control already quit it, so no second terminate notice is posted.
        if (auto app = removeSimulated(*s, a.processIdentifier)) quit.push_back(std::move(*app));
      }
      for (const auto& a : now) {
        // A pid still simulated, such as one launched through control, keeps its current record.
        if (simulatedApp(*s, a.processIdentifier)) continue;
        s->simulated.push_back(a);
        s->simulatedPids.insert(a.processIdentifier);
        launched.push_back(a);
      }
    }
    // The file's windows, but none of an application that has just quit (an application
    // launched again under its pid keeps its windows).
    s->windows = declaredWindows(after ? plist_dict_get_item(after, "Windows") : nullptr);
    std::erase_if(s->windows, [&](const WindowInfo& w) {
      const auto owner = [&](const RunningApplication& a) { return a.processIdentifier == w.ownerPid; };
      return std::any_of(quit.begin(), quit.end(), owner) && std::none_of(launched.begin(), launched.end(), owner);
    });
  }
  noteWindowServerChange();
  // Terminations before launches, so a replaced application's quit is seen before its relaunch.
  for (const auto& app : quit) s->workspaceCenter.post(appNotice(kDidTerminateApplicationNotification, app));
  for (const auto& app : launched) s->workspaceCenter.post(appNotice(kDidLaunchApplicationNotification, app));
}

}  // namespace detail

}  // namespace nv::platform::workspace
