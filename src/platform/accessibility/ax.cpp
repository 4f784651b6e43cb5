/*
 * Simulates the system accessibility API over a tree read from the machine description's
 * "Accessibility" array. Each home gets one Tree, built on first use, and every Element handed out
 * wraps a shared node of that tree. Queries and actions take the tree's mutex through LockedTree,
 * which also runs the load, so the first call of any kind in a home builds the tree. Actions
 * change nodes in place (focus, zoom, full screen, slider values) and append a line to the tree's
 * log, which the control functions read back. A new Tree or a reset moves a global generation
 * counter, so callers can tell when elements may have been replaced.
 */
#include "platform/accessibility/ax.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/accessibility/trust.h"
#include "platform/events/per_home.h"
#include "platform/events/plist_read.h"
#include "platform/machine/machine.h"
#include "platform/workspace/workspace.h"
#include "platform/workspace/workspace_state.h"

namespace nv::platform::ax {

namespace pr = plist_read;

namespace detail {
struct Node {
  std::string role;
  std::string subrole;
  // Copied onto every node of an application's tree, so getPid and AXRaise find the owning
  // application without walking up through parents.
  std::int32_t pid = 0;
  // 0 means no window number: build keeps only positive "window" values, and getWindow fails on 0.
  std::uint32_t window = 0;
  events::Rect frame;
  // Empty when the description omits the key; copyAttributeValue then answers AttributeUnsupported
  // rather than NoValue, and setAttributeValue refuses to set it.
  std::optional<bool> fullScreen;
  // A window's title-bar buttons, when the window declares them (role AXButton, child-less).
  std::shared_ptr<Node> fullScreenButton, zoomButton;
  // Flipped by AXZoomWindow on either of the window's buttons, and reported in the log line.
  bool zoomed = false;
  std::optional<double> value;
  // Slider settings used by AXIncrement and AXDecrement: the value moves by step and is clamped to
  // [min, max].
  double step = 1, min = 0, max = 100;
  // Weak, so a child does not keep alive the parent that owns it through children; when it is
  // empty, as for application nodes, AXParent answers NoValue.
  std::weak_ptr<Node> parent;
  std::vector<std::shared_ptr<Node>> children;
  // Marks the single system-wide element, for which getPid fails.
  bool systemWide = false;
};
}  // namespace detail

namespace {

using NodeRef = std::shared_ptr<detail::Node>;

struct AppTree {
  NodeRef app;
  // Number of the focused window, taken from "focusedWindow" and replaced by each AXRaise; when
  // empty, AXFocusedWindow answers NoValue.
  std::optional<std::uint32_t> focused;
};

std::atomic<std::uint64_t> gTreeGeneration{1};

struct Tree {
  // Each new tree moves the generation, because elements handed out from an older tree are not
  // nodes of this one.
  Tree() { gTreeGeneration.fetch_add(1, std::memory_order_acq_rel); }
  std::mutex mutex;
  // Set before reading, so load runs once per Tree even when the description declares no
  // applications.
  bool loaded = false;
  std::map<std::int32_t, AppTree> apps;
  // The (empty) elements of applications without a declared tree, made when first asked for:
  // the raise at a notch asks for the application under the pointer each time.
  std::map<std::int32_t, NodeRef> undeclared;
  NodeRef systemWide;
  // Action lines, oldest first, appended under the lock by setAttributeValue and performAction.
  std::vector<std::string> log;
};
PerHome<Tree>& perHome() {
  // Allocated once and never freed, so it is not destroyed at exit while other code may still use
  // it.
  static PerHome<Tree>* p = new PerHome<Tree>();
  return *p;
}

// Missing keys take defaults: role AXUnknown, a zero frame, and slider step 1 over 0 to 100; a
// missing or non-positive "window" gives 0.
NodeRef build(plist_t dict, std::int32_t pid, const NodeRef& parent, int depth) {
  auto n = std::make_shared<detail::Node>();
  n->role = pr::text(dict, "role").value_or("AXUnknown");
  n->pid = pid;
  auto w = pr::integer(dict, "window");
  n->window = w && *w > 0 ? static_cast<std::uint32_t>(*w) : 0;
  n->frame = {{pr::real(dict, "x").value_or(0), pr::real(dict, "y").value_or(0)}, pr::real(dict, "width").value_or(0),
              pr::real(dict, "height").value_or(0)};
  n->fullScreen = pr::boolean(dict, "fullScreen");
  n->value = pr::real(dict, "value");
  n->step = pr::real(dict, "step").value_or(1);
  n->min = pr::real(dict, "min").value_or(0);
  n->max = pr::real(dict, "max").value_or(100);
  n->parent = parent;
  // A button gets the window's number and the window as parent, so AXParent and AXZoomWindow lead
  // back to it; a false or missing key gives no button.
  auto button = [&](const char* key, const char* subrole) -> NodeRef {
    if (!pr::boolean(dict, key).value_or(false)) return nullptr;
    auto b = std::make_shared<detail::Node>();
    b->role = "AXButton";
    b->subrole = subrole;
    b->pid = pid;
    b->window = n->window;
    b->parent = n;
    return b;
  };
  n->fullScreenButton = button("fullScreenButton", "AXFullScreenButton");
  n->zoomButton = button("zoomButton", "AXZoomButton");
  // Descent stops at depth 32 and deeper children are dropped, which bounds recursion on a deeply
  // nested description; application elements start at depth 1.
  if (depth < 32)
    for (plist_t c : pr::elements(pr::item(dict, "children"))) n->children.push_back(build(c, pid, n, depth + 1));
  return n;
}

// Lock held.
void load(Tree& t) {
  if (t.loaded) return;
  t.loaded = true;
  workspace::detail::noteWindowServerChange();
  t.systemWide = std::make_shared<detail::Node>();
  t.systemWide->role = "AXSystemWide";
  t.systemWide->systemWide = true;
  auto machine = Machine::current();  // owns the node read below
  for (plist_t item : pr::elements(machine.node("Accessibility"))) {
    auto pid = pr::integer(item, "pid");
    // Missing or non-positive pids are skipped, and a pid declared twice keeps its first entry.
    if (!pid || *pid <= 0 || t.apps.count(static_cast<std::int32_t>(*pid))) continue;
    auto p = static_cast<std::int32_t>(*pid);
    AppTree a;
    a.app = std::make_shared<detail::Node>();
    a.app->role = "AXApplication";
    a.app->pid = p;
    for (plist_t c : pr::elements(pr::item(item, "elements"))) a.app->children.push_back(build(c, p, a.app, 1));
    // A missing or non-positive number leaves the application without a focused window.
    if (auto f = pr::integer(item, "focusedWindow"); f && *f > 0) a.focused = static_cast<std::uint32_t>(*f);
    t.apps.emplace(p, std::move(a));
  }
}

// The lock is released on return, so the caller gets the loaded tree unlocked.
std::shared_ptr<Tree> tree() {
  auto t = perHome().get();
  std::lock_guard lock(t->mutex);
  load(*t);
  return t;
}

// The tree of the current home, loaded, its lock held for the caller's scope: one lock per
// question (the raise at a notch asks two).
struct LockedTree {
  // Members are initialised in declaration order: tree must come before lock, which locks tree's
  // mutex; the constructor body then loads under that lock.
  std::shared_ptr<Tree> tree = perHome().get();
  std::unique_lock<std::mutex> lock{tree->mutex};
  LockedTree() { load(*tree); }
  Tree* operator->() const { return tree.get(); }
};

// Depth-first search in child order that tries each child's descendants before the child itself,
// so the deepest match wins and, among siblings, the earlier one. The node n is never itself a
// result, and descendants are searched even when their parent's frame misses the point. Example: a
// window and a slider inside it both containing the point gives the slider; with onlyRole
// "AXSlider" and no slider there, nothing.
NodeRef deepestAt(const NodeRef& n, events::Point p, const std::string& onlyRole = {}) {
  for (auto it = n->children.begin(); it != n->children.end(); ++it) {
    const auto& c = *it;
    if (auto hit = deepestAt(c, p, onlyRole)) return hit;
    if (c->frame.contains(p) && (onlyRole.empty() || c->role == onlyRole)) return c;
  }
  return nullptr;
}

std::string describe(const detail::Node& n) {
  std::ostringstream s;
  s << n.role << "@" << n.frame.origin.x << "," << n.frame.origin.y;
  return s.str();
}

// Only direct children count, so a window nested deeper is not listed.
void collectWindows(const NodeRef& n, std::vector<Element>& out) {
  for (const auto& c : n->children)
    if (c->role == "AXWindow") out.emplace_back(c);
}

}  // namespace

std::uint64_t treeGeneration() { return gTreeGeneration.load(std::memory_order_acquire); }

// systemWide is set once at load, so it is read after tree() has let the lock go.
Element createSystemWide() { return Element(tree()->systemWide); }

Element createApplication(std::int32_t pid) {
  LockedTree t;
  auto it = t->apps.find(pid);
  if (it != t->apps.end()) return Element(it->second.app);
  // An application without a declared tree still has an (empty) element.
  auto& n = t->undeclared[pid];
  if (!n) {
    n = std::make_shared<detail::Node>();
    n->role = "AXApplication";
    n->pid = pid;
  }
  return Element(n);
}

Error copyElementAtPosition(const Element& root, float x, float y, Element& out) {
  if (!accessibility::isProcessTrusted()) return Error::CannotComplete;
  // root only has to be valid; the search covers every application whatever root is.
  if (!root.isValid()) return Error::Failure;
  events::Point p{x, y};
  LockedTree t;
  // Menu-bar extras lie above every window.
  for (auto& [pid, a] : t->apps)
    if (auto hit = deepestAt(a.app, p, "AXMenuBarItem")) {
      out = Element(hit);
      return Error::Success;
    }
  auto window = workspace::windowAt(p);
  // No window at the point, or an owner without a declared tree, answers NoValue.
  if (!window) return Error::NoValue;
  auto it = t->apps.find(window->ownerPid);
  if (it == t->apps.end()) return Error::NoValue;
  auto hit = deepestAt(it->second.app, p);
  // A point inside the window but over no declared element answers the application element itself.
  if (!hit) {
    out = Element(it->second.app);
    return Error::Success;
  }
  out = Element(hit);
  return Error::Success;
}

Error getPid(const Element& e, std::int32_t& pid) {
  if (!accessibility::isProcessTrusted()) return Error::CannotComplete;
  if (!e.isValid() || e.node()->systemWide) return Error::Failure;
  pid = e.node()->pid;
  return Error::Success;
}

Error copyAttributeValue(const Element& e, const std::string& attribute, Value& out) {
  if (!accessibility::isProcessTrusted()) return Error::CannotComplete;
  if (!e.isValid()) return Error::Failure;
  LockedTree t;
  auto n = e.node();
  // Cleared first so that fields from an earlier answer never remain in this one.
  out = {};
  // The raise at every notch on another application's window asks these two: first.
  if (attribute == "AXFocusedWindow") {
    if (n->role != "AXApplication") return Error::AttributeUnsupported;
    auto it = t->apps.find(n->pid);
    if (it == t->apps.end() || !it->second.focused) return Error::NoValue;
    // Only the application's direct AXWindow children are matched against the focused number; an
    // undeclared application, or a number with no such child, gives NoValue.
    for (const auto& c : it->second.app->children)
      if (c->role == "AXWindow" && c->window == *it->second.focused) {
        out.element = Element(c);
        return Error::Success;
      }
    return Error::NoValue;
  }
  if (attribute == "AXWindows") {
    if (n->role != "AXApplication") return Error::AttributeUnsupported;
    std::vector<Element> ws;
    // An undeclared application has no children, so it answers an empty list with Success.
    collectWindows(n, ws);
    out.elements = std::move(ws);
    return Error::Success;
  }
  if (attribute == "AXRole") {
    out.text = n->role;
    return Error::Success;
  }
  if (attribute == "AXParent") {
    auto p = n->parent.lock();
    if (!p) return Error::NoValue;
    out.element = Element(p);
    return Error::Success;
  }
  if (attribute == "AXFullScreenButton" || attribute == "AXZoomButton") {
    if (n->role != "AXWindow") return Error::AttributeUnsupported;
    const auto& b = attribute == "AXFullScreenButton" ? n->fullScreenButton : n->zoomButton;
    if (!b) return Error::NoValue;
    out.element = Element(b);
    return Error::Success;
  }
  if (attribute == "AXSubrole") {
    if (n->subrole.empty()) return Error::NoValue;
    out.text = n->subrole;
    return Error::Success;
  }
  if (attribute == "AXFullScreen") {
    if (!n->fullScreen) return Error::AttributeUnsupported;
    out.boolean = *n->fullScreen;
    return Error::Success;
  }
  if (attribute == "AXValue") {
    if (!n->value) return Error::NoValue;
    out.real = *n->value;
    return Error::Success;
  }
  return Error::AttributeUnsupported;
}

Error setAttributeValue(const Element& e, const std::string& attribute, const Value& value) {
  if (!accessibility::isProcessTrusted()) return Error::CannotComplete;
  if (!e.isValid()) return Error::Failure;
  LockedTree t;
  auto n = e.node();
  // Only a window that declares "fullScreen" can be set, and only with a boolean value; anything
  // else answers AttributeUnsupported.
  if (attribute == "AXFullScreen" && n->fullScreen && value.boolean) {
    n->fullScreen = *value.boolean;
    t->log.push_back("fullScreen " + std::to_string(n->window) + " " + (*value.boolean ? "1" : "0"));
    return Error::Success;
  }
  return Error::AttributeUnsupported;
}

Error copyAttributeValues(const Element& e, const std::string& attribute, long index, long max,
                          std::vector<Element>& out) {
  // The raise at a notch asks for the windows: read straight into out, without the whole value,
  // and without the tree's lock: an element's role and children are fixed when its tree is built
  // (the lock guards what actions and settings change).
  if (attribute == "AXWindows") {
    if (!accessibility::isProcessTrusted()) return Error::CannotComplete;
    if (!e.isValid()) return Error::Failure;
    const auto node = e.node();
    const auto& n = *node;
    if (n.role != "AXApplication") return Error::AttributeUnsupported;
    out.clear();
    long i = 0;
    for (const auto& c : n.children)
      if (c->role == "AXWindow" && i++ >= index && static_cast<long>(out.size()) < max) out.emplace_back(c);
    return Error::Success;
  }
  Value v;
  if (auto err = copyAttributeValue(e, attribute, v); err != Error::Success) return err;
  // Only attributes answering a list of elements can be listed; AXRole, for instance, answers
  // Failure here.
  if (!v.elements) return Error::Failure;
  out.clear();
  // A negative index starts at 0.
  for (long i = std::max(0L, index); i < static_cast<long>(v.elements->size()) && static_cast<long>(out.size()) < max;
       ++i)
    out.push_back((*v.elements)[static_cast<std::size_t>(i)]);
  return Error::Success;
}

Error performAction(const Element& e, const std::string& action) {
  if (!accessibility::isProcessTrusted()) return Error::CannotComplete;
  if (!e.isValid()) return Error::Failure;
  LockedTree t;
  auto n = e.node();
  if (action == "AXRaise" && n->role == "AXWindow") {
    auto it = t->apps.find(n->pid);
    // Focus moves only for a declared application, but the raise is logged either way.
    if (it != t->apps.end()) it->second.focused = n->window;
    t->log.push_back("raise " + std::to_string(n->window));
    workspace::detail::noteWindowServerChange();
    return Error::Success;
  }
  // Both buttons have a subrole, so either one zooms the window, reached through the button's weak
  // parent.
  if (action == "AXZoomWindow" && n->role == "AXButton" && !n->subrole.empty()) {
    // The window the button belongs to toggles between its own size and the screen's.
    auto window = n->parent.lock();
    if (!window) return Error::Failure;
    window->zoomed = !window->zoomed;
    t->log.push_back("zoom " + std::to_string(window->window) + " " + (window->zoomed ? "1" : "0"));
    return Error::Success;
  }
  if ((action == "AXIncrement" || action == "AXDecrement") && n->role == "AXSlider") {
    // Example: no value, min 0, step 1 gives 1 after AXIncrement; value 95, step 10, max 100 gives
    // 100; decrementing at min stays at min.
    double v = n->value.value_or(n->min);
    v += action == "AXIncrement" ? n->step : -n->step;
    n->value = std::clamp(v, n->min, n->max);
    t->log.push_back((action == "AXIncrement" ? "increment " : "decrement ") + describe(*n));
    return Error::Success;
  }
  return Error::ActionUnsupported;
}

Error getWindow(const Element& e, std::uint32_t& windowId) {
  // Buttons carry their window's number and succeed as well; elements declared without a positive
  // "window" fail.
  if (!e.isValid() || e.node()->window == 0) return Error::Failure;
  windowId = e.node()->window;
  return Error::Success;
}

namespace control {
std::vector<std::string> actions() {
  LockedTree t;
  // Returned as a copy, so the caller can read it after the lock is released.
  return t->log;
}
std::optional<std::uint32_t> focusedWindow(std::int32_t pid) {
  LockedTree t;
  auto it = t->apps.find(pid);
  if (it == t->apps.end()) return std::nullopt;
  return it->second.focused;
}
std::optional<double> sliderValueAt(events::Point p) {
  LockedTree t;
  for (auto& [pid, a] : t->apps)
    if (auto hit = deepestAt(a.app, p, "AXSlider")) return hit->value;
  return std::nullopt;
}
void reset() {
  perHome().reset();
  // The generation moves, so holders of elements from the old tree can tell they may be stale.
  gTreeGeneration.fetch_add(1, std::memory_order_acq_rel);
  workspace::detail::noteWindowServerChange();
}
}  // namespace control

}  // namespace nv::platform::ax
