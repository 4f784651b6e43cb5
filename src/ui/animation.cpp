/*
 * Eases a double toward a target by posting steps on the main loop and passing each value to an
 * apply callback. AnimatedValue owns a shared State. Each posted step holds only a weak pointer
 * and the generation it was scheduled with, so it does nothing once the value is destroyed or a
 * later animate or set bumps the generation. Each completion is taken out with std::exchange
 * before it runs, so it runs at most once, at the end or on interruption.
 */
#include "ui/animation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "platform/runloop/main_loop.h"

namespace nv::ui {

namespace {

// Upper bound on the delay between steps, in seconds.
constexpr double kStep = 1.0 / 60.0;

// A cubic Bézier timing curve from (0, 0) to (1, 1) with control points (x1, y1) and (x2, y2):
// solve x(s) = t for s, then return y(s).
double bezier(double x1, double y1, double x2, double y2, double t) {
  auto coord = [](double a, double b, double s) {
    double u = 1 - s;
    return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
  };
  // Bisection works because x(s) rises from 0 to 1 when both x controls lie in [0, 1]; 40 halvings
  // narrow s to within 2^-40.
  double lo = 0, hi = 1, s = t;
  for (int i = 0; i < 40; ++i) {
    s = (lo + hi) / 2;
    if (coord(x1, x2, s) < t) lo = s;
    else hi = s;
  }
  return coord(y1, y2, s);
}

}  // namespace

double animationProgress(AnimationCurve curve, double t) {
  // NaN or infinite t counts as finished (1.0); other values outside [0, 1] are clamped.
  t = std::clamp(std::isfinite(t) ? t : 1.0, 0.0, 1.0);
  // The endpoints come back exactly, not through the bisection's approximation.
  if (t == 0 || t == 1) return t;
  switch (curve) {
    case AnimationCurve::Linear: return t;
    case AnimationCurve::EaseIn: return bezier(0.42, 0, 1, 1, t);
    case AnimationCurve::EaseInEaseOut: return bezier(0.42, 0, 0.58, 1, t);
  }
  return t;
}

struct AnimatedValue::State : std::enable_shared_from_this<AnimatedValue::State> {
  double value = 0;
  std::function<void(double)> apply;
  std::uint64_t generation = 0;
  bool running = false;
  double from = 0, target = 0, start = 0, duration = 0;
  AnimationCurve curve = AnimationCurve::Linear;
  std::function<void()> completion;

  void setValue(double v) {
    value = v;
    if (apply) apply(v);
  }

  // Ends the running animation, if any, and runs its completion.
  void interrupt() {
    // Bumping the generation even when idle orphans any step already posted.
    ++generation;
    if (!running) return;
    running = false;
    // Emptied before it runs, so a completion that starts a new animation keeps that animation's
    // completion.
    if (auto done = std::exchange(completion, {})) done();
  }

  void step(std::uint64_t gen) {
    if (gen != generation || !running) return;
    double now = platform::mainLoop().now();
    // For example, start 10.0, duration 0.25 and now 10.1 give t = 0.4.
    double t = (now - start) / duration;
    // The tolerance ends on the step posted for the end time despite rounding, and the final value
    // is exactly target.
    if (t >= 1 - 1e-9) {
      running = false;
      setValue(target);
      if (auto done = std::exchange(completion, {})) done();
      return;
    }
    setValue(from + (target - from) * animationProgress(curve, t));
    scheduleNext(gen, now);
  }

  void scheduleNext(std::uint64_t gen, double now) {
    double remaining = start + duration - now;
    std::weak_ptr<State> weak = shared_from_this();
    // The delay is one frame or the time left, whichever is shorter, so the last step lands at the
    // end; it is zero once past it.
    platform::mainLoop().postAfter(std::min(kStep, std::max(0.0, remaining)), [weak, gen] {
      if (auto s = weak.lock()) s->step(gen);
    });
  }
};

AnimatedValue::AnimatedValue(double initial, std::function<void(double)> apply)
    : state_(std::make_shared<State>()) {
  state_->value = initial;
  state_->apply = std::move(apply);
}

// Pending steps become no-ops; a running animation's completion is not run.
AnimatedValue::~AnimatedValue() { ++state_->generation; }

double AnimatedValue::value() const { return state_->value; }
bool AnimatedValue::isAnimating() const { return state_->running; }

void AnimatedValue::animate(double target, double duration, AnimationCurve curve, std::function<void()> completion) {
  state_->interrupt();
  // The negated test also catches NaN.
  if (!(duration > 0) || !std::isfinite(duration)) {
    state_->setValue(target);
    // Posted rather than called, so animate returns before completion runs.
    if (completion) platform::mainLoop().post(std::move(completion));
    return;
  }
  auto& s = *state_;
  s.running = true;
  s.from = s.value;
  s.target = target;
  s.start = platform::mainLoop().now();
  s.duration = duration;
  s.curve = curve;
  s.completion = std::move(completion);
  s.scheduleNext(s.generation, s.start);
}

void AnimatedValue::set(double value) {
  state_->interrupt();
  state_->setValue(value);
}

}  // namespace nv::ui
