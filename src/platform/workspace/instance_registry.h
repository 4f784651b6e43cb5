#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/workspace/running_application.h"

namespace nv::platform::workspace {

// Registers the running program as an application instance, so that other copies started with
// the same platform home find it among the running applications (and can ask it to quit):
// $NIMBREVAXON_HOME/run/instances/<pid>.plist, a binary property list with "pid", "startTime"
// (the process's start time in clock ticks since boot, which tells a live registration from a
// stale one whose pid was reused), "bundleIdentifier", "bundlePath", "localizedName" and
// "executablePath". Removed again when the registration is destroyed.
class InstanceRegistration {
 public:
  InstanceRegistration();
  ~InstanceRegistration();
  InstanceRegistration(const InstanceRegistration&) = delete;
  InstanceRegistration& operator=(const InstanceRegistration&) = delete;
  // False when the record could not be written; error() says why.
  bool registered() const { return !path_.empty(); }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path path_;
  std::string error_;
};

// The registered instances whose processes still run as registered. Registrations of processes
// that have ended, or whose pid now belongs to another process, are removed on the way.
std::vector<RunningApplication> registeredInstances();

// The registration of pid, if it matches the process running under that pid right now.
std::optional<RunningApplication> liveRegisteredInstance(std::int32_t pid);

// The start time recorded in the live registration of pid.
std::optional<std::uint64_t> registeredStartTime(std::int32_t pid);

// Whether the copy (startTime, pid) started after the copy (otherStart, otherPid): by start time,
// and for copies started in the same clock tick by pid, so that every copy decides alike.
bool startedAfter(std::uint64_t startTime, std::int32_t pid, std::uint64_t otherStart, std::int32_t otherPid);

// The start time of a process in clock ticks since boot, as the kernel reports it.
std::optional<std::uint64_t> processStartTime(std::int32_t pid);

}  // namespace nv::platform::workspace
