/*
 * Converts per-application options decoded in the older layout into a new current Apps store,
 * copying each entry field by field under its old key.
 */
#include "settings/legacy_apps.h"

namespace nv::settings {

std::shared_ptr<Apps> migrateLegacyApps(const Apps8001& old) {
  AppMap m;
  // Keys of the old map are unique, so each emplace inserts and no entry is lost.
  for (const auto& [k, o] : old.a) {
    AnApp r;
    r.enabled = o.enabled;
    r.url = o.url;
    r.scl.smoothEn = o.scl.smoothEn;
    r.scl.sclThrough = o.scl.sclThrough;
    r.scl.duration = o.scl.duration;
    r.scl.brake = o.scl.brake;
    r.scl.speed = o.scl.speed;
    r.scl.acc = o.scl.acc;
    r.scl.panelLpf = o.scl.panelLpf;
    r.scl.lpfDura = o.scl.lpfDura;
    r.scl.vertInvEn = o.scl.vertInvEn;
    r.scl.horiInvEn = o.scl.horiInvEn;
    r.scl.horiSpeed = o.scl.horiSpeed;
    r.scl.shiftSclMod = o.scl.shiftSclMod;
    r.scl.shiftSclInv = o.scl.shiftSclInv;
    r.scl.ctrlSclMod = o.scl.ctrlSclMod;
    r.scl.ctrlSclInv = o.scl.ctrlSclInv;
    r.scl.cmdSclMod = o.scl.cmdSclMod;
    r.scl.cmdSclGain = o.scl.cmdSclGain;
    // The older layout has none of these four switches, so they are set off here rather than left
    // at the new record's defaults.
    r.scl.vSclSliderEn = r.scl.vSclSliderInv = r.scl.hSclSliderEn = r.scl.hSclSliderInv = false;
    // The scroll part is repaired first, then the whole record.
    r.scl.checkDecoded();
    r.btn = o.btn;
    r.key = o.key;
    r.leftCTEn = o.leftCTEn;
    r.rightCTEn = o.rightCTEn;
    r.panInertia = o.panInertia;
    r.panInvert = o.panInvert;
    r.panCT = o.panCT;
    r.panBtn = o.panBtn;
    r.panMod = o.panMod;
    r.sclEn = o.sclEn;
    r.btnLock = o.btnLock;
    r.keyLock = o.keyLock;
    r.cursorMod = o.cursorMod;
    r.cursorGain = o.cursorGain;
    r.cursorModifiedRes = o.cursorModifiedRes;
    r.checkDecoded();
    m.emplace(k, std::move(r));
  }
  auto apps = std::make_shared<Apps>();
  apps->a.set(std::move(m));
  return apps;
}

}  // namespace nv::settings
