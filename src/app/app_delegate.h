#pragma once
#include <functional>
#include <string>
#include <vector>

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

// Did-finish-launching: brings every subsystem up in its fixed order. Up to the live taps and the
// harness it runs at once; the rest follows in order on the main loop's next turns. args are the
// program's arguments after its path (a settings file may be among them).
void finishLaunching(const std::vector<std::string>& args);

// Runs at once what finishLaunching left for the loop's next turns (nothing once it has run):
// a quit or a sleep that comes first finds the program fully started.
void completeLaunching();

// The program's fonts, palette, style and toolkit translations: before the first window. Once.
void installLook();

// The window system's application object takes longer to load than everything up to the live
// taps, so it is built on the main loop's first turn after them: the program says how to build
// it here. Anything about to show a window or an alert before then builds it first, with the
// look. Without a builder (tests that made their own application) nothing is built.
// ready, when given, says whether building now would not wait (it may start loading what the
// build needs off the main thread); the start-up step waits on later turns until it does.
// Shows the notification window with symbol, building the windows first when they are not yet.
void showNotice(const std::string& symbol);

void setGuiApplicationBuilder(std::function<void()> build, std::function<bool()> ready = {});
void ensureGuiApplication();

// The quit path: prepareForTermination, then the program ends.
void quitApplication();

}  // namespace nv::app
