#pragma once
#include <optional>
#include <string>

namespace nv::platform::update {

// The software-update facility. There is no network here: the feed is a property-list file named
// by the bundle information key "SUFeedURL" (a path or file:// URL), a dictionary with
// "version" (the offered build number as text) and optionally "shortVersionString". Without a
// feed, or with one that offers nothing newer, the program is up to date.
enum class CheckResult { UpToDate, UpdateAvailable, Failed };

struct CheckOutcome {
  CheckResult result = CheckResult::UpToDate;
  std::string offeredVersion;  // with UpdateAvailable: the feed's shortVersionString, else its version
};

class Updater {
 public:
  static Updater& shared();

  // A check without user interface; its outcome is kept for lastOutcome.
  void checkForUpdatesInBackground();
  // A check the user asked for.
  CheckOutcome checkForUpdates();
  void setUpdateCheckInterval(double seconds) { interval_ = seconds; }
  double updateCheckInterval() const { return interval_; }
  void setAutomaticallyChecksForUpdates(bool on) { automatic_ = on; }
  bool automaticallyChecksForUpdates() const { return automatic_; }
  int backgroundChecks() const { return backgroundChecks_; }
  const std::optional<CheckOutcome>& lastOutcome() const { return last_; }
  void reset();

 private:
  double interval_ = 86400;
  bool automatic_ = false;
  int backgroundChecks_ = 0;
  std::optional<CheckOutcome> last_;
};

}  // namespace nv::platform::update
