#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <optional>

#include "platform/accessibility/ax.h"
#include "platform/inputsources/input_sources.h"
#include "platform/workspace/running_application.h"

namespace nv::actions {

// The running applications by process identifier, kept by the workspace observers; turns a
// window owner's pid into an application. Main thread only.
std::unordered_map<std::int32_t, platform::workspace::RunningApplication>& runningAppsByPid();

// The application under the pointer (or the one last activated): its identifier, pid (-1 or 0:
// none), the window under the pointer, the key of the per-application entry that applies
// ("" for the global entry), the key whose scroll options apply, and the pid of the running
// application the pointer's pid resolved to (-1: none; the raise activates it). appElement is the
// accessibility element of the application whose window under the pointer was last found.
struct CurApp {
  std::string appId;
  std::int32_t pid = -1;
  std::uint32_t windowId = 0;
  std::optional<platform::ax::Element> appElement;
  std::string appKey;
  std::string sclKey;
  std::int32_t runningPid = -1;
};
CurApp& curApp();

// The selectable keyboard input sources and the index of the selected one (-1: not listed).
std::vector<platform::inputsources::InputSource>& inputSources();
std::int64_t& currentInputSourceIndex();

// Back to the values at start (tests, each in its own platform home).
void resetShellState();

}  // namespace nv::actions
