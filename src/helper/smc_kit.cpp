/*
 * Packs and unpacks the SMC driver's parameter block, names SMC errors and manages one
 * process-wide connection handle. SMCAccess takes the process mutex and opens the connection,
 * callDriver and readData use whatever handle gConnection holds, and the destructor closes it.
 * Each driver call is classified as success, key-not-found, not-privileged or a generic error
 * carrying both codes, and failures are thrown as SMCError. readSMCByte wraps a whole read in one
 * access and turns any SMCError into nullopt.
 */
#include "helper/smc_kit.h"

#include <atomic>
#include <cstring>

namespace nv::helper {
namespace smc = platform::smc;

namespace FourCC {
std::optional<std::uint32_t> fromString(std::string_view text) {
  if (text.size() != 4) return std::nullopt;
  std::uint32_t code = 0;
  for (unsigned char c : text) {
    if (c >= 0x80) return std::nullopt;
    // Packs big-endian: "abcd" becomes 0x61626364. Any byte of 0x80 or more is refused.
    code = (code << 8) + c;
  }
  return code;
}

std::string toString(std::uint32_t code) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    auto c = static_cast<unsigned char>((code >> shift) & 0xFF);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // A byte from 0x80 up becomes two UTF-8 bytes: 0x84 gives 0xC2 0x84.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}
}  // namespace FourCC

namespace {

template <class T>
void put(std::array<std::uint8_t, SMCParamStruct::kSize>& b, std::size_t off, T v) {
  // Copies the value's raw bytes, so multi-byte fields land in the machine's own byte order.
  std::memcpy(b.data() + off, &v, sizeof v);
}
template <class T>
T get(const std::array<std::uint8_t, SMCParamStruct::kSize>& b, std::size_t off) {
  T v;
  std::memcpy(&v, b.data() + off, sizeof v);
  return v;
}

// The process-wide connection to the SMC user client; 0 when none is open.
std::atomic<smc::io_connect_t> gConnection{0};
// Each SMCAccess holds this mutex for its whole life, so only one thread at a time opens, uses and
// closes gConnection.
std::mutex gAccessMutex;

const char* kindName(SMCError::Kind k) {
  switch (k) {
    case SMCError::Kind::keyNotFound: return "key not found";
    case SMCError::Kind::unknown: return "unknown SMC error";
    case SMCError::Kind::driverNotFound: return "AppleSMC driver not found";
    case SMCError::Kind::failedToOpen: return "failed to open the SMC";
    case SMCError::Kind::notPrivileged: return "not privileged";
    case SMCError::Kind::unsafeFanSpeed: return "unsafe fan speed";
  }
  // Reached only for a value outside the enumerators.
  return "SMC error";
}

}  // namespace

std::array<std::uint8_t, SMCParamStruct::kSize> SMCParamStruct::toBytes() const {
  // Zero-initialised so that the unused bytes 10-11, 37 and 43 go out as zeros.
  std::array<std::uint8_t, kSize> b{};
  put(b, 0, key);
  put(b, 4, vers.major);
  put(b, 5, vers.minor);
  put(b, 6, vers.build);
  put(b, 7, vers.reserved);
  put(b, 8, vers.release);
  put(b, 12, pLimitData.version);
  put(b, 14, pLimitData.length);
  put(b, 16, pLimitData.cpuPLimit);
  put(b, 20, pLimitData.gpuPLimit);
  put(b, 24, pLimitData.memPLimit);
  put(b, 28, keyInfo.dataSize);
  put(b, 32, keyInfo.dataType);
  put(b, 36, keyInfo.dataAttributes);
  put(b, 38, padding);
  put(b, 40, result);
  put(b, 41, status);
  put(b, 42, data8);
  put(b, 44, data32);
  std::memcpy(b.data() + 48, bytes.data(), bytes.size());
  return b;
}

SMCParamStruct SMCParamStruct::fromBytes(const std::array<std::uint8_t, kSize>& b) {
  // Mirrors toBytes offset for offset; the unused bytes are dropped.
  SMCParamStruct p;
  p.key = get<std::uint32_t>(b, 0);
  p.vers = {get<std::uint8_t>(b, 4), get<std::uint8_t>(b, 5), get<std::uint8_t>(b, 6), get<std::uint8_t>(b, 7),
            get<std::uint16_t>(b, 8)};
  p.pLimitData = {get<std::uint16_t>(b, 12), get<std::uint16_t>(b, 14), get<std::uint32_t>(b, 16),
                  get<std::uint32_t>(b, 20), get<std::uint32_t>(b, 24)};
  p.keyInfo = {get<std::uint32_t>(b, 28), get<std::uint32_t>(b, 32), get<std::uint8_t>(b, 36)};
  p.padding = get<std::uint16_t>(b, 38);
  p.result = get<std::uint8_t>(b, 40);
  p.status = get<std::uint8_t>(b, 41);
  p.data8 = get<std::uint8_t>(b, 42);
  p.data32 = get<std::uint32_t>(b, 44);
  std::memcpy(p.bytes.data(), b.data() + 48, p.bytes.size());
  return p;
}

const DataType& DataTypes::FDS() {
  // Built once on the first call; fromString cannot fail on these four-character ASCII literals.
  static const DataType t{*FourCC::fromString("{fds"), 16};
  return t;
}
const DataType& DataTypes::Flag() {
  static const DataType t{*FourCC::fromString("flag"), 1};
  return t;
}
const DataType& DataTypes::FPE2() {
  static const DataType t{*FourCC::fromString("fpe2"), 2};
  return t;
}
const DataType& DataTypes::SP78() {
  static const DataType t{*FourCC::fromString("sp78"), 2};
  return t;
}
const DataType& DataTypes::UInt8() {
  static const DataType t{*FourCC::fromString("ui8 "), 1};
  return t;
}
const DataType& DataTypes::UInt32() {
  static const DataType t{*FourCC::fromString("ui32"), 4};
  return t;
}

SMCError::SMCError(Kind kind) : kind_(kind), message_(kindName(kind)) {}

SMCError SMCError::keyNotFound(std::string code) {
  SMCError e(Kind::keyNotFound);
  e.message_ += ": " + code;
  e.code_ = std::move(code);
  return e;
}

SMCError SMCError::unknown(kern_return_t kIOReturn, std::uint8_t SMCResult) {
  SMCError e(Kind::unknown);
  e.kIOReturn_ = kIOReturn;
  e.SMCResult_ = SMCResult;
  // For example, kernel 0 and SMC 1 give "unknown SMC error (kernel 0, SMC 1)".
  e.message_ += " (kernel " + std::to_string(kIOReturn) + ", SMC " + std::to_string(SMCResult) + ")";
  return e;
}

SMCError SMCError::simple(Kind kind) { return SMCError(kind); }

std::optional<SMCError> classifyDriverCall(kern_return_t kr, std::uint8_t outputResult, std::uint32_t inputKey) {
  // Key-not-found counts only when the kernel call itself succeeded. A not-privileged kernel
  // return wins over any SMC result. Everything else, such as kernel success with result 1,
  // becomes unknown.
  if (kr == smc::kIOReturnSuccess && outputResult == static_cast<std::uint8_t>(SMCParamStruct::Result::kSMCSuccess))
    return std::nullopt;
  if (kr == smc::kIOReturnSuccess &&
      outputResult == static_cast<std::uint8_t>(SMCParamStruct::Result::kSMCKeyNotFound))
    return SMCError::keyNotFound(FourCC::toString(inputKey));
  if (kr == smc::kIOReturnNotPrivileged) return SMCError::simple(SMCError::Kind::notPrivileged);
  return SMCError::unknown(kr, outputResult);
}

void SMCKit::open() {
  // Closing first keeps a repeated open from dropping the earlier handle while it is still open.
  close();
  smc::io_service_t service = smc::matchingService("AppleSMC");
  if (service == 0) throw SMCError::simple(SMCError::Kind::driverNotFound);
  smc::io_connect_t connection = 0;
  kern_return_t kr = smc::serviceOpen(service, 0, &connection);
  // The service object is released whether or not the open succeeded; gConnection changes only on
  // success.
  smc::objectRelease(service);
  if (kr != smc::kIOReturnSuccess) throw SMCError::simple(SMCError::Kind::failedToOpen);
  gConnection = connection;
}

bool SMCKit::close() {
  // exchange takes the handle and clears it in one step, so a second close finds 0 and returns
  // false without calling the kernel.
  smc::io_connect_t connection = gConnection.exchange(0);
  if (connection == 0) return false;
  return smc::serviceClose(connection) == smc::kIOReturnSuccess;
}

SMCParamStruct SMCKit::callDriver(const SMCParamStruct& input, SMCParamStruct::Selector selector) {
  auto in = input.toBytes();
  std::array<std::uint8_t, SMCParamStruct::kSize> out{};
  std::size_t outSize = out.size();
  // Uses the current handle without opening one, so it belongs inside an SMCAccess. The output
  // block is parsed even on failure because its result byte decides the error.
  kern_return_t kr = smc::callStructMethod(gConnection.load(), static_cast<std::uint32_t>(selector), in.data(),
                                           in.size(), out.data(), &outSize);
  auto output = SMCParamStruct::fromBytes(out);
  if (auto error = classifyDriverCall(kr, output.result, input.key)) throw *error;
  return output;
}

std::array<std::uint8_t, 32> SMCKit::readData(const SMCKey& key) {
  SMCParamStruct in;
  in.key = key.code;
  in.keyInfo.dataSize = key.info.size;
  // The read command travels in data8, while the driver method is the default selector.
  in.data8 = static_cast<std::uint8_t>(SMCParamStruct::Selector::kSMCReadKey);
  return callDriver(in).bytes;
}

// The lock is taken in the member initialiser before open runs; if open throws, the already built
// lock_ is destroyed and unlocks.
SMCAccess::SMCAccess() : lock_(gAccessMutex) { SMCKit::open(); }

SMCAccess::~SMCAccess() { SMCKit::close(); }

std::optional<std::uint8_t> readSMCByte(std::string_view code) {
  auto c = FourCC::fromString(code);
  // An invalid code returns before the lock or the SMC is touched.
  if (!c) return std::nullopt;
  try {
    SMCAccess smc;
    return SMCKit::readData(SMCKey{*c, DataTypes::UInt8()})[0];
  } catch (const SMCError&) {
    return std::nullopt;
  }
}

}  // namespace nv::helper
