/*
 * Stores daemon registrations as encoded property lists, one file per plist name in the
 * LaunchDaemons folder, and reads them back through one reader that deletes registrations whose
 * registering process has ended. DaemonService stamps this process's pid and start time onto what
 * it writes, derives its status from that reader, and on unregistering removes the file before
 * asking launchd to stop the daemon.
 */
#include "platform/daemon/service_management.h"

#include <unistd.h>

#include <climits>

#include "platform/daemon/launchd.h"
#include "platform/defaults/atomic_file.h"
#include "platform/home/home.h"
#include "platform/machine/machine.h"
#include "platform/workspace/instance_registry.h"

namespace nv::platform::daemon {
namespace {

// Rejects empty names, "." and ".." and any slash, so the joined path stays directly inside
// LaunchDaemons.
bool plainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// An empty argument vector counts as missing; otherwise the program's path must be executable by
// this process.
bool programPresent(const DaemonDefinition& d) {
  return !d.programArguments.empty() && ::access(d.programArguments.front().c_str(), X_OK) == 0;
}

std::optional<DaemonDefinition> decodeDefinition(const std::string& bytes) {
  try {
    return coding::decodeFromBytes<DaemonDefinition>(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  } catch (const coding::DecodeError&) {
    return std::nullopt;
  }
}

// A pid outside 1..INT32_MAX, including the unrecorded 0, keeps the registration. A differing
// start time means the pid was reused: recorded start 900, current start 1500, reads as gone. With
// no start time available, it is gone only when /proc lacks the pid and that check did not itself
// fail.
bool registeringProgramGone(const DaemonDefinition& d) {
  if (d.registeredByPid <= 0 || d.registeredByPid > INT32_MAX) return false;
  auto pid = static_cast<std::int32_t>(d.registeredByPid);
  if (auto start = workspace::processStartTime(pid)) return *start != d.registeredByStartTime;
  std::error_code ec;
  return !std::filesystem::exists("/proc/" + std::to_string(pid), ec) && !ec;
}

// The definition at path; a registration left by a program that has ended is removed (unless it
// was replaced meanwhile) and reads as absent.
std::optional<DaemonDefinition> readDefinition(const std::filesystem::path& path) {
  std::string bytes;
  if (!readWholeFile(path, bytes)) return std::nullopt;
  auto d = decodeDefinition(bytes);
  if (!d || !registeringProgramGone(*d)) return d;
  std::string again;
  std::error_code ec;
  // Removed only if the second read matches the first, so a registration rewritten in between
  // stays on disk; this call still reads it as absent.
  if (readWholeFile(path, again) && again == bytes) std::filesystem::remove(path, ec);
  return std::nullopt;
}

}  // namespace

std::filesystem::path launchDaemonsDir() { return homeSubdir("LaunchDaemons"); }

// A machine description without the key approves.
bool daemonsApproved() { return Machine::current().boolean("DaemonApproved").value_or(true); }

std::optional<DaemonDefinition> registeredDaemon(const std::string& plistName) {
  if (!plainFileName(plistName)) return std::nullopt;
  return readDefinition(launchDaemonsDir() / plistName);
}

std::map<std::string, DaemonDefinition> registeredDaemons() {
  std::map<std::string, DaemonDefinition> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(launchDaemonsDir(), ec)) {
    if (!entry.is_regular_file(ec)) continue;
    if (auto d = readDefinition(entry.path())) out.emplace(entry.path().filename().string(), std::move(*d));
  }
  return out;
}

DaemonService::DaemonService(std::string plistName, DaemonDefinition definition)
    : plistName_(std::move(plistName)), definition_(std::move(definition)) {}

ServiceStatus DaemonService::status() const {
  // Through the reader, so that the registration of a program that has ended counts as none.
  if (registeredDaemon(plistName_))
    return daemonsApproved() ? ServiceStatus::Enabled : ServiceStatus::RequiresApproval;
  return programPresent(definition_) ? ServiceStatus::NotRegistered : ServiceStatus::NotFound;
}

bool DaemonService::registerService(std::string* error) const {
  if (!plainFileName(plistName_)) {
    if (error) *error = "invalid property-list name";
    return false;
  }
  if (definition_.label.empty() || !programPresent(definition_)) {
    if (error) *error = "the daemon's program is missing";
    return false;
  }
  // The stamp goes on a copy, not on this object's definition; the start time is 0 when it cannot
  // be read.
  auto recorded = definition_;
  auto pid = static_cast<std::int32_t>(::getpid());
  recorded.registeredByPid = pid;
  recorded.registeredByStartTime = workspace::processStartTime(pid).value_or(0);
  auto bytes = coding::encodeToBinary(recorded);
  return writeFileAtomically(launchDaemonsDir() / plistName_, bytes, error);
}

bool DaemonService::unregisterService(std::string* error) const {
  auto path = launchDaemonsDir() / plistName_;
  // Read before removing, so stopDaemon gets the definition the daemon was started from; if this
  // read drops an ended program's registration, the removal below finds no file and the call
  // reports not registered.
  auto registered = registeredDaemon(plistName_);
  std::error_code ec;
  if (!plainFileName(plistName_) || !std::filesystem::remove(path, ec)) {
    if (error) *error = "not registered";
    return false;
  }
  launchd::stopDaemon(registered ? *registered : definition_);
  return true;
}

}  // namespace nv::platform::daemon
