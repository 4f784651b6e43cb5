#include "platform/update/updater.h"

#include <charconv>

#include "base/plist_tree.h"
#include "platform/bundle/bundle.h"
#include "platform/defaults/atomic_file.h"

namespace nv::platform::update {

namespace {
std::optional<long long> number(const std::string& s) {
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be a number: "12a" and " 12" both give nullopt, because from_chars skips
  // no spaces and trailing characters are rejected.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}
}  // namespace

Updater& Updater::shared() {
  static Updater* u = new Updater();
  return *u;
}

CheckOutcome Updater::checkForUpdates() {
  auto feed = bundle::infoString("SUFeedURL");
  // A missing or empty feed key gives the default outcome, UpToDate with no version.
  if (!feed || feed->empty()) return {};
  std::string path = *feed;
  if (path.rfind("file://", 0) == 0) path.erase(0, 7);
  std::string bytes;
  if (!readWholeFile(path, bytes)) return {CheckResult::Failed, {}};
  auto parsed = plist::parse(bytes);
  if (!parsed.root || plist_get_node_type(parsed.root.get()) != PLIST_DICT) return {CheckResult::Failed, {}};
  plist_t v = plist_dict_get_item(parsed.root.get(), "version");
  if (!v || plist_get_node_type(v) != PLIST_STRING) return {CheckResult::Failed, {}};
  std::uint64_t len = 0;
  std::string offered(plist_get_string_ptr(v, &len));
  auto offeredBuild = number(offered);
  auto ownBuild = number(bundle::buildNumber());
  if (!offeredBuild) return {CheckResult::Failed, {}};
  // When the bundle's own build is not numeric, every numeric offer counts as newer; with builds
  // 42 offered and 42 own, the program is up to date.
  if (ownBuild && *offeredBuild <= *ownBuild) return {};
  // The version people read, when the feed gives one; else the build number.
  plist_t shown = plist_dict_get_item(parsed.root.get(), "shortVersionString");
  if (shown && plist_get_node_type(shown) == PLIST_STRING) {
    std::string text(plist_get_string_ptr(shown, &len));
    if (!text.empty()) return {CheckResult::UpdateAvailable, text};
  }
  return {CheckResult::UpdateAvailable, offered};
}

void Updater::checkForUpdatesInBackground() {
  ++backgroundChecks_;
  last_ = checkForUpdates();
}

// Resets every field to its default: an interval of 86400, automatic checks off, zero background
// checks and no kept outcome.
void Updater::reset() { *this = Updater(); }

}  // namespace nv::platform::update
