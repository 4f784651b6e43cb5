#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/open_target.h"
#include "platform/runloop/main_loop.h"
#include "settings/apps.h"
#include "ui/localization_helpers.h"
#include "ui/ui_state.h"

// What the settings window's controls do, without the drawing: each widget feeds its events in
// and draws what the model says, so the rules are tested without a display.

namespace nv::ui {

// ---- colours ----

struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;  // sRGB components, 0...1
  bool operator==(const Rgba&) const = default;
};
// base moved toward target by fraction, component by component; a colour with a component
// outside 0...1 or not a number (not in the sRGB space) gives base unchanged.
Rgba blendColors(const Rgba& target, const Rgba& base, double fraction);

// ---- gapped rounded frame ----

struct PathSegment {
  enum Kind { Move, Line, Curve } kind;
  double x, y;                     // end point
  double c1x = 0, c1y = 0, c2x = 0, c2y = 0;  // control points of a curve
};
// The corner length c of a W x H shape with the nominal radius.
double gapCornerLength(double w, double h, double cornerRadius);
// The open outline of a continuous-corner rounded rectangle with a gap in its top edge, from the
// gap's right end clockwise round to its left end (origin top left, y down).
std::vector<PathSegment> gapRoundedRectPath(double w, double h, double cornerRadius, double gapStart, double gapWidth);

struct FrameRect {
  double x, y, w, h;
  bool operator==(const FrameRect&) const = default;
};
// Where a titled group's outline lies in the group's coordinates (group w x h), and the gap.
struct OutterFrameGeometry {
  FrameRect outline;
  double gapStart, gapWidth;
};
OutterFrameGeometry outterFrameGeometry(double groupW, double groupH, double yOffset, const FrameRect& titleRect,
                                        double horiPadding, double vertPadding);

// ---- tab host ----

inline constexpr int kTabCount = 6;
// The tab shown for a stored selection: a value outside 0...5 shows the first tab.
int shownTab(std::int64_t selection);
// Width of tab button i (70 selected, 51.6 otherwise).
double tabButtonWidth(int i, int selected);
struct CornerRadii {
  double topLeft, topRight, bottomRight, bottomLeft;
  bool operator==(const CornerRadii&) const = default;
};
CornerRadii tabHighlightRadii(int selected, int osMajor);

// A rectangle that follows its target with a spring (response 0.1 s, damping 0.9), stepped on
// the main loop about 60 times a second.
class SpringRect {
 public:
  explicit SpringRect(std::function<void(const FrameRect&)> apply) : apply_(std::move(apply)) {}
  ~SpringRect();
  const FrameRect& value() const { return value_; }
  bool animating() const { return static_cast<bool>(timer_); }
  void setImmediately(const FrameRect& r);
  void animateTo(const FrameRect& r);

 private:
  void step();
  std::function<void(const FrameRect&)> apply_;
  FrameRect value_{0, 0, 0, 0}, target_{0, 0, 0, 0};
  double vel_[4] = {0, 0, 0, 0};
  double last_ = 0;
  platform::TimerRef timer_;
};

// ---- modifier menu ----

using ModifierList = std::vector<std::pair<std::string, std::uint64_t>>;
// The names in ascending mask order.
std::vector<std::string> modifierMenuOrder(const ModifierList& list);
// The name whose mask equals mask; "" when none.
std::string modifierNameFor(const ModifierList& list, std::uint64_t mask);
// What a menu shows for a name of a modifier table: the keys' names and symbols read the same in
// every language; "None" and "No Mod" (no modifier held) are words, localised.
std::string modifierTitle(const std::string& name);
// A menu choice: writes the name's mask, then calls back with the value read back.
void selectModifier(const ModifierList& list, const std::string& name, const Binding<std::uint64_t>& mod,
                    const std::function<void(std::uint64_t)>& onChange);

// ---- toggle row ----

class ToggleModel {
 public:
  ToggleModel(Binding<bool> ctrl, std::function<void(bool value, bool byClick)> onChange);
  // The row's press: the next change of the setting is reported as the user's.
  void clickToggle();
  // A view update: reports a change of the setting since the last one (with byClick) and ends
  // the click's claim, also when the click changed nothing.
  void sync();
  bool value() const { return ctrl_.get(); }
  bool byClick() const { return byClick_; }

 private:
  Binding<bool> ctrl_;
  std::function<void(bool, bool)> onChange_;
  bool seen_;
  bool byClick_ = false;
};

// ---- sliders ----

enum class SliderKind { Gain, Int, Pressure, Engage, Range, Array };

// gainIndex / gainValue of the logarithmic gain slider.
std::int64_t gainIndex(double v, std::int64_t stepsInTenth, std::int64_t low, std::int64_t high);
double gainValue(std::int64_t i, std::int64_t stepsInTenth);
// "2.0" for gains of 1 and more, "1 / 2.0" for 0.5.
std::string gainLabel(double v);

struct SliderConfig {
  SliderKind kind = SliderKind::Int;
  std::int64_t low = 0, high = 1;
  std::int64_t step = 1;  // stepsInTenth (Gain) or interval (Int)
  std::vector<std::int64_t> range;  // Range: start, step, end
  Binding<double> gain;             // Gain
  Binding<std::int64_t> value;      // the others: ctrl, index or val
  Binding<std::vector<std::int64_t>> array;  // Array
  std::function<bool()> en = [] { return true; };
  std::function<void()> update = [] {};
  std::function<void()> rtUpdate = [] {};
  std::function<void()> haptic = [] {};
};

class SliderModel {
 public:
  explicit SliderModel(SliderConfig config);

  // Pointer gesture in the bar's coordinates: translation since the press, location x, width W.
  void dragChanged(double tx, double x, double width);
  void dragEnded(double tx, double x, double width);
  // View update: a change of the bound value gives one haptic tick and one rtUpdate.
  void sync();
  // Assistive technology steps; update follows one main-loop turn later.
  void accessibilityIncrement();
  void accessibilityDecrement();

  // What is drawn.
  bool inert() const;  // Range or Array with fewer than two positions: the tertiary block
  bool outlineOnly() const;  // Engage outside 4...50
  double fillWidth(double width) const;
  std::string label() const;
  std::optional<std::string> accessibilityValue() const;
  // The platform slider's value (Range: start + index * step) and its write-back.
  double platformValue() const;
  void setPlatformValue(double v);
  std::int64_t positions() const;  // n of Range and Array
  std::int64_t index() const { return idx_; }  // Gain's own index
  bool isDraging() const { return isDraging_; }
  bool enabled() const { return config_.en(); }
  const SliderConfig& config() const { return config_; }

 private:
  std::int64_t bound() const;
  void writeBound(std::int64_t v);
  std::int64_t clampValue(std::int64_t v) const;
  double position() const;  // p
  double span() const;      // s
  std::int64_t clickStep() const;
  void step(int direction);

  SliderConfig config_;
  bool isDraging_ = false;
  std::int64_t last_ = 0;
  std::int64_t idx_ = 0;
  double seenGain_ = 0;
  std::int64_t seenValue_ = 0;
};

// ---- confirm-delete button ----

class ConfirmDeleteModel {
 public:
  explicit ConfirmDeleteModel(std::function<void()> action, std::function<void()> changed = {});
  void click();
  void hover(bool inside) { cursorIn_ = inside; }
  // A left press while armed: one that reaches this control (click() in the same turn of the
  // loop) confirms; any other disarms once the turn is over. Hover alone does not decide it: a
  // pointer that clicks as it arrives, or a leave the control never saw undone, gets no enter.
  void leftDownChanged(bool down);
  int phase() const { return *phase_; }
  // The blink driver flips between 1.0 and 0.1 each time the armed look is shown.
  double nextBling();

 private:
  std::function<void()> action_;
  std::function<void()> changed_;
  std::shared_ptr<int> phase_ = std::make_shared<int>(0);
  bool cursorIn_ = false;
  // The left press being looked at: true until click() shows it reached this control.
  std::shared_ptr<bool> pressOutside_;
  double bling_ = 1.0;
};

// ---- wheel-remapping scroller ----

class WheelScrollerModel {
 public:
  explicit WheelScrollerModel(std::int64_t iconCount) : iconCount_(iconCount) {}
  ~WheelScrollerModel();
  // False when the event must scroll the ordinary way (no cells).
  bool remaps() const { return iconCount_ > 0; }
  // A wheel event: the strip's new x at once; 0.5 s after the last one, snap receives the x of
  // the nearest cell boundary.
  double wheel(double originX, double deltaX, double deltaY, double docWidth, double clipWidth,
               std::function<void(double)> snap);
  static double limit(double docWidth, double clipWidth, std::int64_t iconCount);

 private:
  std::int64_t iconCount_;
  platform::TimerRef debounce_;
};

// ---- text fields ----

class FocusableField {
 public:
  virtual ~FocusableField() = default;
  virtual bool hasWindow() const = 0;
  virtual void focusAndSelectAll() = 0;
};

// Every live text field under its tag, so that other code can put the cursor in it.
class FieldRegistry {
 public:
  static FieldRegistry& shared();
  // A field made under tag (replaces any field under it).
  void add(const std::string& tag, std::shared_ptr<FocusableField> field);
  // A field left its window: its tag's entry goes.
  void remove(const std::string& tag);
  void focus(const std::string& id);
  FocusableField* field(const std::string& tag) const;
  void clear() { fields_.clear(); }

 private:
  std::map<std::string, std::shared_ptr<FocusableField>> fields_;
};

// The command text as the actions will read it.
using actions::trimmedCommandText;

// ---- pan button ----

inline constexpr std::uint64_t kNoPanButton = 32;
// The pill's colour: accent while recording, primary when the entry's pan button is the global
// one, yellowish otherwise.
ColorRole panPillColor(const BtnHilited& h, const settings::AnApp& item, const settings::AppMap& apps);
// A change of LeftDown.state while the control is shown.
void panButtonPress(bool leftDown, bool hoverIn, BtnHighlighted& btnHi, settings::Apps& apps, const std::string& key,
                    bool isGlobal);
// The pill's title for a pan button, after the symbols of panMod (the pill passes 0).
std::string panButtonTitle(std::uint64_t panBtn, std::uint64_t panMod = 0);

// ---- the edited entry ----

// A field of the Apps entry whose key UIApp.id holds, both read at call time (so a binding made
// once follows the entry the window edits). Reading a missing entry gives a fresh entry's value;
// writing one that is missing does nothing.
template <class T>
Binding<T> appEntryBinding(std::function<T&(settings::AnApp&)> access) {
  return {[access] {
            const auto& apps = settings::sharedApps().a.get();
            auto it = apps.find(sharedUIApp().id.get());
            settings::AnApp copy = it == apps.end() ? settings::AnApp{} : it->second;
            return access(copy);
          },
          [access](T v) {
            auto& store = settings::sharedApps().a;
            const std::string key = sharedUIApp().id.get();
            if (!store.get().count(key)) return;
            store.modify([&](settings::AppMap& m) { access(m.at(key)) = std::move(v); });
          }};
}
template <class T>
Binding<T> appEntryBinding(T settings::AnApp::*field) {
  return appEntryBinding<T>([field](settings::AnApp& a) -> T& { return a.*field; });
}
// The same field of the global entry ("").
template <class T>
T globalEntryValue(T settings::AnApp::*field) {
  const auto& apps = settings::sharedApps().a.get();
  auto it = apps.find("");
  return it == apps.end() ? settings::AnApp{}.*field : it->second.*field;
}

// ---- battery icon ----

// "battery.0", "battery.25", "battery.50", "battery.75" or "battery.100" by the level in the low
// byte (clamped to 100), with ".bolt" while the charge state (next byte) is 1; "" below 1.
std::string batteryIconName(std::int64_t batt);

// ---- application icon strip ----

// The one order of the entries wherever the window lists them (the strip, the Apps tab's rows, as
// the pickers order applications): by the name each shows in the Unicode default lower case,
// stable over the map's order. The global key is included.
std::vector<std::string> sortedAppKeys(const settings::AppMap& apps);
// The name an entry shows (a cell's hint, a chip, a row): the file name of its url without the
// extension, percent-decoded ("Two%20Words.app" shows as "Two Words"); the key for an entry of
// "/".
std::string appCellHint(const std::string& key, const settings::AnApp& app);
// The file path of an entry's URL.
std::string appPath(const settings::AnApp& app);

}  // namespace nv::ui
