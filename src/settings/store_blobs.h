#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/binary_decode.h"

namespace nv::settings {

// An encoded store, read where it lies (a blob of megabytes is never copied on its way to the
// decoder); owner, when set, keeps the bytes alive.
struct Blob {
  std::span<const std::uint8_t> bytes;
  std::shared_ptr<const void> owner;
};

// Where the encoded stores come from: the user defaults or a settings file, by the same keys.
using BlobSource = std::function<std::optional<Blob>(const char* key)>;

// Told the key of a blob that is there but cannot be used, and why.
using RefusedBlob = std::function<void(const char* key, const std::string& reason)>;

// Test hook: told each blob with its key as it is handed to its decoder.
using BlobObserver = std::function<void(const char* key, std::span<const std::uint8_t> bytes)>;
void setBlobObserverForTesting(BlobObserver observer);
const BlobObserver& blobObserver();

// The blob under key decoded into a new store; nullptr when absent or undecodable.
template <class Store>
std::shared_ptr<Store> decodeBlob(const BlobSource& source, const char* key, const RefusedBlob& refused = {}) {
  auto data = source(key);
  if (!data) return nullptr;
  if (const auto& observe = blobObserver()) observe(key, data->bytes);
  auto store = std::make_shared<Store>();
  try {
    coding::decodeStored(data->bytes, *store);
  } catch (const coding::DecodeError& e) {
    if (refused) refused(key, e.what());
    return nullptr;
  }
  return store;
}

// "keyboards", "mice" and "logikeys" each replace their shared store when they decode; "ee" is
// merged into the shared extra switches.
void installDeviceStoresAndSwitches(const BlobSource& source, const RefusedBlob& refused = {});

}  // namespace nv::settings
