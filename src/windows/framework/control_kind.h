#pragma once

// What a widget is to a person, for the ui map that tests drive the program from: the map lists
// the controls of the framework's own classes and Qt's by their class; a one-off widget that
// takes presses itself names its kind in this property ("button", "check", "rowMenu"...), and a
// control that takes the person out of the program (quit, restart, hiding the status item that
// opens the panel) says "leaves", so that a driver clicking every control leaves it out.
namespace nv::ui {

inline constexpr const char* kControlKind = "nvControl";

}  // namespace nv::ui
