/*
 * Gives engine tests their own home and virtual clock, fresh options, app and device stores with
 * an empty global entry, and the key, acceleration, report-rate, highlight and delivered-input
 * state reset before and after each test. Event control is reset first on set-up and last on
 * tear-down, and the key monitor's tap switch is connected before the key monitor is reset.
 */
#pragma once
#include <memory>

#include "actions/shell_state.h"
#include "engine/delivered_input.h"
#include "engine/accel_override.h"
#include "fake_program.h"
#include "engine/key_monitor.h"
#include "engine/key_tap.h"
#include "engine/report_rate.h"
#include "platform/events/event_tap.h"
#include "settings/apps.h"
#include "settings/device_options.h"
#include "settings/options.h"
#include "settings/ui_highlights.h"
#include "support/temp_home.h"

namespace nv::engine::test {

// Its own platform home and virtual clock, fresh stores with a global entry, and the key and
// acceleration state of the engine back at their start.
class EngineTest : public nv::test::HomeTest {
 protected:
  EngineTest() {
    platform::events::control::reset();
    settings::setSharedOptions(std::make_shared<settings::Options>());
    auto apps = std::make_shared<settings::Apps>();
    apps->a.set({{"", settings::AnApp{}}});
    settings::setSharedApps(apps);
    settings::setSharedLogiKeysOpt(std::make_shared<settings::LogiKeysOpt>());
    actions::resetShellState();
    test::resetFakeProgram();
    resetAccelOverride();
    resetReportRateMeter();
    resetKeyTap();
    settings::resetSharedHighlights();
    connectKeyMonitorTapSwitch();
    resetKeyMonitor();
    resetDeliveredInput();
  }
  ~EngineTest() override {
    test::resetFakeProgram();
    resetAccelOverride();
    resetReportRateMeter();
    resetKeyTap();
    settings::resetSharedHighlights();
    settings::setHighlightStoreObserver({});
    resetKeyMonitor();
    resetDeliveredInput();
    platform::events::control::reset();
  }
  // `global()` gives mutable access to the stored map's "" entry. `at` throws if a test has
  // replaced the map without that entry.
  settings::AnApp& global() { return const_cast<settings::AppMap&>(settings::sharedApps().a.get()).at(""); }
};

}  // namespace nv::engine::test
