/*
 * Names raw event-type numbers with three enums: gesture sub-types, framework event types and
 * system event types. Each has a fromRaw function that range-checks before casting. The checks
 * follow the gaps in each enum's numbering, so a value inside a gap gives nullopt rather than an
 * enumerator that does not exist.
 */
#pragma once
#include <cstdint>
#include <optional>

// Names of event-type numbers: the HID event types of gesture events, the application
// framework's event types and the HID system's event types. Each fromRaw fails outside the
// listed values.

namespace nv::actions {

// The values run without gaps from 0 up to Count.
enum class CGEventSubType : std::uint32_t {
  NULL_ = 0, VendorDefined, Button, Keyboard, Translation, Rotation, Scroll, Scale, Zoom, Velocity, Orientation,
  Digitizer, AmbientLightSensor, Accelerometer, Proximity, Temperature, NavigationSwipe, Pointer, Progress,
  MultiAxisPointer, Gyro, Compass, ZoomToggle, DockSwipe, SymbolicHotKey, Power, LED, FluidTouchGesture,
  BoundaryScroll, Biometric, Unicode, AtmosphericPressure, Force, MotionActivity, MotionGesture, GameController,
  Humidity, Collection, Brightness, GenericGesture, Count
};
inline std::optional<CGEventSubType> cgEventSubTypeFromRaw(std::int64_t raw) {
  // Count itself passes the check, so 0 through Count are accepted.
  if (raw < 0 || raw > static_cast<std::int64_t>(CGEventSubType::Count)) return std::nullopt;
  return static_cast<CGEventSubType>(raw);
}

// 21, 35 and 36 have no enumerator.
enum class NSEventType : std::uint32_t {
  LeftMouseDown = 1, LeftMouseUp = 2, RightMouseDown = 3, RightMouseUp = 4, MouseMoved = 5, LeftMouseDragged = 6,
  RightMouseDragged = 7, MouseEntered = 8, MouseExited = 9, KeyDown = 10, KeyUp = 11, FlagsChanged = 12,
  AppKitDefined = 13, SystemDefined = 14, ApplicationDefined = 15, Periodic = 16, CursorUpdate = 17, Rotate = 18,
  BeginGesture = 19, EndGesture = 20, ScrollWheel = 22, TabletPoint = 23, TabletProximity = 24,
  OtherMouseDown = 25, OtherMouseUp = 26, OtherMouseDragged = 27, Zoom = 28, Gesture = 29, DockControl = 30,
  FluidTouchGesture = 31, SmartMagnify = 32, QuickLook = 33, Pressure = 34, DirectTouch = 37
};
inline std::optional<NSEventType> nsEventTypeFromRaw(std::int64_t raw) {
  // Worked: 21 and 35 give nullopt, while 20, 22 and 37 give values.
  if ((raw >= 1 && raw <= 20) || (raw >= 22 && raw <= 34) || raw == 37) return static_cast<NSEventType>(raw);
  return std::nullopt;
}

// 16 through 21 have no enumerator, and 0 is the null event.
enum class NXEventType : std::uint32_t {
  NX_NULLEVENT = 0, NX_LMOUSEDOWN = 1, NX_LMOUSEUP = 2, NX_RMOUSEDOWN = 3, NX_RMOUSEUP = 4, NX_MOUSEMOVED = 5,
  NX_LMOUSEDRAGGED = 6, NX_RMOUSEDRAGGED = 7, NX_MOUSEENTERED = 8, NX_MOUSEEXITED = 9, NX_KEYDOWN = 10,
  NX_KEYUP = 11, NX_FLAGSCHANGED = 12, NX_KITDEFINED = 13, NX_SYSDEFINED = 14, NX_APPDEFINED = 15,
  NX_SCROLLWHEELMOVED = 22, NX_TABLETPOINTER = 23, NX_TABLETPROXIMITY = 24, NX_OMOUSEDOWN = 25, NX_OMOUSEUP = 26,
  NX_OMOUSEDRAGGED = 27, NX_ZOOM = 28
};
inline std::optional<NXEventType> nxEventTypeFromRaw(std::int64_t raw) {
  // Worked: 16 gives nullopt and 28 gives NX_ZOOM.
  if ((raw >= 0 && raw <= 15) || (raw >= 22 && raw <= 28)) return static_cast<NXEventType>(raw);
  return std::nullopt;
}

}  // namespace nv::actions
