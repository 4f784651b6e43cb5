#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace nv::platform::workspace {

// How the program appears: Regular (Dock icon and menu bar), Accessory (neither), Prohibited.
enum class ActivationPolicy : std::int32_t { Regular = 0, Accessory = 1, Prohibited = 2 };

// A running application as the workspace reports it. Two records are equal when every field is.
struct RunningApplication {
  std::int32_t processIdentifier = -1;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::filesystem::path> bundlePath;
  std::optional<std::string> localizedName;
  std::optional<std::filesystem::path> executablePath;
  ActivationPolicy activationPolicy = ActivationPolicy::Regular;
  bool operator==(const RunningApplication&) const = default;
};

}  // namespace nv::platform::workspace
