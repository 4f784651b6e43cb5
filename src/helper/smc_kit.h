#pragma once
// Access to System Management Controller keys through the "AppleSMC" user client. The helper
// writes keys with it and the application reads them with it.
//
// Use the SMC inside an SMCAccess: it serialises SMC use between the threads of a process (the
// connection handle is process-wide) and closes the connection at the end, so that no command
// leaves one open behind it.

#include <array>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/smc/smc_user_client.h"

namespace nv::helper {

using platform::smc::kern_return_t;

// Four-character codes: the first character in the most significant byte.
namespace FourCC {
// nullopt unless the text is exactly four ASCII characters.
std::optional<std::uint32_t> fromString(std::string_view text);
// Each byte, most significant first, as the character with that code point (U+0000-U+00FF),
// in UTF-8.
std::string toString(std::uint32_t code);
}  // namespace FourCC

struct SMCVersion {
  std::uint8_t major = 0, minor = 0, build = 0, reserved = 0;
  std::uint16_t release = 0;
};
struct SMCPLimitData {
  std::uint16_t version = 0, length = 0;
  std::uint32_t cpuPLimit = 0, gpuPLimit = 0, memPLimit = 0;
};
struct SMCKeyInfoData {
  std::uint32_t dataSize = 0;
  std::uint32_t dataType = 0;
  std::uint8_t dataAttributes = 0;
};

// The driver's 80-byte parameter block. The fields are kept as a record and laid out at their
// fixed offsets by toBytes and fromBytes (little-endian, as the machine's byte order).
struct SMCParamStruct {
  enum class Selector : std::uint8_t {
    kSMCHandleYPCEvent = 2,
    kSMCReadKey = 5,
    kSMCWriteKey = 6,
    kSMCGetKeyFromIndex = 8,
    kSMCGetKeyInfo = 9,
  };
  enum class Result : std::uint8_t { kSMCSuccess = 0, kSMCError = 1, kSMCKeyNotFound = 132 };

  std::uint32_t key = 0;
  SMCVersion vers;
  SMCPLimitData pLimitData;
  SMCKeyInfoData keyInfo;
  std::uint16_t padding = 0;
  std::uint8_t result = 0;
  std::uint8_t status = 0;
  std::uint8_t data8 = 0;
  std::uint32_t data32 = 0;
  std::array<std::uint8_t, 32> bytes{};

  static constexpr std::size_t kSize = 80;
  std::array<std::uint8_t, kSize> toBytes() const;
  static SMCParamStruct fromBytes(const std::array<std::uint8_t, kSize>& block);
};

struct DataType {
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  bool operator==(const DataType&) const = default;
};

// The constant data types, built once on first use.
struct DataTypes {
  static const DataType& FDS();
  static const DataType& Flag();
  static const DataType& FPE2();
  static const DataType& SP78();
  static const DataType& UInt8();
  static const DataType& UInt32();
};

struct SMCKey {
  std::uint32_t code = 0;
  DataType info;
};

// The failure of an operation that talks to the driver.
class SMCError : public std::exception {
 public:
  enum class Kind { keyNotFound, unknown, driverNotFound, failedToOpen, notPrivileged, unsafeFanSpeed };

  static SMCError keyNotFound(std::string code);
  static SMCError unknown(kern_return_t kIOReturn, std::uint8_t SMCResult);
  static SMCError simple(Kind kind);

  Kind kind() const { return kind_; }
  const std::string& code() const { return code_; }   // keyNotFound
  kern_return_t kIOReturn() const { return kIOReturn_; }  // unknown
  std::uint8_t SMCResult() const { return SMCResult_; }   // unknown
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  explicit SMCError(Kind kind);
  Kind kind_;
  std::string code_;
  kern_return_t kIOReturn_ = 0;
  std::uint8_t SMCResult_ = 0;
  std::string message_;
};

// The outcome of one driver call: nothing on success, else the error it stands for.
std::optional<SMCError> classifyDriverCall(kern_return_t kr, std::uint8_t outputResult, std::uint32_t inputKey);

class SMCKit {
 public:
  // Opens the user client of the "AppleSMC" service as the process's SMC connection, closing the
  // one the process had open. Throws driverNotFound or failedToOpen.
  static void open();
  // Closes the connection; true when the kernel reports success.
  static bool close();
  // One driver call; returns the output block or throws.
  static SMCParamStruct callDriver(const SMCParamStruct& input,
                                   SMCParamStruct::Selector selector = SMCParamStruct::Selector::kSMCHandleYPCEvent);
  // The key's 32 data bytes (a one-byte key's value is the first).
  static std::array<std::uint8_t, 32> readData(const SMCKey& key);
};

// One use of the SMC: holds the process's SMC lock, opens the connection (throwing SMCError, with
// the lock released, when that fails) and closes it when it goes out of scope.
class SMCAccess {
 public:
  SMCAccess();
  ~SMCAccess();
  SMCAccess(const SMCAccess&) = delete;
  SMCAccess& operator=(const SMCAccess&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
};

// Reads a one-byte key in one SMC use; nullopt when the SMC cannot be opened or the read fails.
std::optional<std::uint8_t> readSMCByte(std::string_view code);

}  // namespace nv::helper
