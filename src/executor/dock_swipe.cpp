/*
 * Builds and posts synthetic Dock swipe events and runs the swipe animations behind Spaces steps,
 * vertical swipes and held-button swipes. postDockSwipe serializes an event, appends the bytes
 * from dockSwipeExtension and posts the rebuilt event to the session. All swipe state is one
 * DockSwipeState under one mutex: spaceSwipeStep and beginButtonSwipe start or redirect a swipe
 * and turn the swipe link client on, swipeFrame moves progress toward target on each display-link
 * frame, and the swipe ends with an Ended or Cancelled post before the client goes off. Button
 * swipes need begin, then updates, then endButtonSwipe, after which the frames animate to the
 * chosen target.
 */
#include "executor/dock_swipe.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "engine/display_link.h"
#include "engine/display_timing.h"
#include "engine/synthetic_gestures.h"
#include "platform/events/event_tap.h"
#include "platform/runloop/main_loop.h"

namespace nv::actions {

namespace ev = platform::events;

namespace {

constexpr ev::EventField kDockSwipeMotion = 123;
constexpr ev::EventField kGestureProgress = 124;
constexpr ev::EventField kGestureVelocity = 129;
constexpr std::int64_t kDockSwipeHidType = 23;
constexpr std::int64_t kVelocityHidType = 9;

// These two phases take a velocity field and the longer 96-byte extension, with its extra velocity
// block.
bool endsSwipe(std::uint32_t phase) { return phase == engine::phase::kEnded || phase == engine::phase::kCancelled; }

// Little-endian writes into a vector already sized by the caller; the bytes at at..at+3 must
// exist.
void putU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void putI32(std::vector<std::uint8_t>& b, std::size_t at, std::int32_t v) { putU32(b, at, static_cast<std::uint32_t>(v)); }
void putU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// 16.16 fixed point, truncated toward zero and saturated: 0.5 gives 32768, and 40000.0 gives about
// 2.6e9, so it becomes INT32_MAX.
std::int32_t fixed(double v) {
  double f = std::trunc(v * 65536.0);
  if (!(f > -2147483648.0)) return INT32_MIN;  // NaN and values below the range
  if (f > 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(f);
}

// One postDockSwipe call, gathered under the lock and sent in order by send.
struct Post {
  int motion;
  std::uint32_t phase;
  double progress, velocity;
};

// The swipe's state, its link client's flag and the posting of each phase change go together
// under one lock: the link's thread ends a swipe just as a Spaces step arrives on the main thread,
// and the step must find the swipe either still running (and continue it) or ended with its client
// off (and begin the next), its own events queued behind the end. Posting only queues the event
// on the main loop, so it never calls back in here.
struct Shared {
  std::mutex mutex;
  DockSwipeState s;
};
Shared& shared() {
  static auto* s = new Shared();
  return *s;
}

void send(const std::vector<Post>& posts) {
  for (const auto& p : posts) postDockSwipe(p.motion, p.phase, p.progress, p.velocity);
}

std::atomic<bool>& swipeClient() { return engine::sharedDLinkPara().swipeLinkEn; }

void finishLocked(DockSwipeState& s);

// Returns 0 for zero and for NaN, so a swipe without a direction matches no step.
double sign(double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; }

// The client goes on under the lock; the link is asked for after it (with the flag's value before).
void startAnimation(bool wasOn) { engine::sharedDLinkPara().startSwipeLink(wasOn); }

// Sends the animation back the other way by swapping target 0 and 1 with a matching rate, and
// restarts the decay. Any other target, such as 2 from a button end, stays as it is.
void turnAround(DockSwipeState& s) {
  if (s.target == 1) {
    s.rate = -1;
    s.target = 0;
  } else if (s.target == 0) {
    s.rate = 1;
    s.target = 1;
  }
  s.stepScale = 1;
}

// The button's distance as a fraction of the swipe width or height, signed so that moving the way
// of the direction counts as positive. Example: Up with dist.y -150 and a height of 300 gives 0.5.
double buttonProgress(const ButtonSwipeInput& r) {
  const double w = engine::swipeWidth(), h = engine::swipeHeight();
  using settings::ActDir;
  switch (r.dir) {
    case ActDir::Up:
      return -r.dist.y / h;
    case ActDir::Down:
      return r.dist.y / h;
    case ActDir::Left:
    case ActDir::SclL:
      return -r.dist.x / w;
    case ActDir::Right:
    case ActDir::SclR:
      return r.dist.x / w;
    case ActDir::None:
      return 0;
  }
  return 0;
}

}  // namespace

// A 68-byte payload, or 96 for an end, behind a 4-byte header whose first two bytes hold the
// payload size high byte first. For horizontal motion, progress and velocity are negated: progress
// 0.25 stores fixed(-0.25) = -16384 at offset 64.
std::vector<std::uint8_t> dockSwipeExtension(int motion, std::uint32_t phase, double progress, double velocity) {
  const bool ends = endsSwipe(phase);
  const double s = motion == swipe::kHorizontal ? -1.0 : 1.0;
  std::vector<std::uint8_t> payload(ends ? 96 : 68, 0);
  putU32(payload, 24, ends ? 2 : 1);
  putU32(payload, 28, 40);
  putU32(payload, 32, kDockSwipeHidType);
  putU32(payload, 36, phase << 24);
  putU16(payload, 60, static_cast<std::uint16_t>(static_cast<std::int16_t>(motion)));
  putU16(payload, 62, 3);
  putI32(payload, 64, fixed(progress * s));
  if (ends) {
    putU32(payload, 68, 28);
    putU32(payload, 72, kVelocityHidType);
    putU32(payload, 76, 0);
    putU32(payload, 80, 1);
    putI32(payload, 84, fixed(velocity * s));
    putI32(payload, 88, fixed(velocity * s));
    putI32(payload, 92, 0);
  }
  std::vector<std::uint8_t> out;
  out.reserve(payload.size() + 4);
  out.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
  out.push_back(0x10);
  out.push_back(0x6D);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Nothing is posted when serializing yields no bytes or the extended bytes do not rebuild into an
// event.
void postDockSwipe(int motion, std::uint32_t phase, double progress, double velocity) {
  ev::Event e = ev::Event::create(std::nullopt);
  e.setIntegerValueField(ev::field::kEventType, ev::type::kDockControl);
  e.setIntegerValueField(ev::field::kGestureHidType, kDockSwipeHidType);
  e.setIntegerValueField(kDockSwipeMotion, motion);
  e.setIntegerValueField(ev::field::kGesturePhase, phase);
  e.setDoubleValueField(kGestureProgress, progress);
  if (endsSwipe(phase)) e.setDoubleValueField(kGestureVelocity, velocity);
  std::vector<std::uint8_t> data = e.data();
  if (data.empty()) return;
  auto extension = dockSwipeExtension(motion, phase, progress, velocity);
  data.insert(data.end(), extension.begin(), extension.end());
  auto extended = ev::Event::fromData(data);
  if (!extended) return;
  ev::post(ev::TapLocation::Session, *extended);
}

DockSwipeState dockSwipeState() {
  auto& sh = shared();
  std::lock_guard lock(sh.mutex);
  return sh.s;
}

// Queues the step on the main loop, so spaceSwipeStep always runs there, whatever the calling
// thread.
void spaceStepAction(int kind, int step) {
  platform::mainLoop().post([kind, step] { spaceSwipeStep(kind, step); });
}

void spaceSwipeStep(int kind, int step) {
  const double b = step;
  const double r = engine::refreshFactor();
  // The Spaces are read afresh only while no swipe runs; asking the platform is kept out of the lock.
  std::optional<engine::SpaceIndex> fresh;
  if (kind == swipe::kHorizontal && !swipeClient().load() && !engine::displayLinkRunning())
    fresh = engine::currentSpaceIndex(ev::cursorLocation());

  std::vector<Post> posts;
  bool start = false, wasOn = false;
  {
    auto& sh = shared();
    std::lock_guard lock(sh.mutex);
    auto& s = sh.s;
    const bool active = swipeClient().load();
    // The sign a step needs to continue the running swipe: the direction's sign when heading to
    // target 1, its opposite when heading back to 0, and 0 when no swipe runs.
    const double e = active ? (s.target == 1 ? sign(s.direction) : -sign(s.direction)) : 0;
    if (kind == swipe::kHorizontal) {
      if (!active) {
        if (fresh) {
          s.spaceCount = fresh->count;
          s.spaceIndex = fresh->index;
        }
        // At the first Space stepping back, or at the last stepping on, no swipe begins.
        if ((step == -1 && s.spaceIndex == 0) || (step == 1 && s.spaceIndex == s.spaceCount - 1)) return;
        if (s.spaceCount < 2) return;
        s.spaceIndex += step;
        // Horizontal progress is scaled so a full swipe covers count/(count-1): with 3 Spaces and
        // step 1, direction is 1.5.
        s.direction = b * static_cast<double>(s.spaceCount) / static_cast<double>(s.spaceCount - 1);
        s.motion = swipe::kHorizontal;
        s.progress = 1.0 / (1024.0 * r);
        s.rate = 1;
        s.target = 1;
        s.stepScale = 1;
        posts.push_back({swipe::kHorizontal, engine::phase::kBegan, s.progress * s.direction, 0});
        start = true;
      } else if (e == b) {
        if (s.spaceIndex <= 0 || s.spaceIndex >= s.spaceCount - 1) return;
        s.spaceIndex += step;
        if (s.target != 0) {
          posts.push_back({s.motion, engine::phase::kChanged, s.direction, 0});
          posts.push_back({s.motion, engine::phase::kEnded, s.direction, s.direction / 10000});
        } else {
          posts.push_back({s.motion, engine::phase::kChanged, 0, 0});
          posts.push_back({s.motion, engine::phase::kCancelled, 0, 0});
          s.direction = -s.direction;
          s.target = 1;
        }
        s.progress = 1.0 / (1024.0 * r);
        s.rate = 1;
        s.stepScale = 1;
        posts.push_back({s.motion, engine::phase::kBegan, s.progress * s.direction, 0});
      } else {
        s.spaceIndex += step;
        turnAround(s);
      }
    } else if (!active) {
      s.direction = b;
      s.motion = kind;
      s.progress = 1.0 / (30.0 * r);
      s.target = 1;
      s.rate = 1 - s.progress;
      s.stepScale = 1;
      posts.push_back({kind, engine::phase::kBegan, s.progress * b, 0});
      start = true;
    } else if (e != b) {
      turnAround(s);
    }
    // The flag is set under the lock and its old value is kept, so startAnimation runs after the
    // lock with that value.
    if (start) wasOn = swipeClient().exchange(true);
    send(posts);
  }
  if (start) startAnimation(wasOn);
}

// Runs once per display-link frame. A button-driven swipe reposts its current progress, a swipe at
// its target posts its end and stops, and any other swipe steps by rate/(4r)*stepScale, clamped to
// target. With r 1, rate 1 and stepScale 1, the first step adds 0.25 and later steps shrink by the
// decay factor.
void swipeFrame() {
  const double r = engine::refreshFactor();
  const double f = engine::frameDecayFactor();
  std::vector<Post> posts;
  bool stop = false;
  {
    auto& sh = shared();
    std::lock_guard lock(sh.mutex);
    auto& s = sh.s;
    if (s.buttonDriven) {
      posts.push_back({s.motion, engine::phase::kChanged, s.progress * s.direction, 0});
    } else if (s.progress == s.target) {
      if (s.target != 0)
        posts.push_back({s.motion, engine::phase::kEnded, s.progress * s.direction, s.progress * s.direction / 10000});
      else
        posts.push_back({s.motion, engine::phase::kCancelled, s.direction, 0});
      stop = true;
    } else {
      double next = s.progress + s.rate / (4.0 * r) * s.stepScale;
      // Clamping lands progress exactly on target, so the equality test above ends the swipe on a
      // later frame.
      if (s.target > s.progress) {
        if (!(next < s.target)) next = s.target;
      } else if (s.target < s.progress) {
        if (!(next >= s.target)) next = s.target;
      }
      s.progress = next;
      s.stepScale *= f;
      posts.push_back({s.motion, engine::phase::kChanged, (next + 0.00001) * s.direction, 0});
    }
    send(posts);
    // Off once the end is queued: whoever sees the client off finds the swipe's end before it.
    if (stop) swipeClient().store(false);
  }
}

void installSwipeFrame() { engine::setSwipeFrame([] { swipeFrame(); }); }

// Actions 7 and 8 give a horizontal Spaces swipe, 9 and 10 a vertical one, and any other action a
// pinch (11 negative). Any swipe still open is finished first, then MayBegin and Began are queued,
// and frames only mirror progress while buttonDriven stays set.
void beginButtonSwipe(const ButtonSwipeInput& record) {
  const double progress = buttonProgress(record);
  std::optional<engine::SpaceIndex> spaces;
  if (record.action == 7 || record.action == 8) spaces = engine::currentSpaceIndex(record.origin);
  std::vector<Post> posts;
  bool wasOn = false;
  {
    auto& sh = shared();
    std::lock_guard lock(sh.mutex);
    auto& s = sh.s;
    // The Dock follows one swipe at a time: one still running ends before this one begins.
    finishLocked(s);
    s.progress = progress;
    if (record.action == 9 || record.action == 10) {
      s.motion = swipe::kVertical;
      s.direction = record.action == 9 ? 1 : -1;
    } else if (spaces) {
      s.motion = swipe::kHorizontal;
      s.spaceCount = spaces->count;
      s.spaceIndex = spaces->index;
      // With fewer than 2 Spaces the count/(count-1) scale has no meaning, so 2 is used.
      const double f = s.spaceCount >= 2 ? static_cast<double>(s.spaceCount) / static_cast<double>(s.spaceCount - 1) : 2.0;
      s.direction = record.action == 7 ? f : -f;
    } else {
      s.motion = swipe::kPinch;
      s.direction = record.action == 11 ? -1 : 1;
    }
    posts.push_back({s.motion, engine::phase::kMayBegin, 0, 0});
    posts.push_back({s.motion, engine::phase::kBegan, s.progress * s.direction, 0});
    s.buttonDriven = true;
    wasOn = swipeClient().exchange(true);
    send(posts);
  }
  startAnimation(wasOn);
}

// lastChange is positive when the swipe's magnitude grew since the last update;
// endButtonSwipeLocked rounds on it. ActDir::None sets both back to 0.
void updateButtonSwipe(const ButtonSwipeInput& record) {
  const double progress = buttonProgress(record);
  auto& sh = shared();
  std::lock_guard lock(sh.mutex);
  auto& s = sh.s;
  if (record.dir == settings::ActDir::None) {
    s.lastChange = 0;
    s.progress = 0;
    return;
  }
  s.lastChange = std::fabs(progress) - std::fabs(s.progress);
  s.progress = progress;
}

namespace {

void endButtonSwipeLocked(DockSwipeState& s) {
  double target;
  const double q = s.progress * s.direction;
  if (s.motion == swipe::kHorizontal &&
      ((s.spaceIndex == 0 && q <= 0) || (s.spaceIndex == s.spaceCount - 1 && q > 0))) {
    target = 0;
  } else if (s.lastChange > 0) {
    target = s.progress > 0 ? std::ceil(s.progress) : s.progress < 0 ? std::floor(s.progress) : 0;
  } else {
    target = std::trunc(s.progress);
  }
  s.target = target;
  s.rate = target - s.progress;
  s.stepScale = 1;
  s.buttonDriven = false;
}

// The open swipe (its client is on) goes straight to its end: the phase its last frame would
// post, queued now, and its client off.
void finishLocked(DockSwipeState& s) {
  if (!swipeClient().load()) return;
  if (s.buttonDriven) endButtonSwipeLocked(s);
  s.progress = s.target;
  if (s.target != 0)
    postDockSwipe(s.motion, engine::phase::kEnded, s.progress * s.direction, s.progress * s.direction / 10000);
  else
    postDockSwipe(s.motion, engine::phase::kCancelled, s.direction, 0);
  swipeClient().store(false);
}

}  // namespace

void endButtonSwipe() {
  auto& sh = shared();
  std::lock_guard lock(sh.mutex);
  endButtonSwipeLocked(sh.s);
}

void finishDockSwipe() {
  auto& sh = shared();
  std::lock_guard lock(sh.mutex);
  finishLocked(sh.s);
}

// Only the state is cleared; the link client's flag stays as it is.
void resetDockSwipe() {
  auto& sh = shared();
  std::lock_guard lock(sh.mutex);
  sh.s = DockSwipeState{};
}

}  // namespace nv::actions
