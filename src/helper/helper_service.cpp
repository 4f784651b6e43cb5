#include "helper/helper_service.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "helper/smc_kit.h"
#include "platform/daemon/launchd.h"
#include "platform/daemon/service_management.h"
#include "platform/defaults/atomic_file.h"
#include "platform/smc/power_setting.h"

namespace nv::helper {
namespace smc = platform::smc;
namespace xpc = platform::xpc;

namespace {

// Writes a byte through a connection that is already open: 0 done, -2 failed.
int writeOpened(std::uint32_t code, std::uint8_t value) {
  SMCParamStruct in;
  in.key = code;
  in.keyInfo.dataSize = DataTypes::UInt8().size;
  in.data8 = static_cast<std::uint8_t>(SMCParamStruct::Selector::kSMCWriteKey);
  in.bytes[0] = value;
  try {
    SMCKit::callDriver(in);
    return 0;
  } catch (const SMCError&) {
    return -2;
  }
}

kern_return_t setSleepDisabled(bool disabled) { return smc::setSystemPowerSetting("SleepDisabled", disabled); }

const std::string* find(const xpc::Dictionary& d, const char* key) {
  auto it = d.find(key);
  return it == d.end() ? nullptr : &it->second;
}

int commandRead(std::uint32_t code) {
  try {
    SMCAccess smc;
    return SMCKit::readData(SMCKey{code, DataTypes::UInt8()})[0];
  } catch (const SMCError&) {
    return -1;
  }
}

// Both charge-control keys from the two halves of the value, in one SMC use; the sleep setting
// follows the high half. -1 when the SMC cannot be opened, -2 when a write fails, else 0.
int commandLimiter(std::uint8_t v) {
  static const std::uint32_t ch0c = *FourCC::fromString("CH0C");
  static const std::uint32_t ch0i = *FourCC::fromString("CH0I");
  const bool over = v >= 16;
  int result = 0;
  try {
    SMCAccess smc;
    auto write = [&](std::uint32_t code, std::uint8_t value) {
      if (writeOpened(code, value) != 0) result = -2;
    };
    if (over) {
      write(ch0c, v & 0x0F);
      setSleepDisabled(true);
      write(ch0i, (v >> 4) & 0x0F);
    } else {
      write(ch0c, v & 0x0F);
      write(ch0i, 0);
      setSleepDisabled(false);
    }
  } catch (const SMCError&) {
    setSleepDisabled(over);
    return -1;
  }
  return result;
}

int commandSleep(bool flag) {
  std::printf("SleepDisable: %s\n", flag ? "true" : "false");
  std::fflush(stdout);
  return setSleepDisabled(flag);
}

}  // namespace

std::optional<std::uint8_t> parseByteValue(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  if (negative && value != 0) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

int writeSMCByte(std::string_view key, std::uint8_t value) {
  auto code = FourCC::fromString(key);
  try {
    SMCAccess smc;
    return code ? writeOpened(*code, value) : -2;
  } catch (const SMCError&) {
    return -1;
  }
}

bool isApplicationWrittenKey(std::string_view key) { return key == "CHWA" || key == "ACLC"; }

bool acceptHelperConnection(const xpc::PeerCredentials& peer) {
  if (peer.uid != ::geteuid() && peer.uid != 0) return false;
  if (peer.executable.empty()) return false;
  auto registered = platform::daemon::registeredDaemon(kHelperDaemonPlist);
  if (!registered || registered->associatedExecutable.empty()) return false;
  std::error_code ec;
  auto app = std::filesystem::weakly_canonical(registered->associatedExecutable, ec);
  return !ec && app == peer.executable;
}

void handleHelperMessage(const xpc::Event& event, xpc::PeerConnection& peer) {
  if (!event.isDictionary()) return;
  const auto& m = event.message;
  const std::string* command = find(m, "Command");
  if (!command) return;
  const bool read = *command == "read", write = *command == "write", limiter = *command == "limiter147",
             sleep = *command == "sleep";
  if (!read && !write && !limiter && !sleep) return;

  // What a command cannot take (a missing or malformed "Code" where the key matters, a missing
  // "Value" or one that is not a byte, a key the application never writes) is refused alike:
  // -2, and nothing is changed, printed or opened. Guessing a value instead (0, or "off") would
  // change the machine on a request the application never sends.
  const auto refuse = [&] { peer.sendReply({{"ReturnVal", "-2"}}); };
  const std::string* code = find(m, "Code");
  std::optional<std::uint32_t> key;
  if (read || write) {
    key = code ? FourCC::fromString(*code) : std::nullopt;
    if (!key || (write && !isApplicationWrittenKey(*code))) return refuse();
  }
  std::optional<std::uint8_t> byte;
  if (!read) {
    const std::string* value = find(m, "Value");
    byte = value ? parseByteValue(*value) : std::nullopt;
    if (!byte) return refuse();
  }

  int result;
  if (read)
    result = commandRead(*key);
  else if (write)
    result = writeSMCByte(*code, *byte);
  else if (limiter)
    result = commandLimiter(*byte);
  else
    result = commandSleep(*byte == 1);
  peer.sendReply({{"ReturnVal", std::to_string(result)}});
}

int runHelper() {
  ::signal(SIGPIPE, SIG_IGN);
  // A full disk fails the key store's write instead of ending the helper.
  platform::reportFileSizeLimitAsWriteError();
  smc::setProcessPrivileged(true);
  xpc::Listener::Options options;
  options.idleExitSeconds = kHelperIdleExitSeconds;
  // Serve only while registered by a program that still runs: one killed before it could
  // unregister leaves nobody to serve, and its registration is removed on this look.
  options.keepServing = [] { return platform::daemon::registeredDaemon(kHelperDaemonPlist).has_value(); };
  xpc::Listener listener(kHelperMachService, acceptHelperConnection, handleHelperMessage,
                         platform::launchd::takeListenSocket(), std::move(options));
  if (!listener.listening()) {
    std::fprintf(stderr, "QVHelper: cannot listen on %s\n", kHelperMachService);
    return 1;
  }
  listener.run();
  return 0;
}

}  // namespace nv::helper
