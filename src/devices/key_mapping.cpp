#include "devices/key_mapping.h"

namespace nv::devices {

KeyMapping keyMappingList(const settings::KeySub& sub) {
  KeyMapping out;
  for (std::size_t i = 0; i < sub.subItemsSrc.size(); ++i) {
    if (i >= sub.subItemsDst.size() || i >= sub.subBidir.size()) break;
    const auto src = sub.subItemsSrc[i], dst = sub.subItemsDst[i];
    if (src == 0 || dst == 0 || src == dst) continue;
    out.emplace_back(src, dst);
    if (sub.subBidir[i]) out.emplace_back(dst, src);
  }
  return out;
}

}  // namespace nv::devices
