#pragma once
#include <QMessageBox>
#include <memory>

#include "platform/alert/alert.h"

namespace nv::platform::qt {

// Shows request in a modal QMessageBox: the title as its message, the informative text below, the
// buttons in the order given. Returns the index of the button chosen; a box closed without a
// button (Escape, window closed) counts as the last button, the usual cancel place.
int runAlertInMessageBox(const AlertRequest& request);

// The box runAlertInMessageBox shows, not yet shown: the request's texts, its style's icon
// (warning or information) and its buttons, the first the default one, the last the escape one.
std::unique_ptr<QMessageBox> alertMessageBox(const AlertRequest& request);

// Installs runAlertInMessageBox as the alert presenter when the Qt platform shows windows to a
// person. Offscreen and minimal platforms keep the standard-error fallback, so that nothing
// waits for a click no one can give. Returns whether the presenter was installed.
bool installAlertPresenter();

}  // namespace nv::platform::qt
