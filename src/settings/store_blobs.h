#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/binary_decode.h"

namespace nv::settings {

// Where the encoded stores come from: the user defaults or a settings file, by the same keys.
using BlobSource = std::function<std::optional<std::vector<std::uint8_t>>(const char* key)>;

// Told the key of a blob that is there but cannot be used.
using RefusedBlob = std::function<void(const char* key)>;

// The blob under key decoded into a new store; nullptr when absent or undecodable.
template <class Store>
std::shared_ptr<Store> decodeBlob(const BlobSource& source, const char* key, const RefusedBlob& refused = {}) {
  auto data = source(key);
  if (!data) return nullptr;
  auto store = std::make_shared<Store>();
  try {
    coding::decodeStored(*data, *store);
  } catch (const coding::DecodeError&) {
    if (refused) refused(key);
    return nullptr;
  }
  return store;
}

// "keyboards", "mice" and "logikeys" each replace their shared store when they decode; "ee" is
// merged into the shared extra switches.
void installDeviceStoresAndSwitches(const BlobSource& source, const RefusedBlob& refused = {});

}  // namespace nv::settings
