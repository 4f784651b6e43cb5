#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The system side of actions: media and brightness keys, sleep and log-out requests, shell
// commands and programs, the screen lock, and the microphone's mute switch.

namespace nv::actions {

// Auxiliary key numbers of the media and brightness keys.
namespace nxkey {
inline constexpr int kSoundUp = 0;
inline constexpr int kSoundDown = 1;
inline constexpr int kBrightnessUp = 2;
inline constexpr int kBrightnessDown = 3;
inline constexpr int kMute = 7;
inline constexpr int kPlay = 16;
inline constexpr int kNext = 17;
inline constexpr int kPrevious = 18;
}  // namespace nxkey

// A press and a release of the key as system-defined events at the pointer.
void postSystemKey(int nxKey, std::uint64_t flags);
// An Apple event of class 'aevt' to the system process, no reply ('slep', 'rlgo').
void sendSystemAppleEvent(std::uint32_t eventId);
// Runs the command with "/bin/zsh -c"; its output and errors together, or nullopt when it could
// not be started. Blocks until the command closes its output.
std::optional<std::string> runShellCommand(const std::string& command);
// Starts a program with its output on the null device; does not wait. False when it could not
// be started.
bool launchProcess(const std::string& path, const std::vector<std::string>& arguments);
// Locks the screen through the login library, loaded at run time; nothing when it is missing.
// The library and its function are looked up once (prepareSystemActions, or the first lock);
// what was found then, or that nothing was, stands.
void lockScreen();
// Asks the dynamic loader, once, for all that the actions will need of it: the login library
// with its screen-lock function, and the modules of the user database (a "~user" path is looked
// up there, and the first look-up loads them). Main thread, at start, before the windows' module
// loads: the loader holds its lock for the whole of that load, constructors included, and an
// action asking it then would hold the main loop, and all input with it, until the load ends.
void prepareSystemActions();

// Flips every input mute control of the default input device, off the main thread, and shows
// each new state on the main loop. The caller checks the system version.
void toggleMicMute();
// The microphone item shows while muted; the notification follows when switched on.
void showMicMuteState(bool muted);

}  // namespace nv::actions
