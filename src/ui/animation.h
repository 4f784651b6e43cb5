#pragma once
#include <functional>
#include <memory>

// Animated values stepped on the main loop (about 60 steps a second, the last one exactly at the
// end), so that fades follow the loop's clock: the program's real clock, or a test's virtual one.

namespace nv::ui {

enum class AnimationCurve { Linear, EaseIn, EaseInEaseOut };

// The curve's progress at t in [0, 1] (clamped), from 0 to 1.
double animationProgress(AnimationCurve curve, double t);

class AnimatedValue {
 public:
  // apply receives every new value, on the main thread.
  AnimatedValue(double initial, std::function<void(double)> apply);
  ~AnimatedValue();
  AnimatedValue(const AnimatedValue&) = delete;
  AnimatedValue& operator=(const AnimatedValue&) = delete;

  double value() const;
  bool isAnimating() const;

  // Moves to target over duration seconds. A running animation is replaced: the value carries on
  // from where it is, and the replaced animation's completion runs at once. completion runs when
  // the target is reached (or the animation is replaced); a duration of 0 or less sets the value
  // at once and runs completion on the next turn of the main loop.
  void animate(double target, double duration, AnimationCurve curve, std::function<void()> completion = {});

  // Sets the value at once; a running animation is replaced as above.
  void set(double value);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace nv::ui
