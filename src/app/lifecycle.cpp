#include "app/lifecycle.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>

#include "actions/identifiers.h"
#include "actions/shell_state.h"
#include "app/action_wiring.h"
#include "app/app_delegate.h"
#include "app/event_taps.h"
#include "app/gui_layer.h"
#include "app/shell_windows.h"
#include "app/status_item_spacing.h"
#include "devices/bluetooth_manager.h"
#include "devices/discovery.h"
#include "devices/init_queue.h"
#include "devices/key_mapping.h"
#include "devices/keyboards.h"
#include "engine/accel_override.h"
#include "engine/delivered_input.h"
#include "engine/display_link.h"
#include "engine/display_timing.h"
#include "platform/inputsources/input_sources.h"
#include "platform/runloop/main_loop.h"
#include "platform/workspace/workspace.h"
#include "settings/apps.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "ui/ui_state.h"

namespace nv::app {

namespace ws = platform::workspace;
namespace is = platform::inputsources;

namespace {
struct Observers {
  std::vector<std::pair<ws::NotificationCenter, ws::NotificationCenter::Token>> tokens;
};
Observers& observers() {
  static Observers* o = new Observers();
  return *o;
}
bool& skipFlag() {
  static bool skip = true;
  return skip;
}

std::optional<std::int32_t> pidOf(const ws::Notification& note) {
  const auto* pid = note.value<std::int64_t>(ws::kProcessIdentifierKey);
  if (!pid || *pid < INT32_MIN || *pid > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*pid);
}

std::string identifierOf(const ws::RunningApplication& app) {
  if (app.bundleIdentifier && !app.bundleIdentifier->empty()) return *app.bundleIdentifier;
  if (app.bundlePath) return app.bundlePath->string();
  return app.localizedName.value_or("");
}

bool containsIgnoringCase(const std::string& text, const std::string& part) {
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  return lower(text).find(lower(part)) != std::string::npos;
}

void bringDevicesUp() {
  devices::resetDeviceTables();
  devices::runInitQueue();
  devices::startDeviceDiscovery();
  devices::startKeyboardHIDManager();
  bluetoothState().deviceInited = true;
}
}  // namespace

bool& becomeActiveSkip() { return skipFlag(); }

void registerLifecycleObservers() {
  auto center = ws::notificationCenter();
  auto add = [&](ws::NotificationCenter c, const char* name, ws::NotificationCenter::Handler h) {
    observers().tokens.emplace_back(c, c.addObserver(name, std::move(h)));
  };
  add(center, ws::kDidLaunchApplicationNotification, onAppLaunched);
  add(center, ws::kDidTerminateApplicationNotification, onAppTerminated);
  add(center, ws::kDidWakeNotification, [](const ws::Notification&) { onSystemWake(); });
  add(center, ws::kWillSleepNotification, [](const ws::Notification&) { onSystemSleep(); });
  add(center, ws::kDidActivateApplicationNotification, onAppActivated);
  add(center, ws::kSessionDidBecomeActiveNotification, [](const ws::Notification&) { onSystemWake(); });
  add(center, ws::kSessionDidResignActiveNotification, [](const ws::Notification&) { onSystemSleep(); });
  auto distributed = ws::distributedNotificationCenter();
  add(distributed, is::kNotifyEnabledKeyboardInputSourcesChanged,
      [](const ws::Notification&) { refreshInputSources(); });
  add(distributed, is::kNotifySelectedKeyboardInputSourceChanged,
      [](const ws::Notification&) { refreshCurrentInputSource(); });
  auto own = ws::applicationNotificationCenter();
  add(own, ws::kApplicationWillResignActiveNotification, [](const ws::Notification&) { onWillResignActive(); });
  add(own, ws::kApplicationWillBecomeActiveNotification, [](const ws::Notification&) { onWillBecomeActive(); });
}

void unregisterLifecycleObservers() {
  for (auto& [center, token] : observers().tokens) center.removeObserver(token);
  observers().tokens.clear();
}

void onAppLaunched(const ws::Notification& note) {
  auto pid = pidOf(note);
  const auto* app = note.value<ws::RunningApplication>(ws::kApplicationKey);
  if (!pid || !app) return;
  actions::runningAppsByPid()[*pid] = *app;
}

void onAppTerminated(const ws::Notification& note) {
  if (auto pid = pidOf(note)) actions::runningAppsByPid().erase(*pid);
}

namespace {
// Whether two records of a running application are equal, as their == says, the texts compared in
// line first: an activation's record is checked against the list at each notch on another
// application's window. Every field of the record is compared.
bool sameRecord(const ws::RunningApplication& a, const ws::RunningApplication& b) {
  const auto text = [](const std::optional<std::string>& x, const std::optional<std::string>& y) {
    return x.has_value() == y.has_value() && (!x || actions::sameId(*x, *y));
  };
  // Paths the same text are equal; others are asked of the path's own comparison.
  using Path = std::optional<std::filesystem::path>;
  const auto path = [](const Path& x, const Path& y) {
    return x.has_value() == y.has_value() && (!x || actions::sameId(x->native(), y->native()) || *x == *y);
  };
  return a.processIdentifier == b.processIdentifier && a.activationPolicy == b.activationPolicy &&
         text(a.bundleIdentifier, b.bundleIdentifier) && path(a.bundlePath, b.bundlePath) &&
         text(a.localizedName, b.localizedName) && path(a.executablePath, b.executablePath);
}
// The fields compared above, in the record's order: a field added to the record changes its size
// and stops the build here until it is compared too.
struct ComparedFields {
  std::int32_t processIdentifier;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::filesystem::path> bundlePath;
  std::optional<std::string> localizedName;
  std::optional<std::filesystem::path> executablePath;
  ws::ActivationPolicy activationPolicy;
};
static_assert(sizeof(ComparedFields) == sizeof(ws::RunningApplication));
}  // namespace

void onAppActivated(const ws::Notification& note) {
  const auto* app = note.value<ws::RunningApplication>(ws::kApplicationKey);
  if (!app) return;
  auto& running = actions::runningAppsByPid();
  // Usually listed under its own pid (a notch on another application's window activates it):
  // the others are compared only when it is not.
  const auto* own = running.entryOf(app->processIdentifier);
  bool known = (own && sameRecord(*own, *app)) ||
               std::any_of(running.begin(), running.end(), [&](const auto& kv) { return kv.second == *app; });
  if (!known) running[app->processIdentifier] = *app;
  auto& cur = actions::curApp();
  if (cur.pid == app->processIdentifier) return;
  cur.appId = identifierOf(*app);
  cur.pid = app->processIdentifier;
  const auto& apps = settings::sharedApps().a.get();
  auto it = apps.find(cur.appId);
  cur.appKey = it != apps.end() && it->second.enabled ? cur.appId : std::string();
}

void onSystemSleep() {
  completeLaunching();
  releaseHeldInput();
  devices::stopDeviceDiscovery();
  devices::stopKeyboardHIDManager();
  bluetoothState().deviceInited = false;
  bluetoothState().waked = false;
  settings::saveSettingsToDefaultsInBackground();
}

void onSystemWake() {
  auto& bt = bluetoothState();
  bt.waked = true;
  bool bluetoothDirect = devices::directDeviceConnected();
  platform::mainLoop().postAfter(1.0, [] { reapplyAfterWake(); });
  if (bluetoothDirect && bt.state != 5) return;
  if (bt.deviceInited) return;
  bringDevicesUp();
}

void reapplyAfterWake() {
  engine::refreshDisplayTiming();
  engine::applyAccelerationOverrideAfterWake();
}

void onBluetoothStateChanged(int state) {
  auto& bt = bluetoothState();
  bt.state = state;
  if (state == 5 && devices::directDeviceConnected() && bt.waked && !bt.deviceInited)
    bringDevicesUp();
}

void onWillResignActive() {
  if (guiLayer().settingsPanelShowing()) guiLayer().hideSettingsPanel();
  ws::hideCurrentApplication();
}

void onWillBecomeActive() {
  auto& options = settings::sharedOptions();
  if (!options.hideIcon.get()) return;
  if (becomeActiveSkip()) {
    becomeActiveSkip() = false;
    return;
  }
  options.hideIcon = false;
}

std::vector<int> tapsDisabledAtQuit() {
  // Every tap, the settings window's monitors among them: one left on (the key monitor's, while a
  // row is highlighted) would swallow the releases the quit posts.
  std::vector<int> ids = {static_cast<int>(TapId::scrollTap),   static_cast<int>(TapId::keyTap),
                          static_cast<int>(TapId::otherBtnMonitorTap), static_cast<int>(TapId::leftTap),
                          static_cast<int>(TapId::rightTap),    static_cast<int>(TapId::leftDragTap),
                          static_cast<int>(TapId::rightDragTap), static_cast<int>(TapId::otherBtnTap),
                          static_cast<int>(TapId::otherDragTap)};
  for (int id = 0; id < kTapCount; ++id)
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  return ids;
}

namespace {
bool gQuitSaveFailed = false;
}  // namespace

void prepareForTermination() {
  engine::stopDisplayLink();
  for (int id : tapsDisabledAtQuit()) disableEventTap(static_cast<TapId>(id));
  releaseHeldInput();
  // Then the user's presses, keys and modifiers the applications still hold, read once the
  // releases just posted have reached them (they are queued in the stream before this).
  platform::mainLoop().post([] { engine::releaseDeliveredInput(); });
  devices::stopDeviceDiscovery();
  devices::stopKeyboardHIDManager();
  devices::clearKeyMappings();
  if (settings::sharedOptions().optCsr.get().en) engine::restoreAcceleration();
  applyStatusItemSpacing(settings::sharedEEOpt().isOn("tightenIcon"));
  // A quit before the settings were loaded (the trust alert comes first) must not store the
  // built-once values over the user's settings.
  if (!ui::sharedUIState().quitWithoutSave.get() && settings::settingsLoaded())
    gQuitSaveFailed = !settings::saveSettingsToDefaults();
  // Saves handed to the background writer (the language, or all of them on a quit without a
  // save) are on disk before the program ends.
  settings::finishBackgroundSaves();
}

bool quitSaveFailed() { return gQuitSaveFailed; }

void refreshInputSources() {
  auto& sources = actions::inputSources();
  sources = is::createInputSourceList(is::Filter{.selectCapable = true}, false);
  auto current = is::currentKeyboardInputSource();
  if (!current) return;
  // Rescan from the start after each removal, as the list shifts under the index.
  for (bool removed = true; removed;) {
    removed = false;
    actions::currentInputSourceIndex() = -1;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const std::string name = sources[i].localizedName.value_or("");
      if (containsIgnoringCase(name, "emoji") || containsIgnoringCase(name, "PressAndHold")) {
        sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
        break;
      }
      if (sources[i] == *current) actions::currentInputSourceIndex() = static_cast<std::int64_t>(i);
    }
  }
}

void refreshCurrentInputSource() {
  auto current = is::currentKeyboardInputSource();
  if (!current) return;
  auto& index = actions::currentInputSourceIndex();
  index = -1;
  const auto& sources = actions::inputSources();
  for (std::size_t i = 0; i < sources.size(); ++i)
    if (sources[i] == *current) index = static_cast<std::int64_t>(i);
}

BluetoothState& bluetoothState() {
  static BluetoothState state;
  return state;
}

void resetLifecycle() {
  unregisterLifecycleObservers();
  skipFlag() = true;
  gQuitSaveFailed = false;
  bluetoothState() = BluetoothState{};
}

}  // namespace nv::app
