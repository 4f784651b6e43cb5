#include "settings/store_blobs.h"

#include "settings/device_options.h"
#include "settings/options.h"

namespace nv::settings {

void installDeviceStoresAndSwitches(const BlobSource& source) {
  if (auto s = decodeBlob<KeySubOpt>(source, "keyboards")) setSharedKeySubOpt(std::move(s));
  if (auto s = decodeBlob<MiceOpt>(source, "mice")) setSharedMiceOpt(std::move(s));
  if (auto s = decodeBlob<LogiKeysOpt>(source, "logikeys")) setSharedLogiKeysOpt(std::move(s));
  if (auto e = decodeBlob<EEOpt>(source, "ee")) sharedEEOpt().merge(e->optDict.get());
}

}  // namespace nv::settings
