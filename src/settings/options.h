#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/keyed_coder.h"
#include "base/observable.h"
#include "settings/scroll_options.h"

namespace nv::settings {

// Program-wide preferences (user-defaults key "config").
class Options {
 public:
  Options();
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;

  Published<OptCsr> optCsr;
  Published<double> longPressPeriod{0.5};
  Published<double> longPressRepeatInterval{0.1};
  Published<bool> cursorHold{false};
  Published<bool> leftDragLimit{true};        // automatic update checks
  Published<double> leftDragLimitRange{0.0};  // bit 0 microphone-mute notice, bit 1 caps-lock notice
  Published<std::int64_t> tabSelection{0};
  Published<bool> showDescription{true};
  Published<bool> hideIcon{false};
  Published<bool> runAtLogin{false};  // not stored: the login-item facility's answer
  Published<bool> tightenIcon{false};

  bool micMuteNotice() const;
  bool capsLockNotice() const;
};

// Run after every set of hideIcon: shows or hides the main status item, and hides the application
// when the icon is hidden. The application shell installs the two hooks; until then they do nothing.
void hideIconChanged(const Options& o);
void setStatusItemVisibilityHook(std::function<void(bool visible)> hook);
void setHideApplicationHook(std::function<void()> hook);

// Run after every set of runAtLogin: registers or unregisters the program as a login item.
void runAtLoginChanged(const Options& o);

Options& sharedOptions();
std::shared_ptr<Options> sharedOptionsPointer();
void setSharedOptions(std::shared_ptr<Options> options);

// One extra switch; on when val is not 0.
struct EEOptItem {
  bool en = true;
  double val = 0.0;
  bool operator==(const EEOptItem&) const = default;
  static constexpr auto codingFields() {
    return std::tuple{coding::field("en", &EEOptItem::en), coding::field("val", &EEOptItem::val)};
  }
  void checkDecoded() { repairFinite(val, 0.0); }
};

using EEOptMap = std::map<std::string, EEOptItem>;

// Extra switches (user-defaults key "ee"). Never replaced: stored entries merge into it.
class EEOpt {
 public:
  static EEOptMap freshEntries();  // "tightenIcon", "chargeLimit", "eeOpened", "theme"
  Published<EEOptMap> optDict{freshEntries()};

  bool isOn(const std::string& name) const;
  // Replaces entries present in stored and keeps the others, so the four stay present.
  void merge(const EEOptMap& stored);
};

EEOpt& sharedEEOpt();

}  // namespace nv::settings

namespace nv::coding {
template <>
struct Codec<settings::Options> {
  static plist_t encode(const settings::Options& o);
  // Reads all ten keys first; the properties are set (and hideIconChanged run) only when every
  // key decoded, so a refused blob has no side effects.
  static void decode(plist_t n, settings::Options& out);
};
template <>
struct Codec<settings::EEOpt> {
  static plist_t encode(const settings::EEOpt& e) {
    plist_t d = plist_new_dict();
    writeKey(d, "optDict", e.optDict.get());
    return d;
  }
  static void decode(plist_t n, settings::EEOpt& out) {
    expect(n, PLIST_DICT, "expected dictionary");
    settings::EEOptMap m;
    readKey(n, "optDict", m);
    out.optDict.set(std::move(m));
  }
};
}  // namespace nv::coding
