#pragma once
// The AppleSMC service and its user client, over a key store shared by every process of the
// platform home: $NIMBREVAXON_HOME/SMC/keys.plist. The helper's writes and the application's
// reads meet there; each driver call reads or replaces the store under a lock on SMC/.lock.
//
// Machine-description keys (machine.plist):
//   "SMCPresent"  boolean, default true: false means the machine has no "AppleSMC" service.
//   "SMCKeys"     dictionary, default {"CHWA": 0, "ACLC": 0, "CH0C": 0, "CH0I": 0}: the keys the
//                 SMC knows when its store is first made; a four-character key maps to an integer
//                 0-255 (a one-byte "ui8 " key) or to data (a "hex_" key of that size, 1-32 bytes).
//                 Later changes of the machine description do not touch an existing store.
//
// The driver call takes the 80-byte parameter block the SMC expects (see callStructMethod).

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nv::platform::smc {

using kern_return_t = std::int32_t;
using io_service_t = std::uint32_t;
using io_connect_t = std::uint32_t;

inline constexpr kern_return_t kIOReturnSuccess = 0;
inline constexpr kern_return_t kIOReturnError = static_cast<kern_return_t>(0xe00002bc);
inline constexpr kern_return_t kIOReturnNoDevice = static_cast<kern_return_t>(0xe00002c0);
inline constexpr kern_return_t kIOReturnNotPrivileged = static_cast<kern_return_t>(0xe00002c1);
inline constexpr kern_return_t kIOReturnBadArgument = static_cast<kern_return_t>(0xe00002c2);
inline constexpr kern_return_t kIOReturnNotOpen = static_cast<kern_return_t>(0xe00002cd);

// Size of the driver's parameter block, in and out.
inline constexpr std::size_t kParamBlockSize = 80;
// The one selector the user client serves.
inline constexpr std::uint32_t kHandleYPCEventSelector = 2;

// The service of that class, or 0 when the machine has none. Release it with objectRelease.
io_service_t matchingService(const char* className);
kern_return_t objectRelease(io_service_t service);
// Opens a user client of the service (connection type 0); *connect is 0 on failure.
kern_return_t serviceOpen(io_service_t service, std::uint32_t type, io_connect_t* connect);
kern_return_t serviceClose(io_connect_t connect);

// One exchange with the SMC. The input block carries the operation in its byte 42:
// 5 read key, 6 write key, 8 key code at the index in bytes 44-47, 9 key information.
// The SMC's own verdict is the output's byte 40 (0 success, 1 error, 132 key not found);
// the return value is the kernel's (kIOReturnNotPrivileged for a write from an unprivileged
// process).
kern_return_t callStructMethod(io_connect_t connect, std::uint32_t selector, const void* input,
                               std::size_t inputSize, void* output, std::size_t* outputSize);

// Whether this process may write SMC keys and power settings. The privileged daemon declares it
// at start, standing in for launchd running it as root (the real user id plays no part, so that
// the simulation behaves the same whoever runs it); every other process may only read.
void setProcessPrivileged(bool privileged);
bool processPrivileged();

// Control surface for tests and the simulated machine.
// Connections opened and not yet closed in this process.
int openConnectionCount();
// The stored bytes of a key, or nullopt when the SMC does not know it.
std::optional<std::vector<std::uint8_t>> storedKey(const std::string& code);
// Adds or replaces a key in the store (type "ui8 " for one byte, else "hex_").
void setStoredKey(const std::string& code, std::vector<std::uint8_t> bytes);
// The input block of this process's last driver call that reached the SMC (all zero before one).
std::array<std::uint8_t, kParamBlockSize> lastCallInput();

}  // namespace nv::platform::smc
