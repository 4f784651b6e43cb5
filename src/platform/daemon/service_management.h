#pragma once
// The ServiceManagement stand-in: registering a daemon of the application writes its property
// list to $NIMBREVAXON_HOME/LaunchDaemons/<plist name>; the launchd stand-in (launchd.h) then
// starts the daemon when a client first connects to one of its mach services.
//
// Machine-description key (machine.plist):
//   "DaemonApproved"  boolean, default true: whether the user allowed the application's daemons
//                     to run. A registered daemon that is not approved stays "requires approval"
//                     and is never started.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/keyed_coder.h"

namespace nv::platform::daemon {

// The daemon property list.
struct DaemonDefinition {
  std::string label;
  // The program's path first; started with this argument vector, never through a shell.
  std::vector<std::string> programArguments;
  std::map<std::string, bool> machServices;
  std::vector<std::string> associatedBundleIdentifiers;
  // The executable of the application that registered the daemon: the one client it serves.
  std::string associatedExecutable;
  // Where the daemon's standard output and error go; empty means /dev/null.
  std::string standardOutPath;
  std::string standardErrorPath;
  // The program that registered the daemon (pid and process start time, set by registerService):
  // once it is gone, the registration is removed. 0: not recorded, kept.
  std::int64_t registeredByPid = 0;
  std::uint64_t registeredByStartTime = 0;

  static constexpr auto codingFields() {
    return std::tuple{coding::field("Label", &DaemonDefinition::label),
                      coding::field("ProgramArguments", &DaemonDefinition::programArguments),
                      coding::field("MachServices", &DaemonDefinition::machServices),
                      coding::field("AssociatedBundleIdentifiers", &DaemonDefinition::associatedBundleIdentifiers),
                      coding::field("AssociatedExecutable", &DaemonDefinition::associatedExecutable),
                      coding::field("StandardOutPath", &DaemonDefinition::standardOutPath),
                      coding::field("StandardErrorPath", &DaemonDefinition::standardErrorPath),
                      coding::field("RegisteredByPid", &DaemonDefinition::registeredByPid),
                      coding::field("RegisteredByStartTime", &DaemonDefinition::registeredByStartTime)};
  }
  void checkDecoded() const {
    if (label.empty() || programArguments.empty() || programArguments.front().empty())
      throw coding::DecodeError("a daemon needs a label and a program");
  }
};

// The values of SMAppService's status.
enum class ServiceStatus : int { NotRegistered = 0, Enabled = 1, RequiresApproval = 2, NotFound = 3 };

// One daemon of the application, named by its property list. The definition is what the
// application's bundle holds under that name.
class DaemonService {
 public:
  DaemonService(std::string plistName, DaemonDefinition definition);

  // Enabled when registered and approved; RequiresApproval when registered but not approved;
  // NotFound when the bundle's program is missing.
  ServiceStatus status() const;
  // Writes the property list, recording this process as the one that registered it; false (with
  // a reason) when the program is missing or the file cannot be written. Registering again
  // replaces the list.
  bool registerService(std::string* error = nullptr) const;
  // Removes the property list and stops the daemon's process; false when it was not registered.
  bool unregisterService(std::string* error = nullptr) const;

  const std::string& plistName() const { return plistName_; }
  const DaemonDefinition& definition() const { return definition_; }

 private:
  std::string plistName_;
  DaemonDefinition definition_;
};

// $NIMBREVAXON_HOME/LaunchDaemons.
std::filesystem::path launchDaemonsDir();
// The registered property list of that name, nullopt when absent or unreadable. A registration
// whose registering program has ended (killed before it could unregister) is removed on the way,
// as launchd drops the jobs of a program that is gone.
std::optional<DaemonDefinition> registeredDaemon(const std::string& plistName);
// Every readable registered property list, by file name (registrations of ended programs removed).
std::map<std::string, DaemonDefinition> registeredDaemons();
// Whether the user approved the application's daemons (machine description).
bool daemonsApproved();

}  // namespace nv::platform::daemon
