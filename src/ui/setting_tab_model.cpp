/*
 * Carries out the Setting tab's behaviour without drawing it. Switch bindings read and write the
 * shared Options and EEOpt stores, and change handlers reach the updater, the user defaults and
 * the installed SettingShell. The charge-limit switch goes through the shell's runChargeChange to
 * the helper and SMC calls. A SettingShell and a FileDialogRunner are installed from outside;
 * until then settingShell() answers with a built-in shell whose calls do nothing and report
 * failure. The settings-file actions expect runGuardedDialog to have raised UIState.dialogShowing,
 * and each lowers it again on every path.
 */
#include "ui/setting_tab_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/alert/alert.h"
#include "platform/bundle/bundle.h"
#include "platform/defaults/user_defaults.h"
#include "platform/update/updater.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "settings/settings_file.h"
#include "ui/status_item_spacing_prefs.h"
#include "ui/ui_state.h"

namespace nv::ui {

namespace {

// Before the program installs its own: nothing happens, the helper is not there and the SMC
// cannot be read.
class NoSettingShell final : public SettingShell {
 public:
  void clearIgnoreNextActivation() override {}
  void relaunchApp() override {}
  void quit() override {}
  void scanInterferingApps() override {}
  // Answers 0, never the 1 that chargeLimitChange waits for, so no helper write follows
  // registration.
  int registerHelper() override { return 0; }
  int write(const std::string&, std::uint8_t) override { return 0; }
  int limiter(std::uint8_t) override { return 0; }
  void unregisterHelper() override {}
  int setChargeLimit(std::uint8_t) override { return -1024; }
  void scheduleChargeLimit() override {}
  std::optional<std::uint8_t> readSMCByte(const std::string&) override { return std::nullopt; }
};

// A single pointer slot created on first use; installSettingShell writes through the returned
// reference, and nullptr means none is installed.
SettingShell*& installedShell() {
  static SettingShell* shell = nullptr;
  return shell;
}

FileDialogRunner& dialogRunner() {
  // Allocated once and never deleted, so the runner stays reachable for the whole run; an empty
  // std::function means no runner is installed.
  static FileDialogRunner* r = new FileDialogRunner();
  return *r;
}

int gHeaderTaps = 0;
bool gChargeChanging = false;

}  // namespace

SettingShell& settingShell() {
  static NoSettingShell none;
  if (auto* s = installedShell()) return *s;
  return none;
}
bool settingShellInstalled() { return installedShell() != nullptr; }
void installSettingShell(SettingShell* shell) { installedShell() = shell; }

void setFileDialogRunner(FileDialogRunner runner) { dialogRunner() = std::move(runner); }
bool fileDialogRunnerInstalled() { return static_cast<bool>(dialogRunner()); }
std::optional<std::filesystem::path> runFileDialog(const FileDialogRequest& request) {
  auto& r = dialogRunner();
  // Without a runner, the dialog counts as cancelled.
  return r ? r(request) : std::nullopt;
}

// ---- switches ----

namespace {
// A value that is not a whole number within 64 bits reads as no notice at all.
long long roundedRange(double range) {
  // Non-finite values and magnitudes of 9e18 or more would overflow the conversion to long long,
  // so they read as 0.
  if (!std::isfinite(range) || std::fabs(range) >= 9.0e18) return 0;
  // nearbyint follows the current rounding mode, which by default rounds ties to even: 2.5 gives 2
  // and 3.5 gives 4.
  return static_cast<long long>(std::nearbyint(range));
}
}  // namespace

// Example: a range of 3.0 gives 1 for bits 0 and 1, and 0 for bit 2.
bool noticeBit(double range, int bit) { return (roundedRange(range) >> bit) & 1; }

double withNoticeBit(double range, int bit, bool on) {
  long long v = roundedRange(range);
  // Only the one bit changes: withNoticeBit(3.0, 1, false) gives 1.0, and withNoticeBit(NaN, 0,
  // true) gives 1.0 because NaN counts as 0.
  v = on ? (v | (1LL << bit)) : (v & ~(1LL << bit));
  return static_cast<double>(v);
}

Binding<bool> runAtLoginBinding() {
  return {[] { return settings::sharedOptions().runAtLogin.get(); },
          [](bool v) { settings::sharedOptions().runAtLogin = v; }};
}

Binding<bool> hideIconBinding() {
  return {[] { return settings::sharedOptions().hideIcon.get(); },
          [](bool v) { settings::sharedOptions().hideIcon = v; }};
}

Binding<bool> autoUpdateBinding() {
  return {[] { return settings::sharedOptions().leftDragLimit.get(); },
          [](bool v) { settings::sharedOptions().leftDragLimit = v; }};
}

Binding<bool> eeOptBinding(const std::string& item) {
  return {[item] {
            const auto& d = settings::sharedEEOpt().optDict.get();
            auto it = d.find(item);
            return it != d.end() && it->second.val != 0.0;
          },
          // An item the store lacks is made, switched on by default like the fresh four.
          [item](bool v) { settings::sharedEEOpt().optDict.modify([&](settings::EEOptMap& d) { d[item].val = v ? 1.0 : 0.0; }); }};
}

namespace {
// Both notice switches share Options.leftDragLimitRange, at bits 0 and 1. The setter rewrites the
// stored value with that bit changed, then copies the new state into the UIState field named by
// mirror.
Binding<bool> noticeBinding(int bit, Published<bool> UIState::*mirror) {
  return {[bit] { return noticeBit(settings::sharedOptions().leftDragLimitRange.get(), bit); },
          [bit, mirror](bool v) {
            auto& o = settings::sharedOptions();
            o.leftDragLimitRange = withNoticeBit(o.leftDragLimitRange.get(), bit, v);
            (sharedUIState().*mirror) = v;
          }};
}
}  // namespace

Binding<bool> micMuteNoticeBinding() { return noticeBinding(0, &UIState::micMuteNotif); }
Binding<bool> capsLockNoticeBinding() { return noticeBinding(1, &UIState::capslockNotif); }

void hideIconSwitched(bool on, bool byClick) {
  // Only a switch turned on by the user's click clears the shell flag; a programmatic change
  // leaves it set.
  if (on && byClick) settingShell().clearIgnoreNextActivation();
}

void autoUpdateSwitched(bool on, bool) {
  auto& updater = platform::update::Updater::shared();
  // The check interval is set to one day (86400 s) whether the switch goes on or off.
  updater.setUpdateCheckInterval(86400);
  updater.setAutomaticallyChecksForUpdates(on);
}

void tightenIconSwitched(bool on, bool byClick) {
  // Turning the switch off by click removes both global spacing preferences; turning it on writes
  // nothing here.
  if (!on && byClick) clearStatusItemSpacing();
}

void resetAllSettings() {
  int choice = platform::runModalAlert({localized("Setting tab wipe out all alert title"),
                                        localized("Setting tab wipe out all alert message"),
                                        {localized("Button yes"), localized("Button cancel")}});
  // Answer 0 is the first button, "Button yes"; any other answer, cancel included, changes
  // nothing.
  if (choice != 0) return;
  auto& defaults = platform::UserDefaults::standard();
  defaults.remove("version");
  defaults.synchronize();
  // quitWithoutSave keeps the quit path from writing the current settings back over the removed
  // version key.
  sharedUIState().quitWithoutSave = true;
  settingShell().relaunchApp();
}

platform::AlertRequest updateAnswer(const platform::update::CheckOutcome& outcome) {
  using platform::update::CheckResult;
  const std::string name = platform::bundle::name();
  // Only the first "%@" is replaced, so nested calls fill placeholders in order: the inner call
  // puts offeredVersion in the first one, the outer call puts the short version in the second.
  auto format = [](std::string text, const std::string& value) {
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, value);
    return text;
  };
  switch (outcome.result) {
    case CheckResult::UpdateAvailable:
      return {localized("Update available title"),
              format(format(localized("Update available message"), outcome.offeredVersion),
                     platform::bundle::shortVersion()),
              {localized("Button ok")},
              platform::AlertStyle::informational};
    case CheckResult::UpToDate:
      return {localized("Update up to date title"),
              format(localized("Update up to date message"), platform::bundle::shortVersion()),
              {localized("Button ok")},
              platform::AlertStyle::informational};
    case CheckResult::Failed:
      break;
  }
  // Failed, and any result the switch does not return from, gets the failure alert with the
  // default style.
  return {localized("Update failed title"), localized("Update failed message"), {localized("Button ok")}};
}

void checkForUpdatesByUser() {
  const auto outcome = platform::update::Updater::shared().checkForUpdates();
  platform::runModalAlert(updateAnswer(outcome));
}

// ---- charge limit ----

bool chargeLimitRowVisible(const platform::OsVersion& os, const std::string& cpuType, bool hasInternalBattery) {
  // Example: 13.0 gives 130 and 15.4 gives 154, so both pass; 15.5 gives 155 and is hidden, as is
  // anything below major version 13.
  if (os.major < 13) return false;
  if (os.major * 10 + os.minor > 154) return false;
  std::string cpu = cpuType;
  // The CPU type is lowered so that "ARM64" and "arm64" both match the substring test.
  std::transform(cpu.begin(), cpu.end(), cpu.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (cpu.find("arm") == std::string::npos) return false;
  return hasInternalBattery;
}

HelpTopic chargeLimitHelpTopic(const platform::OsVersion& os) {
  return os >= platform::OsVersion{14, 7, 0} ? HelpTopic::chargeLimit147 : HelpTopic::chargeLimit;
}

bool chargeLimitChangeInProgress() { return gChargeChanging; }

namespace {

// The store belongs to the main thread: from the charge queue the value goes back through the
// main queue.
void setChargeVal(double v) {
  auto& loop = platform::mainLoop();
  if (!loop.isMainThread()) {
    loop.post([v] { setChargeVal(v); });
    return;
  }
  settings::sharedEEOpt().optDict.modify([v](settings::EEOptMap& d) { d["chargeLimit"].val = v; });
}

void chargeLimitChange(SettingShell& s, bool on) {
  const auto os = platform::Machine::current().osVersion();
  // From 14.7 on, turning the switch on is left wholly to the shell's schedule. Turning it off
  // clears the limiter and key "ACLC" through the helper, and only when registration answers 1.
  if (os >= platform::OsVersion{14, 7, 0}) {
    if (on) {
      s.scheduleChargeLimit();
      return;
    }
    if (s.registerHelper() == 1) {
      s.limiter(0);
      s.write("ACLC", 0);
      s.unregisterHelper();
    }
    return;
  }
  // Before 14.7, the current SMC byte of "CHWA" decides; an unreadable SMC ends the change with
  // nothing written.
  auto read = s.readSMCByte("CHWA");
  if (!read) return;
  const std::uint8_t byte = *read;
  if (on) {
    // An SMC byte already at 1 means nothing to do. If the shell's setter answers negative, the
    // stored setting is put back to the byte read, so the switch shows the hardware state.
    if (byte == 1) return;
    if (s.setChargeLimit(1) < 0) setChargeVal(byte);
    return;
  }
  if (byte == 0) return;
  // A failed setter restores the setting and stops before the helper is touched.
  if (s.setChargeLimit(0) < 0) {
    setChargeVal(byte);
    return;
  }
  if (s.registerHelper() == 1) {
    s.write("ACLC", 0);
    s.unregisterHelper();
  }
}

}  // namespace

void setChargeLimitEnabled(bool on) {
  // Registration on the main thread spins the main loop; a second click meanwhile must not start
  // a nested change.
  if (gChargeChanging) return;
  auto& s = settingShell();
  s.runChargeChange([&s, on] {
    const bool onMain = platform::mainLoop().isMainThread();
    // The flag is set only when the change runs on the main thread, as with the default
    // runChargeChange; on another queue the flag is left alone.
    if (onMain) {
      if (gChargeChanging) return;
      gChargeChanging = true;
    }
    // Clears the flag on every way out of chargeLimitChange, including a thrown exception.
    struct Done {
      bool onMain;
      ~Done() {
        if (onMain) gChargeChanging = false;
      }
    } done{onMain};
    chargeLimitChange(s, on);
  });
}

// ---- settings file ----

namespace {
void lowerDialogCounter() {
  auto& c = sharedUIState().dialogShowing;
  // Never goes below 0, so an extra lowering is harmless.
  if (c.get() > 0) c = c.get() - 1;
}
}  // namespace

void runGuardedDialog(const std::function<void()>& action) {
  auto& c = sharedUIState().dialogShowing;
  // Any open dialog refuses the action. The counter raised here is not lowered by this function;
  // the action must lower it, as saveSettingsToFile and loadSettingsFromFile do.
  if (c.get() != 0) return;
  c = c.get() + 1;
  action();
}

void saveSettingsToFile() {
  auto path = runFileDialog({localized("Button save settings to file"), settings::proposedExportName(), true});
  if (path) settings::exportSettingsFile(*path);  // shows the failure alert itself
  lowerDialogCounter();
}

void loadSettingsFromFile() {
  // A cancelled dialog, a file that cannot be opened or a read error leaves bytes empty, and then
  // only the counter is lowered.
  auto path = runFileDialog({localized("Button load settings from file"), "nimbrevaxon_cfg", false});
  std::optional<std::vector<std::uint8_t>> bytes;
  if (path) {
    std::ifstream in(*path, std::ios::binary);
    if (in) {
      bytes.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      // bad() marks a read failure; reaching end of file alone does not, so an empty file still
      // passes an empty vector to importSettings.
      if (in.bad()) bytes.reset();
    }
  }
  if (bytes && settings::importSettings(*bytes)) {
    // The imported settings are stored at once, so that nothing between here and the next start
    // (a crash, a cancelled quit) can lose them; the quit path must not save over them.
    if (settings::saveSettingsToDefaults()) {
      sharedUIState().quitWithoutSave = true;
      settingShell().relaunchApp();
    } else {
      // When the save fails, the app is not relaunched, and an alert reports the failure.
      platform::runModalAlert({platform::bundle::name(), localized("Message save fail"), {localized("Button ok")}});
    }
  }
  lowerDialogCounter();
}

std::string stringFromData(const std::vector<std::uint8_t>& data) {
  // Well-formed UTF-8 passes; each maximal ill-formed subpart becomes one U+FFFD.
  std::string out;
  const std::size_t n = data.size();
  const char* kReplacement = "\xEF\xBF\xBD";
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t b = data[i];
    std::size_t len = 0;
    // Tighter second-byte limits exclude overlong forms (E0, F0), surrogates (ED) and code points
    // above U+10FFFF (F4).
    std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b < 0x80) len = 1;
    else if (b >= 0xC2 && b <= 0xDF) len = 2;
    else if (b == 0xE0) len = 3, lo = 0xA0;
    else if (b >= 0xE1 && b <= 0xEC) len = 3;
    else if (b == 0xED) len = 3, hi = 0x9F;
    else if (b >= 0xEE && b <= 0xEF) len = 3;
    else if (b == 0xF0) len = 4, lo = 0x90;
    else if (b >= 0xF1 && b <= 0xF3) len = 4;
    else if (b == 0xF4) len = 4, hi = 0x8F;
    // C0, C1, F5 to FF and stray continuation bytes start no sequence, so each becomes one U+FFFD.
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t j = 1;
    for (; j < len && i + j < n; ++j) {
      const std::uint8_t c = data[i + j];
      const bool ok = j == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
      if (!ok) break;
    }
    // The valid prefix of length j is replaced as one unit. Example: F0 9F 98 at the end of data
    // stops with j = 3 and gives one U+FFFD. E0 80 fails at j = 1, so E0 and then 80 each give
    // one.
    if (j < len) {
      out += kReplacement;
      i += j;
      continue;
    }
    out.append(reinterpret_cast<const char*>(&data[i]), len);
    i += len;
  }
  return out;
}

// ---- interfering applications ----

void InterferingAppsCensus::start() {
  // Stopping first keeps a second start from leaving an older repeating timer running.
  stop();
  settingShell().scanInterferingApps();
  timer_ = mainRunLoopTimer(2.0, true, [](platform::Timer&) { settingShell().scanInterferingApps(); });
}

void InterferingAppsCensus::stop() {
  // The timer reference is kept after invalidation, so running() then answers false.
  if (timer_) timer_->invalidate();
}

std::vector<std::string> interferingAppLines() {
  std::vector<std::string> lines;
  for (const auto& [pid, name] : sharedUIState().interferingApp.get()) lines.push_back(name);  // map: by pid
  return lines;
}

// ---- language ----

int selectCurrentLanguage(const std::vector<LanguageEntry>& list, const std::string& currLang) {
  // Example: with codes {"", "en", "de"}, currLang "de" gives 2, and "fr" gives 0, the entry with
  // the empty code; with no empty code in the list either, the answer is 0.
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].languageCode == currLang) return static_cast<int>(i);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].languageCode.empty()) return static_cast<int>(i);
  return 0;
}

int chooseLanguage(const std::vector<LanguageEntry>& list, int index) {
  // An out-of-range index is returned unchanged, with nothing written.
  if (index < 0 || index >= static_cast<int>(list.size())) return index;
  auto& defaults = platform::UserDefaults::standard();
  const auto& id = list[static_cast<std::size_t>(index)].identifier;
  if (id.empty()) defaults.remove("AppleLanguages");
  else defaults.setStringArray("AppleLanguages", {id});
  // The domain holds the stored settings too: a write that size stays off the main loop.
  defaults.synchronizeInBackground();
  return index;
}

// ---- header ----

namespace {
void countHiddenOptionTaps() {
  // Fires only when the count is exactly 6, so the seventh and later presses do not rewrite
  // "eeOpened"; after a reset to 0 it does nothing.
  if (gHeaderTaps != 6) return;
  settings::sharedEEOpt().optDict.modify([](settings::EEOptMap& d) { d["eeOpened"].val = 1.0; });
}
}  // namespace

void headerPressed() {
  ++gHeaderTaps;
  countHiddenOptionTaps();
}

void resetHeaderTapCount() {
  gHeaderTaps = 0;
  countHiddenOptionTaps();
}

int headerTapCount() { return gHeaderTaps; }

std::string headerText() {
  // Strings from the info dictionary win; the bundle accessors are used only when a key is absent.
  auto shortVersion = platform::bundle::infoString("CFBundleShortVersionString").value_or(platform::bundle::shortVersion());
  auto build = platform::bundle::infoString("CFBundleVersion").value_or(platform::bundle::buildNumber());
  return "Nimbrevaxon\nv " + shortVersion + "." + build;
}

}  // namespace nv::ui
