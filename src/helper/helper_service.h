#pragma once
// The privileged helper's service: the mach service it listens on, who may talk to it, and the
// handling of one request ("read", "write", "limiter147", "sleep").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/xpc/xpc.h"

namespace nv::helper {

inline constexpr const char* kHelperMachService = "com.quelbrastino.QVHelper.mach1";
inline constexpr const char* kHelperDaemonPlist = "launchd.plist";
inline constexpr const char* kHelperLabel = "com.quelbrastino.QVHelper";
// Seconds without a client after which the helper ends (launchd starts it again on demand).
inline constexpr double kHelperIdleExitSeconds = 10.0;

// A request's "Value": an optional single sign and one or more ASCII digits (leading zeros
// allowed) whose value is 0-255; "-" only with zero. nullopt otherwise.
std::optional<std::uint8_t> parseByteValue(std::string_view text);

// Writes one byte to one SMC key: 0 done, -1 the SMC could not be opened, -2 the write failed.
int writeSMCByte(std::string_view key, std::uint8_t value);

// The keys a "write" may change: the charge-limit switch and the charge indicator, the only keys
// the application writes one by one.
bool isApplicationWrittenKey(std::string_view key);

// Whether a new peer is served, and whether the sender of each of its requests is. The helper
// runs with privilege, so it serves only the application that registered it: a process of the
// helper's own user (or root) whose executable is the one recorded in the registered daemon
// property list.
bool acceptHelperConnection(const platform::xpc::PeerCredentials& peer);

// Runs one request of a peer and replies to it with "ReturnVal". Events that are not requests
// (the peer went away) and unknown commands get no reply. A known command refuses what it cannot
// take with -2 and changes nothing: a "Value" that is missing or not a byte ("write",
// "limiter147", "sleep"), a "Code" that is missing or not four ASCII characters ("read",
// "write"), or a "write" to another key than the application's two.
void handleHelperMessage(const platform::xpc::Event& event, platform::xpc::PeerConnection& peer);

// The helper process: declares itself privileged, serves the mach service on the socket launchd
// handed over (or binds it) and returns when the service is unloaded, when its registration is
// gone (also when the program that registered it has ended), or after kHelperIdleExitSeconds
// without a client. Returns the exit status.
int runHelper();

}  // namespace nv::helper
