#pragma once
// System power-management settings ("SleepDisabled"), kept in $NIMBREVAXON_HOME/SMC/PowerSettings.plist
// beside the SMC key store. Only a privileged process may change them (see setProcessPrivileged).

#include <optional>
#include <string>

#include "platform/smc/smc_user_client.h"

namespace nv::platform::smc {

// Sets a boolean power setting; kIOReturnNotPrivileged from an unprivileged process,
// kIOReturnError when the settings file cannot be written.
kern_return_t setSystemPowerSetting(const std::string& key, bool value);

// The stored value, nullopt when never set (control surface for tests and the machine).
std::optional<bool> systemPowerSetting(const std::string& key);

}  // namespace nv::platform::smc
