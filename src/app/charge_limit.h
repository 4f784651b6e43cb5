#pragma once
// The battery charge limit and the client of the privileged helper. SMC writes go through the
// helper (registered as a daemon for each exchange and unregistered after it); SMC reads the
// application makes itself. Which charge routine follows a power-source change depends on the
// system version: 14.7-15.4 the limiter keys "CH0C"/"CH0I", 13.0-14.6 the key "CHWA" and the
// charge indicator "ACLC", other versions "ACLC" alone.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/xpc/xpc.h"

namespace nv::app {

class SMCommands {
 public:
  // 1 enabled; 0 not enabled within 3 seconds (for example not approved by the user), or the
  // program was asked to quit meanwhile; -1 registration failed; -2 system before 13. On the
  // main thread the wait keeps serving the main loop.
  static int registerHelper();
  // The helper's "ReturnVal" (0 written, -1 SMC not opened, -2 write failed); -3 no session;
  // -4 send failed (also when the helper refused this client); -5 system before 13;
  // -6 reply value not an integer.
  static int write(const std::string& code, std::uint8_t value);
  // "limiter147" with value (bit 0 "CH0C", bit 4 "CH0I"); results as write.
  static int limiter(std::uint8_t value);
  static void unregisterHelper();
};

// Writes "CHWA" through the helper and reads it back: 0 equal; -1026 different; -1025 the SMC
// could not be opened or read; -1024 helper not enabled (or, on the main thread, in use by a
// charge step that is waiting for it); a negative write result passed on.
int setChargeLimit(std::uint8_t limit);

// "ReturnVal" as a signed decimal integer with an optional sign; nullopt for anything else.
std::optional<int> parseReturnValue(const std::string& text);

// Runs routine on the charge queue: a global queue that runs the charge routines and the helper
// exchanges one at a time, in the order they were asked for, off the main loop.
void runOnChargeQueue(std::function<void()> routine);

// Each takes its routine to the charge queue 1.0 s after the call, with the charge-limit setting
// as the main loop holds it then; calls are not merged. The main loop never waits for the
// helper: facts for the windows come back through the main queue.
void scheduleChargeLimit();        // -> applyChargeLimit
void scheduleChargeStateUpdate();  // -> updateChargeState
void scheduleChargeIndicator();    // -> syncChargeIndicator

// The charge routines. Called on the main thread (they then read the setting there, and a
// registration wait keeps serving the main loop; a routine that comes due during such a wait runs
// right after it) or on the charge queue.
void applyChargeLimit();    // 14.7 and later
void updateChargeState();   // 13.0 to 14.6
void syncChargeIndicator();  // other versions

// Power-source callbacks.
void onPowerSourceChange();
void onPowerSourceChangeOther();

// Start-up synchronisation of "CHWA" with the "chargeLimit" setting, on the charge queue; limit
// is the setting's value as read on the main thread. A failed write puts the SMC's value back
// into the setting, on the main loop.
void syncChargeLimitAtLaunch(std::uint8_t limit);

// The start-up step of the application shell (main thread): installs the power-source callback
// and runs the synchronisation (13.0-15.4) or one charge-indicator step (other versions).
void startChargeLimitObservation();

// Receives UIState.hasInternalBattery from each charge routine, on the main thread; the settings
// window installs it.
void setHasInternalBatteryHandler(std::function<void(bool)> handler);

// The helper's program; by default QVHelper beside the application's executable.
void setHelperProgramPath(std::optional<std::filesystem::path> path);
std::filesystem::path helperProgramPath();

// "Is Charging" as last reflected in "ACLC"; -1 until then.
int lastChargingState();

// ---- seams for tests ----

// How registration waits: the clock it reads and what it does between looks at the status.
struct RegistrationClock {
  std::function<double()> now;
  std::function<void()> pause;
};
void setRegistrationClockForTesting(std::optional<RegistrationClock> clock);

// One request to the helper: its reply, or failure -3 (no session) / -4 (send failed).
struct HelperExchangeResult {
  int failure = 0;
  platform::xpc::Dictionary reply;
};
using HelperExchange = std::function<HelperExchangeResult(const platform::xpc::Dictionary& request)>;
// Empty restores the XPC session.
void setHelperExchangeForTesting(HelperExchange exchange);

// Forgets lastChargingState, the installed power-source callback and the charge queue's work.
void resetChargeLimitStateForTesting();

}  // namespace nv::app
