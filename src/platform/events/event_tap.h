#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/events/event.h"
#include "platform/events/geometry.h"

// The window server's event stream. An event enters at a location, passes the enabled taps of
// that location and the ones after it in tap order, and what is left of it reaches the
// applications (the session sink, which tests read):
//
//   HID taps -> session taps -> annotated-session taps -> applications
//
// Within a location, taps run in placement order: a head insert goes before every tap already
// there, a tail append after them. A tap sees an event when it is enabled, its run-loop source
// is in the main loop, and its mask holds the event's type. Its callback may pass the event
// (changed in place or not), replace it with another, or swallow it. Listen-only taps see a copy
// and cannot change anything.
//
// Callbacks run on the main loop. Every way into the stream (post, a proxy's post, injection)
// only queues the event on the main loop, so it is safe from any thread, and an event posted
// from inside a callback is delivered after the current one, never inside it.
//
// A callback that runs longer than the tap time-out has its tap switched off: its result is
// ignored (the event goes on as it came), and the callback receives a notice of type
// kTapDisabledByTimeout from the main loop. The time is the main loop's clock, so a test's
// callback "takes long" by advancing the manual loop inside itself.
//
// Creating a tap needs accessibility trust (accessibility::isProcessTrusted); without it
// createTap returns null.
//
// Each platform home has its own stream (tests get a fresh one per case). Machine description:
//   "EventTapTimeout"   real, seconds a callback may take before its tap is switched off;
//                       default 1.0; 0 or less switches the watchdog off.
//   "EventTaps"         array of dictionaries, the taps of other programs as the list of active
//                       taps shows them (they take no part in delivery). Keys:
//                         "tappingProcess"      integer, pid of the program (required)
//                         "processBeingTapped"  integer, pid aimed at; default 0 (every process)
//                         "location"            integer 0 HID, 1 session, 2 annotated; default 1
//                         "listenOnly"          boolean, a passive tap; default false
//                         "eventsOfInterest"    integer mask; default every type
//                         "enabled"             boolean; default true
//                         "path", "name"        strings, the program's executable path and
//                                               process name (see workspace/process_info.h)
//                       Entries without a tappingProcess or with another location are skipped.
//   "EventTapListError" string, makes the list of active taps fail: "count" fails tapCount,
//                       "records" fails tapList; absent, neither fails.

namespace nv::platform::events {

enum class TapLocation : std::uint32_t { Hid = 0, Session = 1, AnnotatedSession = 2 };
enum class TapPlacement : std::uint32_t { HeadInsert = 0, TailAppend = 1 };
enum class TapOptions : std::uint32_t { Default = 0, ListenOnly = 1 };

namespace detail {
struct Hub;
}

// Handed to a tap's callback: posting through it puts an event into the stream right behind
// that tap, so that the tap does not see it again and the taps after it (and the applications)
// do. It may be kept and used later and from any thread.
class TapProxy {
 public:
  TapProxy() = default;
  bool isValid() const { return !hub_.expired(); }
  // Queues a copy of event behind the proxy's tap. False when the proxy is empty or belongs to
  // a stream that no longer exists; the event is then dropped.
  bool post(const Event& event) const;
  // The same for an event the caller gives up: it is queued without a copy.
  bool post(Event&& event) const;
  TapLocation location() const { return location_; }
  // Whether both post behind the same tap of the same stream (both empty counts as the same).
  bool sameAs(const TapProxy& other) const {
    return location_ == other.location_ && order_ == other.order_ && !hub_.owner_before(other.hub_) &&
           !other.hub_.owner_before(hub_);
  }

 private:
  friend struct detail::Hub;
  std::weak_ptr<detail::Hub> hub_;
  TapLocation location_ = TapLocation::Session;
  std::int64_t order_ = 0;
};

// What a callback did with the event it was handed.
class TapResult {
 public:
  // The event goes on, with whatever changes the callback made to it in place.
  static TapResult pass() { return TapResult(Kind::Pass); }
  // The event ends here.
  static TapResult swallow() { return TapResult(Kind::Swallow); }
  // Another event goes on in its place.
  static TapResult replace(Event replacement) {
    TapResult r(Kind::Replace);
    r.replacement_ = std::move(replacement);
    return r;
  }
  bool isPass() const { return kind_ == Kind::Pass; }
  bool isSwallow() const { return kind_ == Kind::Swallow; }
  // The replacement event, or null when the result is not a replacement.
  const Event* replacement() const { return replacement_ ? &*replacement_ : nullptr; }

 private:
  enum class Kind { Pass, Swallow, Replace };
  explicit TapResult(Kind k) : kind_(k) {}
  Kind kind_;
  std::optional<Event> replacement_;
};

// type is the event's type, or kTapDisabledByTimeout / kTapDisabledByUserInput for the
// notices (whose event carries only that type and whose result is ignored).
using TapCallback = std::function<TapResult(TapProxy proxy, EventType type, Event& event)>;

class RunLoopSource;

// One tap. Lives while the program holds it or its run-loop source is in the main loop.
class EventTap : public std::enable_shared_from_this<EventTap> {
 public:
  std::uint32_t id() const { return id_; }
  TapLocation location() const { return location_; }
  TapPlacement placement() const { return placement_; }
  TapOptions options() const { return options_; }
  EventMask mask() const { return mask_; }

  // Switches the tap on or off. A tap starts on.
  void enable(bool on);
  bool isEnabled() const { return enabled_.load(); }

  // The source through which the main loop serves the tap; the same one while it exists.
  std::shared_ptr<RunLoopSource> runLoopSource();

  // Takes the tap out of the stream for good.
  void invalidate();
  bool isValid() const { return valid_.load(); }

 private:
  friend struct detail::Hub;
  friend class RunLoopSource;
  EventTap() = default;

  std::weak_ptr<detail::Hub> hub_;
  std::uint32_t id_ = 0;
  TapLocation location_ = TapLocation::Session;
  TapPlacement placement_ = TapPlacement::TailAppend;
  TapOptions options_ = TapOptions::Default;
  EventMask mask_ = 0;
  std::int64_t order_ = 0;
  TapCallback callback_;
  std::atomic<bool> enabled_{true};
  std::atomic<bool> valid_{true};
  std::atomic<bool> inMainLoop_{false};
  std::mutex sourceMutex_;
  std::weak_ptr<RunLoopSource> source_;
};
using EventTapRef = std::shared_ptr<EventTap>;

// A tap's source in the main run loop (one mode set only: the loop has no modes).
class RunLoopSource : public std::enable_shared_from_this<RunLoopSource> {
 public:
  explicit RunLoopSource(EventTapRef tap) : tap_(std::move(tap)) {}
  // Adding twice keeps it once; removing one that is not there does nothing.
  void addToMainLoop();
  void removeFromMainLoop();
  bool isInMainLoop() const;
  const EventTapRef& tap() const { return tap_; }

 private:
  EventTapRef tap_;
};
using RunLoopSourceRef = std::shared_ptr<RunLoopSource>;

// A new tap, switched on, its source not yet in the main loop. Null without accessibility
// trust or without a callback. Main thread.
EventTapRef createTap(TapLocation location, TapPlacement placement, TapOptions options, EventMask mask,
                      TapCallback callback);

// Queues a copy of event into the stream at location (HID: as if from a device, before every
// tap). Any thread.
void post(TapLocation location, const Event& event);

// One entry of the list of active taps.
struct TapInformation {
  std::uint32_t eventTapID = 0;
  TapLocation tapPoint = TapLocation::Session;
  TapOptions options = TapOptions::Default;  // ListenOnly for a passive tap
  EventMask eventsOfInterest = 0;
  std::int32_t tappingProcess = 0;
  std::int32_t processBeingTapped = 0;  // 0: every process
  bool enabled = false;
  bool operator==(const TapInformation&) const = default;
};

// The number of active taps (this program's valid taps and those the machine declares), or
// nullopt when the system fails to tell.
std::optional<std::uint32_t> tapCount();
// The active taps, or nullopt when the system fails to tell.
std::optional<std::vector<TapInformation>> tapList();

// Watches every event that reaches the applications (the session record uses it): called on the
// main loop as each arrives. One observer per stream; an empty function removes it.
void setSessionObserver(std::function<void(const Event&)> observer);

// The cursor position. Mouse events (types 1 to 7 and 25 to 27) move it to their location as
// they enter the stream; warping moves it without an event.
Point cursorLocation();
void warpCursor(Point p);

// The test and simulated-machine side of the stream.
namespace control {
// A device event: queued into the stream at the HID location.
void injectHidEvent(const Event& event);
// What reached the applications, oldest first (the last 4096 events).
std::vector<Event> sessionEvents();
// The same, and empties the record.
std::vector<Event> takeSessionEvents();
// Overrides "EventTapTimeout" for the current stream.
void setTapTimeout(double seconds);
// The system switches a tap off and sends its callback the notice (from the main loop), as it
// does after a time-out or when user input (such as secure text entry) disables taps.
void disableTapByTimeout(const EventTapRef& tap);
void disableTapByUserInput(const EventTapRef& tap);
// Every enabled tap in the main loop is switched off by a time-out, as a stalled system does.
void timeOutEnabledTaps();
// Forgets the current stream; the next use builds a fresh one from the machine description.
void reset();
}  // namespace control

}  // namespace nv::platform::events
