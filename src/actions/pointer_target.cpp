#include "actions/pointer_target.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "actions/scl_acc_para.h"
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
  events::Rect bounds;
  std::vector<events::Rect> covering;  // windows in front that overlap it
  std::int32_t pid = -1;
  std::uint32_t windowId = 0;
  std::string appId;
  // A raise of this window at this generation found nothing to do (it was focused or the
  // application has one window, and its application was active).
  bool raiseSettled = false;
};

struct State {
  std::optional<ax::Element> systemWide;
  std::int64_t sliderStepCount = 0;
  Remembered remembered;
  std::string loweredId;  // isRaiseExcluded's buffer
  std::vector<ax::Element> windows;  // windowMatching's buffer
};
State& state() {
  static State* s = new State();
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

void resolvePid(std::int32_t pid) {
  auto& cur = curApp();
  auto& running = runningAppsByPid();
  const ws::RunningApplication* app = nullptr;
  if (auto it = running.find(pid); it != running.end()) {
    app = &it->second;
  } else {
    for (const auto& a : ws::runningApplications())
      if (a.processIdentifier == pid) {
        app = &(running[pid] = a);
        break;
      }
  }
  // Every wheel event comes here: the application under the pointer is copied only when it changed.
  if (!app) {
    cur.runningApp.reset();
    cur.appId.clear();
    return;
  }
  if (!cur.runningApp || !(*cur.runningApp == *app)) cur.runningApp = *app;
  assignIdentifierOf(*app, cur.appId);
}

const std::string kWindowsAttribute = "AXWindows";
const std::string kFocusedWindowAttribute = "AXFocusedWindow";

std::optional<ax::Element> windowMatching(bool needTwo) {
  auto& cur = curApp();
  // No application under the pointer (the desktop, a failed look-up): no window of its can match,
  // and each wheel notch comes here, so accessibility is not asked.
  if (cur.pid <= 0) return std::nullopt;
  cur.appElement = ax::createApplication(cur.pid);
  // Asked at each notch that raises: the list's room is kept from one to the next, its elements
  // are not.
  auto& windows = state().windows;
  std::optional<ax::Element> found;
  if (ax::copyAttributeValues(*cur.appElement, kWindowsAttribute, 0, 100, windows) == ax::Error::Success &&
      !(needTwo && windows.size() < 2))
    for (const auto& w : windows) {
      std::uint32_t id = 0;
      if (ax::getWindow(w, id) == ax::Error::Success && id == cur.windowId) {
        found = w;
        break;
      }
    }
  windows.clear();
  return found;
}

}  // namespace

namespace {

// Whether curApp still holds what the last look-up found for a point it covers.
bool stillUnder(const Remembered& r, const CurApp& cur, events::Point p, std::uint64_t generation) {
  if (!r.valid || r.generation != generation || !r.bounds.contains(p)) return false;
  for (const auto& c : r.covering)
    if (c.contains(p)) return false;
  // The activation handler writes curApp too.
  return cur.pid == r.pid && cur.windowId == r.windowId && cur.appId == r.appId;
}

// The frontmost window at p, and the windows in front of it that overlap it.
std::optional<ws::WindowInfo> windowAndCovering(events::Point p, std::vector<events::Rect>& covering) {
  return ws::windowAt(p, covering);
}

void lookUpAppAt(double x, double y, std::uint64_t generation) {
  auto& cur = curApp();
  auto& r = state().remembered;
  r.valid = false;
  cur.appId.clear();
  // A failed look-up must not leave the previous application's process in place.
  cur.pid = -1;
  auto window = windowAndCovering({x, y}, r.covering);
  cur.windowId = window ? window->number : 0;
  if (window) cur.pid = window->ownerPid;
  if (cur.pid > 0) resolvePid(cur.pid);
  // Kept only for an application's own window: the menu-bar extras are told apart by
  // accessibility at each point.
  if (window && cur.appId != "com.apple.controlcenter") {
    r.valid = true;
    r.generation = generation;
    r.bounds = window->bounds;
    r.pid = cur.pid;
    r.windowId = cur.windowId;
    r.appId = cur.appId;
    r.raiseSettled = false;
  }
  if (cur.appId == "com.apple.controlcenter") {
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

void updateAppUnderCursor(double x, double y) {
  auto& cur = curApp();
  const auto generation = ws::windowServerGeneration();
  if (!stillUnder(state().remembered, cur, {x, y}, generation)) lookUpAppAt(x, y, generation);
  // The keys follow the settings store, which the settings window edits at any time.
  const auto& apps = settings::sharedApps().a.get();
  auto it = apps.find(cur.appId);
  const bool own = it != apps.end() && it->second.enabled;
  // Assigned in place: the keys change at each notch on another application's window.
  if (!own) cur.appKey.clear();
  else if (cur.appKey != cur.appId) cur.appKey.assign(cur.appId);
  const bool ownScroll = own && it->second.sclEn;
  if (!ownScroll) cur.sclKey.clear();
  else if (cur.sclKey != cur.appKey) cur.sclKey.assign(cur.appKey);
}

bool isRaiseExcluded() {
  const std::string& id = curApp().appId;
  // Asked at every notch that raises, of an identifier that changes as the pointer moves between
  // applications: the identifier is lowered once, then searched for each exclusion.
  auto& lowered = state().loweredId;
  lowered.assign(id);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::string_view text = lowered;
  for (auto at = text.find(kExclusionStart); at != std::string_view::npos; at = text.find(kExclusionStart, at + 1)) {
    const auto rest = text.substr(at);
    for (std::string_view e : kLoweredExclusions)
      if (rest.starts_with(e)) return true;
  }
  return false;
}

std::optional<ax::Element> windowUnderCursor() { return windowMatching(false); }
std::optional<ax::Element> raisableWindowUnderCursor() { return windowMatching(true); }

void raiseFocusedWindow() {
  auto& cur = curApp();
  auto& r = state().remembered;
  const auto generation = ws::windowServerGeneration();
  // Still the window the last raise found nothing to do for, and nothing has changed since.
  const bool same = r.valid && r.generation == generation && cur.pid == r.pid && cur.windowId == r.windowId &&
                    cur.appId == r.appId;
  if (same && r.raiseSettled) return;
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
    if (cur.runningApp) {
      if (!ws::isFrontmost(cur.runningApp->processIdentifier)) {
        ws::activate(cur.runningApp->processIdentifier);
        acted = true;
      }
    }
  }
  if (same && !acted && ws::windowServerGeneration() == generation) r.raiseSettled = true;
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
