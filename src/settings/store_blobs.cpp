/*
 * Keeps the test hook that decodeBlob calls with each blob, and installs the device stores and
 * extra switches from any blob source, so the user defaults and a settings file install them
 * alike.
 */
#include "settings/store_blobs.h"

#include "settings/device_options.h"
#include "settings/options.h"

namespace nv::settings {

namespace {
// Built on first use; while it stays empty, decodeBlob skips the call.
BlobObserver& observerSlot() {
  static BlobObserver observer;
  return observer;
}
}  // namespace

void setBlobObserverForTesting(BlobObserver observer) { observerSlot() = std::move(observer); }
const BlobObserver& blobObserver() { return observerSlot(); }

void installDeviceStoresAndSwitches(const BlobSource& source, const RefusedBlob& refused) {
  if (auto s = decodeBlob<KeySubOpt>(source, "keyboards", refused)) setSharedKeySubOpt(std::move(s));
  if (auto s = decodeBlob<MiceOpt>(source, "mice", refused)) setSharedMiceOpt(std::move(s));
  if (auto s = decodeBlob<LogiKeysOpt>(source, "logikeys", refused)) setSharedLogiKeysOpt(std::move(s));
  if (auto e = decodeBlob<EEOpt>(source, "ee", refused)) sharedEEOpt().merge(e->optDict.get());
}

}  // namespace nv::settings
