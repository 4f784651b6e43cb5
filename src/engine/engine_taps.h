#pragma once

namespace nv::engine {

// The program's fifteen taps, in the order of the application shell's registry. The one naming
// of the taps: the engine switches them by these names and the shell keeps them in this order.
enum class EngineTap {
  scrollTap,
  keyTap,
  keyMonitorTap,
  otherBtnMonitorTap,
  moveMonitorTap,
  leftDragMonitorTap,
  rightBtnMonitorTap,
  rightDragMonitorTap,
  leftTap,
  leftDragTap,
  rightTap,
  rightDragTap,
  otherBtnTap,
  otherDragTap,
  moveTap,
};

}  // namespace nv::engine
