// Every text a built view looks up exists in every shipped language: the views are built (and
// their alerts, menus and hints shown) with the lookups recorded, then each recorded key is
// checked against every string table. Tabs add their views to kBuiltViews as they are built.
#include <gtest/gtest.h>

#include <QApplication>
#include <fstream>
#include <iterator>
#include <sstream>

#include "devices/device_hooks.h"
#include "devices/device_tables.h"
#include "platform/bundle/localization.h"
#include "settings/device_options.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "support/recorded_alerts.h"
#include "engine/delivered_input.h"
#include "engine/button_monitor.h"
#include "engine/key_monitor.h"
#include "engine/report_rate.h"
#include "support/fake_gui_layer.h"
#include "support/temp_home.h"
#include "ui/setting_tab_model.h"
#include "windows/framework/setting_view.h"
#include "windows/framework/window_framework.h"
#include "windows/settings_panel.h"
#include "windows/settings_window.h"

namespace nv::ui {
namespace {

using platform::events::Rect;

std::map<std::string, std::string, std::less<>> table(const std::string& language) {
  std::ifstream in(platform::bundle::resourcesPath() / (language + ".lproj") / "Localizable.strings");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = platform::bundle::parseStringsTable(text);
  return parsed ? *parsed : std::map<std::string, std::string, std::less<>>{};
}

class LocalizationCoverageTest : public test::HomeTest {
 protected:
  test::FakeGuiLayer windows;
  void SetUp() override {
    settings::resetSharedStores();
    resetSharedUIObjects();
    windows.on.screenContainingPoint = [](platform::events::Point) -> std::optional<Rect> {
      return Rect{{0, 0}, 1440, 900};
    };
    app::installSettingsWindow();
    sharedUIState().cpuType = "arm64";
    sharedUIState().hasInternalBattery = true;
    sharedUIState().interferingApp = {{42, "Other Mouse Tool"}};
    platform::bundle::recordLookedUpKeys(true);
  }
  void TearDown() override {
    platform::bundle::recordLookedUpKeys(false);
    app::setSettingsContentFactory({});
    installSettingShell(nullptr);
    resetTabRegistry();
    engine::resetButtonMonitor();
    engine::resetKeyMonitor();
    engine::resetDeliveredInput();
    devices::resetDeviceLayer();
  }
  app::MainWinManager panel;
};

TEST_F(LocalizationCoverageTest, EveryKeyABuiltViewUsesIsInEveryShippedLanguage) {
  // The Cursor tab's cards: a mouse that shows every section, a receiver of each kind.
  settings::sharedMiceOpt().m.set({settings::MouseOpt{}});
  devices::sharedMiceUI().m.modify([](auto& m) {
    auto& s = m[0];
    s.valid = true;
    s.optIndex = 0;
    s.battery = 50;
    s.dpiList = {400, 800};
    s.dpiIndex = 0;
    s.rpRateList = {500, 1000};
    s.rpRateIdx = 0;
    s.OnboardProfileValid = s.smartShiftSupported = s.torqueSupported = s.hasThumbWheel = true;
    s.hasPressure = s.hasHaptic = true;
    s.quirks = {{0xC3, false}};
  });
  devices::sharedDongles().d.modify([](auto& d) {
    for (int i = 0; i < 3; ++i) {
      d[static_cast<std::size_t>(i)].valid = true;
      d[static_cast<std::size_t>(i)].dongleType = static_cast<devices::DongleType>(i);
    }
    d[1].pairing = 20;
  });
  // Every tab through the real panel, the Setting tab's hints, and its reset alert.
  for (int tab = 0; tab < kTabCount; ++tab) {
    settings::sharedOptions().tabSelection = tab;
    panel.showSettingsPanel(Rect{{1000, 0}, 30, 24});
    QApplication::processEvents();
    loop().runUntilIdle();
    if (auto* view = panel.win().findChild<SettingView*>())
      for (auto* help : view->findChildren<HelpIcon*>()) (void)help->comment();
    panel.hideSettingsPanel();
    loop().advance(1);
  }
  (void)helpText(HelpTopic::url);  // the help table is built whole
  {
    test::RecordedAlerts alerts;  // confirms; the relaunch is a stand-in here
    installSettingShell(nullptr);
    resetAllSettings();
    EXPECT_EQ(alerts.shown.size(), 1u);
  }

  auto keys = platform::bundle::lookedUpKeys();
  // The help table is built whole on its first use (perhaps before this test): all its topics.
  for (int t = 0; t < kHelpTopicCount; ++t) keys.emplace(helpTopicKey(static_cast<HelpTopic>(t)));
  ASSERT_GT(keys.size(), 70u);
  const auto languages = platform::bundle::localizations();
  ASSERT_GE(languages.size(), 2u);
  for (const auto& language : languages) {
    const auto t = table(language);
    std::ostringstream missing;
    for (const auto& key : keys)
      if (!t.count(key)) missing << "\n  \"" << key << "\"";
    EXPECT_EQ(missing.str(), "") << language << " lacks:";
  }
}

}  // namespace
}  // namespace nv::ui
