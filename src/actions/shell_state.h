#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/inputsources/input_sources.h"
#include "platform/workspace/running_application.h"

namespace nv::actions {

// The running applications by process identifier, kept by the workspace observers; turns a
// window owner's pid into an application. Main thread only.
std::map<std::int32_t, platform::workspace::RunningApplication>& runningAppsByPid();

// The application the program acts for: its identifier, pid (-1 before the first) and the key
// of the per-application settings entry that applies ("" for the global entry).
struct CurApp {
  std::string appId;
  std::int32_t pid = -1;
  std::string key;
};
CurApp& curApp();

// The selectable keyboard input sources and the index of the selected one (-1: not listed).
std::vector<platform::inputsources::InputSource>& inputSources();
std::int64_t& currentInputSourceIndex();

// Back to the values at start (tests, each in its own platform home).
void resetShellState();

}  // namespace nv::actions
