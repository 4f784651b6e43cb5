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
void lockScreen();

// Flips every input mute control of the default input device, off the main thread, and shows
// each new state on the main loop. The caller checks the system version.
void toggleMicMute();
// The microphone item shows while muted; the notification follows when switched on.
void showMicMuteState(bool muted);

}  // namespace nv::actions
