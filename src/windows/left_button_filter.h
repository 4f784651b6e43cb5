#pragma once
#include <QObject>

class QCoreApplication;

namespace nv::app {

// Writes LeftDown.state for left presses and releases in the program's own windows. The
// engine's taps write it for the input they see; presses on our own windows reach Qt directly,
// and the controls that act on the left button (the pan-button pill, confirm-delete) must see
// them too. The state is written before the press reaches the widget under the pointer, and
// only when it changes. A move with the button up, or a deactivation, clears a state that one
// of our presses left true when its release never arrived (its window went away).
class LeftButtonFilter : public QObject {
 public:
  explicit LeftButtonFilter(QObject* parent = nullptr) : QObject(parent) {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool pressedHere_ = false;  // the state was set by a press in our windows
};

// Installs one filter on the application (again: nothing more).
void installLeftButtonFilter(QCoreApplication& app);

}  // namespace nv::app
