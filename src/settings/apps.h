#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/binary_decode.h"
#include "base/keyed_coder.h"
#include "base/observable.h"
#include "settings/bindings.h"
#include "settings/scroll_options.h"
#include "settings/shared_instance.h"

namespace nv::settings {

// The resolution the pointer override holds until it reads the system's; new entries store it.
inline constexpr std::int64_t kInitialCursorModifiedRes = 5242880;

// Settings of one application (an exception), or of all applications (the global entry).
struct AnApp {
  bool enabled = true;
  coding::Url url = freshUrl();
  OptScl scl;
  ButtonBindings btn;
  KeyBindings key;
  bool leftCTEn = false;
  bool rightCTEn = true;
  bool panInertia = true;
  bool panInvert = false;
  bool panCT = true;
  std::uint64_t panBtn = 1;  // 32: no pan button
  std::uint64_t panMod = 0;
  bool sclEn = true;
  bool btnLock = false;
  bool keyLock = false;
  std::uint64_t cursorMod = 0;
  double cursorGain = 1.0;
  std::int64_t cursorModifiedRes = currentCursorModifiedRes();

  static constexpr auto codingFields() {
    using coding::field;
    return std::tuple{field("enabled", &AnApp::enabled),       field("url", &AnApp::url),
                      field("scl", &AnApp::scl),               field("btn", &AnApp::btn),
                      field("key", &AnApp::key),               field("leftCTEn", &AnApp::leftCTEn),
                      field("rightCTEn", &AnApp::rightCTEn),   field("panInertia", &AnApp::panInertia),
                      field("panInvert", &AnApp::panInvert),   field("panCT", &AnApp::panCT),
                      field("panBtn", &AnApp::panBtn),         field("panMod", &AnApp::panMod),
                      field("sclEn", &AnApp::sclEn),           field("btnLock", &AnApp::btnLock),
                      field("keyLock", &AnApp::keyLock),       field("cursorMod", &AnApp::cursorMod),
                      field("cursorGain", &AnApp::cursorGain), field("cursorModifiedRes", &AnApp::cursorModifiedRes)};
  }
  void checkDecoded();

  // A file URL made from the empty path: "./" relative to the working folder.
  static coding::Url freshUrl();
  // The value the pointer override holds now; set by the override when it reads the system.
  static std::int64_t currentCursorModifiedRes();
  static void setCurrentCursorModifiedRes(std::int64_t res);
};

using AppMap = std::map<std::string, AnApp>;

// Per-application settings; the entry under "" is the global entry.
class Apps {
 public:
  Published<AppMap> a;
};

// The global variable of the per-application store. In line: each wheel notch asks for it
// several times.
namespace detail {
extern SharedSlot<Apps> gApps;
}  // namespace detail
inline Apps& sharedApps() { return detail::gApps.get(); }
std::shared_ptr<Apps> sharedAppsPointer();
void setSharedApps(std::shared_ptr<Apps> apps);

// The keys of the entry that applies to an application, and of its scroll options.
struct EntryKeys {
  std::string entry;
  std::string scroll;
};
EntryKeys entryKeysFor(const AppMap& apps, const std::string& appKey);
// The entry under key; a missing entry (a global entry a stored map lacked) reads as a fresh one.
const AnApp& entryOrFresh(const AppMap& apps, const std::string& key);

}  // namespace nv::settings

namespace nv::coding {
template <>
struct Codec<settings::Apps> {
  static plist_t encode(const settings::Apps& s) {
    plist_t d = plist_new_dict();
    writeKey(d, "apps", s.a.get());
    return d;
  }
  static void write(plist::BinaryBuilder& b, const settings::Apps& s) {
    b.beginDict();
    b.key("apps");
    writeValue(b, s.a.get());
    b.end();
  }
  // Replaces the map only when all of it decodes.
  static void decode(plist_t n, settings::Apps& out) {
    expect(n, PLIST_DICT, "expected dictionary");
    settings::AppMap m;
    readKey(n, "apps", m);
    out.a.set(std::move(m));
  }
};
template <>
struct FastRead<settings::Apps> {
  static void read(const View& v, const Obj& o, settings::Apps& out) {
    static constexpr std::array<const char*, 1> keys{"apps"};
    std::array<Obj, 1> values{};
    std::array<bool, 1> found{};
    findFastEntries(v, o, keys, values, found);
    if (!found[0]) throw plist::NotFast{};
    settings::AppMap m;
    FastRead<settings::AppMap>::read(v, values[0], m);
    out.a.set(std::move(m));
  }
};
}  // namespace nv::coding
