#include "actions/pointer_target.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "actions/identifiers.h"
#include "actions/scl_acc_para.h"
#include "platform/accessibility/trust.h"
#include "platform/home/home.h"
#include "platform/workspace/workspace.h"
#include "settings/apps.h"

namespace nv::actions {

namespace ax = platform::ax;
namespace ws = platform::workspace;
namespace events = platform::events;

namespace {

// The raise exclusions, matched ignoring case: kept in lower case. Each begins with kExclusionStart,
// so an identifier contains one only where it contains that.
constexpr std::string_view kExclusionStart = "com.";
constexpr std::array<std::string_view, 6> kLoweredExclusions{"com.apple.dock",
                                                             "com.apple.dock.helper",
                                                             "com.quelbrastino",
                                                             "com.apple.characterpaletteim",
                                                             "com.apple.controlcenter",
                                                             "com.apple.inputmethod.assistivecontrol"};
// Whose menu-bar extras are told apart by accessibility. A view, so that a comparison looks at
// the lengths first.
constexpr std::string_view kControlCenter = "com.apple.controlcenter";

constexpr bool allBeginWithStart() {
  for (std::string_view e : kLoweredExclusions)
    if (!e.starts_with(kExclusionStart)) return false;
  return true;
}
static_assert(allBeginWithStart());

// What the last look-up found, kept while nothing under the pointer can have changed: the window
// server's state is the same (no window added, moved, closed or raised, no application launched,
// quit or activated, the same machine description) and the pointer is still over the part of the
// window that no window in front of it covers. Wheel notches come in bursts over one window, and
// each would otherwise ask the window server and resolve the application again.
struct Remembered {
  bool valid = false;
  std::uint64_t generation = 0;
  std::size_t seen = 0;  // the slot of State::seen that holds the window (written only by a look-up)
  std::int32_t pid = -1;
  std::uint32_t windowId = 0;
  std::string appId;
  // A raise of this window at this generation found nothing to do (it was focused or the
  // application has one window, and its application was active).
  bool raiseSettled = false;
};

// What the settings and the raise exclusions say of an application identifier, kept while the
// settings store is the same (its stamp): the pointer moving between a few applications' windows
// would otherwise search the stored exceptions for each at every notch, twice.
struct AppFacts {
  std::uint64_t stamp = 0;  // 0: an empty slot
  std::string appId;
  const settings::AnApp* entry = nullptr;  // its stored entry, if any
  bool raiseExcluded = false;
};

// A window the window server found under the pointer, kept while the windows are laid out the
// same (an activation, which each notch on another application's window brings, changes that
// not): the pointer moving over a few windows would otherwise ask for each at every notch.
struct SeenWindow {
  std::uint64_t layout = 0;  // 0: an empty slot
  events::Rect bounds;
  std::vector<events::Rect> covering;  // windows in front that overlap it
  std::int32_t pid = -1;
  std::uint32_t windowId = 0;
  std::size_t fact = 0;  // the slot of State::facts that last answered for its application
  // The slot the pointer was found in next, the last time it left this window: the pointer
  // moving over a few windows mostly goes the way it went before, and a search that stops at the
  // first slot holding the point would otherwise stop at another place each time.
  std::size_t next = 0;
  // The slot of State::matches that last answered for the window (either kind of question).
  std::size_t match = 0;
  // What the running applications' list said of pid at its version running (0: not asked): the
  // pointer moving over a few applications' windows would otherwise look each up at every notch.
  std::uint64_t running = 0;
  std::int32_t runningPid = -1;
  std::string appId;
};

// What the application's windows say of the window under the pointer, kept while the
// accessibility tree is the same one (its elements and their windows are fixed once it is built)
// and so is the trust: the raise at each notch on another application's window would otherwise
// ask for the application's element and its windows again.
struct WindowMatch {
  std::int32_t pid = -1;  // -1: an empty slot
  std::uint32_t windowId = 0;
  bool needTwo = false;
  std::uint64_t home = 0, tree = 0;
  bool trusted = false;
  ax::Element app;
  std::optional<ax::Element> found;
};

struct State {
  std::array<SeenWindow, 8> seen;
  std::size_t nextSeen = 0;  // the slot filled next
  std::size_t lastSeen = 0;  // the slot the last look-up found (or filled)
  std::vector<events::Rect> covering;  // a look-up's buffer
  std::array<WindowMatch, 8> matches;
  std::size_t nextMatch = 0;  // the slot filled next
  std::array<AppFacts, 8> facts;
  std::size_t nextFact = 0;  // the slot filled next
  std::size_t lastFact = 0;  // the slot last answered from
  std::optional<ax::Element> systemWide;
  std::int64_t sliderStepCount = 0;
  Remembered remembered;
  std::vector<ax::Element> windows;  // windowMatching's buffer
};
// Made out of line, so that state() stays in line: each notch asks for it several times.
[[gnu::noinline]] State* newState() { return new State(); }
State& state() {
  static State* const s = newState();
  return *s;
}

const ax::Element& systemWideElement() {
  auto& s = state();
  if (!s.systemWide) s.systemWide = ax::createSystemWide();
  return *s.systemWide;
}

void assignIdentifierOf(const ws::RunningApplication& app, std::string& out) {
  if (app.bundleIdentifier && !app.bundleIdentifier->empty()) out = *app.bundleIdentifier;
  else if (app.bundlePath) out = app.bundlePath->native();
  else if (app.localizedName) out = *app.localizedName;
  else out.clear();
}

// Sets curApp's running pid and identifier from the running application under pid. True when
// the list of running applications had it already (what it gave stays so while the list's version
// is the same).
bool resolvePid(std::int32_t pid) {
  auto& cur = curApp();
  auto& running = runningAppsByPid();
  const ws::RunningApplication* app = nullptr;
  bool listed = false;
  if (auto it = running.find(pid); it != running.end()) {
    app = &it->second;
    listed = true;
  } else {
    for (const auto& a : ws::runningApplications())
      if (a.processIdentifier == pid) {
        app = &(running[pid] = a);
        break;
      }
  }
  if (!app) {
    cur.runningPid = -1;
    cur.appId.clear();
    return false;
  }
  cur.runningPid = app->processIdentifier;
  assignIdentifierOf(*app, cur.appId);
  return listed;
}

const std::string kWindowsAttribute = "AXWindows";
const std::string kFocusedWindowAttribute = "AXFocusedWindow";

// What accessibility says of the window under the pointer: the application's element and the
// window's, if it has one (and, with needTwo, only when the application has two windows or more).
// Null with no application under the pointer. Valid until the next call.
const WindowMatch* windowMatching(bool needTwo) {
  auto& cur = curApp();
  // No application under the pointer (the desktop, a failed look-up): no window of its can match,
  // and each wheel notch comes here, so accessibility is not asked.
  if (cur.pid <= 0) return nullptr;
  auto& s = state();
  // Read before the tree is asked: a change meanwhile leaves what is kept below stale.
  const auto home = platform::homeGeneration();
  const auto tree = ax::treeGeneration();
  const bool trusted = platform::accessibility::isProcessTrustedInHome(home);
  const auto answers = [&](const WindowMatch& m) {
    return m.pid == cur.pid && m.windowId == cur.windowId && m.needTwo == needTwo && m.home == home &&
           m.tree == tree && m.trusted == trusted;
  };
  // The slot that answered for the window the last look-up found first: the pointer moving over a
  // few windows finds another slot each time, and a search would stop at another place each time.
  auto& hint = s.seen[s.lastSeen].match;
  if (answers(s.matches[hint])) return &s.matches[hint];
  for (std::size_t i = 0; i < s.matches.size(); ++i)
    if (answers(s.matches[i])) {
      hint = i;
      return &s.matches[i];
    }
  auto app = ax::createApplication(cur.pid);
  // The list's room is kept from one look-up to the next, its elements are not.
  auto& windows = s.windows;
  std::optional<ax::Element> found;
  if (ax::copyAttributeValues(app, kWindowsAttribute, 0, 100, windows) == ax::Error::Success &&
      !(needTwo && windows.size() < 2))
    for (const auto& w : windows) {
      std::uint32_t id = 0;
      if (ax::getWindow(w, id) == ax::Error::Success && id == cur.windowId) {
        found = w;
        break;
      }
    }
  windows.clear();
  hint = s.nextMatch;
  auto& m = s.matches[s.nextMatch];
  s.nextMatch = (s.nextMatch + 1) % s.matches.size();
  m = {cur.pid, cur.windowId, needTwo, home, tree, trusted, std::move(app), std::move(found)};
  return &m;
}

std::optional<ax::Element> windowFound(bool needTwo) {
  const auto* m = windowMatching(needTwo);
  if (!m || !m->found) return std::nullopt;
  // Kept for acting on the window, which is asked of its application.
  curApp().appElement = m->app;
  return m->found;
}

}  // namespace

namespace {

// Whether a window found before is still the frontmost one at p: p lies in its bounds and in
// none of the windows in front that overlap it.
bool stillCovers(const events::Rect& bounds, const std::vector<events::Rect>& covering, events::Point p) {
  if (!bounds.contains(p)) return false;
  for (const auto& c : covering)
    if (c.contains(p)) return false;
  return true;
}

// Whether curApp still holds what the last look-up found for a point it covers.
bool stillUnder(const State& s, const CurApp& cur, events::Point p, std::uint64_t generation) {
  const auto& r = s.remembered;
  if (!r.valid || r.generation != generation) return false;
  if (const auto& w = s.seen[r.seen]; !stillCovers(w.bounds, w.covering, p)) return false;
  // The activation handler writes curApp too.
  return cur.pid == r.pid && cur.windowId == r.windowId && sameId(cur.appId, r.appId);
}

void lookUpAppAt(double x, double y, std::uint64_t generation) {
  auto& cur = curApp();
  auto& r = state().remembered;
  r.valid = false;
  // A failed look-up must not leave the previous application's process in place.
  cur.pid = -1;
  // Read before the window server is asked: a change meanwhile leaves what is kept below stale.
  const auto layout = ws::windowLayoutGeneration();
  auto& s = state();
  // At most one slot of this layout holds the point: the order they are looked at in is free.
  const auto holds = [&](const SeenWindow& w) {
    return w.layout == layout && stillCovers(w.bounds, w.covering, {x, y});
  };
  std::optional<std::size_t> slot;
  if (const auto hint = s.seen[s.lastSeen].next; holds(s.seen[hint])) {
    slot = hint;
  } else {
    for (std::size_t i = 0; i < s.seen.size(); ++i)
      if (holds(s.seen[i])) {
        slot = i;
        break;
      }
  }
  if (slot) {
    cur.windowId = s.seen[*slot].windowId;
    cur.pid = s.seen[*slot].pid;
  } else if (auto window = ws::windowAt({x, y}, s.covering)) {
    cur.windowId = window->number;
    cur.pid = window->ownerPid;
    slot = s.nextSeen;
    s.nextSeen = (s.nextSeen + 1) % s.seen.size();
    auto& w = s.seen[*slot];
    w.layout = layout;
    w.bounds = window->bounds;
    w.covering.swap(s.covering);
    w.pid = window->ownerPid;
    w.windowId = window->number;
    w.running = 0;
  } else {
    cur.windowId = 0;
  }
  if (slot) {
    s.seen[s.lastSeen].next = *slot;
    s.lastSeen = *slot;
  }
  if (cur.pid > 0) {
    const auto running = runningAppsByPid().version();
    if (auto* w = slot ? &s.seen[*slot] : nullptr; w && w->running == running) {
      cur.runningPid = w->runningPid;
      copyId(cur.appId, w->appId);
    } else if (resolvePid(cur.pid) && w) {
      w->running = running;
      w->runningPid = cur.runningPid;
      w->appId.assign(cur.appId);
    }
  } else {
    cur.appId.clear();
  }
  // Kept only for an application's own window: the menu-bar extras are told apart by
  // accessibility at each point.
  if (slot && cur.appId != kControlCenter) {
    r.valid = true;
    r.generation = generation;
    r.seen = *slot;
    r.pid = cur.pid;
    r.windowId = cur.windowId;
    copyId(r.appId, cur.appId);
    r.raiseSettled = false;
  }
  if (cur.appId == kControlCenter) {
    ax::Element hit;
    if (ax::copyElementAtPosition(systemWideElement(), static_cast<float>(x), static_cast<float>(y), hit) ==
        ax::Error::Success) {
      ax::Value role;
      std::int32_t pid = 0;
      if (ax::copyAttributeValue(hit, "AXRole", role) == ax::Error::Success && role.text == "AXMenuBarItem" &&
          ax::getPid(hit, pid) == ax::Error::Success && pid > 0) {
        cur.pid = pid;
        resolvePid(pid);
      }
    }
  }
}

}  // namespace

namespace {

bool excludedFromRaise(const std::string& id) {
  // Compared in place, each exclusion only where the identifier has its start.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const auto startsAt = [&](std::size_t at, std::string_view e) {
    if (id.size() - at < e.size()) return false;
    for (std::size_t k = 0; k < e.size(); ++k)
      if (lower(id[at + k]) != e[k]) return false;
    return true;
  };
  for (std::size_t at = 0; at + kExclusionStart.size() <= id.size(); ++at) {
    if (lower(id[at]) != 'c' || !startsAt(at, kExclusionStart)) continue;
    for (std::string_view e : kLoweredExclusions)
      if (startsAt(at, e)) return true;
  }
  return false;
}

const AppFacts& searchFacts(const std::string& appId, std::uint64_t stamp);

// A notch asks of the same identifier several times: the slot last answered from first, the
// rest out of line.
inline const AppFacts& factsFor(const std::string& appId) {
  const auto stamp = settings::sharedApps().a.stamp();
  const auto& s = state();
  const auto& last = s.facts[s.lastFact];
  if (last.stamp == stamp && sameId(last.appId, appId)) return last;
  return searchFacts(appId, stamp);
}

const AppFacts& searchFacts(const std::string& appId, std::uint64_t stamp) {
  const auto& store = settings::sharedApps().a;
  auto& s = state();
  const auto same = [&](const AppFacts& f) { return f.stamp == stamp && sameId(f.appId, appId); };
  for (std::size_t i = 0; i < s.facts.size(); ++i)
    if (same(s.facts[i])) {
      s.lastFact = i;
      return s.facts[i];
    }
  s.lastFact = s.nextFact;
  auto& f = s.facts[s.nextFact];
  s.nextFact = (s.nextFact + 1) % s.facts.size();
  const auto& apps = store.get();
  auto it = apps.find(appId);
  f.stamp = stamp;
  f.appId.assign(appId);
  f.entry = it == apps.end() ? nullptr : &it->second;
  f.raiseExcluded = excludedFromRaise(appId);
  return f;
}

}  // namespace

void updateAppUnderCursor(double x, double y) {
  auto& cur = curApp();
  auto& s = state();
  const auto generation = ws::windowServerGeneration();
  auto& r = s.remembered;
  if (!stillUnder(s, cur, {x, y}, generation)) {
    lookUpAppAt(x, y, generation);
    // The pointer moving over a few applications' windows: the facts that answered for this
    // window's application the last time are looked at first.
    if (r.valid) s.lastFact = s.seen[r.seen].fact;
  }
  // The keys follow the settings store, which the settings window edits at any time.
  const auto* entry = factsFor(cur.appId).entry;
  if (r.valid) s.seen[r.seen].fact = s.lastFact;
  const bool own = entry && entry->enabled;
  // Assigned in place: the keys change at each notch on another application's window.
  if (!own) cur.appKey.clear();
  else if (!sameId(cur.appKey, cur.appId)) copyId(cur.appKey, cur.appId);
  const bool ownScroll = own && entry->sclEn;
  if (!ownScroll) cur.sclKey.clear();
  else if (!sameId(cur.sclKey, cur.appKey)) copyId(cur.sclKey, cur.appKey);
}

bool isRaiseExcluded() { return factsFor(curApp().appId).raiseExcluded; }

const settings::AnApp& scrollEntryUnderCursor() {
  const auto& key = curApp().sclKey;
  if (key.empty()) return settings::entryOrFresh(settings::sharedApps().a.get(), key);
  const auto* entry = factsFor(key).entry;
  return entry ? *entry : settings::entryOrFresh(settings::sharedApps().a.get(), key);
}


std::optional<ax::Element> windowUnderCursor() { return windowFound(false); }
std::optional<ax::Element> raisableWindowUnderCursor() { return windowFound(true); }

void raiseFocusedWindow() {
  auto& cur = curApp();
  auto& r = state().remembered;
  const auto generation = ws::windowServerGeneration();
  // Still the window the last look-up found, and nothing has changed since. Asked only where it
  // decides: the pointer moving to another window finds the raise unsettled, and its activation
  // moves the generation on.
  const auto same = [&] {
    return r.valid && r.generation == generation && cur.pid == r.pid && cur.windowId == r.windowId &&
           sameId(cur.appId, r.appId);
  };
  if (r.raiseSettled && same()) return;
  bool acted = false;
  if (!isRaiseExcluded()) {
    if (auto w = raisableWindowUnderCursor()) {
      ax::Value focused;
      auto err = ax::copyAttributeValue(*cur.appElement, kFocusedWindowAttribute, focused);
      if (err == ax::Error::NoValue || (err == ax::Error::Success && !(focused.element && *focused.element == *w))) {
        ax::performAction(*w, "AXRaise");
        acted = true;
      }
    }
    // Activating the active application changes nothing; an activation moves the window
    // server's generation on, which keeps the raise from being taken as settled below.
    if (cur.runningPid > 0) ws::activate(cur.runningPid);
  }
  if (!acted && ws::windowServerGeneration() == generation && same()) r.raiseSettled = true;
}

void toggleFullScreenAt(double x, double y) {
  updateAppUnderCursor(x, y);
  if (isRaiseExcluded()) return;
  auto w = windowUnderCursor();
  if (!w) return;
  ax::Value v;
  if (ax::copyAttributeValue(*w, "AXFullScreen", v) != ax::Error::Success || !v.boolean) return;
  ax::Value next;
  next.boolean = !*v.boolean;
  ax::setAttributeValue(*w, "AXFullScreen", next);
}

void stepSliderAt(std::uint8_t direction, double x, double y) {
  ax::Element element;
  if (ax::copyElementAtPosition(systemWideElement(), static_cast<float>(x), static_cast<float>(y), element) !=
      ax::Error::Success)
    return;
  ax::Value role;
  if (ax::copyAttributeValue(element, "AXRole", role) != ax::Error::Success) return;
  std::optional<ax::Element> target;
  if (role.text == "AXSlider") {
    target = element;
  } else {
    ax::Value parent;
    ax::copyAttributeValue(element, "AXParent", parent);
    if (parent.element) {
      ax::Value parentRole;
      if (ax::copyAttributeValue(*parent.element, "AXRole", parentRole) != ax::Error::Success)
        target = element;
      else if (parentRole.text == "AXSlider")
        target = parent.element;
    }
  }
  double h = sharedSclAccPara().hiResFactor.load();
  auto& count = state().sliderStepCount;
  if (h > 1.0) {
    if (!target) {
      count = 0;
      return;
    }
    count += 1;
    double whole = std::trunc(std::min(h, 1e6));
    if (static_cast<double>(count) < whole) return;
    count = 0;
  } else if (!target) {
    return;
  }
  ax::performAction(*target, direction == 0 ? "AXIncrement" : "AXDecrement");
}

void resetPointerTarget() { state() = State{}; }

SclAccPara& sharedSclAccPara() {
  static SclAccPara* p = new SclAccPara();
  return *p;
}

}  // namespace nv::actions
