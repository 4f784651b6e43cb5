#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "actions/shell_state.h"
#include "app/action_wiring.h"
#include "app/app_delegate.h"
#include "app/engine_wiring.h"
#include "app/event_taps.h"
#include "app/lifecycle.h"
#include "actions/clicks.h"
#include "actions/shell.h"
#include "actions/system_actions.h"
#include "actions/dock_observer.h"
#include "actions/shortcut_list.h"
#include "devices/bluetooth_manager.h"
#include "devices/device_hooks.h"
#include "devices/device_tables.h"
#include "devices/discovery.h"
#include "devices/init_queue.h"
#include "engine/display_link.h"
#include "engine/display_timing.h"
#include "engine/engine.h"
#include "engine/program.h"
#include "platform/workspace/open_url.h"
#include "platform/hid/event_system.h"
#include "platform/hidpost/event_status.h"
#include "app/relaunch.h"
#include "app/shell_windows.h"
#include "app/startup.h"
#include "platform/accessibility/trust.h"
#include "platform/alert/alert.h"
#include "base/binary_decode.h"
#include "platform/bundle/bundle.h"
#include "platform/defaults/user_defaults.h"
#include "platform/events/event_tap.h"
#include "platform/inputsources/input_sources.h"
#include "platform/notifications/user_notifications.h"
#include "platform/update/updater.h"
#include "platform/workspace/workspace.h"
#include "settings/apps.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "settings/settings_fixtures.h"
#include "vocabulary/action_table.h"
#include "support/fake_gui_layer.h"
#include "support/process.h"
#include "support/temp_home.h"
#include "ui/apps/app_lists.h"
#include "ui/ui_state.h"

namespace nv::app {
namespace {

namespace ev = platform::events;
namespace ws = platform::workspace;
namespace is = platform::inputsources;

class ShellTest : public test::HomeTest {
 protected:
  void SetUp() override {
    settings::resetSharedStores();
    resetEventTaps();
    resetLifecycle();
    resetSubsystems();
    actions::resetShellState();
    platform::update::Updater::shared().reset();
    ui::sharedUIState().quitWithoutSave = false;
    ui::sharedUIState().cpuType = "";
    windows.on.createStatusItems = [this] {
      calls.push_back("createStatusItems");
      statusItems.push_back(up());
    };
    windows.on.hideSettingsPanel = [this] { calls.push_back("hideSettingsPanel"); };
  }
  void TearDown() override {
    resetLifecycle();
    resetEventTaps();
    resetSubsystems();
    platform::setAlertPresenter(nullptr);
    setRelaunchProgramPath(std::nullopt);
  }
  // What start-up brings up below the core, back down.
  static void resetSubsystems() {
    engine::resetEngine();
    devices::resetDeviceLayer();
    actions::resetDockObserver();
    actions::resetClicks();
    platform::hidpost::control::reset();
  }

  // What start-up has brought up so far, in its order: the display link (the displays' timing),
  // the devices (the Bluetooth manager, discovery), the post connection, the status items, the
  // observers' step (the simulated Mac's hardware name).
  std::string up() const {
    std::string s;
    auto add = [&s](bool on, const char* name) {
      if (on) s += (s.empty() ? "" : " ") + std::string(name);
    };
    add(engine::currentDisplayLink() != nullptr, "link");
    add(devices::bluetoothManagerBuilt(), "bluetooth");
    add(devices::deviceDiscoveryRunning(), "discovery");
    add(platform::hidpost::control::openConnectionCount() > 0, "post");
    add(!statusItems.empty(), "items");
    add(!ui::sharedUIState().cpuType.get().empty(), "observers");
    return s;
  }

  // A stand-in for the program that a relaunch starts: it notes its start in the file returned.
  std::filesystem::path relaunchStandIn(const std::string& name) {
    const auto started = home_.path() / ("started-" + name);
    const auto program = home_.path() / ("new-copy-" + name);
    std::ofstream(program) << "#!/bin/sh\ntouch '" << started.string() << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    setRelaunchProgramPath(program);
    return started;
  }
  static bool startedWithin(const std::filesystem::path& started) {
    return test::waitFor([&] { return std::filesystem::exists(started); }, std::chrono::seconds(20));
  }

  std::vector<std::string> calls;        // the windows' layer's calls, and a case's own notes
  std::vector<std::string> statusItems;  // up() as each creation of the status items ran
  test::FakeGuiLayer windows;
};

bool tapOn(TapId id) {
  auto& p = tapPair(id);
  return p.tap && p.tap->isEnabled() && p.source->isInMainLoop();
}

TEST_F(ShellTest, FinishLaunchingBringsSubsystemsUpInOrder) {
  // A Shortcuts list to load in the background.
  auto tool = home_.path() / "Root/usr/bin/shortcuts";
  std::filesystem::create_directories(tool.parent_path());
  std::ofstream(tool) << "#!/bin/sh\nprintf 'Resize\\n'\n";
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  finishLaunching({});
  // The taps are live before the loop turns, with what they read from their first event on
  // (the settings, the running applications, the displays' timing, the input sources);
  // everything else waits for it.
  EXPECT_EQ(up(), "link");
  EXPECT_TRUE(settings::sharedApps().a.get().count(""));
  EXPECT_FALSE(actions::runningAppsByPid().empty());
  for (TapId id : {TapId::scrollTap, TapId::keyTap, TapId::otherBtnTap, TapId::leftTap, TapId::rightTap})
    EXPECT_TRUE(tapOn(id)) << tapName(id);
  EXPECT_FALSE(actions::inputSources().empty());
  EXPECT_EQ(loop_.queue().pendingCount(), 0u);
  loop().runUntilIdle();
  // The devices and the post connection come before the status items, the observers after.
  EXPECT_EQ(statusItems, std::vector<std::string>{"link bluetooth discovery post"});
  EXPECT_EQ(up(), "link bluetooth discovery post items observers");
  // Then the work handed to the background: the Shortcuts list among it, and the answer to the
  // notification request.
  EXPECT_TRUE(actions::ShortcutList::shared().names().empty());
  EXPECT_GE(loop_.queue().drain(), 1);
  loop().runUntilIdle();
  EXPECT_EQ(actions::ShortcutList::shared().names(), std::vector<std::string>{"Resize"});
  EXPECT_EQ(platform::notifications::authorizationStatus(), platform::notifications::AuthorizationStatus::Authorized);
  actions::ShortcutList::shared().setNames({});

  EXPECT_EQ(ws::activationPolicy(), ws::ActivationPolicy::Accessory);
  EXPECT_EQ(screenSize(), engine::menuBarDisplaySize()) << "the windows measure against the menu-bar display";
  for (TapId id : {TapId::keyTap, TapId::otherBtnTap, TapId::leftTap}) EXPECT_TRUE(tapOn(id)) << tapName(id);
  for (TapId id : {TapId::keyMonitorTap, TapId::moveTap, TapId::leftDragTap}) EXPECT_FALSE(tapOn(id)) << tapName(id);
  EXPECT_EQ(platform::update::Updater::shared().backgroundChecks(), 1);
  EXPECT_TRUE(platform::update::Updater::shared().automaticallyChecksForUpdates());
}

// At rest once the work start-up hands off the main loop is in (the installed and launch lists,
// the pages marked): memory is measured from there. A new start-up begins again unrested.
TEST_F(ShellTest, AtRestOnlyOnceStartUpsBackgroundWorkIsIn) {
  finishLaunching({});
  loop().runUntilIdle();
  EXPECT_FALSE(startupAtRest()) << "the background work is still queued";
  loop_.queue().drain();
  EXPECT_FALSE(startupAtRest()) << "done beside the loop, not yet in on it";
  loop().runUntilIdle();
  EXPECT_TRUE(ui::apps::installedListIn());
  EXPECT_TRUE(startupAtRest());

  resetEventTaps();
  resetLifecycle();
  resetSubsystems();
  finishLaunching({});
  EXPECT_FALSE(startupAtRest());
  loop().runUntilIdle();
  loop_.queue().drain();
  loop().runUntilIdle();
  EXPECT_TRUE(startupAtRest());
}

TEST_F(ShellTest, StartUpStepsLetQueuedInputGoFirstYetAStreamDoesNotHoldThemOff) {
  // An event arriving as start-up goes on takes a few turns to reach applications (the script
  // posts it, the event system delivers it): the next step waits for it.
  finishLaunching({});
  std::function<void(int)> event = [&](int hop) {
    calls.push_back("hop " + std::to_string(hop) + ": " + up());
    if (hop < 3) loop().post([&event, hop] { event(hop + 1); });
  };
  loop().post([&] { event(1); });
  loop().runUntilIdle();
  EXPECT_EQ(calls, (std::vector<std::string>{"hop 1: link", "hop 2: link", "hop 3: link", "createStatusItems"}))
      << "the devices waited for the event";
  EXPECT_EQ(up(), "link bluetooth discovery post items observers");

  // Work that never pauses still lets every step through.
  resetEventTaps();
  resetLifecycle();
  resetSubsystems();
  ui::sharedUIState().cpuType = "";
  std::string upWhenOver;
  finishLaunching({});
  int n = 0;
  std::function<void()> flood = [&] {
    if (++n == 2000) upWhenOver = up();
    else loop().post(flood);
  };
  loop().post(flood);
  loop().runUntilIdle();
  EXPECT_EQ(upWhenOver, "link bluetooth discovery post items observers");
}

// The windows load off the main thread: their step waits for the loader's post on later turns,
// input served meanwhile, and the steps after it keep their order. A quit during the wait does
// not wait for them (a load may never end); a sleep leaves them to come when their load ends; a
// load past the time limit lets the steps after it go on, and the windows (with the status items
// they show) come when it ends.
TEST_F(ShellTest, TheWindowsStepWaitsForTheLoadersPostButNeitherAQuitNorTheRestWaitsForever) {
  auto index = [&](const std::string& name) { return std::find(calls.begin(), calls.end(), name) - calls.begin(); };
  auto count = [&](const std::string& name) { return std::count(calls.begin(), calls.end(), name); };
  enum class End { Load, Quit, Sleep, LateLoad };
  for (End end : {End::Load, End::Quit, End::Sleep, End::LateLoad}) {
    const int e = static_cast<int>(end);
    resetEventTaps();
    resetLifecycle();
    resetSubsystems();
    ui::sharedUIState().cpuType = "";
    calls.clear();
    statusItems.clear();
    // The load runs when the test says so, here, as the loader's thread would.
    std::vector<std::function<void()>> loads;
    setWindowsLoader(
        [&]() -> WindowsBuild {
          calls.push_back("load windows");
          return [&] {
            calls.push_back("build windows: " + up());
            return true;
          };
        },
        [&](std::function<void()> job) { loads.push_back(std::move(job)); });
    finishLaunching({});
    loop().post([&] { calls.push_back("input"); });
    loop().advance(0.1);
    ASSERT_EQ(loads.size(), 1u) << e;
    EXPECT_FALSE(devices::bluetoothManagerBuilt()) << e;  // the steps after the windows wait for them
    auto builds = [&] {
      return std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("build windows", 0) == 0; });
    };
    switch (end) {
      case End::Load:
        loop().advance(5);  // within the time limit nothing moves
        EXPECT_FALSE(devices::bluetoothManagerBuilt());
        loads[0]();
        loop().advance(0.1);
        EXPECT_LT(index("input"), index("build windows: link")) << "before the devices";
        EXPECT_TRUE(devices::bluetoothManagerBuilt());
        EXPECT_EQ(count("createStatusItems"), 1);
        break;
      case End::Quit:
        quitApplication();
        EXPECT_TRUE(devices::bluetoothManagerBuilt());
        loads[0]();
        loop().advance(1);
        EXPECT_EQ(builds(), 0) << "nothing is built on the quit path";
        break;
      case End::Sleep:
        onSystemSleep();
        EXPECT_TRUE(devices::bluetoothManagerBuilt());
        loads[0]();
        loop().advance(0.1);
        EXPECT_EQ(count("build windows: link bluetooth post items observers"), 1) << "after the devices";
        break;
      case End::LateLoad:
        loop().advance(10.5);
        EXPECT_EQ(builds(), 0);
        EXPECT_EQ(up(), "link bluetooth discovery post items observers") << "the steps after the windows went on";
        EXPECT_EQ(count("createStatusItems"), 1);
        loads[0]();
        loop().advance(0.1);
        EXPECT_EQ(builds(), 1);
        EXPECT_EQ(count("createStatusItems"), 2) << "the status items come with the windows";
        EXPECT_EQ(calls.back(), "createStatusItems");
        break;
    }
    EXPECT_LE(builds(), 1) << e;
    EXPECT_EQ(count("load windows"), 1) << e;
    EXPECT_EQ(loads.size(), 1u) << e;
    setWindowsLoader(nullptr);
  }
}

// Actions run from the taps in the first moments, before the windows are built, run at once:
// they neither start nor wait for the windows' load (a callback that waited would outlast the
// system's tap time-out, and its event would reach the applications). What they show in the
// windows comes once those are built, in order; at the load's time limit it comes without them;
// a quit drops it.
TEST_F(ShellTest, ActionsBeforeTheWindowsRunAtOnceAndWhatTheyShowComesWithTheWindows) {
  auto notes = [&] {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind("notice", 0) == 0 || c.rfind("mic", 0) == 0 || c == "windows built") out.push_back(c);
    return out;
  };
  const auto url = actions::actionId("Url").value();
  enum class End { Load, LateLoad, Quit };
  for (End end : {End::Load, End::LateLoad, End::Quit}) {
    const int e = static_cast<int>(end);
    resetEventTaps();
    resetLifecycle();
    resetSubsystems();
    calls.clear();
    const std::size_t opened = platform::workspace::openedURLs().size();
    std::vector<std::function<void()>> loads;
    setWindowsLoader(
        [&]() -> WindowsBuild {
          return [&] {
            calls.push_back("windows built");
            return true;
          };
        },
        [&](std::function<void()> job) { loads.push_back(std::move(job)); });
    installEngine();
    installActions();
    windows.on.showNotification = [&](const std::string& symbol) { calls.push_back("notice " + symbol); };
    windows.on.setMicItemVisible = [&](bool visible) { calls.push_back(visible ? "mic shown" : "mic hidden"); };
    finishLaunching({});
    ui::sharedUIState().micMuteNotif = true;
    // The taps are live; the windows' step is still to come. Nothing here waits for the load
    // (which only the test ends), and nothing is shown before the windows are built.
    engine::program().runAction(url, false, 0, 0, "https://example.org/first");
    actions::showMicMuteState(true);
    engine::program().showNotification("capslock");
    loop().advance(0.1);
    const auto urls = platform::workspace::openedURLs();
    ASSERT_EQ(urls.size(), opened + 1) << e << ": the action ran";
    EXPECT_EQ(urls.back(), "https://example.org/first") << e;
    ASSERT_EQ(loads.size(), 1u) << e;
    EXPECT_TRUE(notes().empty()) << e;
    using V = std::vector<std::string>;
    switch (end) {
      case End::Load:
        loads[0]();
        loop().advance(0.1);
        EXPECT_EQ(notes(), (V{"windows built", "mic shown", "notice microphone.slash", "notice capslock"}));
        // From then on, at once.
        engine::program().showNotification("capslock.fill");
        EXPECT_EQ(notes().back(), "notice capslock.fill");
        break;
      case End::LateLoad:
        loop().advance(9.5);
        EXPECT_TRUE(notes().empty());
        loop().advance(1);
        EXPECT_EQ(notes(), (V{"mic shown", "notice microphone.slash", "notice capslock"}));
        loads[0]();
        loop().advance(0.1);
        EXPECT_EQ(notes().size(), 4u) << "the windows come later, and nothing is shown twice";
        break;
      case End::Quit:
        quitApplication();
        loads[0]();
        loop().advance(1);
        EXPECT_TRUE(notes().empty()) << "nothing is shown on the way out";
        break;
    }
    setWindowsLoader(nullptr);
    actions::installShell(nullptr);
    engine::installProgram(nullptr);
  }
}

TEST_F(ShellTest, NoticeSwitchesAndUpdateCheckFollowTheStoredOptions) {
  struct Case {
    double range;
    bool mic, caps;
  };
  for (auto c : std::vector<Case>{{3.0, true, true}, {2.0, false, true}, {1.0, true, false}, {0.0, false, false},
                                  {1e300, false, false}}) {
    settings::resetSharedStores();
    resetEventTaps();
    resetLifecycle();
    platform::update::Updater::shared().reset();
    settings::Options stored;
    stored.leftDragLimitRange = c.range;
    stored.leftDragLimit = false;
    platform::UserDefaults::standard().setText("version", "8700");
    platform::UserDefaults::standard().setData("config", coding::encodeToBinary(stored));
    finishLaunching({});
    loop().runUntilIdle();
    EXPECT_EQ(ui::sharedUIState().micMuteNotif.get(), c.mic) << c.range;
    EXPECT_EQ(ui::sharedUIState().capslockNotif.get(), c.caps) << c.range;
    EXPECT_EQ(platform::update::Updater::shared().backgroundChecks(), 0);
  }
}

// The sleep's save is written off the main loop; a quit that comes before the writer ran still
// leaves the newest settings on disk, whether it saves itself or not.
TEST_F(ShellTest, TheSleepSaveGoesToTheWriterAndAQuitFinishesIt) {
  const auto storedTab = [] {
    platform::UserDefaults fresh(platform::bundle::identifier());
    auto v = fresh.value("config");
    if (v.kind != platform::DefaultsValue::Kind::Data) return std::int64_t{-1};
    settings::Options o;
    coding::decodeStored(v.data, o);
    return o.tabSelection.get();
  };
  for (bool quitSaves : {true, false}) {
    SCOPED_TRACE(quitSaves);
    test::TempHome home;
    resetLifecycle();
    settings::resetSharedStores();
    ui::sharedUIState().quitWithoutSave = !quitSaves;
    finishLaunching({});
    loop().runUntilIdle();
    loop_.queue().drain();
    settings::sharedOptions().tabSelection = 3;
    onSystemSleep();
    EXPECT_NE(storedTab(), 3) << "not written on the main loop";
    EXPECT_TRUE(platform::UserDefaults::standard().dirty());
    settings::sharedOptions().tabSelection = 4;
    prepareForTermination();
    EXPECT_EQ(storedTab(), quitSaves ? 4 : 3);
    EXPECT_FALSE(quitSaveFailed());
    loop_.queue().drain();
    EXPECT_EQ(storedTab(), quitSaves ? 4 : 3) << "the sleep's job, run late, writes nothing older";
    loop().advance(1);
  }
}

TEST_F(ShellTest, QuitUndoesStartUpAndSavesUnlessTold) {
  // A mouse whose own resolution and acceleration the override replaces while it runs.
  auto& es = platform::hid::EventSystem::shared();
  const auto mouse = es.addService({{"Product", std::string("MX")},
                                    {"HIDPointerAccelerationType", std::string("HIDMouseAcceleration")},
                                    {"HIDMouseAcceleration", std::int64_t{32768}},
                                    {"HIDPointerResolution", std::int64_t{13107200}}});
  const auto accelerationWrites = [&](std::size_t from) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    const auto& all = es.writes();
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].service == mouse) out.emplace_back(all[i].key, std::get<std::int64_t>(all[i].value));
    return out;
  };
  settings::sharedOptions().optCsr.modify([](settings::OptCsr& c) { c.en = true; });
  finishLaunching({});
  loop().runUntilIdle();
  ASSERT_EQ(up(), "link bluetooth discovery post items observers");
  settings::sharedOptions().tabSelection = 3;
  auto before = es.writes().size();
  prepareForTermination();
  EXPECT_EQ(up(), "link bluetooth post items observers") << "the discovery stopped";
  EXPECT_EQ(accelerationWrites(before), (std::vector<std::pair<std::string, std::int64_t>>{
                                            {"HIDPointerResolution", 13107200}, {"HIDMouseAcceleration", 32768}}))
      << "the override on: the mouse gets its own values back";
  EXPECT_FALSE(engine::displayLinkRunning());
  for (int id : tapsDisabledAtQuit()) EXPECT_FALSE(tapOn(static_cast<TapId>(id))) << tapName(static_cast<TapId>(id));
  EXPECT_EQ(tapsDisabledAtQuit().size(), static_cast<std::size_t>(kTapCount)) << "every tap, the monitors' too";
  platform::UserDefaults::resetShared();
  EXPECT_EQ(platform::UserDefaults::standard().value("config").kind, platform::DefaultsValue::Kind::Data);

  // With quitWithoutSave nothing is saved.
  settings::sharedOptions().optCsr.modify([](settings::OptCsr& c) { c.en = false; });
  ui::sharedUIState().quitWithoutSave = true;
  platform::UserDefaults::standard().remove("config");
  platform::UserDefaults::standard().synchronize();
  before = es.writes().size();
  prepareForTermination();
  EXPECT_TRUE(accelerationWrites(before).empty()) << "the override off: nothing is restored";
  platform::UserDefaults::resetShared();
  EXPECT_EQ(platform::UserDefaults::standard().value("config").kind, platform::DefaultsValue::Kind::Absent);
}

TEST_F(ShellTest, AQuitOrSleepBeforeTheLoopTurnsFindsStartUpComplete) {
  for (bool sleep : {false, true}) {
    resetEventTaps();
    resetLifecycle();
    completeLaunching();
    resetSubsystems();
    ui::sharedUIState().cpuType = "";
    statusItems.clear();
    finishLaunching({});
    if (sleep) onSystemSleep();
    else quitApplication();
    // The start-up steps ran first, in their order (the discovery started, then stopped on the
    // way down), and the loop's next turns start nothing more.
    EXPECT_EQ(statusItems, std::vector<std::string>{"link bluetooth discovery post"}) << sleep;
    const std::string down = "link bluetooth post items observers";
    EXPECT_EQ(up(), down) << sleep;
    // Nothing is handed to other threads on the way out; a sleep hands the work over as usual.
    if (sleep) {
      EXPECT_GE(loop_.queue().pendingCount(), 1u);
    } else {
      EXPECT_EQ(loop_.queue().pendingCount(), 0u);
    }
    loop_.queue().drain();
    loop().advance(0.5);
    EXPECT_EQ(up(), down) << sleep;
    EXPECT_EQ(statusItems.size(), 1u) << sleep;
  }
}

// ---- tap registry ----

TEST_F(ShellTest, TapMasks) {
  struct Case {
    TapId id;
    ev::EventMask mask;
  };
  for (auto c : std::vector<Case>{{TapId::scrollTap, 0x400000},        {TapId::keyTap, 0x1C00},
                                  {TapId::keyMonitorTap, 0x1C00},      {TapId::otherBtnMonitorTap, 0x6000000},
                                  {TapId::moveMonitorTap, 0x8000020},  {TapId::leftDragMonitorTap, 0x40},
                                  {TapId::rightBtnMonitorTap, 0x18},   {TapId::rightDragMonitorTap, 0x80},
                                  {TapId::leftTap, 0x6},               {TapId::leftDragTap, 0x40},
                                  {TapId::rightTap, 0x18},             {TapId::rightDragTap, 0x80},
                                  {TapId::otherBtnTap, 0x6000000},     {TapId::otherDragTap, 0x8000000},
                                  {TapId::moveTap, 0x20}}) {
    EXPECT_EQ(tapMask(c.id), c.mask) << tapName(c.id);
    ASSERT_TRUE(tapPair(c.id).tap) << tapName(c.id);
    EXPECT_EQ(tapPair(c.id).tap->mask(), c.mask) << tapName(c.id);
    EXPECT_FALSE(tapPair(c.id).tap->isEnabled()) << "created disabled: " << tapName(c.id);
  }
}

TEST_F(ShellTest, SwitchingIsIdempotentAndEventsPassOnce) {
  int seen = 0;
  setTapHandler(TapId::scrollTap, [&](ev::TapProxy, ev::EventType, ev::Event&) {
    ++seen;
    return ev::TapResult::pass();
  });
  updateEventTap(TapId::scrollTap);
  updateEventTap(TapId::scrollTap);
  EXPECT_TRUE(tapOn(TapId::scrollTap));
  ev::control::injectHidEvent(ev::Event::scrollWheel(std::nullopt, ev::ScrollUnit::Line, 1, 1, 0, 0));
  loop().runUntilIdle();
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(ev::control::takeSessionEvents().size(), 1u);
  disableEventTap(TapId::scrollTap);
  disableEventTap(TapId::scrollTap);
  EXPECT_FALSE(tapOn(TapId::scrollTap));

  // Switching off a pair never switched on only disables the tap.
  disableEventTap(TapId::moveTap);
  EXPECT_FALSE(tapPair(TapId::moveTap).source->isInMainLoop());
  EXPECT_FALSE(tapPair(TapId::moveTap).tap->isEnabled());
}

TEST_F(ShellTest, WithoutTrustPairsStayEmptyAndSwitchingDoesNothing) {
  platform::accessibility::control::setTrusted(false);
  EXPECT_FALSE(tapPair(TapId::keyTap).tap);
  EXPECT_FALSE(tapPair(TapId::keyTap).source);
  updateEventTap(TapId::keyTap);
  disableEventTap(TapId::keyTap);
  platform::accessibility::control::setTrusted(true);
  EXPECT_FALSE(tapPair(TapId::keyTap).tap);  // created once, for the rest of the run
}

TEST_F(ShellTest, ATapDisabledByTimeOutReachesItsHandlerAndLiveTapsComeBack) {
  std::vector<ev::EventType> types;
  setTapHandler(TapId::keyMonitorTap, [&](ev::TapProxy, ev::EventType type, ev::Event&) {
    types.push_back(type);
    return ev::TapResult::pass();
  });
  updateEventTap(TapId::keyMonitorTap);
  ev::control::disableTapByTimeout(tapPair(TapId::keyMonitorTap).tap);
  loop().runUntilIdle();
  EXPECT_EQ(types, (std::vector<ev::EventType>{ev::type::kTapDisabledByTimeout}));
  EXPECT_EQ(static_cast<std::int32_t>(types[0]), -2);

  // The stand-in handler of a live tap switches it back on.
  updateEventTap(TapId::otherBtnTap);
  ev::control::disableTapByTimeout(tapPair(TapId::otherBtnTap).tap);
  EXPECT_FALSE(tapPair(TapId::otherBtnTap).tap->isEnabled());
  loop().runUntilIdle();
  EXPECT_TRUE(tapOn(TapId::otherBtnTap));
}

// ---- lifecycle ----

TEST_F(ShellTest, SleepSavesAndMarksDevicesDown) {
  devices::startDeviceDiscovery();
  settings::sharedOptions().tabSelection = 2;
  registerLifecycleObservers();
  ws::control::postWillSleep();
  loop().runUntilIdle();
  EXPECT_FALSE(devices::deviceDiscoveryRunning());
  EXPECT_FALSE(bluetoothState().deviceInited);
  EXPECT_FALSE(bluetoothState().waked);
  drainBackground();
  platform::UserDefaults::resetShared();
  EXPECT_EQ(platform::UserDefaults::standard().value("config").kind, platform::DefaultsValue::Kind::Data);
}

TEST_F(ShellTest, WakeBringsDevicesUpOnceAndReappliesAfterOneSecond) {
  registerLifecycleObservers();
  ws::control::postSessionDidResignActive();
  loop().runUntilIdle();
  EXPECT_FALSE(bluetoothState().deviceInited);
  const auto generation = devices::tablesGeneration();
  ws::control::postDidWake();
  ws::control::postSessionDidBecomeActive();  // a second notice: devices are already up
  loop().runUntilIdle();
  EXPECT_EQ(devices::tablesGeneration(), generation + 1) << "the tables reset once";
  EXPECT_TRUE(devices::deviceDiscoveryRunning());
  EXPECT_TRUE(bluetoothState().deviceInited);
  EXPECT_FALSE(engine::currentDisplayLink());
  loop().advance(0.99);
  EXPECT_FALSE(engine::currentDisplayLink());
  loop().advance(0.02);
  EXPECT_TRUE(engine::currentDisplayLink()) << "the displays' timing read again after a second";
}

TEST_F(ShellTest, WakeWithABluetoothMouseWaitsForBluetooth) {
  // A mouse connected by Bluetooth itself, not through a receiver.
  devices::sharedMiceNoUI().m.modify([](auto& mice) {
    mice[0].valid = true;
    mice[0].usbIndex = 0xFF;
  });
  ASSERT_TRUE(devices::directDeviceConnected());
  onSystemSleep();
  const auto generation = devices::tablesGeneration();
  onSystemWake();
  EXPECT_EQ(devices::tablesGeneration(), generation);
  onBluetoothStateChanged(4);
  EXPECT_EQ(devices::tablesGeneration(), generation);
  EXPECT_FALSE(devices::deviceDiscoveryRunning());
  onBluetoothStateChanged(5);
  EXPECT_EQ(devices::tablesGeneration(), generation + 1);
  EXPECT_TRUE(devices::deviceDiscoveryRunning());
  EXPECT_TRUE(bluetoothState().deviceInited);
  devices::sharedMiceNoUI().m.modify([](auto& mice) {
    mice[0].valid = true;
    mice[0].usbIndex = 0xFF;
  });
  onBluetoothStateChanged(5);
  EXPECT_EQ(devices::tablesGeneration(), generation + 1) << "up once";
}

TEST_F(ShellTest, CurrentApplicationFollowsActivation) {
  settings::sharedApps().a.set({{"", {}}, {"com.example.on", {}}, {"com.example.off", {}}});
  settings::sharedApps().a.modify([](settings::AppMap& m) { m["com.example.off"].enabled = false; });
  registerLifecycleObservers();
  struct Case {
    ws::RunningApplication app;
    std::string appId, key;
  };
  const std::vector<Case> cases = {
      {{101, "com.example.on", "/Applications/On.app", "On", std::nullopt}, "com.example.on", "com.example.on"},
      {{102, "com.example.off", std::nullopt, "Off", std::nullopt}, "com.example.off", ""},
      {{103, std::nullopt, "/Applications/NoId.app", "NoId", std::nullopt}, "/Applications/NoId.app", ""},
      {{104, "", std::nullopt, "Named", std::nullopt}, "Named", ""},
      {{105, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(ws::control::launchApplication(c.app));
    ASSERT_TRUE(ws::activate(c.app.processIdentifier));
    loop().runUntilIdle();
    EXPECT_EQ(actions::curApp().appId, c.appId) << c.app.processIdentifier;
    EXPECT_EQ(actions::curApp().appKey, c.key) << c.app.processIdentifier;
    EXPECT_EQ(actions::curApp().pid, c.app.processIdentifier);
    EXPECT_EQ(actions::runningAppsByPid().count(c.app.processIdentifier), 1u);
  }
  // Activating the same application again changes nothing, even after its entry changed.
  settings::sharedApps().a.modify([](settings::AppMap& m) { m["com.example.off"].enabled = true; });
  onAppActivated({ws::kDidActivateApplicationNotification, {{ws::kApplicationKey, cases[4].app}}});
  EXPECT_EQ(actions::curApp().appId, "");
  ws::control::quitApplication(101);
  loop().runUntilIdle();
  EXPECT_EQ(actions::runningAppsByPid().count(101), 0u);
}

// An activated application's record replaces the one listed under its pid when any field differs
// (a letter inside the identifier among them), and leaves it when the record is equal (a path
// written another way included).
TEST_F(ShellTest, AnActivatedRecordReplacesTheListedOneWhenAnyFieldDiffers) {
  const ws::RunningApplication listed{201, "com.example.abcdefgh1", "/Applications/A.app", "A",
                                      "/Applications/A.app/a", ws::ActivationPolicy::Regular};
  struct Case {
    const char* what;
    std::function<void(ws::RunningApplication&)> change;
    bool replaced;
  };
  const std::vector<Case> cases = {
      {"the same record", [](auto&) {}, false},
      {"a letter inside the identifier", [](auto& a) { a.bundleIdentifier = "com.example.abcdXfgh1"; }, true},
      {"no identifier", [](auto& a) { a.bundleIdentifier.reset(); }, true},
      {"the name", [](auto& a) { a.localizedName = "B"; }, true},
      {"the bundle's path", [](auto& a) { a.bundlePath = "/Applications/B.app"; }, true},
      {"the bundle's path written another way",
       [](auto& a) { a.bundlePath = "/Applications//A.app"; }, false},
      {"the executable's path", [](auto& a) { a.executablePath = "/Applications/A.app/b"; }, true},
      {"the policy", [](auto& a) { a.activationPolicy = ws::ActivationPolicy::Accessory; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& running = actions::runningAppsByPid();
    running.clear();
    running[listed.processIdentifier] = listed;
    actions::curApp().pid = -1;
    const auto version = running.version();
    auto app = listed;
    c.change(app);
    onAppActivated({ws::kDidActivateApplicationNotification, {{ws::kApplicationKey, app}}});
    EXPECT_EQ(running.version() != version, c.replaced);
    EXPECT_EQ(running.find(201)->second == app, true);
    EXPECT_EQ(actions::curApp().pid, 201);
  }
}

TEST_F(ShellTest, NoticesWithoutTheirEntriesAreIgnored) {
  onAppLaunched({ws::kDidLaunchApplicationNotification, {{ws::kProcessIdentifierKey, std::int64_t{7}}}});
  onAppLaunched({ws::kDidLaunchApplicationNotification, {{ws::kProcessIdentifierKey, std::string("7")}}});
  onAppActivated({ws::kDidActivateApplicationNotification, {}});
  EXPECT_TRUE(actions::runningAppsByPid().empty());
  EXPECT_EQ(actions::curApp().pid, -1);
}

TEST_F(ShellTest, InputSourcesNeverOfferEmojiOrPressAndHold) {
  is::control::setInputSources({{"com.apple.CharacterPaletteIM", "Emoji & Symbols"},
                                {"us", "U.S."},
                                {"com.apple.PressAndHold", "PressAndHold"},
                                {"emoji2", "EMOJI picker"},
                                {"de", "German"}});
  is::control::switchTo("de");
  loop().runUntilIdle();
  refreshInputSources();
  std::vector<std::string> ids;
  for (const auto& s : actions::inputSources()) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"us", "de"}));
  EXPECT_EQ(actions::currentInputSourceIndex(), 1);
  registerLifecycleObservers();
  is::control::switchTo("us");
  loop().runUntilIdle();
  EXPECT_EQ(actions::currentInputSourceIndex(), 0);
}

TEST_F(ShellTest, FirstActivationWithHiddenIconKeepsItHidden) {
  std::vector<bool> visibility;
  settings::setStatusItemVisibilityHook([&](bool v) { visibility.push_back(v); });
  settings::sharedOptions().hideIcon = true;
  visibility.clear();
  onWillBecomeActive();
  EXPECT_TRUE(settings::sharedOptions().hideIcon.get());
  onWillBecomeActive();
  EXPECT_FALSE(settings::sharedOptions().hideIcon.get());
  EXPECT_EQ(visibility, (std::vector<bool>{true}));
  settings::setStatusItemVisibilityHook(nullptr);
}

TEST_F(ShellTest, ResigningHidesTheOpenPanelAndTheApplication) {
  windows.on.settingsPanelShowing = [] { return true; };
  onWillResignActive();
  EXPECT_EQ(calls, (std::vector<std::string>{"hideSettingsPanel"}));
  EXPECT_TRUE(ws::isCurrentApplicationHidden());
}

TEST_F(ShellTest, AccessibilityTrust) {
  namespace ax = platform::accessibility;
  const auto started = relaunchStandIn("trust");
  int alerts = 0, answer = 0;
  platform::setAlertPresenter([&](const platform::AlertRequest& r) {
    ++alerts;
    EXPECT_EQ(r.buttons.size(), 2u);
    return answer;
  });
  EXPECT_TRUE(ensureAccessibilityTrust());
  EXPECT_EQ(ax::control::promptCount(), 0);

  ax::control::setTrusted(false);
  ax::control::setGrantOnPrompt(true);
  EXPECT_TRUE(ensureAccessibilityTrust());
  EXPECT_EQ(alerts, 0);

  ax::control::setTrusted(false);
  ax::control::setGrantOnPrompt(false);
  answer = 1;  // quit
  EXPECT_FALSE(ensureAccessibilityTrust());
  loop().runUntilIdle();
  EXPECT_FALSE(loop().quitRequested()) << "the caller ends the program";
  answer = 0;  // relaunch
  EXPECT_FALSE(ensureAccessibilityTrust());
  EXPECT_TRUE(startedWithin(started)) << "a new copy";
  loop().runUntilIdle();
  EXPECT_TRUE(loop().quitRequested()) << "this copy quits";
  EXPECT_EQ(alerts, 2);
}

TEST_F(ShellTest, AQuitOrRelaunchFromTheTrustAlertLeavesTheStoredSettingsAlone) {
  namespace ax = platform::accessibility;
  // Settings a user has stored: an exception beside the global entry, and a chosen tab.
  settings::AppMap stored;
  stored[""] = settings::AnApp();
  stored["com.example.Editor"].btnLock = true;
  auto& d = platform::UserDefaults::standard();
  d.setText("version", "8700");
  d.setData("appitems", settings::fixtures::appsBlob(stored));
  d.setData("config", settings::fixtures::configBlob(0, 4));
  ASSERT_TRUE(d.synchronize());
  const std::filesystem::path prefs = d.path();
  auto bytes = [&] {
    std::ifstream in(prefs, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes();
  ASSERT_FALSE(before.empty());

  struct Case {
    const char* name;
    int answer;
    int launches;
  };
  for (const auto& c : std::vector<Case>{{"relaunch", 0, 1}, {"quit", 1, 0}}) {
    settings::resetSharedStores();
    // The real relaunch and quit paths, with a stand-in for the new copy that notes its start.
    const auto started = relaunchStandIn(c.name);
    platform::setAlertPresenter([&](const platform::AlertRequest&) { return c.answer; });
    ax::control::setTrusted(false);
    ax::control::setGrantOnPrompt(false);

    EXPECT_FALSE(ensureAccessibilityTrust()) << c.name;
    if (c.launches) {
      EXPECT_TRUE(startedWithin(started)) << c.name;
    }
    platform::UserDefaults::resetShared();
    EXPECT_EQ(bytes(), before) << c.name;
    // The quit path itself, as a signal would take it before the load, saves nothing either.
    loop().clearQuitRequest();
    quitApplication();
    // The loop ends once the releases posted on the way out went through.
    loop().runUntilIdle();
    EXPECT_EQ(bytes(), before) << c.name;
    EXPECT_TRUE(loop().quitRequested()) << c.name;
    EXPECT_EQ(std::filesystem::exists(started), c.launches == 1) << c.name;
  }

  // Once loaded, the same quit path stores what was loaded, the exception included.
  settings::resetSharedStores();
  finishLaunching({});
  prepareForTermination();
  platform::UserDefaults::resetShared();
  settings::Apps back;
  coding::decodeInto(platform::UserDefaults::standard().value("appitems").data, back);
  EXPECT_EQ(back.a.get().count("com.example.Editor"), 1u);
}

TEST_F(ShellTest, StartUpAsksToShowAlertsAndBannersShowWhileTheProgramIsActive) {
  namespace un = platform::notifications;
  EXPECT_EQ(un::authorizationStatus(), un::AuthorizationStatus::NotDetermined);
  finishLaunching({});
  loop().runUntilIdle();
  loop_.queue().drain();
  EXPECT_EQ(un::authorizationStatus(), un::AuthorizationStatus::Authorized);
  ws::activate(ws::currentApplication().processIdentifier);
  std::vector<std::string> shown;
  un::setPresenter([&](const un::Notification& n) { shown.push_back(n.body); });
  un::add({"", "Nimbrevaxon", "", "MX Master 3: 5%"});
  loop().runUntilIdle();
  un::setPresenter({});
  EXPECT_EQ(shown, (std::vector<std::string>{"MX Master 3: 5%"}));
  std::ifstream in(un::deliveredLogPath());
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_NE(line.find("\"presented\":true"), std::string::npos) << line;
}

TEST_F(ShellTest, ASingleCopyTerminatesNobodyAndShowsTheIcon) {
  settings::sharedOptions().hideIcon = true;
  EXPECT_TRUE(terminateOtherInstances());
  EXPECT_FALSE(settings::sharedOptions().hideIcon.get());
  EXPECT_EQ(ws::runningApplications().size(), 1u);
}

}  // namespace
}  // namespace nv::app
