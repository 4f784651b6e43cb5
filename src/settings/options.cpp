/*
 * Implements the program-wide preferences and the extra-switch store. Construction reads the
 * login-item state and attaches the two observers, and the handlers react to changes of hideIcon
 * and runAtLogin. The Options codec reads and repairs a stored blob before it touches any
 * property. Each store sits in a file-local shared slot reached through the shared accessors.
 */
#include "settings/options.h"

#include <algorithm>
#include <cmath>

#include "platform/bundle/bundle.h"
#include "platform/loginitem/login_item.h"
#include "settings/shared_instance.h"

namespace nv::settings {

namespace {
// File-local slots behind the shared accessors. The two hooks stay empty until they are installed,
// and every call site checks for that.
SharedSlot<Options> gOptions;
SharedSlot<EEOpt> gEEOpt;
std::function<void(bool)> gStatusItemVisibility;
std::function<void()> gHideApplication;
}  // namespace

Options::Options() {
  // The login-item state is read before the observers are attached, so this first set does not run
  // runAtLoginChanged.
  runAtLogin.set(platform::loginitem::isRegistered(platform::bundle::executablePath()));
  hideIcon.observe([this] { hideIconChanged(*this); });
  runAtLogin.observe([this] { runAtLoginChanged(*this); });
}

// The stored double is rounded to the nearest integer and its bits are tested; decode keeps it
// finite for llround. Example: 3.0 turns on both notices, while 1.6 rounds to 2 and turns on only
// the caps-lock one.
bool Options::micMuteNotice() const { return (std::llround(leftDragLimitRange.get()) & 1) != 0; }
bool Options::capsLockNotice() const { return (std::llround(leftDragLimitRange.get()) & 2) != 0; }

void hideIconChanged(const Options& o) {
  // The status item is visible exactly when the icon is not hidden, and the application is hidden
  // only on hide, never on show.
  if (gStatusItemVisibility) gStatusItemVisibility(!o.hideIcon.get());
  if (o.hideIcon.get() && gHideApplication) gHideApplication();
}
void setStatusItemVisibilityHook(std::function<void(bool)> hook) { gStatusItemVisibility = std::move(hook); }
void setHideApplicationHook(std::function<void()> hook) { gHideApplication = std::move(hook); }

void runAtLoginChanged(const Options& o) {
  auto program = platform::bundle::executablePath();
  // The facility's present answer is compared first, so setting the same value again makes no
  // register or unregister call.
  bool registered = platform::loginitem::isRegistered(program);
  if (o.runAtLogin.get() && !registered) platform::loginitem::registerItem(program);
  else if (!o.runAtLogin.get() && registered) platform::loginitem::unregisterItem(program);
}

Options& sharedOptions() { return gOptions.get(); }
std::shared_ptr<Options> sharedOptionsPointer() { return gOptions.pointer(); }
void setSharedOptions(std::shared_ptr<Options> options) { gOptions.replace(std::move(options)); }

// Each entry is default-made, with en true and val 0, so isOn reports all four off until stored
// values merge in.
EEOptMap EEOpt::freshEntries() {
  return {{"tightenIcon", {}}, {"chargeLimit", {}}, {"eeOpened", {}}, {"theme", {}}};
}

bool EEOpt::isOn(const std::string& name) const {
  auto it = optDict.get().find(name);
  return it != optDict.get().end() && it->second.val != 0;
}

void EEOpt::merge(const EEOptMap& stored) {
  optDict.modify([&](EEOptMap& m) {
    // operator[] inserts absent names and overwrites present ones, all inside one modify.
    for (const auto& [k, v] : stored) m[k] = v;
  });
}

EEOpt& sharedEEOpt() { return gEEOpt.get(); }

}  // namespace nv::settings

namespace nv::coding {

plist_t Codec<settings::Options>::encode(const settings::Options& o) {
  plist_t d = plist_new_dict();
  writeKey(d, "optCsr", o.optCsr.get());
  writeKey(d, "longPressPeriod", o.longPressPeriod.get());
  writeKey(d, "longPressRepeatInterval", o.longPressRepeatInterval.get());
  writeKey(d, "cursorHold", o.cursorHold.get());
  writeKey(d, "leftDragLimit", o.leftDragLimit.get());
  writeKey(d, "leftDragLimitRange", o.leftDragLimitRange.get());
  writeKey(d, "tabSelection", o.tabSelection.get());
  writeKey(d, "showDescription", o.showDescription.get());
  writeKey(d, "hideIcon", o.hideIcon.get());
  writeKey(d, "tightenIcon", o.tightenIcon.get());
  return d;
}

void Codec<settings::Options>::decode(plist_t n, settings::Options& out) {
  expect(n, PLIST_DICT, "expected dictionary");
  settings::OptCsr optCsr;
  double longPressPeriod = 0, longPressRepeatInterval = 0, leftDragLimitRange = 0;
  bool cursorHold = false, leftDragLimit = false, showDescription = false, hideIcon = false, tightenIcon = false;
  std::int64_t tabSelection = 0;
  readKey(n, "optCsr", optCsr);
  readKey(n, "longPressPeriod", longPressPeriod);
  readKey(n, "longPressRepeatInterval", longPressRepeatInterval);
  readKey(n, "cursorHold", cursorHold);
  readKey(n, "leftDragLimit", leftDragLimit);
  readKey(n, "leftDragLimitRange", leftDragLimitRange);
  readKey(n, "tabSelection", tabSelection);
  readKey(n, "showDescription", showDescription);
  readKey(n, "hideIcon", hideIcon);
  readKey(n, "tightenIcon", tightenIcon);
  // Timers and rounding read these; a non-finite stored value takes the fresh one.
  settings::repairFinite(longPressPeriod, 0.5);
  settings::repairFinite(longPressRepeatInterval, 0.1);
  settings::repairFinite(leftDragLimitRange, 0.0);
  // The Buttons tab offers 50-1000 ms and 20-500 ms; a stored value outside (a negative delay
  // would fire at once, a zero interval would spin) is pulled to the nearer end.
  longPressPeriod = std::clamp(longPressPeriod, 0.05, 1.0);
  // repairFinite runs before clamping because NaN compares false both ways and std::clamp would
  // return it unchanged. Example: a stored period of 2.0 becomes 1.0, -0.3 becomes 0.05, and an
  // interval of 0 becomes 0.02.
  longPressRepeatInterval = std::clamp(longPressRepeatInterval, 0.02, 0.5);
  // runAtLogin is neither written nor read, so decoding leaves the login registration alone.
  out.optCsr.set(optCsr);
  out.longPressPeriod.set(longPressPeriod);
  out.longPressRepeatInterval.set(longPressRepeatInterval);
  out.cursorHold.set(cursorHold);
  out.leftDragLimit.set(leftDragLimit);
  out.leftDragLimitRange.set(leftDragLimitRange);
  out.tabSelection.set(tabSelection);
  out.showDescription.set(showDescription);
  out.hideIcon.set(hideIcon);  // runs hideIconChanged
  out.tightenIcon.set(tightenIcon);
}

}  // namespace nv::coding
