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

namespace {

constexpr std::array<const char*, 6> kRaiseExclusions{"com.apple.dock",
                                                      "com.apple.dock.helper",
                                                      "com.quelbrastino",
                                                      "com.apple.CharacterPaletteIM",
                                                      "com.apple.controlcenter",
                                                      "com.apple.inputmethod.AssistiveControl"};

struct State {
  std::optional<ax::Element> systemWide;
  std::int64_t sliderStepCount = 0;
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

bool containsIgnoringCase(std::string_view hay, std::string_view needle) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != hay.end();
}

std::optional<ax::Element> windowMatching(bool needTwo) {
  auto& cur = curApp();
  // No application under the pointer (the desktop, a failed look-up): no window of its can match,
  // and each wheel notch comes here, so accessibility is not asked.
  if (cur.pid <= 0) return std::nullopt;
  cur.appElement = ax::createApplication(cur.pid);
  std::vector<ax::Element> windows;
  if (ax::copyAttributeValues(*cur.appElement, "AXWindows", 0, 100, windows) != ax::Error::Success)
    return std::nullopt;
  if (needTwo && windows.size() < 2) return std::nullopt;
  for (const auto& w : windows) {
    std::uint32_t id = 0;
    if (ax::getWindow(w, id) == ax::Error::Success && id == cur.windowId) return w;
  }
  return std::nullopt;
}

}  // namespace

void updateAppUnderCursor(double x, double y) {
  auto& cur = curApp();
  cur.appId.clear();
  // A failed look-up must not leave the previous application's process in place.
  cur.pid = -1;
  auto window = ws::windowAt({x, y});
  cur.windowId = window ? window->number : 0;
  if (window) cur.pid = window->ownerPid;
  if (cur.pid > 0) resolvePid(cur.pid);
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
  const auto& apps = settings::sharedApps().a.get();
  auto it = apps.find(cur.appId);
  cur.appKey = it != apps.end() && it->second.enabled ? cur.appId : std::string();
  const auto& entry = settings::entryOrFresh(apps, cur.appKey);
  cur.sclKey = entry.sclEn ? cur.appKey : std::string();
}

bool isRaiseExcluded() {
  const std::string_view id = curApp().appId;
  for (const char* e : kRaiseExclusions)
    if (containsIgnoringCase(id, e)) return true;
  return false;
}

std::optional<ax::Element> windowUnderCursor() { return windowMatching(false); }
std::optional<ax::Element> raisableWindowUnderCursor() { return windowMatching(true); }

void raiseFocusedWindow() {
  if (isRaiseExcluded()) return;
  auto& cur = curApp();
  if (auto w = raisableWindowUnderCursor()) {
    ax::Value focused;
    auto err = ax::copyAttributeValue(*cur.appElement, "AXFocusedWindow", focused);
    if (err == ax::Error::NoValue || (err == ax::Error::Success && !(focused.element && *focused.element == *w)))
      ax::performAction(*w, "AXRaise");
  }
  if (cur.runningApp) {
    auto front = ws::frontmostApplication();
    if (!front || front->processIdentifier != cur.runningApp->processIdentifier)
      ws::activate(cur.runningApp->processIdentifier);
  }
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
