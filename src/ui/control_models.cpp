/*
 * Models behind the settings controls, kept apart from the drawing: colour blending, a rounded
 * outline with a gap for a title, tab-strip metrics and a spring that animates a frame, the
 * modifier menu, a toggle that tells clicks from outside edits, six kinds of slider, a two-click
 * delete button, a wheel-driven icon scroller, a registry of focusable text fields, the pan
 * button, and the names shown in the application strip. The toggle and the slider keep the last
 * value they saw, and sync() after each write is what reports changes. Timers and deferred work
 * run on the main loop. Callbacks that may destroy the model are invoked from copies, and deferred
 * work holds only weak references.
 */
#include "ui/control_models.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "base/text_case.h"
#include "platform/launchservices/launch_services.h"
#include "settings/binding_descriptions.h"

namespace nv::ui {

// ---- colours ----

namespace {
// NaN fails every comparison, so it is rejected along with values outside 0...1.
bool inSrgb(const Rgba& c) {
  for (double v : {c.r, c.g, c.b, c.a})
    if (!(v >= 0.0 && v <= 1.0)) return false;
  return true;
}
}  // namespace

// Each channel is a linear mix, and the fraction is not clamped. For example, base r 0.2, target r
// 1.0 and fraction 0.25 give 0.75*0.2 + 0.25*1.0 = 0.4. A colour outside 0...1 or a non-finite
// fraction returns base unchanged.
Rgba blendColors(const Rgba& target, const Rgba& base, double fraction) {
  if (!inSrgb(base) || !inSrgb(target) || !std::isfinite(fraction)) return base;
  auto mix = [fraction](double b, double t) { return (1.0 - fraction) * b + fraction * t; };
  return {mix(base.r, target.r), mix(base.g, target.g), mix(base.b, target.b), mix(base.a, target.a)};
}

// ---- gapped rounded frame ----

double gapCornerLength(double w, double h, double cornerRadius) {
  // A small box scales the length with its shorter side, and a large one with the radius. For
  // example, w = h = 300 and radius 10 give min(98.1, 10) * 1.528665 ≈ 15.3.
  return std::min(std::min(w, h) / 3.05733, cornerRadius) * 1.528665;
}

// The outline is left open along the top edge between s and e, where the title sits.
std::vector<PathSegment> gapRoundedRectPath(double W, double H, double cornerRadius, double gapStart, double gapWidth) {
  const double c = gapCornerLength(W, H, cornerRadius);
  // The gap is kept within the straight stretch of the top edge. For example, W 200, c 15,
  // gapStart 40 and width 60 give s 40 and e 100. A gapStart of 5 moves s to 15, and a width of
  // 500 pulls e back to 185.
  double s = std::min(W - c, gapStart);
  if (s <= c) s = c;
  double e = s + gapWidth;
  if (e <= c) e = c;
  if (e > W - c) e = W - c;

  std::vector<PathSegment> p;
  auto line = [&](double x, double y) { p.push_back({PathSegment::Line, x, y}); };
  auto curve = [&](double x, double y, double ax, double ay, double bx, double by) {
    p.push_back({PathSegment::Curve, x, y, ax, ay, bx, by});
  };
  // Starting at the gap's right end and finishing at its left end means the path never draws the
  // stretch from s to e.
  p.push_back({PathSegment::Move, e, 0});
  line(W - c, 0);
  // Each corner is three cubic pieces through fixed fractions of c. Every curve lists its end
  // point first, then its two control points.
  curve(W - 0.381 * c, 0.039 * c, W - 0.7 * c, 0, W - 0.527 * c, 0);
  curve(W - 0.039 * c, 0.381 * c, W - 0.196 * c, 0.088 * c, W - 0.088 * c, 0.196 * c);
  curve(W, c, W, 0.527 * c, W, 0.7 * c);
  line(W, H - c);
  curve(W - 0.039 * c, H - 0.381 * c, W, H - 0.7 * c, W, H - 0.527 * c);
  curve(W - 0.381 * c, H - 0.039 * c, W - 0.088 * c, H - 0.196 * c, W - 0.196 * c, H - 0.088 * c);
  curve(W - c, H, W - 0.527 * c, H, W - 0.7 * c, H);
  line(c, H);
  curve(0.381 * c, H - 0.039 * c, 0.7 * c, H, 0.527 * c, H);
  curve(0.039 * c, H - 0.381 * c, 0.196 * c, H - 0.088 * c, 0.088 * c, H - 0.196 * c);
  curve(0, H - c, 0, H - 0.527 * c, 0, H - 0.7 * c);
  line(0, c);
  curve(0.039 * c, 0.381 * c, 0, 0.7 * c, 0, 0.527 * c);
  curve(0.381 * c, 0.039 * c, 0.088 * c, 0.196 * c, 0.196 * c, 0.088 * c);
  curve(c, 0, 0.527 * c, 0, 0.7 * c, 0);
  // The path is not closed, because closing it would draw over the gap.
  line(s, 0);
  return p;
}

OutterFrameGeometry outterFrameGeometry(double groupW, double groupH, double yOffset, const FrameRect& titleRect,
                                        double horiPadding, double vertPadding) {
  // horiPadding outside the group left and right, 10 - yOffset below its top, vertPadding below
  // its bottom; the gap over the title (in the outline's own coordinates).
  const double w = groupW + 2 * horiPadding;
  // The outline's bottom lands at (10 - yOffset) + h = groupH + vertPadding below the group's top.
  // For example, groupH 100, vertPadding 12 and yOffset 4 give top 6 and height 106, so the bottom
  // is at 112.
  const double h = groupH + vertPadding - 10 + yOffset;
  // The gap start is shifted by horiPadding because the outline's origin lies that far left of the
  // group.
  return {{-horiPadding, 10 - yOffset, w, h}, titleRect.x + horiPadding, titleRect.w};
}

// ---- tab host ----

int shownTab(std::int64_t selection) {
  // A stored selection outside the tab range falls back to the first tab.
  return selection >= 0 && selection < kTabCount ? static_cast<int>(selection) : 0;
}

double tabButtonWidth(int i, int selected) { return i == selected ? 70.0 : 51.6; }

// On system 13 and later, the first and last tabs get one rounder value of 15. Every other case
// uses 8 throughout.
CornerRadii tabHighlightRadii(int selected, int osMajor) {
  if (osMajor >= 13 && selected == 0) return {15, 8, 8, 8};
  if (osMajor >= 13 && selected == kTabCount - 1) return {8, 15, 8, 8};
  return {8, 8, 8, 8};
}

SpringRect::~SpringRect() {
  // The repeating timer's callback captures this, so it is stopped before the object goes away.
  if (timer_) timer_->invalidate();
}

// Jumps straight to r. Any running animation is stopped and the velocities are cleared, so a later
// animateTo starts from rest.
void SpringRect::setImmediately(const FrameRect& r) {
  if (timer_) timer_->invalidate();
  timer_.reset();
  value_ = target_ = r;
  std::fill(std::begin(vel_), std::end(vel_), 0.0);
  if (apply_) apply_(value_);
}

// While a timer runs, only the target moves, and the current velocity carries over into the new
// motion. last_ is reset so the first step measures its interval from now.
void SpringRect::animateTo(const FrameRect& r) {
  target_ = r;
  if (timer_) return;
  last_ = platform::mainLoop().now();
  timer_ = platform::mainLoop().schedule(1.0 / 60, true, [this] { step(); });
}

void SpringRect::step() {
  // A damped spring: stiffness (2 pi / response)^2, damping 4 pi zeta / response.
  constexpr double kResponse = 0.1, kDamping = 0.9;
  constexpr double kPi = 3.14159265358979323846;
  // With these constants, k = (2π/0.1)² ≈ 3948 and d ≈ 113.1, which is slightly underdamped.
  const double k = std::pow(2 * kPi / kResponse, 2), d = 4 * kPi * kDamping / kResponse;
  const double now = platform::mainLoop().now();
  // The interval is capped at 0.05 s so a stalled main loop cannot make the spring jump, and a
  // clock going backwards gives zero.
  double dt = std::clamp(now - last_, 0.0, 0.05);
  last_ = now;
  double* v[4] = {&value_.x, &value_.y, &value_.w, &value_.h};
  const double t[4] = {target_.x, target_.y, target_.w, target_.h};
  bool settled = true;
  // Small sub-steps keep the integration stable at any frame rate.
  for (int sub = 0; sub < 4; ++sub)
    for (int i = 0; i < 4; ++i) {
      // Velocity is updated first, and position then moves with the new velocity, in four
      // quarter-interval sub-steps.
      const double a = -k * (*v[i] - t[i]) - d * vel_[i];
      vel_[i] += a * dt / 4;
      *v[i] += vel_[i] * dt / 4;
    }
  // The frame counts as settled only when every component is within 0.05 of its target and slower
  // than 0.5 per second. It then snaps exactly to the target and the timer stops.
  for (int i = 0; i < 4; ++i)
    if (std::fabs(*v[i] - t[i]) > 0.05 || std::fabs(vel_[i]) > 0.5) settled = false;
  if (settled) {
    value_ = target_;
    std::fill(std::begin(vel_), std::end(vel_), 0.0);
    timer_->invalidate();
    timer_.reset();
  }
  // apply_ receives every intermediate frame, including the final snapped one.
  if (apply_) apply_(value_);
}

// ---- modifier menu ----

std::vector<std::string> modifierMenuOrder(const ModifierList& list) {
  // Names are ordered by mask, and the stable sort keeps list order among equal masks. For
  // example, ("A",8), ("B",0), ("C",2) gives B, C, A.
  auto sorted = list;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  std::vector<std::string> names;
  for (auto& [name, mask] : sorted) names.push_back(name);
  return names;
}

std::string modifierTitle(const std::string& name) {
  // Only these two names are localized, and every other name is shown as it is.
  if (name == "None") return localized("Modifier None");
  if (name == "No Mod") return localized("Modifier No Mod");
  return name;
}

std::string modifierNameFor(const ModifierList& list, std::uint64_t mask) {
  // The first name whose mask matches wins, and an empty string means no name has that mask.
  for (const auto& [name, m] : list)
    if (m == mask) return name;
  return {};
}

void selectModifier(const ModifierList& list, const std::string& name, const Binding<std::uint64_t>& mod,
                    const std::function<void(std::uint64_t)>& onChange) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == name; });
  // An unknown name writes nothing and does not call onChange.
  if (it == list.end()) return;
  mod.set(it->second);
  // onChange receives the value read back after the write, not the mask from the list.
  if (onChange) onChange(mod.get());
}

// ---- toggle row ----

ToggleModel::ToggleModel(Binding<bool> ctrl, std::function<void(bool, bool)> onChange)
    : ctrl_(std::move(ctrl)), onChange_(std::move(onChange)), seen_(ctrl_.get()) {}

void ToggleModel::clickToggle() {
  // The flag is set before the write so the next sync() can attribute the change to this click.
  byClick_ = true;
  ctrl_.set(!ctrl_.get());
}

// Must be called after each possible change of the bound value. It compares the value with the
// last one seen and fires the handler once per real change.
void ToggleModel::sync() {
  const bool now = ctrl_.get();
  if (now == seen_) {
    // A click whose write changed nothing must not claim a later change made elsewhere.
    byClick_ = false;
    return;
  }
  seen_ = now;
  // The flag is consumed here, so only the first change after a click counts as clicked.
  const bool click = std::exchange(byClick_, false);
  // From a copy: the handler may rebuild what holds this control, and this model with it.
  if (auto handler = onChange_) handler(now, click);
}

// ---- sliders ----

std::int64_t gainIndex(double v, std::int64_t stepsInTenth, std::int64_t low, std::int64_t high) {
  // The index is round(stepsInTenth * log10(v)). For example, v = 2 with 10 steps gives
  // round(3.01) = 3. Zero and negative values go through the smallest double, so the log stays
  // finite and clamps to low. A NaN v also lands on low.
  double x = std::nearbyint(static_cast<double>(stepsInTenth) * std::log10(std::max(v, 5e-324)));
  if (std::isnan(x)) x = static_cast<double>(low);
  x = std::min(x, static_cast<double>(high));
  x = std::max(x, static_cast<double>(low));
  return static_cast<std::int64_t>(x);
}

double gainValue(std::int64_t i, std::int64_t stepsInTenth) {
  // This is the inverse of gainIndex, so index 3 with 10 steps gives 10^0.3 ≈ 1.995.
  return std::pow(10.0, static_cast<double>(i) / static_cast<double>(stepsInTenth));
}

namespace {
std::string format(const char* fmt, auto... args) {
  // Output longer than 63 characters is cut off by snprintf.
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// Steps for a travel of tx over a bar W wide spanning s steps, cut toward zero; 0 when the
// bar has no width or the result is not a number.
std::int64_t stepsFor(double s, double tx, double width) {
  if (!(width > 0)) return 0;
  // For example, a span of 46 steps, a travel of 30 and a width of 200 give 6.9, which becomes 6.
  // A travel of -30 gives -6.
  double d = s * (tx / width);
  if (!std::isfinite(d)) return 0;
  d = std::trunc(d);
  // The clamp keeps the cast to int64 in range.
  constexpr double kMax = 9.0e15;
  return static_cast<std::int64_t>(std::clamp(d, -kMax, kMax));
}
}  // namespace

// For example, 2.5 shows as "2.5" and 0.25 shows as "1 / 4.0".
std::string gainLabel(double v) { return v >= 1.0 ? format("%.1f", v) : format("1 / %.1f", 1.0 / v); }

// The seen values are seeded from the store, so the first sync() reports nothing.
SliderModel::SliderModel(SliderConfig config) : config_(std::move(config)) {
  if (config_.kind == SliderKind::Gain) {
    seenGain_ = config_.gain.get();
    idx_ = gainIndex(seenGain_, config_.step, config_.low, config_.high);
  } else {
    seenValue_ = config_.value.get();
  }
}

std::int64_t SliderModel::positions() const {
  switch (config_.kind) {
    case SliderKind::Range: {
      const auto& r = config_.range;
      if (r.size() != 3 || r[1] == 0) return 0;
      // The range is start, step, end. For example, {10, 5, 30} has 5 positions, and a step of 0
      // or a malformed triple has none.
      return (r[2] - r[0]) / r[1] + 1;
    }
    case SliderKind::Array: return static_cast<std::int64_t>(config_.array.get().size());
    default: return 0;
  }
}

bool SliderModel::inert() const {
  // A Range or Array slider with fewer than two positions cannot be dragged, clicked or stepped.
  return (config_.kind == SliderKind::Range || config_.kind == SliderKind::Array) && positions() < 2;
}

bool SliderModel::outlineOnly() const {
  if (config_.kind != SliderKind::Engage) return false;
  auto v = bound();
  // Engage values outside 4...50 are drawn as an outline.
  return v < 4 || v > 50;
}

// A Gain slider works on the log index, while every other kind works on the stored integer itself.
std::int64_t SliderModel::bound() const { return config_.kind == SliderKind::Gain ? idx_ : config_.value.get(); }

void SliderModel::writeBound(std::int64_t v) {
  if (config_.kind == SliderKind::Gain) {
    idx_ = v;
    // Writing a Gain index stores 10^(v/step), and idx_ keeps the index so it can be read back
    // exactly.
    config_.gain.set(gainValue(v, config_.step));
  } else {
    config_.value.set(v);
  }
}

std::int64_t SliderModel::clampValue(std::int64_t v) const {
  switch (config_.kind) {
    case SliderKind::Gain:
    case SliderKind::Int: return std::min(std::max(config_.low, v), config_.high);
    case SliderKind::Pressure: return std::clamp<std::int64_t>(v, 0, 3);
    case SliderKind::Engage: return std::clamp<std::int64_t>(v, 4, 50);
    case SliderKind::Range:
    // Array and Range values are clamped to 0...positions-1, and to 0 when there are no positions.
    case SliderKind::Array: return std::clamp<std::int64_t>(v, 0, std::max<std::int64_t>(positions() - 1, 0));
  }
  return v;
}

// Dividing this offset from the slider's low end by span() gives the filled fraction.
double SliderModel::position() const {
  switch (config_.kind) {
    case SliderKind::Gain: return static_cast<double>(idx_ - config_.low);
    case SliderKind::Int: return static_cast<double>(config_.value.get() - config_.low);
    case SliderKind::Engage: return static_cast<double>(config_.value.get() - 4);
    default: return static_cast<double>(config_.value.get());
  }
}

double SliderModel::span() const {
  switch (config_.kind) {
    case SliderKind::Gain:
    case SliderKind::Int: return static_cast<double>(config_.high - config_.low);
    case SliderKind::Pressure: return 3;
    case SliderKind::Engage: return 46;
    default: return static_cast<double>(positions() - 1);
  }
}

std::int64_t SliderModel::clickStep() const { return config_.kind == SliderKind::Int ? config_.step : 1; }

double SliderModel::fillWidth(double width) const {
  // For example, width 200 with Engage value 27 gives position 23 of span 46, so the fill is 100.
  // A NaN from 0/0 draws no fill, and an infinite result is clamped to the width.
  double f = width * position() / span();
  if (std::isnan(f)) return 0;
  return std::max(0.0, std::min(f, width));
}

void SliderModel::dragChanged(double tx, double /*x*/, double width) {
  if (!config_.en() || inert()) return;
  // tx is the total travel since the press. last_ is captured once at the start, so each change
  // applies delta to the starting value instead of accumulating.
  if (!isDraging_) last_ = bound();
  std::int64_t delta = stepsFor(span(), tx, width);
  if (config_.kind == SliderKind::Gain) {
    if (delta == 0 && !isDraging_) return;
  } else if (config_.kind == SliderKind::Int) {
    const auto interval = config_.step;
    if (interval > 0) {
      // An Int slider needs one full interval of travel before a drag begins, and delta is then
      // cut toward zero to a whole interval. For example, interval 5 turns 13 into 10 and -13 into
      // -10.
      if (std::llabs(delta) < interval && !isDraging_) return;
      delta -= delta % interval;
    }
  }
  writeBound(clampValue(last_ + delta));
  // The drag counts as started only once the value has actually moved. Until then, dragEnded may
  // still treat the gesture as a click.
  if (bound() != last_) isDraging_ = true;
}

void SliderModel::dragEnded(double tx, double x, double width) {
  if (!config_.en() || inert()) return;
  if (!isDraging_) {
    // A press that never started a drag and travelled less than one step is a click, which moves
    // one step toward the side of the fill edge it landed on. For example, an Int slider with
    // range 0...100, step 10 and width 200 has a step width of 20, so a tap at x 150 with value 50
    // (edge at 100) sets 60.
    double stepWidth = config_.kind == SliderKind::Int
                           ? width / (static_cast<double>(config_.high - config_.low) / static_cast<double>(config_.step))
                           : width / span();
    if (stepWidth > std::fabs(tx)) {
      const double edge = width * position() / span();
      const auto v = bound();
      writeBound(clampValue(x > edge ? v + clickStep() : v - clickStep()));
    }
  }
  isDraging_ = false;
  last_ = bound();
  // update() runs once per gesture, at its end, rather than on every drag movement.
  config_.update();
}

void SliderModel::sync() {
  if (config_.kind == SliderKind::Gain) {
    const double g = config_.gain.get();
    // Only a value different from the last one seen triggers the haptic and the live update, and
    // NaN followed by NaN counts as unchanged.
    if (g == seenGain_ || (std::isnan(g) && std::isnan(seenGain_))) return;
    seenGain_ = g;
    idx_ = gainIndex(g, config_.step, config_.low, config_.high);
  } else {
    const auto v = config_.value.get();
    if (v == seenValue_) return;
    seenValue_ = v;
  }
  config_.haptic();
  config_.rtUpdate();
}

void SliderModel::step(int direction) {
  // This path is used by keyboard and accessibility steps, and an Array slider does not take them.
  if (config_.kind == SliderKind::Array || !config_.en()) return;
  if (config_.kind == SliderKind::Range && positions() < 2) return;
  writeBound(clampValue(bound() + direction * clickStep()));
  // update() is posted to the main loop, so it runs after the caller returns.
  platform::mainLoop().post([update = config_.update] { update(); });
}

void SliderModel::accessibilityIncrement() { step(+1); }
void SliderModel::accessibilityDecrement() { step(-1); }

std::string SliderModel::label() const {
  switch (config_.kind) {
    case SliderKind::Gain: return gainLabel(config_.gain.get());
    case SliderKind::Int: return format("%lld", static_cast<long long>(config_.value.get()));
    case SliderKind::Pressure: return format("%d", static_cast<int>(config_.value.get()));
    case SliderKind::Engage: {
      auto v = config_.value.get();
      // The top Engage value 50 shows a localized word, and every other value is shown as the
      // value minus 4.
      return v == 50 ? localized("Slider label always Engage") : format("%d", static_cast<int>(v - 4));
    }
    case SliderKind::Range: {
      if (config_.range.size() != 3) return {};
      // A Range slider shows start + index * step. For example, {10, 5, 30} with index 2 shows
      // "20".
      return format("%d", static_cast<int>(config_.range[0] + config_.value.get() * config_.range[1]));
    }
    case SliderKind::Array: {
      auto a = config_.array.get();
      auto i = config_.value.get();
      if (i < 0 || i >= static_cast<std::int64_t>(a.size())) return {};
      return format("%d", static_cast<int>(a[static_cast<std::size_t>(i)]));
    }
  }
  return {};
}

std::optional<std::string> SliderModel::accessibilityValue() const {
  switch (config_.kind) {
    case SliderKind::Gain: return format("%lf", config_.gain.get());
    case SliderKind::Engage: return format("%u", static_cast<unsigned>(config_.value.get()));
    // An Array slider exposes no accessibility value.
    case SliderKind::Array: return std::nullopt;
    default: return format("%lld", static_cast<long long>(config_.value.get()));
  }
}

double SliderModel::platformValue() const {
  switch (config_.kind) {
    case SliderKind::Gain: return config_.gain.get();
    case SliderKind::Range:
      // A Range slider reports the real value to the platform, not its position index.
      if (config_.range.size() == 3) return static_cast<double>(config_.range[0] + config_.value.get() * config_.range[1]);
      return 0;
    default: return static_cast<double>(config_.value.get());
  }
}

void SliderModel::setPlatformValue(double v) {
  if (!std::isfinite(v)) return;
  // Non-finite input is ignored, and everything else is truncated and kept within int64.
  const auto t = static_cast<std::int64_t>(std::clamp(std::trunc(v), -9.0e15, 9.0e15));
  switch (config_.kind) {
    case SliderKind::Gain: config_.gain.set(v); break;
    case SliderKind::Array: break;
    case SliderKind::Range:
      // This converts the value back to an index with integer division. For example, 22 with {10,
      // 5, 30} gives 2.
      if (config_.range.size() == 3 && config_.range[1] != 0) config_.value.set((t - config_.range[0]) / config_.range[1]);
      break;
    default: config_.value.set(t);
  }
}

// ---- confirm-delete button ----

ConfirmDeleteModel::ConfirmDeleteModel(std::function<void()> action, std::function<void()> changed)
    : action_(std::move(action)), changed_(std::move(changed)) {}

void ConfirmDeleteModel::click() {
  // A click that lands here tells any pending outside-press check that the press was on this
  // control, so that check will not disarm it.
  if (pressOutside_) *pressOutside_ = false;
  pressOutside_.reset();
  // The first click arms the button for 5 s, and a second click while it is armed disarms it and
  // runs the action.
  if (*phase_ == 0) {
    *phase_ = 1;
    cursorIn_ = true;
    // Never cancelled: an earlier arming's reset also ends a later one.
    std::weak_ptr<int> phase = phase_;
    platform::mainLoop().postAfter(5.0, [phase, changed = changed_] {
      if (auto p = phase.lock()) {
        *p = 0;
        if (changed) changed();
      }
    });
  } else if (*phase_ == 1) {
    *phase_ = 0;
    if (changed_) changed_();
    // Last, from a copy: the deletion may take this control, and this model, with it.
    if (auto action = action_) action();
    return;
  }
  // This is reached after arming, and after a click made in any phase other than 0 or 1.
  if (changed_) changed_();
}

void ConfirmDeleteModel::leftDownChanged(bool down) {
  // Only a press while armed and with the cursor away from the button is checked.
  if (!down || cursorIn_ || *phase_ == 0) return;
  // The press is seen here before the control under it gets it: decide once it was delivered.
  auto outside = std::make_shared<bool>(true);
  pressOutside_ = outside;
  std::weak_ptr<int> phase = phase_;
  // If nothing has cleared the flag once the press has been delivered, the press landed elsewhere,
  // and the button disarms.
  platform::mainLoop().post([phase, outside, changed = changed_] {
    auto p = phase.lock();
    if (!p || !*outside || *p == 0) return;
    *p = 0;
    if (changed) changed();
  });
}

double ConfirmDeleteModel::nextBling() {
  // The value alternates between two values that add up to 1.1. For example, 0.3 becomes 0.8 and
  // then 0.3 again.
  bling_ = 1.1 - bling_;
  return bling_;
}

// ---- wheel-remapping scroller ----

WheelScrollerModel::~WheelScrollerModel() {
  if (debounce_) debounce_->invalidate();
}

// The limit is the document width minus the cells needed to fill the clip. For example, a document
// of 600 with 12 icons has cells of 50, so a clip of 175 needs 3.5, which rounds up to 4 cells,
// and the limit is 400.
double WheelScrollerModel::limit(double docWidth, double clipWidth, std::int64_t iconCount) {
  const double cell = docWidth / static_cast<double>(iconCount);
  double cells = clipWidth / cell;
  cells = cells >= 0 ? std::ceil(cells) : std::floor(cells);
  return docWidth - cell * cells;
}

double WheelScrollerModel::wheel(double originX, double deltaX, double deltaY, double docWidth, double clipWidth,
                                 std::function<void(double)> snap) {
  double x = originX;
  // A purely vertical wheel scrolls horizontally at half speed, and scrolling down moves the
  // content left.
  if (deltaX == 0) x = originX - 0.5 * deltaY;
  const double cell = docWidth / static_cast<double>(iconCount_);
  const double lim = limit(docWidth, clipWidth, iconCount_);
  // The offset is clamped to 0 up to the limit, and a negative limit pins it at 0.
  x = std::max(0.0, std::min(x, std::max(lim, 0.0)));
  if (!std::isfinite(x)) x = 0;
  if (debounce_) debounce_->invalidate();
  // Each wheel event restarts a 0.5 s timer, so the snap only happens once the wheel goes quiet.
  // For example, x 130 with a cell of 50 snaps to 150.
  debounce_ = platform::mainLoop().schedule(0.5, false, [x, cell, snap = std::move(snap)] {
    double snapped = cell > 0 ? std::nearbyint(x / cell) * cell : x;
    if (snap) snap(snapped);
  });
  return x;
}

// ---- text fields ----

FieldRegistry& FieldRegistry::shared() {
  // The registry is never deleted, so it stays usable during static destruction.
  static FieldRegistry* registry = new FieldRegistry();
  return *registry;
}

// A tag that is already registered has its field replaced.
void FieldRegistry::add(const std::string& tag, std::shared_ptr<FocusableField> field) { fields_[tag] = std::move(field); }

void FieldRegistry::remove(const std::string& tag) { fields_.erase(tag); }

void FieldRegistry::focus(const std::string& id) {
  auto it = fields_.find(id);
  // An unknown tag, a null field, or a field that is not in a window is skipped.
  if (it == fields_.end() || !it->second || !it->second->hasWindow()) return;
  it->second->focusAndSelectAll();
}

FocusableField* FieldRegistry::field(const std::string& tag) const {
  auto it = fields_.find(tag);
  // The pointer does not own the field and stays valid only while the field is registered.
  return it == fields_.end() ? nullptr : it->second.get();
}

// ---- pan button ----

ColorRole panPillColor(const BtnHilited& h, const settings::AnApp& item, const settings::AppMap& apps) {
  // Without a pan button the pill is muted. It uses the normal colour when the pan button matches
  // the entry under the empty key, and yellow otherwise.
  if (h.btn == kNoPanButton) return ColorRole::mutedAccent;
  if (item.panBtn == settings::entryOrFresh(apps, "").panBtn) return ColorRole::primary;
  return ColorRole::mutedYellow;
}

namespace {
// Every Move binding of button b in the entry comes back on.
void enableMoveBindings(settings::AnApp& app, std::uint64_t b) {
  // A value at or above kNoPanButton names no button, so there is nothing to re-enable.
  if (b >= kNoPanButton) return;
  auto it = app.btn.find(b);
  if (it == app.btn.end()) return;
  for (auto& [mod, gestures] : it->second) {
    auto move = gestures.find(settings::ActGes::Move);
    if (move == gestures.end()) continue;
    for (auto& [dir, action] : move->second) action.enabled = true;
  }
}
}  // namespace

void panButtonPress(bool leftDown, bool hoverIn, BtnHighlighted& btnHi, settings::Apps& apps, const std::string& key,
                    bool isGlobal) {
  if (!leftDown) return;
  const BtnHilited h = btnHi.h.get();
  // When a button is already highlighted, a press inside the pill switches the highlight to the
  // no-pan marker, and a press outside does nothing.
  if (h.btn != kNoPanButton) {
    if (!hoverIn) return;
    btnHi.h.set({kNoPanButton, 0, settings::ActGes::Click, settings::ActDir::None});
    return;
  }
  // The highlighted button is cleared and the entry loses its pan button. The Move bindings of the
  // old button are enabled again.
  btnHi.h.modify([](BtnHilited& v) { v.btn.reset(); });
  apps.a.modify([&](settings::AppMap& map) {
    auto& item = map[key];
    const auto old = item.panBtn;
    item.panBtn = kNoPanButton;
    enableMoveBindings(item, old);
    if (!isGlobal) return;
    // An edit of the global entry reaches every unlocked exception that panned with the same
    // button, and the global entry itself is skipped.
    for (auto& [k, app] : map) {
      if (k.empty() || app.btnLock || app.panBtn != old) continue;
      app.panBtn = kNoPanButton;
      enableMoveBindings(app, old);
    }
  });
}

std::string panButtonTitle(std::uint64_t panBtn, std::uint64_t panMod) {
  // Zero or any value from kNoPanButton up reads as no pan button. Only the low 8 bits of the
  // modifier word form the prefix.
  if (panBtn == 0 || panBtn >= kNoPanButton) return localized("Button tab No button pan");
  const std::string p = settings::modifierSymbols(static_cast<std::uint32_t>(panMod & 0xFF), 0);
  if (panBtn == 31) return p + localized("Button tab Thumbwheel pan");
  if (panBtn == 1) return p + localized("Button tab Right button pan");
  // For example, button 3 shows the prefix, the localized word for button, "3", and the pan
  // suffix.
  return p + localized("Button tab Button") + std::to_string(panBtn) + localized("Button tab pan");
}

// ---- application icon strip ----

std::string appPath(const settings::AnApp& app) {
  std::string abs = app.url.absolute();
  constexpr std::string_view kScheme = "file://";
  // Only a file URL loses its scheme, and any other absolute string is returned as it is.
  if (abs.starts_with(kScheme)) abs.erase(0, kScheme.size());
  return abs;
}

namespace {
std::string stem(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto slash = p.rfind('/');
  std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
  auto dot = last.rfind('.');
  if (dot != std::string::npos && dot > 0) last.resize(dot);
  return last;
}
}  // namespace

std::vector<std::string> sortedAppKeys(const settings::AppMap& apps) {
  std::vector<std::pair<std::string, std::string>> named;
  named.reserve(apps.size());
  for (const auto& [k, app] : apps) named.emplace_back(text::lowercased(appCellHint(k, app)), k);
  // Keys are sorted case-insensitively by their shown hint, and equal hints keep the map's key
  // order.
  std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> keys;
  keys.reserve(named.size());
  for (auto& [name, k] : named) keys.push_back(std::move(k));
  return keys;
}

std::string appCellHint(const std::string& key, const settings::AnApp& app) {
  if (auto decoded = platform::launchservices::filePath(app.url.absolute())) {
    std::filesystem::path p(*decoded);
    while (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    if (p == p.root_path() || p.empty()) return key;
    return p.stem().string();
  }
  // When the platform cannot decode the URL, the stem of the stripped path is used, and the bare
  // root again falls back to the key.
  if (appPath(app) == "/") return key;
  return stem(appPath(app));
}

std::string batteryIconName(std::int64_t batt) {
  if (batt < 1) return "";
  // The low byte is the level, capped at 100, and a second byte of 1 means charging.
  const std::int64_t level = std::min<std::int64_t>(batt & 0xFF, 100);
  const bool charging = ((batt >> 8) & 0xFF) == 1;
  if (level < 1 && !charging) return "";
  // The nearest of the five fills; a sliver of charge still shows the lowest one.
  const std::int64_t bucket = std::min<std::int64_t>(100, (level + 12) / 25 * 25);
  return "battery." + std::to_string(bucket) + (charging ? ".bolt" : "");
}

}  // namespace nv::ui
