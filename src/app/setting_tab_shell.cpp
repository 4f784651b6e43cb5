/*
 * Implements the Setting tab's shell interface by passing each call to this program's own
 * functions, and installs one static instance of it as that interface.
 */
#include "app/setting_tab_shell.h"

#include "app/app_delegate.h"
#include "app/charge_limit.h"
#include "app/lifecycle.h"
#include "app/relaunch.h"
#include "app/tap_census.h"
#include "helper/smc_kit.h"
#include "ui/setting_tab_model.h"

namespace nv::app {

namespace {

// Holds no state of its own: each override passes its arguments on and returns what the callee
// returns.
class SettingTabShell final : public ui::SettingShell {
 public:
  // With the flag cleared, the next activation while the icon is hidden makes onWillBecomeActive
  // set hideIcon to false.
  void clearIgnoreNextActivation() override { becomeActiveSkip() = false; }
  void relaunchApp() override { app::relaunchApp(); }
  void quit() override { quitApplication(); }
  void scanInterferingApps() override { app::scanInterferingApps(); }
  int registerHelper() override { return SMCommands::registerHelper(); }
  int write(const std::string& code, std::uint8_t value) override { return SMCommands::write(code, value); }
  int limiter(std::uint8_t value) override { return SMCommands::limiter(value); }
  void unregisterHelper() override { SMCommands::unregisterHelper(); }
  int setChargeLimit(std::uint8_t limit) override { return app::setChargeLimit(limit); }
  void scheduleChargeLimit() override { app::scheduleChargeLimit(); }
  std::optional<std::uint8_t> readSMCByte(const std::string& key) override { return helper::readSMCByte(key); }
  // The change runs on the charge queue, not on the caller's thread.
  void runChargeChange(std::function<void()> change) override { runOnChargeQueue(std::move(change)); }
};

}  // namespace

void installSettingTabShell() {
  // A function-local static: built on the first call, so a second call installs the same object
  // again.
  static SettingTabShell shell;
  ui::installSettingShell(&shell);
}

}  // namespace nv::app
