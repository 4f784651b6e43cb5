#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace nv::app {

// Did-finish-launching: brings every subsystem up in the fixed order of start-up's one table of
// steps (startup.cpp). Up to the live taps and the harness it runs at once; the rest follows in
// order on the main loop's next turns, each behind the input already queued. args are the
// program's arguments after its path (a settings file may be among them).
void finishLaunching(const std::vector<std::string>& args);

// Runs at once what finishLaunching left for the loop's next turns (nothing once it has run):
// a sleep that comes first finds the program fully started. Windows still loading are built
// when their load ends.
void completeLaunching();
// The same for the quit path: nothing more is started (no windows' load, no background work),
// and windows still loading are not waited for.
void completeLaunchingForQuit();

// The program's fonts, palette, style and toolkit translations: before the first window. Once.
void installLook();

// The windows are loaded off the main thread, after the taps are live: `open` runs on a thread
// of its own (it may take long, or never end) and returns the build, which runs on the main
// thread once the loader has posted that it is ready (false: the windows cannot be had; start-up
// goes on without them). The start-up step of the windows waits for that post, serving input
// meanwhile, for up to ten seconds; then the steps after it go on and the windows come whenever
// their load ends. `start` runs the load (tests run it when they choose); by default a thread.
// Without a loader (tests that made their own application) nothing is loaded or built.
using WindowsBuild = std::function<bool()>;
void setWindowsLoader(std::function<WindowsBuild()> open,
                      std::function<void(std::function<void()>)> start = {});

// Something that must show a window before it goes on (a modal alert) builds them first: it
// starts their load if need be and waits for it, up to the same ten seconds from its start.
// Never from an input callback (see whenGuiApplicationReady).
void ensureGuiApplication();
// Runs `work` (showing something in the windows: a notice, the microphone item) once the windows
// are built, at once when they are or will not come. It never waits: input callbacks use it, and
// one that waited for the load would outlast the system's tap time-out, its tap switched off and
// its event let through to the applications. Work queued meanwhile runs in order when the load
// ends, or at its time limit (without the windows, as ensureGuiApplication would); a quit drops it.
void whenGuiApplicationReady(std::function<void()> work);

// Whether start-up's work beside the main loop is over (main thread): the installed and launch
// lists are in and the resident pages are marked as at rest. Memory measured before then is not
// the program's at rest (on a busy machine the scan of the installed applications takes seconds).
bool startupAtRest();

// Whether the windows could not be built (the program's exit status says so).
bool windowsFailed();
// Waits up to `limit` for a windows' load under way to end; true when none is under way (the
// process may then end normally: a load stuck in the dynamic loader holds the lock that the
// process's exit takes).
bool windowsLoadEnded(std::chrono::milliseconds limit);

}  // namespace nv::app
