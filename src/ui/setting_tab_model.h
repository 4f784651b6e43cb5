#pragma once
#include "platform/alert/alert.h"
#include "platform/update/updater.h"
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/runloop/main_loop.h"
#include "ui/localization_helpers.h"

// What the Setting tab does, without the drawing: the switches and their side effects, the
// charge limit, the settings file, the interfering-applications census, the language choice and
// the hidden header counter.

namespace nv::ui {

// What the tab needs of the program above it: the shell's flag and its relaunch, quit and
// census, and the charge limit's helper client and SMC read. The program installs its own at
// start (windows/settings_window.cpp); tests install theirs.
class SettingShell {
 public:
  virtual ~SettingShell() = default;
  // The shell's one-shot flag that keeps the icon hidden at the next activation: cleared.
  virtual void clearIgnoreNextActivation() = 0;
  virtual void relaunchApp() = 0;
  virtual void quit() = 0;
  virtual void scanInterferingApps() = 0;
  // The helper client (its answers as the helper gives them).
  virtual int registerHelper() = 0;
  virtual int write(const std::string& code, std::uint8_t value) = 0;
  virtual int limiter(std::uint8_t value) = 0;
  virtual void unregisterHelper() = 0;
  virtual int setChargeLimit(std::uint8_t limit) = 0;
  virtual void scheduleChargeLimit() = 0;
  // The application's own SMC read of a one-byte key; nullopt when the SMC cannot be opened or read.
  virtual std::optional<std::uint8_t> readSMCByte(const std::string& key) = 0;
  // Where a change of the charge-limit switch is carried out, with the helper calls above: the
  // program's shell runs it on its charge queue, off the main loop, behind the charge steps
  // already asked for; by default it runs at once.
  virtual void runChargeChange(std::function<void()> change) { change(); }
};
// The shell in force: the one installed, else a stand-in that does nothing and answers a
// failure (no helper, an unreadable SMC). Main thread.
SettingShell& settingShell();
bool settingShellInstalled();
// Not owned: it stays installed until replaced; nullptr goes back to the stand-in.
void installSettingShell(SettingShell* shell);

// The modal panels of the settings file: the chosen file, or nullopt when cancelled.
struct FileDialogRequest {
  std::string title;
  std::string proposedName;
  bool save = false;
};
using FileDialogRunner = std::function<std::optional<std::filesystem::path>(const FileDialogRequest&)>;
void setFileDialogRunner(FileDialogRunner runner);
bool fileDialogRunnerInstalled();
std::optional<std::filesystem::path> runFileDialog(const FileDialogRequest& request);

// The fixed addresses of the two links.
inline constexpr const char* kHomepageURL = "https://nimbrevaxon.quelbrastino.com/";
inline constexpr const char* kSupportMailURL = "mailto:support@quelbrastino.com";

// ---- switches ----

// The bit of Options.leftDragLimitRange (rounded, ties to even) that a notice switch reads.
bool noticeBit(double range, int bit);
// The stored value with the bit set to on; a value that is not a whole number in range counts as 0.
double withNoticeBit(double range, int bit, bool on);

// Bindings of the six general switches.
Binding<bool> runAtLoginBinding();
Binding<bool> hideIconBinding();
Binding<bool> autoUpdateBinding();
Binding<bool> eeOptBinding(const std::string& item);
Binding<bool> micMuteNoticeBinding();
Binding<bool> capsLockNoticeBinding();

// Change handlers of the switches that do more than store (value, byClick).
void hideIconSwitched(bool on, bool byClick);
void autoUpdateSwitched(bool on, bool byClick);
void tightenIconSwitched(bool on, bool byClick);

// Confirmed: forgets the stored build number and restarts without saving.
void resetAllSettings();

// The "Check for update" button: asks the update facility and tells the user its answer in an
// alert (a newer build with its version, up to date, or a feed that could not be read).
platform::AlertRequest updateAnswer(const platform::update::CheckOutcome& outcome);
void checkForUpdatesByUser();

// ---- charge limit ----

bool chargeLimitRowVisible(const platform::OsVersion& os, const std::string& cpuType, bool hasInternalBattery);
// "Help charge limit 147+" from 14.7, "Help charge limit" before.
HelpTopic chargeLimitHelpTopic(const platform::OsVersion& os);
// The row's change handler, carried out where the shell runs charge changes (the program: off the
// main loop, in order; a fallback of the setting comes back through the main queue). A change
// that arrives on the main thread while one is being carried out there (a registration wait
// serves the main loop) is ignored.
void setChargeLimitEnabled(bool on);
bool chargeLimitChangeInProgress();

// ---- settings file ----

// Runs action only while no dialog of the program is open, counting it open meanwhile.
void runGuardedDialog(const std::function<void()>& action);
void saveSettingsToFile();
void loadSettingsFromFile();
// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string stringFromData(const std::vector<std::uint8_t>& data);

// ---- interfering applications ----

class InterferingAppsCensus {
 public:
  ~InterferingAppsCensus() { stop(); }
  // Scans at once, then every 2 s on the main loop.
  void start();
  void stop();
  bool running() const { return timer_ && timer_->isValid(); }

 private:
  platform::TimerRef timer_;
};
// The names of UIState.interferingApp ordered by process identifier.
std::vector<std::string> interferingAppLines();

// ---- language ----

// The entry of the start-up language in list: the first with UIState.currLang's code, else the
// first with an empty code, else 0.
int selectCurrentLanguage(const std::vector<LanguageEntry>& list, const std::string& currLang);
// Writes "AppleLanguages" for the entry (removes it for "System"); returns index.
int chooseLanguage(const std::vector<LanguageEntry>& list, int index);

// ---- header ----

// The counter of presses on the header; six in a row open the hidden options.
void headerPressed();
void resetHeaderTapCount();
int headerTapCount();
// "Nimbrevaxon\nv<short version>.<build>".
std::string headerText();

}  // namespace nv::ui
