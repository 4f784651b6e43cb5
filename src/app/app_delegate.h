#pragma once
#include <string>
#include <vector>

#include "app/startup.h"

namespace nv::app {

// Accessibility trust, asked before anything else: when the process is not trusted, the
// system's prompt; when that does not grant it, an alert offering relaunch or quit. Returns
// false when the program must end now (the user chose quit, or a relaunch was started).
bool ensureAccessibilityTrust();

// Will-finish-launching: asks every other running copy of this program to quit, then shows the
// main status item (the settings load that follows decides what stays). Exactly one copy may
// run, the newest: when a copy that started after this one is already registered (two started
// at the same moment each find the other), this one gives way and returns false without asking
// anyone to quit; the program then ends without loading or saving the settings.
bool terminateOtherInstances();

// The quit path: prepareForTermination, then the program ends.
void quitApplication();

}  // namespace nv::app
