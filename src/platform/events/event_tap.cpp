/*
 * Runs a per-home event stream that created taps can watch or rewrite. Posting an event queues a
 * task on the main loop. That task hands the event to live taps in order: location first, then the
 * order number each tap got from its placement. The finished event is then recorded in a bounded
 * session log and passed to an optional observer. Taps are only held weakly by the hub; the
 * run-loop sources in the hub's set keep them alive. A tap takes part only after it is enabled,
 * still valid and has its source in the main loop. Taps listed in the machine description are
 * counted and listed with the stream's own but never get events.
 */
#include "platform/events/event_tap.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>
#include <string>

#include "platform/accessibility/trust.h"
#include "platform/events/per_home.h"
#include "platform/events/plist_read.h"
#include "platform/machine/machine.h"
#include "platform/runloop/main_loop.h"

namespace nv::platform::events {

namespace detail {

namespace {
// Most events the session log holds; at 4097 the oldest is dropped.
constexpr std::size_t kSinkCapacity = 4096;

// Mouse downs, ups, moves and drags of any button, types 1 to 7 and 25 to 27, update the recorded
// cursor location on delivery.
bool movesCursor(EventType t) {
  return (t >= type::kLeftMouseDown && t <= type::kRightMouseDragged) ||
         (t >= type::kOtherMouseDown && t <= type::kOtherMouseDragged);
}
}  // namespace

struct Hub : std::enable_shared_from_this<Hub> {
  Hub();

  // Guards everything below that is not immutable after construction.
  mutable std::mutex mutex;
  std::vector<std::weak_ptr<EventTap>> taps;
  std::set<RunLoopSourceRef> sources;  // the sources in the main loop keep their taps alive
  // Head inserts take -1, -2, … and tail inserts 1, 2, …, so one ascending sort puts every head
  // tap before every tail tap.
  std::int64_t headOrder = 0;
  std::int64_t tailOrder = 0;
  // Shared by declared and created taps; declared taps are numbered first, in the constructor.
  std::uint32_t nextId = 1;
  Point cursor;
  // Seconds a filtering callback may run before it is switched off; 0 or less turns the check off.
  double timeout = 1.0;
  std::deque<Event> sink;
  std::function<void(const Event&)> sessionObserver;

  // From the machine description, fixed for the life of the stream.
  std::vector<TapInformation> declaredTaps;
  // Set from the machine description so that tapCount or tapList report failure.
  bool countFails = false;
  bool listFails = false;

  EventTapRef create(TapLocation, TapPlacement, TapOptions, EventMask, TapCallback);
  void enqueue(Event e, TapLocation from, std::optional<std::int64_t> after);
  void deliver(Event e, TapLocation from, std::optional<std::int64_t> after);
  void sendNotice(const EventTapRef& tap, EventType notice);
  // Switches tap off the way the system does, with the notice to its callback.
  static void disableWithNotice(const EventTapRef& tap, EventType notice) {
    if (!tap || !tap->valid_) return;
    tap->enabled_ = false;
    if (auto h = tap->hub_.lock()) h->sendNotice(tap, notice);
  }
  std::vector<EventTapRef> liveTaps();  // prunes dead entries
  // The proxy remembers the tap's place, so an event its callback posts resumes after that tap
  // rather than starting over.
  TapProxy proxyFor(const EventTap& tap) {
    TapProxy p;
    p.hub_ = weak_from_this();
    p.location_ = tap.location_;
    p.order_ = tap.order_;
    return p;
  }
};

Hub::Hub() {
  auto machine = Machine::current();
  // A non-finite value is ignored and the 1-second default stays.
  if (auto t = machine.real("EventTapTimeout"); t && std::isfinite(*t)) timeout = *t;
  if (auto e = machine.text("EventTapListError")) {
    countFails = *e == "count";
    listFails = *e == "records";
  }
  // An entry without a tapping process, or with a location outside 0 to 2, is skipped; a missing
  // location means 1.
  for (plist_t entry : plist_read::elements(machine.node("EventTaps"))) {
    auto pid = plist_read::pid(entry, "tappingProcess");
    if (!pid) continue;
    auto location = plist_read::integer(entry, "location").value_or(1);
    if (location < 0 || location > 2) continue;
    TapInformation info;
    info.eventTapID = nextId++;
    info.tapPoint = static_cast<TapLocation>(location);
    info.options = plist_read::boolean(entry, "listenOnly").value_or(false) ? TapOptions::ListenOnly : TapOptions::Default;
    // A missing mask is -1, which sets every bit, the same as kMaskAllEvents.
    info.eventsOfInterest = static_cast<EventMask>(plist_read::integer(entry, "eventsOfInterest").value_or(-1));
    info.tappingProcess = *pid;
    info.processBeingTapped = plist_read::pid(entry, "processBeingTapped").value_or(0);
    info.enabled = plist_read::boolean(entry, "enabled").value_or(true);
    declaredTaps.push_back(info);
  }
}

EventTapRef Hub::create(TapLocation location, TapPlacement placement, TapOptions options, EventMask mask,
                        TapCallback callback) {
  EventTapRef tap(new EventTap());
  tap->hub_ = weak_from_this();
  tap->location_ = location;
  tap->placement_ = placement;
  tap->options_ = options;
  tap->mask_ = mask;
  tap->callback_ = std::move(callback);
  std::lock_guard lock(mutex);
  tap->id_ = nextId++;
  // Example: creating head, tail, head gives orders -1, 1, -2, and delivery runs them as -2, -1,
  // 1.
  tap->order_ = placement == TapPlacement::HeadInsert ? --headOrder : ++tailOrder;
  taps.push_back(tap);
  return tap;
}

std::vector<EventTapRef> Hub::liveTaps() {
  std::vector<EventTapRef> out;
  std::lock_guard lock(mutex);
  // Drops expired and invalidated entries as it goes and returns strong references, so callbacks
  // can run later without the lock held.
  std::erase_if(taps, [&](const std::weak_ptr<EventTap>& w) {
    auto t = w.lock();
    if (!t || !t->valid_) return true;
    out.push_back(std::move(t));
    return false;
  });
  return out;
}

void Hub::enqueue(Event e, TapLocation from, std::optional<std::int64_t> after) {
  // The queued copy is the posted event's own; it is handed on, not copied again. A bare move of
  // the pointer (no button held) goes on even while a window repaints; other events, whose taps
  // may act on the windows, wait their turn.
  const bool bareMove = e.type() == type::kMouseMoved;
  auto deliver = [weak = weak_from_this(), e = std::move(e), from, after]() mutable {
    if (auto hub = weak.lock()) hub->deliver(std::move(e), from, after);
  };
  if (bareMove) mainLoop().postInput(std::move(deliver));
  else mainLoop().post(std::move(deliver));
}

void Hub::deliver(Event e, TapLocation from, std::optional<std::int64_t> after) {
  if (movesCursor(e.type())) {
    std::lock_guard lock(mutex);
    cursor = e.location();
  }
  double limit;
  {
    std::lock_guard lock(mutex);
    limit = timeout;
  }
  auto all = liveTaps();
  // Location order matches the stream's direction: taps at lower locations see the event first.
  std::stable_sort(all.begin(), all.end(), [](const EventTapRef& a, const EventTapRef& b) {
    return a->location_ != b->location_ ? a->location_ < b->location_ : a->order_ < b->order_;
  });
  for (const auto& tap : all) {
    // Example: a tap at location 1 with order -1 posts through its proxy. Every location-0 tap is
    // skipped, as are location-1 taps with order ≤ -1, including itself. Location-1 tail taps and
    // all location-2 taps see the event.
    if (tap->location_ < from) continue;
    if (tap->location_ == from && after && tap->order_ <= *after) continue;
    // Checked at the tap's turn: an earlier callback may have switched it off.
    if (!tap->valid_ || !tap->enabled_ || !tap->inMainLoop_) continue;
    if (!(tap->mask_ & maskBit(e.type()))) continue;
    TapProxy proxy = proxyFor(*tap);
    // A listen-only callback gets its own copy, so its changes and its result are both ignored.
    if (tap->options_ == TapOptions::ListenOnly) {
      Event copy = e;
      tap->callback_(std::move(proxy), copy.type(), copy);
      continue;
    }
    // Kept so that a timed-out callback's edits to e can be undone.
    Event before = e;
    double start = mainLoop().now();
    TapResult result = tap->callback_(std::move(proxy), e.type(), e);
    // Example: with limit 1.0, a callback taking 1.5 s is discarded as if it never ran, and the
    // tap gets a notice instead.
    if (limit > 0 && mainLoop().now() - start > limit) {
      // The system stopped waiting for this tap: the event went on as it came.
      e = std::move(before);
      tap->enabled_ = false;
      sendNotice(tap, type::kTapDisabledByTimeout);
      continue;
    }
    if (result.isSwallow()) return;
    if (const Event* r = result.replacement()) e = *r;
  }
  std::function<void(const Event&)> observer;
  {
    std::lock_guard lock(mutex);
    observer = sessionObserver;
    // With an observer, e is copied because it is still needed below; otherwise it is moved into
    // the log.
    if (observer) sink.push_back(e);
    else sink.push_back(std::move(e));
    while (sink.size() > kSinkCapacity) sink.pop_front();
  }
  // Called after the lock is released, so the observer may call back into the stream without
  // deadlocking the non-recursive mutex.
  if (observer) observer(e);
}

void Hub::sendNotice(const EventTapRef& tap, EventType notice) {
  // Posted rather than called, so the notice reaches the callback on the main loop even when it is
  // sent from inside a delivery.
  mainLoop().post([weakHub = weak_from_this(), weakTap = std::weak_ptr<EventTap>(tap), notice] {
    auto hub = weakHub.lock();
    auto t = weakTap.lock();
    // The notice comes through the tap's source, so it needs the source in the main loop.
    if (!hub || !t || !t->valid_ || !t->inMainLoop_) return;
    Event e(notice);
    t->callback_(hub->proxyFor(*t), notice, e);
  });
}

namespace {
PerHome<Hub>& hubs() {
  static PerHome<Hub> h;
  return h;
}
std::shared_ptr<Hub> hub() { return hubs().get(); }
}  // namespace

}  // namespace detail

bool TapProxy::post(const Event& event) const { return post(Event(event)); }

bool TapProxy::post(Event&& event) const {
  auto h = hub_.lock();
  if (!h) return false;
  h->enqueue(std::move(event), location_, order_);
  return true;
}

void EventTap::enable(bool on) {
  // Turning a tap off always works, but an invalidated tap cannot be turned back on.
  if (on && !valid_) return;
  enabled_ = on;
}

// The source is held only weakly, so repeated calls return the same source only while something
// else keeps it alive.
std::shared_ptr<RunLoopSource> EventTap::runLoopSource() {
  std::lock_guard lock(sourceMutex_);
  auto s = source_.lock();
  if (!s) {
    s = std::make_shared<RunLoopSource>(shared_from_this());
    source_ = s;
  }
  return s;
}

// Taking the source out of the main loop drops the hub's strong reference to it, and through it
// possibly the last one to this tap.
void EventTap::invalidate() {
  valid_ = false;
  enabled_ = false;
  std::shared_ptr<RunLoopSource> s;
  {
    std::lock_guard lock(sourceMutex_);
    s = source_.lock();
  }
  if (s) s->removeFromMainLoop();
}

void RunLoopSource::addToMainLoop() {
  auto hub = tap_->hub_.lock();
  if (!hub || !tap_->valid_) return;
  std::lock_guard lock(hub->mutex);
  hub->sources.insert(shared_from_this());
  tap_->inMainLoop_ = true;
}

void RunLoopSource::removeFromMainLoop() {
  auto hub = tap_->hub_.lock();
  tap_->inMainLoop_ = false;
  if (!hub) return;
  RunLoopSourceRef self = shared_from_this();  // the set may hold the last other reference
  std::lock_guard lock(hub->mutex);
  hub->sources.erase(self);
}

bool RunLoopSource::isInMainLoop() const { return tap_->inMainLoop_.load(); }

EventTapRef createTap(TapLocation location, TapPlacement placement, TapOptions options, EventMask mask,
                      TapCallback callback) {
  // Returns null for an empty callback, an untrusted process or an out-of-range location,
  // placement or option; the hub is reached only once these checks pass.
  if (!callback || !accessibility::isProcessTrusted()) return nullptr;
  if (static_cast<std::uint32_t>(location) > 2 || static_cast<std::uint32_t>(placement) > 1 ||
      static_cast<std::uint32_t>(options) > 1)
    return nullptr;
  return detail::hub()->create(location, placement, options, mask, std::move(callback));
}

void post(TapLocation location, const Event& event) {
  if (static_cast<std::uint32_t>(location) > 2) return;
  // With no position to resume after, every tap from this location onward gets the event.
  detail::hub()->enqueue(event, location, std::nullopt);
}

std::optional<std::uint32_t> tapCount() {
  auto h = detail::hub();
  if (h->countFails) return std::nullopt;
  auto own = h->liveTaps().size();
  // Counts both the stream's own live taps and those declared in the machine description.
  return static_cast<std::uint32_t>(own + h->declaredTaps.size());
}

std::optional<std::vector<TapInformation>> tapList() {
  auto h = detail::hub();
  if (h->listFails) return std::nullopt;
  std::vector<TapInformation> out;
  const auto self = static_cast<std::int32_t>(::getpid());
  for (const auto& t : h->liveTaps()) {
    TapInformation info;
    info.eventTapID = t->id();
    info.tapPoint = t->location();
    info.options = t->options();
    info.eventsOfInterest = t->mask();
    // Each tap the stream created is reported as tapped by this process, tapping no particular
    // process.
    info.tappingProcess = self;
    info.processBeingTapped = 0;
    info.enabled = t->isEnabled();
    out.push_back(info);
  }
  out.insert(out.end(), h->declaredTaps.begin(), h->declaredTaps.end());
  return out;
}

Point cursorLocation() {
  auto h = detail::hub();
  std::lock_guard lock(h->mutex);
  return h->cursor;
}

void setSessionObserver(std::function<void(const Event&)> observer) {
  auto h = detail::hub();
  std::lock_guard lock(h->mutex);
  h->sessionObserver = std::move(observer);
}

void warpCursor(Point p) {
  auto h = detail::hub();
  std::lock_guard lock(h->mutex);
  h->cursor = p;
}

namespace control {

void injectHidEvent(const Event& event) { post(TapLocation::Hid, event); }

std::vector<Event> sessionEvents() {
  auto h = detail::hub();
  std::lock_guard lock(h->mutex);
  return {h->sink.begin(), h->sink.end()};
}

std::vector<Event> takeSessionEvents() {
  auto h = detail::hub();
  std::lock_guard lock(h->mutex);
  std::vector<Event> out(h->sink.begin(), h->sink.end());
  h->sink.clear();
  return out;
}

void setTapTimeout(double seconds) {
  auto h = detail::hub();
  std::lock_guard lock(h->mutex);
  // A non-finite value becomes 0, which turns the timeout check off in deliver.
  h->timeout = std::isfinite(seconds) ? seconds : 0;
}

void disableTapByTimeout(const EventTapRef& tap) {
  detail::Hub::disableWithNotice(tap, type::kTapDisabledByTimeout);
}
void disableTapByUserInput(const EventTapRef& tap) {
  detail::Hub::disableWithNotice(tap, type::kTapDisabledByUserInput);
}
// Each enabled live tap is switched off and sent a timeout notice, just as an overrunning callback
// would be.
void timeOutEnabledTaps() {
  for (const auto& tap : detail::hub()->liveTaps())
    if (tap->isEnabled()) detail::Hub::disableWithNotice(tap, type::kTapDisabledByTimeout);
}

void reset() { detail::hubs().reset(); }

}  // namespace control

}  // namespace nv::platform::events
