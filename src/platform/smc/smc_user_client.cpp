/*
 * Simulates a driver service for a key store inside the process. matchingService hands out one
 * fixed service handle, serviceOpen and serviceClose track connection handles in a set, and
 * callStructMethod decodes an 80-byte parameter block to read, write, describe or enumerate keys.
 * Each call reads the whole store from a property-list file in the home's SMC directory and, when
 * it changed the store, rewrites it, all under an exclusive file lock in withStore. A missing
 * store is first seeded from the machine description. Writes through the driver call need the
 * process-wide privileged flag. storedKey and setStoredKey reach the same store without it.
 */
#include "platform/smc/smc_user_client.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "base/plist_tree.h"
#include "platform/defaults/atomic_file.h"
#include "platform/home/home.h"
#include "platform/machine/machine.h"

namespace nv::platform::smc {
namespace {

constexpr io_service_t kSmcService = 0x1a03;
constexpr std::uint8_t kResultError = 1;
constexpr std::uint8_t kResultKeyNotFound = 132;
// Operation codes, read from byte 42 of the input block.
constexpr std::uint8_t kReadKey = 5, kWriteKey = 6, kKeyAtIndex = 8, kKeyInfo = 9;
// Attribute bits reported by key information: readable and writable.
constexpr std::uint8_t kAttributesReadWrite = 0xC0;

// gOpen, gNextConnect and gLastInput are guarded by gConnMutex. The privileged flag is atomic and
// needs no lock.
std::atomic<bool> gPrivileged{false};
std::mutex gConnMutex;
std::set<io_connect_t> gOpen;
io_connect_t gNextConnect = 0x2b07;
std::array<std::uint8_t, kParamBlockSize> gLastInput{};

// Packs characters with the first one in the most significant byte. For example, "ab" gives
// 0x6162. Only the last four characters of a longer string survive the shifts.
std::uint32_t fourCC(const std::string& s) {
  std::uint32_t c = 0;
  for (unsigned char ch : s) c = (c << 8) | ch;
  return c;
}
// The inverse for four-character codes: always four characters, taken from the high byte down.
std::string fourCCText(std::uint32_t c) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((c >> shift) & 0xFF));
  return s;
}

struct Key {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> bytes;
};
using Store = std::map<std::uint32_t, Key>;

const std::uint32_t kTypeUInt8 = fourCC("ui8 ");
const std::uint32_t kTypeHex = fourCC("hex_");

// A single byte becomes a ui8 key. Any other length, an empty vector included, becomes a hex_ key.
Key keyFromBytes(std::vector<std::uint8_t> bytes) {
  Key k;
  k.type = bytes.size() == 1 ? kTypeUInt8 : kTypeHex;
  k.bytes = std::move(bytes);
  return k;
}

// The keys a new store starts with, from the machine description.
Store seedStore() {
  Store s;
  auto machine = Machine::current();  // the keys below belong to it
  plist_t keys = machine.node("SMCKeys");
  // Without a dictionary of keys, the four default codes are each given one zero byte.
  if (!keys || plist_get_node_type(keys) != PLIST_DICT) {
    for (const char* code : {"CHWA", "ACLC", "CH0C", "CH0I"}) s[fourCC(code)] = keyFromBytes({0});
    return s;
  }
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(keys, &it);
  for (;;) {
    char* name = nullptr;
    plist_t val = nullptr;
    plist_dict_next_item(keys, it, &name, &val);
    if (!name) break;
    std::string code(name);
    std::free(name);
    // Names not exactly four characters long are skipped, as are integers above 255 and data
    // outside 1 to 32 bytes. For example, "ACLC" set to 300 is silently dropped.
    if (code.size() != 4 || !val) continue;
    if (plist_get_node_type(val) == PLIST_UINT) {
      std::uint64_t v = 0;
      plist_get_uint_val(val, &v);
      if (v <= 255) s[fourCC(code)] = keyFromBytes({static_cast<std::uint8_t>(v)});
    } else if (plist_get_node_type(val) == PLIST_DATA) {
      std::uint64_t len = 0;
      const char* p = plist_get_data_ptr(val, &len);
      if (len >= 1 && len <= 32) s[fourCC(code)] = keyFromBytes(std::vector<std::uint8_t>(p, p + len));
    }
  }
  std::free(it);
  return s;
}

// Only a non-dictionary root makes the whole store fail. A single bad entry, such as a type that
// is not four characters or data outside 1 to 32 bytes, is just left out.
std::optional<Store> decodeStore(const std::string& bytes) {
  auto parsed = plist::parse(bytes);
  if (!parsed.root || plist_get_node_type(parsed.root.get()) != PLIST_DICT) return std::nullopt;
  Store s;
  plist_t root = parsed.root.get();
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(root, &it);
  for (;;) {
    char* name = nullptr;
    plist_t val = nullptr;
    plist_dict_next_item(root, it, &name, &val);
    if (!name) break;
    std::string code(name);
    std::free(name);
    if (code.size() != 4 || !val || plist_get_node_type(val) != PLIST_DICT) continue;
    plist_t type = plist_dict_get_item(val, "type");
    plist_t data = plist_dict_get_item(val, "bytes");
    if (!type || plist_get_node_type(type) != PLIST_STRING || !data || plist_get_node_type(data) != PLIST_DATA)
      continue;
    std::uint64_t tlen = 0, dlen = 0;
    const char* t = plist_get_string_ptr(type, &tlen);
    const char* d = plist_get_data_ptr(data, &dlen);
    if (tlen != 4 || dlen < 1 || dlen > 32) continue;
    s[fourCC(code)] = Key{fourCC(std::string(t, tlen)), std::vector<std::uint8_t>(d, d + dlen)};
  }
  std::free(it);
  return s;
}

// Writes each key as a dictionary holding a type string and the raw bytes, the same layout
// decodeStore reads.
std::vector<std::uint8_t> encodeStore(const Store& s) {
  plist::Node root(plist_new_dict());
  for (const auto& [code, key] : s) {
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, "type", plist_new_string(fourCCText(key.type).c_str()));
    plist_dict_set_item(entry, "bytes",
                        plist_new_data(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size()));
    plist_dict_set_item(root.get(), fourCCText(code).c_str(), entry);
  }
  return plist::toBinary(root.get());
}

// Runs fn on the store while holding the store's lock, which also orders this process's threads
// (each lock takes its own open file description). fn returns true when it changed the store.
// A missing store is made from the machine description; a damaged one is left as it is and the
// call fails.
template <class F>
bool withStore(F&& fn) {
  auto dir = homeSubdir("SMC");
  ExclusiveFileLock lock(dir / ".lock");
  if (!lock.locked()) return false;

  auto path = dir / "keys.plist";
  std::string bytes;
  Store store;
  bool fresh = false;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    store = seedStore();
    fresh = true;
  } else {
    // A read or parse failure returns before fn runs, and the file is left as it is.
    if (!readWholeFile(path, bytes)) return false;
    auto decoded = decodeStore(bytes);
    if (!decoded) return false;
    store = std::move(*decoded);
  }
  bool changed = fn(store);
  // A freshly seeded store is written even when fn changes nothing. Seeding therefore happens
  // once, and later changes to the machine description are never picked up.
  if (changed || fresh) {
    auto out = encodeStore(store);
    if (!writeFileAtomically(path, out)) return false;
  }
  return true;
}

bool isOpen(io_connect_t c) {
  std::lock_guard lock(gConnMutex);
  return gOpen.count(c) != 0;
}

// Reads and writes four bytes in the machine's native order. memcpy avoids any alignment
// requirement on the block.
std::uint32_t getU32(const std::uint8_t* b, std::size_t off) {
  std::uint32_t v;
  std::memcpy(&v, b + off, 4);
  return v;
}
void putU32(std::uint8_t* b, std::size_t off, std::uint32_t v) { std::memcpy(b + off, &v, 4); }

}  // namespace

io_service_t matchingService(const char* className) {
  if (!className || std::strcmp(className, "AppleSMC") != 0) return 0;
  // A description without SMCPresent counts as having the service.
  if (Machine::current().boolean("SMCPresent").value_or(true) == false) return 0;
  return kSmcService;
}

kern_return_t objectRelease(io_service_t service) {
  return service == kSmcService ? kIOReturnSuccess : kIOReturnBadArgument;
}

kern_return_t serviceOpen(io_service_t service, std::uint32_t type, io_connect_t* connect) {
  // *connect is cleared first, so every failure leaves it 0.
  if (connect) *connect = 0;
  if (service != kSmcService || type != 0 || !connect) return kIOReturnBadArgument;
  std::lock_guard lock(gConnMutex);
  io_connect_t c = gNextConnect++;
  // A counter that wraps to 0 restarts at 1, so 0 is never handed out as a handle.
  if (gNextConnect == 0) gNextConnect = 1;
  gOpen.insert(c);
  *connect = c;
  return kIOReturnSuccess;
}

kern_return_t serviceClose(io_connect_t connect) {
  std::lock_guard lock(gConnMutex);
  // Closing a handle twice gives kIOReturnNotOpen the second time.
  return gOpen.erase(connect) ? kIOReturnSuccess : kIOReturnNotOpen;
}

kern_return_t callStructMethod(io_connect_t connect, std::uint32_t selector, const void* input,
                               std::size_t inputSize, void* output, std::size_t* outputSize) {
  if (!isOpen(connect)) return kIOReturnNotOpen;
  if (selector != kHandleYPCEventSelector || !input || !output || !outputSize || inputSize != kParamBlockSize ||
      *outputSize < kParamBlockSize)
    return kIOReturnBadArgument;

  std::uint8_t in[kParamBlockSize];
  std::memcpy(in, input, kParamBlockSize);
  {
    std::lock_guard lock(gConnMutex);
    // The input is recorded once the arguments pass the checks, before the privilege check and the
    // store access.
    std::memcpy(gLastInput.data(), in, kParamBlockSize);
  }
  std::uint8_t out[kParamBlockSize] = {};
  // Block layout: key code at 0, data size at 28, operation at 42, index at 44, data from 48. The
  // result byte is at 40, and key information puts the size at 28, the type at 32 and the
  // attributes at 36.
  const std::uint32_t code = getU32(in, 0);
  const std::uint32_t dataSize = getU32(in, 28);
  const std::uint8_t op = in[42];

  // A refused write returns before the store's lock is taken, so it touches nothing.
  if (op == kWriteKey && !processPrivileged()) return kIOReturnNotPrivileged;

  bool ok = withStore([&](Store& store) {
    auto it = store.find(code);
    switch (op) {
      case kReadKey:
        if (it == store.end()) {
          out[40] = kResultKeyNotFound;
          return false;
        }
        putU32(out, 0, code);
        // Keys from the file hold at most 32 bytes, so 48 + 32 ends exactly at the block's 80
        // bytes.
        std::memcpy(out + 48, it->second.bytes.data(), it->second.bytes.size());
        return false;
      case kWriteKey:
        if (it == store.end()) {
          out[40] = kResultKeyNotFound;
          return false;
        }
        // The size must match exactly. For example, writing 2 bytes to a one-byte ui8 key sets
        // result 1 and leaves the store unchanged.
        if (dataSize != it->second.bytes.size()) {
          out[40] = kResultError;
          return false;
        }
        std::memcpy(it->second.bytes.data(), in + 48, dataSize);
        putU32(out, 0, code);
        return true;
      case kKeyInfo:
        if (it == store.end()) {
          out[40] = kResultKeyNotFound;
          return false;
        }
        putU32(out, 28, static_cast<std::uint32_t>(it->second.bytes.size()));
        putU32(out, 32, it->second.type);
        out[36] = kAttributesReadWrite;
        return false;
      case kKeyAtIndex: {
        std::uint32_t index = getU32(in, 44);
        // The index counts keys in the numeric order of their codes, as the map keeps them, so
        // index 0 is the smallest code.
        if (index >= store.size()) {
          out[40] = kResultKeyNotFound;
          return false;
        }
        auto at = store.begin();
        std::advance(at, index);
        putU32(out, 0, at->first);
        return false;
      }
      default:
        out[40] = kResultError;
        return false;
    }
  });
  // Only a store failure (lock, read, decode or write) gives kIOReturnError. Results the SMC
  // reports in byte 40 still return success with the output filled in.
  if (!ok) return kIOReturnError;
  std::memcpy(output, out, kParamBlockSize);
  *outputSize = kParamBlockSize;
  return kIOReturnSuccess;
}

void setProcessPrivileged(bool privileged) { gPrivileged = privileged; }
bool processPrivileged() { return gPrivileged; }

std::array<std::uint8_t, kParamBlockSize> lastCallInput() {
  std::lock_guard lock(gConnMutex);
  return gLastInput;
}

int openConnectionCount() {
  std::lock_guard lock(gConnMutex);
  return static_cast<int>(gOpen.size());
}

std::optional<std::vector<std::uint8_t>> storedKey(const std::string& code) {
  std::optional<std::vector<std::uint8_t>> result;
  // A failed store also gives nullopt. A missing store is seeded and written by this read.
  withStore([&](Store& store) {
    auto it = store.find(fourCC(code));
    if (it != store.end()) result = it->second.bytes;
    return false;
  });
  return result;
}

void setStoredKey(const std::string& code, std::vector<std::uint8_t> bytes) {
  // The type follows the length, as in keyFromBytes. A failure to lock or write the store goes
  // unreported.
  withStore([&](Store& store) {
    store[fourCC(code)] = keyFromBytes(std::move(bytes));
    return true;
  });
}

}  // namespace nv::platform::smc
