// The Apps tab without a display: the order of the exception rows, a new exception's values,
// adding from a picker and from the open panel, the side effects of a row's popovers and its
// removal, and the button popover's merged list and remove-all.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <fstream>
#include <string>
#include <vector>

#include "actions/shell_state.h"
#include "engine/delivered_input.h"
#include "engine/button_monitor.h"
#include "engine/key_monitor.h"
#include "platform/alert/alert.h"
#include "settings/persistence.h"
#include "settings/ui_highlights.h"
#include "support/temp_home.h"
#include "ui/apps/apps_model.h"
#include "ui/control_models.h"
#include "ui/ui_state.h"
#include "vocabulary/action_table.h"

namespace nv::ui::apps {
namespace {

using settings::ActDir;
using settings::ActGes;
using settings::BindAction;
using settings::sharedApps;

// Builds a binding for the named action from the default binding. The name must resolve, since the
// optional id is dereferenced unchecked. It copies that action's click-threshold, threshold-enable
// and multi-shot flags so the binding matches what the table prescribes for it.
BindAction act(const char* name) {
  BindAction b = settings::defaultBindAction();
  b.actionSel = *actions::actionId(name);
  const auto f = actions::actionFlags()[static_cast<std::size_t>(b.actionSel)];
  b.clickTh = f.clickTh;
  b.clickThEn = f.clickThEn;
  b.multiShot = f.multiShot;
  return b;
}

// Collects only the keys of an application map, so tests can compare which entries exist without
// comparing their contents.
std::set<std::string> keysOf(const AppMap& m) {
  std::set<std::string> keys;
  for (const auto& [k, _] : m) keys.insert(k);
  return keys;
}

// An entry that differs from a default one only in its URL. The row ordering and naming tests need
// nothing else.
AnApp withUrl(const std::string& url) {
  AnApp e;
  e.url = urlOf(url);
  return e;
}

// The stores, UI objects, shell state, monitors and delivered input are process-wide, so every
// test starts from reset copies. Alerts are captured into the alerts vector instead of shown.
struct AppsModelTest : test::HomeTest {
  std::vector<platform::AlertRequest> alerts;
  void SetUp() override {
    settings::resetSharedStores();
    resetSharedUIObjects();
    actions::resetShellState();
    engine::resetButtonMonitor();
    engine::resetKeyMonitor();
    engine::resetDeliveredInput();
    // The presenter returns 0 for every request and records it, so a test can count alerts and
    // read their titles.
    platform::setAlertPresenter([this](const platform::AlertRequest& r) {
      alerts.push_back(r);
      return 0;
    });
  }
  void TearDown() override {
    // Clearing the presenter here keeps the lambda, which captures this fixture, from being called
    // after the fixture is gone.
    platform::setAlertPresenter(nullptr);
    engine::resetButtonMonitor();
    engine::resetKeyMonitor();
    engine::resetDeliveredInput();
  }
  // A bundle folder under the home: Contents/Info.plist with the identifier when given.
  std::filesystem::path bundle(const std::string& name, std::optional<std::string> id, bool executable = true,
                               bool infoPlist = true) {
    // Each bundle lives under the temporary home's Chosen folder. A nullopt identifier omits the
    // identifier key, while an empty string writes an empty identifier element; the chooser tests
    // tell these two apart.
    const auto dir = home_.path() / "Chosen" / name;
    std::filesystem::create_directories(dir / "Contents");
    if (infoPlist) {
      std::ofstream(dir / "Contents" / "Info.plist")
          << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
          << (id ? "<key>CFBundleIdentifier</key><string>" + *id + "</string>" : std::string())
          << "<key>CFBundleName</key><string>x</string></dict></plist>\n";
    }
    // Mode 0600 drops the execute (search) bit from the folder itself, which is what the
    // not-executable case relies on.
    if (!executable) ::chmod(dir.c_str(), 0600);
    return dir;
  }
};

// ---- the list ----

TEST_F(AppsModelTest, RowsSortByLowerCasedShownNameAndLeaveOutTheGlobalEntry) {
  // The global entry is keyed by the empty string and must never become a row.
  AppMap m;
  m[""];
  m["com.b"] = withUrl("file:///Root/Applications/beta.app/");
  m["com.a"] = withUrl("file:///Root/Applications/Alpha.app/");
  m["com.c"] = withUrl("file:///Root/Applications/%C3%89clair.app/");
  m["zz.root"] = withUrl("file:///");  // shows its key
  m["com.e"] = withUrl("file:///Root/Applications/Zed.app/");
  m["com.d"] = withUrl("file:///Root/Applications/Utilities/delta.app");
  // Expected order is by lower-cased shown name: alpha, beta, delta, zed, then the key zz.root,
  // then the non-ASCII name. The Utilities subfolder and the missing trailing slash on delta do
  // not move it.
  const auto keys = exceptionKeys(m);
  EXPECT_EQ(keys, (std::vector<std::string>{"com.a", "com.b", "com.d", "com.e", "zz.root", "com.c"}));
  // A map holding only the global entry yields no rows at all.
  EXPECT_TRUE(exceptionKeys(AppMap{{"", AnApp{}}}).empty());
  EXPECT_EQ(exceptionName("zz.root", m["zz.root"]), "zz.root");
  // The shown name is the bundle's file name without its extension, keeping its own case.
  EXPECT_EQ(exceptionName("com.b", m["com.b"]), "beta");
}

TEST_F(AppsModelTest, TheStripOrdersItsCellsAsTheRowsAreOrdered) {
  struct Case {
    const char* url;
    const char* key;
  } cases[] = {
      {"file:///Applications/%C3%89clair.app/", "com.e"},  // after z in Unicode order, before a in ASCII bytes
      {"file:///Applications/zebra.app/", "com.z"},
      {"file:///Applications/%C3%A4rger.app/", "com.ae"},
      {"file:///Applications/Two%20Words.app/", "com.two"},
      {"file:///Applications/%CE%A9mega.app/", "com.omega"},  // capital omega: its lower case
      {"file:///Applications/apple.app/", "com.a"},
      {"file:///", "mmm"},
  };
  // This time the global entry has a URL, yet it is still dropped from the rows. The strip
  // includes it, which is why the empty key is erased below before comparing.
  AppMap m{{"", withUrl("file:///System/Finder.app/")}};
  for (const auto& c : cases) m[c.key] = withUrl(c.url);
  auto strip = sortedAppKeys(m);
  std::erase(strip, std::string());
  EXPECT_EQ(strip, exceptionKeys(m)) << "one order for the strip and the rows";
  // The three ASCII names come first in lower-case order, with mmm showing its key. The
  // percent-encoded names follow in code-point order of their lower-cased first letters.
  EXPECT_EQ(strip, (std::vector<std::string>{"com.a", "mmm", "com.two", "com.z", "com.ae", "com.e", "com.omega"}));
  EXPECT_EQ(appCellHint("com.two", m["com.two"]), "Two Words") << "the strip names it as the row does";
}

TEST_F(AppsModelTest, SameFileNameInTwoFoldersListsBoth) {
  // Two entries share the file name Same.app in different folders. Neither may hide the other.
  AppMap m{{"", AnApp{}},
           {"x.one", withUrl("file:///Root/Applications/Same.app/")},
           {"x.two", withUrl("file:///Home/Applications/Same.app/")},
           {"a.first", withUrl("file:///Root/Applications/Aa.app/")}};
  const auto keys = exceptionKeys(m);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0], "a.first");
  // Only the position of a.first is fixed. The tie between the two Same rows is compared as a set
  // because the test does not pin their relative order.
  EXPECT_EQ(std::set<std::string>(keys.begin() + 1, keys.end()), (std::set<std::string>{"x.one", "x.two"}));
}

// ---- adding ----

TEST_F(AppsModelTest, NewExceptionCopiesTheGlobalSettingsAndStartsItsOwnFields) {
  // Every field is set away from its default so the test can show which ones an exception inherits
  // and which ones it starts fresh.
  AnApp g;
  g.enabled = false;
  g.scl.speed = {3, 7};
  g.scl.smoothEn = false;
  g.btn[3][0][ActGes::Click][ActDir::None] = act("Look Up");
  g.key[0x30][0] = act("Look Up");
  g.leftCTEn = true;
  g.rightCTEn = false;
  g.panInertia = false;
  g.panInvert = true;
  g.panCT = false;
  g.panBtn = 4;
  g.panMod = 0x20000;
  g.sclEn = false;
  g.btnLock = g.keyLock = true;
  g.cursorMod = 0x100000;
  g.cursorGain = 3;
  g.cursorModifiedRes = 1;
  // The new exception's resolution comes from this process-wide current value, not from the global
  // entry's 1. The next line restores it so later tests see the initial value.
  AnApp::setCurrentCursorModifiedRes(4321);
  const AnApp e = newException(g, urlOf("file:///Root/Applications/Foo.app/"));
  AnApp::setCurrentCursorModifiedRes(settings::kInitialCursorModifiedRes);

  // The exception starts enabled even though the global entry is disabled.
  EXPECT_TRUE(e.enabled);
  EXPECT_EQ(e.url.absolute(), "file:///Root/Applications/Foo.app/");
  EXPECT_EQ(e.scl, g.scl);
  EXPECT_EQ(e.btn, g.btn);
  EXPECT_EQ(e.key, g.key);
  EXPECT_EQ(std::tuple(e.leftCTEn, e.rightCTEn, e.panInertia, e.panInvert, e.panCT, e.panBtn, e.panMod),
            std::tuple(true, false, false, true, false, std::uint64_t{4}, std::uint64_t{0x20000}));
  // Scroll enable, both locks, the cursor modifier and the cursor gain are reset rather than
  // copied.
  EXPECT_TRUE(e.sclEn);
  EXPECT_FALSE(e.btnLock);
  EXPECT_FALSE(e.keyLock);
  EXPECT_EQ(e.cursorMod, 0u);
  EXPECT_EQ(e.cursorGain, 1.0);
  EXPECT_EQ(e.cursorModifiedRes, 4321);
}

TEST_F(AppsModelTest, PickingAddsOnceAndFallsBackToTheGlobalEntry) {
  struct Case {
    const char* name;
    std::optional<actions::Application> picked;
    bool added;
  };
  // Only the first two cases add an entry. A record without an identifier is keyed by its path
  // string. An already-present key, an empty id and no selection change nothing.
  const std::vector<Case> cases{
      {"a new identifier", actions::Application{"file:///Root/Applications/New.app/", "New", "com.new"}, true},
      {"a record without identifier keys by its path",
       actions::Application{"file:///Root/Applications/NoId.app/", "NoId", "/Root/Applications/NoId.app"}, true},
      {"an existing exception stays", actions::Application{"file:///Other.app/", "Other", "com.old"}, false},
      {"an empty id", actions::Application{"file:///E.app/", "E", ""}, false},
      {"nothing highlighted", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The map is rebuilt on every iteration so one case's addition cannot leak into the next. The
    // global panBtn of 7 lets the test show that a new entry copies the global settings.
    AppMap m{{"", AnApp{}}, {"com.old", withUrl("file:///Root/Applications/Old.app/")}};
    m[""].panBtn = 7;
    sharedApps().a.set(m);
    sharedUIApp().id = std::string("com.old");
    actions::curApp().appKey = "com.old";
    EXPECT_EQ(addPickedApp(sharedApps(), c.picked), c.added);
    const auto& now = sharedApps().a.get();
    // A successful add sends both the edited application and the shell's current application back
    // to the global entry, the empty key. A refused one leaves them on com.old.
    if (c.added) {
      ASSERT_TRUE(now.count(c.picked->id));
      EXPECT_EQ(now.at(c.picked->id).url.absolute(), c.picked->url);
      EXPECT_EQ(now.at(c.picked->id).panBtn, 7u);
      EXPECT_EQ(sharedUIApp().id.get(), "");
      EXPECT_EQ(actions::curApp().appKey, "");
    } else {
      EXPECT_EQ(keysOf(now), keysOf(m));
      EXPECT_EQ(now.at("com.old").url, m.at("com.old").url);
      EXPECT_EQ(sharedUIApp().id.get(), "com.old");
      EXPECT_EQ(actions::curApp().appKey, "com.old");
    }
  }
}

TEST_F(AppsModelTest, ChosenBundleAddsOnlyAnExecutableApplicationWithAnIdentifier) {
  struct Case {
    const char* name;
    std::filesystem::path path;
    ManualAdd result;
    const char* key;
  };
  // The store is set once, so the cases accumulate. That is why the key set is re-read before each
  // case.
  sharedApps().a.set(AppMap{{"", AnApp{}}, {"com.taken", AnApp{}}});
  // Every bundle is created while this vector is built, before the loop runs. Only .app folders
  // that can be searched and carry a non-empty, unused identifier are added. A missing identifier
  // or missing Info.plist counts as invalid, and the other refusals are ignored.
  const std::vector<Case> cases{
      {"an application", bundle("Good.app", "com.good"), ManualAdd::added, "com.good"},
      {"an application named with spaces", bundle("Two Words.app", "com.two"), ManualAdd::added, "com.two"},
      {"a plug-in bundle", bundle("Plug.bundle", "com.plug"), ManualAdd::ignored, nullptr},
      {"not executable", bundle("Locked.app", "com.locked", false), ManualAdd::ignored, nullptr},
      {"no identifier", bundle("NoId.app", std::nullopt), ManualAdd::invalid, nullptr},
      {"no Info.plist", bundle("Bare.app", std::nullopt, true, false), ManualAdd::invalid, nullptr},
      {"an empty identifier", bundle("Empty.app", std::string()), ManualAdd::ignored, nullptr},
      {"already an exception", bundle("Taken.app", "com.taken"), ManualAdd::ignored, nullptr},
      {"missing", home_.path() / "Chosen" / "Gone.app", ManualAdd::ignored, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = keysOf(sharedApps().a.get());
    EXPECT_EQ(addChosenBundle(sharedApps(), c.path), c.result);
    // A successful add grows the map by exactly one entry. Any other result leaves the key set
    // unchanged.
    if (c.key) {
      ASSERT_TRUE(sharedApps().a.get().count(c.key));
      EXPECT_EQ(sharedApps().a.get().size(), before.size() + 1);
    } else {
      EXPECT_EQ(keysOf(sharedApps().a.get()), before);
    }
  }
  // The stored URL names the folder, so the row shows the bundle's name.
  const auto& two = sharedApps().a.get().at("com.two");
  // The URL keeps the space in the folder name, so the row shows "Two Words".
  EXPECT_EQ(exceptionName("com.two", two), "Two Words");
}

TEST_F(AppsModelTest, AddManuallyCountsItsDialogAndAlertsForAnInvalidBundle) {
  sharedApps().a.set(AppMap{{"", AnApp{}}});
  std::optional<std::filesystem::path> chosen = bundle("NoId.app", std::nullopt);
  std::int64_t showingDuringPanel = -1;
  // The chooser records the dialog counter while the panel is up, then returns whatever path the
  // test has prepared.
  auto choose = [&] {
    showingDuringPanel = sharedUIState().dialogShowing.get();
    return chosen;
  };
  addAppManually(sharedApps(), choose);
  // The counter is 1 while the panel runs and back to 0 afterwards. The invalid bundle raises
  // exactly one alert.
  EXPECT_EQ(showingDuringPanel, 1);
  EXPECT_EQ(sharedUIState().dialogShowing.get(), 0);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "Nimbrevaxon");

  // Cancelled: nothing, no alert.
  chosen.reset();
  // A cancelled panel, an empty optional, adds nothing and raises no alert.
  addAppManually(sharedApps(), choose);
  EXPECT_EQ(alerts.size(), 1u);
  EXPECT_EQ(sharedApps().a.get().size(), 1u);

  // Another dialog is up: the panel does not open.
  chosen = bundle("Good.app", "com.good");
  showingDuringPanel = -1;
  // With the counter already at 1 the chooser is never called, as the untouched -1 shows, and the
  // counter is left at 1.
  sharedUIState().dialogShowing = 1;
  addAppManually(sharedApps(), choose);
  EXPECT_EQ(showingDuringPanel, -1);
  EXPECT_EQ(sharedUIState().dialogShowing.get(), 1);
  sharedUIState().dialogShowing = 0;
  // Once the counter is back at 0 the same valid bundle is chosen and added.
  addAppManually(sharedApps(), choose);
  EXPECT_TRUE(sharedApps().a.get().count("com.good"));
}

// ---- the row ----

TEST_F(AppsModelTest, PopoversSetTheEditedEntryAndRunTheirMonitors) {
  // Each popover's monitor (button, key) runs while it is open, none for the scroll popover.
  struct Case {
    Popover p;
    bool buttonMonitor, keyMonitor;
  };
  const std::vector<Case> cases{{Popover::buttons, true, false}, {Popover::scroll, false, false},
                                {Popover::keys, false, true}};
  // The buttons popover runs only the button monitor and the keys popover runs only the key
  // monitor. The scroll popover runs neither.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.p));
    // The edited id is cleared first so the test can show that opening the popover sets it.
    sharedUIApp().id = std::string();
    popoverOpened(c.p, "com.x");
    EXPECT_EQ(sharedUIApp().id.get(), "com.x");
    EXPECT_EQ(engine::buttonMonitorRunning(), c.buttonMonitor);
    EXPECT_EQ(engine::keyMonitorRunning(), c.keyMonitor);
    // Closing any popover stops both monitors but leaves the edited id pointing at com.x.
    popoverClosed(c.p);
    EXPECT_FALSE(engine::buttonMonitorRunning());
    EXPECT_FALSE(engine::keyMonitorRunning());
    // The window keeps editing the popover's application after it closes.
    EXPECT_EQ(sharedUIApp().id.get(), "com.x");
  }
}

TEST_F(AppsModelTest, EnableTogglesOnlyTheRowsEntryAndRemovalFallsBack) {
  AppMap m{{"", AnApp{}}, {"com.x", AnApp{}}, {"com.y", AnApp{}}};
  sharedApps().a.set(m);
  // Toggling flips only the named entry. The other exception and the global entry stay enabled,
  // and a second toggle restores it.
  toggleExceptionEnabled(sharedApps(), "com.x");
  EXPECT_FALSE(sharedApps().a.get().at("com.x").enabled);
  EXPECT_TRUE(sharedApps().a.get().at("com.y").enabled);
  EXPECT_TRUE(sharedApps().a.get().at("").enabled);
  toggleExceptionEnabled(sharedApps(), "com.x");
  EXPECT_TRUE(sharedApps().a.get().at("com.x").enabled);
  // Toggling an unknown key neither creates an entry nor disturbs the existing ones.
  toggleExceptionEnabled(sharedApps(), "com.gone");  // no entry appears
  EXPECT_FALSE(sharedApps().a.get().count("com.gone"));

  // Both the edited id and the shell's current application point at the exception about to be
  // removed.
  sharedUIApp().id = std::string("com.x");
  actions::curApp().appKey = "com.x";
  // After removal both fall back to the empty global key, and the remaining entries survive.
  removeException(sharedApps(), "com.x");
  EXPECT_FALSE(sharedApps().a.get().count("com.x"));
  EXPECT_TRUE(sharedApps().a.get().count("com.y"));
  EXPECT_TRUE(sharedApps().a.get().count(""));
  EXPECT_EQ(sharedUIApp().id.get(), "");
  EXPECT_EQ(actions::curApp().appKey, "");
}

// ---- the button popover ----

TEST_F(AppsModelTest, ButtonPopoverMergesOwnAndGlobalRowsWithoutTheHint) {
  const buttons::RowKey click3{3, 0, ActGes::Click, ActDir::None};
  const buttons::RowKey click4{4, 0, ActGes::Click, ActDir::None};
  const buttons::RowKey moveUp5{5, 0, ActGes::Move, ActDir::Up};
  const buttons::RowKey long3{3, 0, ActGes::LongPress, ActDir::None};
  // Writes one binding into the nested button, modifier, gesture and direction map of an entry.
  auto put = [](AnApp& e, const buttons::RowKey& k, BindAction b) { e.btn[k.btn][k.mod][k.ges][k.dir] = b; };
  AppMap m;
  put(m[""], click3, act("Look Up"));
  put(m[""], click4, act("Look Up"));
  put(m[""], moveUp5, act("Look Up"));
  put(m[""], long3, act("Look Up"));
  // com.none exists but has no bindings of its own, so its popover shows only global rows.
  m["com.none"];
  put(m["com.own"], click3, act("Look Up"));  // equal to the global one
  put(m["com.own"], click4, act("Smart Zoom"));       // differs
  auto off = act("Smart Zoom");
  off.enabled = false;
  put(m["com.own"], moveUp5, off);  // set aside: the global one shows, grey
  // A long-press highlight is passed in, yet the popover model still reports neither a new-item
  // hint nor long-press timing.
  const settings::BtnHilited lp{3, 0, ActGes::LongPress, ActDir::None};

  struct Row {
    buttons::RowKey key;
    bool own;
    ColorRole color;
    bool delEn;
    bool operator==(const Row&) const = default;
  };
  // Flattens the model's sections in order into comparable rows of key, ownership, normal colour
  // and whether delete is enabled.
  auto rows = [&](const std::string& id) {
    const auto model = popoverBindings(m, id, lp);
    EXPECT_FALSE(model.newItemHint);
    EXPECT_FALSE(model.longPressTiming);
    std::vector<Row> out;
    for (const auto& s : model.sections)
      for (const auto& r : s) out.push_back({r.key, r.own, r.normColor, r.delEn});
    return out;
  };
  // With no own bindings every global row appears tertiary, not own and not deletable.
  EXPECT_EQ(rows("com.none"), (std::vector<Row>{{click3, false, ColorRole::tertiary, false},
                                                {click4, false, ColorRole::tertiary, false},
                                                {long3, false, ColorRole::tertiary, false},
                                                {moveUp5, false, ColorRole::tertiary, false}}));
  // An own binding equal to the global one shows primary. A differing one shows muted yellow. Both
  // are deletable. The disabled own moveUp5 is replaced by the global row, shown tertiary. long3
  // exists only globally.
  EXPECT_EQ(rows("com.own"), (std::vector<Row>{{click3, true, ColorRole::primary, true},
                                               {click4, true, ColorRole::mutedYellow, true},
                                               {long3, false, ColorRole::tertiary, false},
                                               {moveUp5, false, ColorRole::tertiary, false}}));
  // The Buttons tab keeps its hint for an exception without bindings.
  EXPECT_TRUE(buttons::bindingsListModel(m, "com.none", {}).newItemHint);
}

TEST_F(AppsModelTest, ButtonPopoverRemoveAllKeepsPanMomentumAndClickThroughOn) {
  // Bindings, click-through, pan settings and the button lock are set so the test can see which
  // ones remove-all resets.
  AnApp e;
  e.btn[3][0][ActGes::Click][ActDir::None] = act("Look Up");
  e.leftCTEn = e.rightCTEn = e.panInvert = true;
  e.panInertia = e.panCT = false;
  e.panBtn = 4;
  e.panMod = 0x20000;
  e.btnLock = true;
  AppMap m{{"", AnApp{}}, {"com.x", e}};
  sharedApps().a.set(m);
  // Expected afterwards: no button bindings, both click-through flags off, inertia on, invert off,
  // pan click-through on, pan button 32, no pan modifier, and the button lock kept as it was.
  resetPopoverBindings(sharedApps(), "com.x");
  const auto& r = sharedApps().a.get().at("com.x");
  EXPECT_TRUE(r.btn.empty());
  EXPECT_EQ(std::tuple(r.leftCTEn, r.rightCTEn, r.panInertia, r.panInvert, r.panCT, r.panBtn, r.panMod, r.btnLock),
            std::tuple(false, false, true, false, true, std::uint64_t{32}, std::uint64_t{0}, true));
  // The global entry still holds default pan values, so the reset touched only com.x.
  EXPECT_EQ(sharedApps().a.get().at("").panBtn, AnApp{}.panBtn);
  EXPECT_EQ(sharedApps().a.get().at("").panInertia, AnApp{}.panInertia);
}

TEST_F(AppsModelTest, KeyPopoverHeaderActionsWriteTheExceptionOnce) {
  AnApp global;
  global.key[0x31][0] = act("Look Up");
  AnApp own;
  own.key[0x32][0x20000] = act("Look Up");
  // Each header action takes the store and an application key. done checks the exception's state
  // after that action has run.
  struct Case {
    const char* name;
    void (*action)(Apps&, const std::string&);
    std::function<bool(const AnApp&)> done;
  } cases[] = {
      {"load global", loadGlobalKeys, [&](const AnApp& e) { return e.key == global.key; }},
      {"remove all", removeAllKeys, [](const AnApp& e) { return e.key.empty(); }},
      {"lock", toggleKeyLock, [](const AnApp& e) { return e.keyLock; }},
      {"keyless row", addKeylessRow,
       [](const AnApp& e) {
         // The keyless row adds an entry for key 0xFFFF with modifier 0 while keeping the
         // exception's own 0x32 binding.
         return e.key.count(0xFFFF) && e.key.at(0xFFFF).count(0) && e.key.count(0x32);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The store is reset per case, so each action starts from one global and one own binding.
    sharedApps().a.set({{"", global}, {"com.x", own}});
    int writes = 0;
    // The observer counts store writes. Each action must publish exactly one change, and the
    // observer is removed before the missing-key call so that call is not counted.
    const auto token = sharedApps().a.observe([&] { ++writes; });
    c.action(sharedApps(), "com.x");
    sharedApps().a.removeObserver(token);
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(c.done(sharedApps().a.get().at("com.x")));
    EXPECT_EQ(sharedApps().a.get().at("").key, global.key) << "the global entry stays";
    // Every action on an absent key must leave the map without that key.
    c.action(sharedApps(), "com.missing");
    EXPECT_FALSE(sharedApps().a.get().count("com.missing")) << "a missing exception is not made";
  }
  // This checks the highlight left by the loop's last case, the keyless row, so the row's
  // highlight at 0xFFFF and 0 stays set. Reordering the cases would change what is checked here.
  EXPECT_EQ(settings::sharedKeyHighlighted().h.get(), (settings::KeyHilited{0xFFFF, 0, true}))
      << "the keyless row waits for its key";
}

}  // namespace
}  // namespace nv::ui::apps
