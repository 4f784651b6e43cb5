#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/events/geometry.h"

// The accessibility tree of the simulated applications, declared per application in the
// machine description under "Accessibility" (see the README's table):
//   array of dictionaries, one per application: "pid" integer (required), "focusedWindow"
//   integer (a window number), "elements": array of element dictionaries.
// An element dictionary: "role" string (AXWindow, AXSlider, AXMenuBarItem, AXValueIndicator,
// ...), "window" integer (its window-server number, for AXWindow), "x", "y", "width", "height"
// reals (points, top-left origin), "fullScreen" boolean (absent: the attribute is missing),
// "fullScreenButton", "zoomButton" booleans (an AXWindow declares that title-bar button: an
// AXButton with that subrole, on which "AXZoomWindow" zooms the window or returns it to its size),
// "value" real (a slider's value), "step" real (a slider's increment, default 1), "min", "max"
// reals (a slider's range, default 0 and 100), "children": array of element dictionaries.
// Accessibility calls fail without accessibility trust.

namespace nv::platform::ax {

namespace detail {
struct Node;
}

// An element of the tree, or the application or system-wide element. Compared by identity.
class Element {
 public:
  Element() = default;
  bool isValid() const { return node_ != nullptr; }
  bool operator==(const Element& o) const { return node_ == o.node_; }
  std::shared_ptr<detail::Node> node() const { return node_; }
  explicit Element(std::shared_ptr<detail::Node> n) : node_(std::move(n)) {}

 private:
  std::shared_ptr<detail::Node> node_;
};

enum class Error { Success = 0, Failure, AttributeUnsupported, NoValue, CannotComplete, ActionUnsupported };

Element createSystemWide();
Element createApplication(std::int32_t pid);
// Moves on whenever createApplication may answer another element for a pid than before (the tree
// built anew: another home, a reset). While it and the home's generation stay the same, an
// application's element is the same one and so are its windows ("AXWindows").
std::uint64_t treeGeneration();

// The deepest element under the point, of the application owning the frontmost window there
// (menu-bar items are found wherever they are declared).
Error copyElementAtPosition(const Element& root, float x, float y, Element& out);
Error getPid(const Element& e, std::int32_t& pid);

// Attributes: "AXRole" (text), "AXParent" (element), "AXFocusedWindow" (element, or NoValue),
// "AXFullScreen" (boolean), "AXValue" (real), "AXWindows" (elements, of an application),
// "AXFullScreenButton" and "AXZoomButton" (elements, of a window; NoValue when not declared),
// "AXSubrole" (text).
struct Value {
  std::optional<std::string> text;
  std::optional<bool> boolean;
  std::optional<double> real;
  std::optional<Element> element;
  std::optional<std::vector<Element>> elements;
};
Error copyAttributeValue(const Element& e, const std::string& attribute, Value& out);
Error setAttributeValue(const Element& e, const std::string& attribute, const Value& value);
// "AXWindows" from index, at most max values.
Error copyAttributeValues(const Element& e, const std::string& attribute, long index, long max,
                          std::vector<Element>& out);
// "AXRaise" on windows, "AXIncrement" / "AXDecrement" on sliders, "AXZoomWindow" on a window's
// full-screen or zoom button.
Error performAction(const Element& e, const std::string& action);
// The window-server number of a window element.
Error getWindow(const Element& e, std::uint32_t& windowId);

namespace control {
// What was done to the tree, oldest first: "raise <window>", "increment <role>@<x>,<y>",
// "fullScreen <window> <0|1>", "zoom <window> <0|1>" and so on, for tests and the session record.
std::vector<std::string> actions();
// The focused window of an application (its number), as raises leave it.
std::optional<std::uint32_t> focusedWindow(std::int32_t pid);
// The value of the slider element at the point, if one is there.
std::optional<double> sliderValueAt(events::Point p);
void reset();
}  // namespace control

}  // namespace nv::platform::ax
