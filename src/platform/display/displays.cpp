/*
 * Answers display queries from the machine description, turns changes of its display keys into
 * reconfiguration notices, and drives display links. Every query rereads Machine::current()
 * through readDisplays, so nothing about the displays is cached here. Each home has one Callbacks
 * object holding the registered callbacks and an inotify watch of the home directory. The first
 * registration starts that watch, and control::reconfigure posts the notices to the main loop. A
 * DisplayLink ticks either from a repeating main-loop timer or from a thread of its own, chosen
 * once when it is created.
 */
#include "platform/display/displays.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>

#include "platform/events/per_home.h"
#include "platform/events/plist_read.h"
#include "platform/machine/machine.h"
#include "platform/runloop/manual_loop.h"

namespace nv::platform::display {

namespace pr = plist_read;

namespace {

// The display-related keys of the machine description, to tell whether a change of the file
// reconfigured the displays.
std::string displayFingerprint() {
  std::string out;
  auto machine = Machine::current();
  // Each key name is appended even when the key is absent, so adding, removing or changing any of
  // these keys changes the string.
  for (const char* key : {"Displays", "DisplayListError", "MenuBarDisplay", "ManagedDisplaySpaces", "DisplayLinkRate"}) {
    out += key;
    if (plist_t n = machine.node(key)) out += plist::toXml(n);
  }
  return out;
}

// The mutex guards callbacks and nextId; the watch fields are set once by watchMachineFile.
struct Callbacks {
  std::mutex mutex;
  std::map<int, ReconfigurationCallback> callbacks;
  int nextId = 1;
  // The watch of machine.plist that turns its changes into reconfiguration notices.
  MainLoop* loop = nullptr;
  int watchFd = -1;
  int fdSource = 0;
  std::string fingerprint;
  ~Callbacks() {
    // The fd source is removed only if the loop it was added to is still the current main loop.
    if (fdSource && loop == &mainLoop()) loop->removeFdSource(fdSource);
    if (watchFd >= 0) ::close(watchFd);
  }
};
PerHome<Callbacks>& callbacksPerHome() {
  // Never deleted, so it stays usable during static destruction.
  static PerHome<Callbacks>* p = new PerHome<Callbacks>();
  return *p;
}

std::mutex gModeMutex;
std::optional<bool> gTicksOnMainLoop;

std::vector<DisplayInfo> readDisplays() {
  std::vector<DisplayInfo> out;
  auto machine = Machine::current();  // owns the node read below
  plist_t list = machine.node("Displays");
  // Without a "Displays" key, one default 1440 × 900, 60 Hz main display with id 1 stands in.
  if (!list) {
    DisplayInfo d;
    d.id = 1;
    d.uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
    d.frame = {{0, 0}, 1440, 900};
    d.mode = DisplayMode{1440, 900, 60};
    d.main = true;
    out.push_back(d);
    return out;
  }
  for (plist_t item : pr::elements(list)) {
    auto id = pr::integer(item, "id");
    // Ids outside 1 to the DisplayId maximum (e.g. 0 or 2^32) drop the entry.
    if (!id || *id <= 0 || *id > std::numeric_limits<DisplayId>::max()) continue;
    DisplayInfo d;
    d.id = static_cast<DisplayId>(*id);
    d.uuid = pr::text(item, "uuid").value_or("");
    d.frame = {{pr::real(item, "x").value_or(0), pr::real(item, "y").value_or(0)},
               pr::real(item, "width").value_or(1440), pr::real(item, "height").value_or(900)};
    if (pr::boolean(item, "hasMode").value_or(true)) {
      DisplayMode m;
      m.width = pr::real(item, "modeWidth").value_or(d.frame.width);
      m.height = pr::real(item, "modeHeight").value_or(d.frame.height);
      m.refreshRate = pr::real(item, "refreshRate").value_or(60);
      // A non-finite or negative refresh rate becomes 0.
      if (!std::isfinite(m.refreshRate) || m.refreshRate < 0) m.refreshRate = 0;
      d.mode = m;
    }
    d.main = pr::boolean(item, "main").value_or(false);
    out.push_back(d);
  }
  // The main display goes first; without one marked, the first is main.
  auto mainIt = std::find_if(out.begin(), out.end(), [](const DisplayInfo& d) { return d.main; });
  // rotate keeps the others' order: [A, B, C] with C marked main becomes [C, A, B].
  if (mainIt != out.end()) std::rotate(out.begin(), mainIt, mainIt + 1);
  // Only index 0 stays main, so extra "main" flags are cleared and an unmarked list makes its
  // first display main.
  for (std::size_t i = 0; i < out.size(); ++i) out[i].main = i == 0;
  return out;
}

bool onMainLoopNow() {
  std::lock_guard lock(gModeMutex);
  if (gTicksOnMainLoop) return *gTicksOnMainLoop;
  // Without an override, links tick on the main loop only when it is a ManualLoop.
  return dynamic_cast<ManualLoop*>(&mainLoop()) != nullptr;
}

}  // namespace

std::optional<std::vector<DisplayId>> activeDisplayList(std::uint32_t max) {
  if (Machine::current().boolean("DisplayListError").value_or(false)) return std::nullopt;
  std::vector<DisplayId> ids;
  // All displays are still read; only the first max ids are kept.
  for (const auto& d : readDisplays())
    if (ids.size() < max) ids.push_back(d.id);
  return ids;
}

std::optional<DisplayInfo> display(DisplayId id) {
  for (auto& d : readDisplays())
    if (d.id == id) return d;
  return std::nullopt;
}

std::optional<DisplayMode> displayMode(DisplayId id) {
  if (auto d = display(id)) return d->mode;
  return std::nullopt;
}

DisplayId displayIdFromUUID(const std::string& uuid) {
  if (uuid.empty()) return 0;
  for (const auto& d : readDisplays())
    if (d.uuid == uuid) return d.id;
  return 0;
}

std::optional<std::string> activeMenuBarDisplayIdentifier() {
  // The stored text wins, which may be "Main"; otherwise the main display's UUID, first after
  // readDisplays.
  if (auto t = Machine::current().text("MenuBarDisplay")) return *t;
  auto all = readDisplays();
  if (all.empty()) return std::nullopt;
  return all.front().uuid;
}

std::optional<std::string> managedDisplayForPoint(events::Point p) {
  auto all = readDisplays();
  if (all.empty()) return std::nullopt;
  const DisplayInfo* best = nullptr;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const auto& d : all) {
    if (d.frame.contains(p)) return d.uuid;
    // How far the point lies outside the frame horizontally, 0 within: for x 0..1440 and p.x 1500,
    // dx is 60. Squared distances are compared.
    double dx = std::max({d.frame.origin.x - p.x, 0.0, p.x - (d.frame.origin.x + d.frame.width)});
    double dy = std::max({d.frame.origin.y - p.y, 0.0, p.y - (d.frame.origin.y + d.frame.height)});
    double dist = dx * dx + dy * dy;
    if (dist < bestDistance) {
      bestDistance = dist;
      best = &d;
    }
  }
  return best->uuid;
}

plist::Node managedDisplaySpaces() {
  auto machine = Machine::current();  // owns the node read below
  plist_t n = machine.node("ManagedDisplaySpaces");
  // A copy, so the caller owns it; a missing or non-array value gives an empty array.
  if (n && plist_get_node_type(n) == PLIST_ARRAY) return plist::Node(plist_copy(n));
  return plist::Node(plist_new_array());
}

std::vector<DisplayInfo> screens() { return readDisplays(); }

namespace {
void onMachineFileEvent(const std::weak_ptr<Callbacks>& weak) {
  auto c = weak.lock();
  if (!c) return;
  // Events about other files in the home are ignored.
  if (!machineFileChanged(c->watchFd)) return;
  Machine::reload();
  auto now = displayFingerprint();
  // Edits to keys that are not display keys send no notice.
  if (now == c->fingerprint) return;
  c->fingerprint = now;
  control::reconfigure(0, change::kSetMode | change::kAdd | change::kRemove);
}

void watchMachineFile(const std::shared_ptr<Callbacks>& c) {
  // The fingerprint is taken before watching, so the first change is compared with the state at
  // registration.
  if (c->watchFd >= 0) return;
  c->fingerprint = displayFingerprint();
  c->watchFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (c->watchFd < 0) return;
  // The directory is watched, not the file, so a write closed in place and an atomic replace by
  // rename are both seen. On failure there is no watch, and callbacks only get
  // control::reconfigure notices.
  if (::inotify_add_watch(c->watchFd, home().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    ::close(c->watchFd);
    c->watchFd = -1;
    return;
  }
  c->loop = &mainLoop();
  // A weak pointer, so the fd source does not keep Callbacks alive after reset.
  std::weak_ptr<Callbacks> weak = c;
  c->fdSource = c->loop->addFdSource(c->watchFd, [weak] { onMachineFileEvent(weak); });
}
}  // namespace

int registerReconfigurationCallback(ReconfigurationCallback cb) {
  auto c = callbacksPerHome().get();
  int id = 0;
  {
    std::lock_guard lock(c->mutex);
    id = c->nextId++;
    c->callbacks.emplace(id, std::move(cb));
  }
  watchMachineFile(c);
  return id;
}

void removeReconfigurationCallback(int id) {
  auto c = callbacksPerHome().get();
  std::lock_guard lock(c->mutex);
  c->callbacks.erase(id);
}

std::uint64_t hostTime() {
  double s = mainLoop().now();
  // Seconds become rounded nanoseconds: 1.5 s gives 1500000000. A clock at or below 0 gives 0.
  return s <= 0 ? 0 : static_cast<std::uint64_t>(std::llround(s * 1e9));
}
TimeBase hostTimeBase() { return {}; }

// ---- display link

std::shared_ptr<DisplayLink> DisplayLink::createWithActiveDisplays() {
  auto ids = activeDisplayList(16);
  if (!ids || ids->empty()) return nullptr;
  double rate = 0;
  // The highest refresh rate among up to 16 displays.
  for (auto id : *ids)
    if (auto m = displayMode(id)) rate = std::max(rate, m->refreshRate);
  if (auto r = Machine::current().real("DisplayLinkRate")) rate = *r;
  // A clock of only rate-0 displays, or an override outside 1..1000 Hz, falls back to 60.
  if (!std::isfinite(rate) || rate < 1 || rate > 1000) rate = 60;
  // The constructor is private, and start needs the shared_ptr for weak_from_this.
  return std::shared_ptr<DisplayLink>(new DisplayLink(rate, onMainLoopNow()));
}

DisplayLink::DisplayLink(double rate, bool onMainLoop) : rate_(rate), onMainLoop_(onMainLoop) {}

DisplayLink::~DisplayLink() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    running_ = false;
  }
  cv_.notify_all();
  if (thread_.joinable()) {
    // The last reference can drop inside the callback on the link's own thread, which cannot join
    // itself, so it detaches.
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
  if (timer_) timer_->invalidate();
}

void DisplayLink::setOutputCallback(Callback cb) {
  std::lock_guard lock(mutex_);
  callback_ = std::move(cb);
}

void DisplayLink::fire(double hostSeconds) {
  Callback cb;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    // The callback is copied under the lock and called outside it, so it may call start or stop.
    cb = callback_;
  }
  if (cb) cb(*this, hostSeconds);
}

void DisplayLink::start() {
  std::unique_lock lock(mutex_);
  if (running_ || quit_) return;
  running_ = true;
  if (onMainLoop_) {
    std::weak_ptr<DisplayLink> weak = weak_from_this();
    // The lock is released while the timer is made, so stop may run meanwhile.
    lock.unlock();
    auto timer = mainLoop().schedule(1.0 / rate_, true, [weak] {
      if (auto self = weak.lock()) self->fire(mainLoop().now());
    });
    lock.lock();
    // Any timer left from an earlier start is replaced.
    if (timer_) timer_->invalidate();
    timer_ = timer;
    if (!running_) timer_->invalidate();  // stopped while the timer was being made
    return;
  }
  // The thread is made once and outlives stop; later starts only wake it.
  if (!thread_.joinable()) thread_ = std::thread([this] { threadMain(); });
  lock.unlock();
  cv_.notify_all();
}

void DisplayLink::stop() {
  TimerRef timer;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    timer.swap(timer_);
  }
  if (timer) timer->invalidate();
}

bool DisplayLink::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::pair<std::int64_t, std::int32_t> DisplayLink::nominalOutputVideoRefreshPeriod() const {
  // Rate 60 gives {1000, 60000}, that is 1/60 s.
  return {1000, static_cast<std::int32_t>(std::llround(rate_ * 1000))};
}

void DisplayLink::threadMain() {
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / rate_));
  auto next = clock::now() + period;
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (!running_) {
      cv_.wait(lock, [this] { return running_ || quit_; });
      // After a resume, the first frame comes one period later; paused frames are not made up.
      next = clock::now() + period;
      continue;
    }
    cv_.wait_until(lock, next, [this] { return quit_ || !running_; });
    if (quit_ || !running_) continue;
    auto cb = callback_;
    lock.unlock();
    // Host time on this path is steady_clock seconds, not the main loop's clock used by hostTime.
    double host = std::chrono::duration<double>(clock::now().time_since_epoch()).count();
    if (cb) cb(*this, host);
    lock.lock();
    next += period;
    // When more than a period behind, missed frames are skipped instead of fired in a burst.
    if (next < clock::now()) next = clock::now() + period;
  }
}

namespace control {

void reconfigure(DisplayId displayId, std::uint32_t flags) {
  auto c = callbacksPerHome().get();
  std::vector<ReconfigurationCallback> cbs;
  {
    std::lock_guard lock(c->mutex);
    // Callbacks are copied under the lock and posted, so one removed after this still gets the
    // notice.
    for (auto& [id, cb] : c->callbacks) cbs.push_back(cb);
  }
  mainLoop().post([cbs, displayId, flags] {
    for (auto& cb : cbs) cb(displayId, flags);
  });
}

void setTicksOnMainLoop(std::optional<bool> onMainLoop) {
  std::lock_guard lock(gModeMutex);
  // nullopt restores the automatic choice. Links read this only when created.
  gTicksOnMainLoop = onMainLoop;
}

// Drops this home's Callbacks; its destructor closes the watch.
void reset() { callbacksPerHome().reset(); }

}  // namespace control

}  // namespace nv::platform::display
