/*
 * Derives a refresh factor, which is the fastest active display's rate divided by 60 but never
 * below 0.5, and a per-frame decay interpolated from a table. It keeps the display link matched to
 * that rate, and tracks the space index and swipe size of the display under the cursor.
 * refreshDisplayTiming is the entry point; the reconfiguration callback calls it for some change
 * flags. The two factors change together under a mutex, and the refresh factor is mirrored in an
 * atomic so it can be read without the lock.
 */
#include "engine/display_timing.h"

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include "engine/display_link.h"
#include "engine/scroll_event.h"
#include "platform/display/displays.h"
#include "platform/events/event_tap.h"
#include "platform/events/plist_read.h"

namespace nv::engine {

namespace dp = platform::display;
namespace pr = platform::plist_read;

namespace {

// Pairs of refresh factor and decay, sorted by factor with equal steps; decayForRefreshFactor
// interpolates between neighbouring pairs.
constexpr std::array<std::pair<double, double>, 18> kDecay{{{0.0, 0.8},    {0.5, 0.811},  {1.0, 0.8855},
                                                             {1.5, 0.918},  {2.0, 0.936},  {2.5, 0.9475},
                                                             {3.0, 0.9555}, {3.5, 0.9615}, {4.0, 0.966},
                                                             {4.5, 0.9695}, {5.0, 0.9725}, {5.5, 0.975},
                                                             {6.0, 0.977},  {6.5, 0.9785}, {7.0, 0.98},
                                                             {7.5, 0.9815}, {8.0, 0.9825}, {8.5, 0.9835}}};

struct Timing {
  double refresh = 1.0;
  // Equals decayForRefreshFactor(1.0): 1.0 lies in (0.5, 1.0], giving 0.811 + 1 × 0.0745.
  double decay = 0.8855;
};

struct State {
  std::mutex mutex;  // the two factors change together
  Timing timing;
  // timing.refresh, written with it under the lock: a wheel notch reads it alone, without the lock.
  std::atomic<double> refresh{Timing{}.refresh};
  std::uint32_t activeDisplayCount = 0;
  bool registered = false;
  int callbackId = 0;
  std::atomic<double> swipeWidth{2623};
  std::atomic<double> swipeHeight{1440};
};
State& state() {
  static State* s = new State();
  return *s;
}

Timing timing() {
  std::lock_guard lock(state().mutex);
  return state().timing;
}

}  // namespace

double refreshFactor() { return state().refresh.load(); }
double frameDecayFactor() { return timing().decay; }

double decayForRefreshFactor(double factor) {
  if (!(factor < 8.5)) return 0.9835;
  if (factor <= 0) return kDecay[0].second;
  for (std::size_t i = 1; i < kDecay.size(); ++i) {
    auto [x0, y0] = kDecay[i - 1];
    auto [x1, y1] = kDecay[i];
    if (factor > x0 && factor <= x1) return y0 + (factor - x0) / (x1 - x0) * (y1 - y0);
  }
  return 0.9835;
}

std::int64_t scaledFrames(double frames60, std::int64_t min) { return scaledFramesBy(refreshFactor(), frames60, min); }

// A NaN or infinite product becomes 0 or 1e6. The result is rounded half away from zero, so 10
// frames at factor 1.25 become 12.5 and then 13; min is applied last.
std::int64_t scaledFramesBy(double factor, double frames60, std::int64_t min) {
  double v = frames60 * factor;
  if (!std::isfinite(v)) v = v > 0 ? 1e6 : 0;
  std::int64_t n = roundHalfAwayFromZero(std::clamp(v, -1e6, 1e6));
  if (n > 1000000) n = 1000000;
  return n < min ? min : n;
}

// Creates a link only when a display was counted and none exists; it never replaces an existing
// one.
void ensureDisplayLink() {
  if (state().activeDisplayCount == 0 || currentDisplayLink()) return;
  if (auto link = dp::DisplayLink::createWithActiveDisplays()) setDisplayLink(link);
}

void refreshDisplayTiming() {
  auto& s = state();
  auto ids = dp::activeDisplayList(16);
  if (ids) {
    s.activeDisplayCount = static_cast<std::uint32_t>(ids->size());
    double factor = 0.5;
    // A 60 Hz and a 120 Hz display give max(0.5, 1, 2) = 2; displays with no valid rate leave the
    // factor at 0.5.
    for (auto id : *ids) {
      auto mode = dp::displayMode(id);
      if (mode && mode->refreshRate > 0 && std::isfinite(mode->refreshRate))
        factor = std::max(factor, mode->refreshRate / 60.0);
    }
    std::lock_guard lock(s.mutex);
    s.timing = {factor, decayForRefreshFactor(factor)};
    s.refresh.store(factor);
  }
  // A failed list keeps the last good pair of factors and the last display count.
  if (s.activeDisplayCount != 0) {
    ensureDisplayLink();
    if (auto link = currentDisplayLink()) {
      auto [value, scale] = link->nominalOutputVideoRefreshPeriod();
      // The rate is scale divided by value; a value of 0 gives 0 Hz, which always differs enough
      // to force a new link.
      double linkRate = value > 0 ? static_cast<double>(scale) / static_cast<double>(value) : 0;
      // A link whose rate is 2 Hz or more away from 60 × factor is replaced, for example when a
      // display changed from 60 Hz to 120 Hz.
      if (std::fabs(60.0 * refreshFactor() - linkRate) >= 2.0) {
        if (auto fresh = dp::DisplayLink::createWithActiveDisplays()) setDisplayLink(fresh);
      }
    }
  }
  // Called for its side effect, which refreshes the swipe size for the display under the cursor.
  currentSpaceIndex(platform::events::cursorLocation());
}

void displayReconfigured(std::uint32_t, std::uint32_t changeFlags) {
  if (changeFlags & 0xF3C) refreshDisplayTiming();
}

void registerDisplayReconfiguration() {
  auto& s = state();
  if (s.registered) return;
  s.registered = true;
  s.callbackId = dp::registerReconfigurationCallback(
      [](dp::DisplayId d, std::uint32_t flags) { displayReconfigured(d, flags); });
}

std::pair<double, double> menuBarDisplaySize() {
  constexpr double inf = std::numeric_limits<double>::infinity();
  auto id = dp::activeMenuBarDisplayIdentifier();
  // "Main" is resolved to the display under the cursor; every failed lookup gives infinite sizes.
  if (id && *id == "Main") id = dp::managedDisplayForPoint(platform::events::cursorLocation());
  if (!id) return {inf, inf};
  auto display = dp::displayIdFromUUID(*id);
  if (display == 0) return {inf, inf};
  auto mode = dp::displayMode(display);
  if (!mode) return {inf, inf};
  return {mode->width, mode->height};
}

std::optional<Screen> screenContainingPoint(platform::events::Point p) {
  auto all = dp::screens();
  // A single screen is returned whether or not it contains the point.
  if (all.size() == 1) return Screen{all[0].frame, all[0].id};
  for (const auto& d : all)
    if (d.frame.contains(p)) return Screen{d.frame, d.id};
  return std::nullopt;
}

// An entry matches when its identifier is "Main" or the cursor display's UUID, and malformed
// entries are skipped. Without any match the result is {2, 0}; an empty space list gives {0, 0},
// and a current id found nowhere gives index 0.
SpaceIndex currentSpaceIndex(platform::events::Point p) {
  auto uuid = dp::managedDisplayForPoint(p);
  auto& s = state();
  auto display = uuid ? dp::displayIdFromUUID(*uuid) : 0;
  auto mode = display ? dp::displayMode(display) : std::nullopt;
  if (mode) {
    s.swipeWidth.store(mode->width + 63);
    s.swipeHeight.store(mode->height);
  } else {
    s.swipeWidth.store(2623);
    s.swipeHeight.store(1440);
  }
  auto spaces = dp::managedDisplaySpaces();
  auto displays = pr::elements(spaces.get());
  if (displays.empty()) return {2, 0};
  for (plist_t d : displays) {
    auto ident = pr::text(d, "Display Identifier");
    if (!ident || !(*ident == "Main" || (uuid && *ident == *uuid))) continue;
    plist_t list = pr::item(d, "Spaces");
    plist_t current = pr::item(d, "Current Space");
    if (!list || plist_get_node_type(list) != PLIST_ARRAY || !current || plist_get_node_type(current) != PLIST_DICT)
      continue;
    auto currentId = pr::integer(current, "ManagedSpaceID");
    auto all = pr::elements(list);
    auto count = static_cast<std::int64_t>(all.size());
    if (count == 0) return {0, 0};
    // A current space without an id matches no space.
    if (currentId)
      for (std::int64_t i = 0; i < count; ++i)
        if (pr::integer(all[static_cast<std::size_t>(i)], "ManagedSpaceID") == currentId) return {count, i};
    return {count, 0};
  }
  return {2, 0};
}

double swipeWidth() { return state().swipeWidth.load(); }
double swipeHeight() { return state().swipeHeight.load(); }

void resetDisplayTiming() {
  auto& s = state();
  // Unregisters, then restores the start values, leaving the 1.0 refresh and its decay.
  if (s.registered) dp::removeReconfigurationCallback(s.callbackId);
  {
    std::lock_guard lock(s.mutex);
    s.timing = {};
    s.refresh.store(s.timing.refresh);
  }
  s.activeDisplayCount = 0;
  s.registered = false;
  s.callbackId = 0;
  s.swipeWidth.store(2623);
  s.swipeHeight.store(1440);
}

}  // namespace nv::engine
