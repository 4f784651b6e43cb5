// The window framework the tabs build on, in the program's own appearance: one dark look for
// every window, rows that follow the stores, content that grows and shrinks inside the real
// panel, and each tab's monitor running only while its view is on screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFontInfo>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>
#include <fstream>

#include "app/shell_windows.h"
#include "platform/bundle/bundle.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "support/recorded_alerts.h"
#include "engine/delivered_input.h"
#include "engine/button_monitor.h"
#include "engine/key_monitor.h"
#include "engine/report_rate.h"
#include "support/fake_gui_layer.h"
#include "support/input_monitors.h"
#include "support/temp_home.h"
#include "ui/apps/app_lists.h"
#include "ui/setting_tab_model.h"
#include "windows/appearance_checks.h"
#include "windows/apps/apps_view.h"
#include "windows/framework/setting_view.h"
#include "windows/framework/window_framework.h"
#include "windows/left_button_filter.h"
#include "windows/settings_panel.h"
#include "windows/settings_window.h"
#include "windows/widget_support.h"

namespace nv::ui {
namespace {

using platform::events::Rect;

using test::dark;

// ---- appearance ----

TEST(Appearance, EveryKindOfWindowResolvesTheDarkLookWithoutAPaletteOfItsOwn) {
  // The checks below mean nothing if the program's appearance was never installed for the test
  // application.
  ASSERT_TRUE(appearanceInstalled());
  QMenu menu;
  menu.addAction("One");
  QFileDialog dialog;
  // Forced to Qt's own widget dialog, so the check inspects widgets the program styles.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  QMessageBox alert;
  // A top-level popup, the window kind a popover uses.
  QWidget popover(nullptr, Qt::Popup);
  // The test styles none of these windows. Each must take the dark look from the installed
  // appearance alone.
  for (QWidget* w : std::initializer_list<QWidget*>{&menu, &dialog, &alert, &popover}) {
    EXPECT_TRUE(dark(*w)) << w->metaObject()->className();
    EXPECT_EQ(schemeOf(w), ColorScheme::Dark) << w->metaObject()->className();
    // A text lightness above 200 of 255 means light text on the dark background.
    EXPECT_GT(w->palette().color(QPalette::WindowText).lightness(), 200) << w->metaObject()->className();
  }
}

// Each named role must resolve to exactly the same colour as its shared blend, in both schemes.
TEST(Appearance, TheTabsNamedColoursAreTheSharedBlends) {
  struct Case {
    ColorRole named, shared;
  } cases[] = {{ColorRole::accentText, ColorRole::mutedAccent}, {ColorRole::highlight, ColorRole::mutedAccent},
               {ColorRole::hover, ColorRole::mutedAccent},      {ColorRole::override, ColorRole::mutedYellow},
               {ColorRole::globalDiff, ColorRole::mutedYellow}};
  for (auto c : cases)
    for (auto s : {ColorScheme::Dark, ColorScheme::Light}) EXPECT_EQ(uiColor(c.named, s), uiColor(c.shared, s));
  // Yellow toward the primary colour is yellowish, the accent toward it bluish.
  const QColor o = uiColor(ColorRole::override, ColorScheme::Dark), a = uiColor(ColorRole::accentText, ColorScheme::Dark);
  EXPECT_GT(o.red(), o.blue());
  EXPECT_GT(a.blue(), a.red());
}

// Body text must be 13 px, its family must really resolve, and a Light request must not land on an
// extra-light or thin face.
TEST(Appearance, TextIsSetInPixelsInARealFaceOfAnInstalledFamily) {
  const QFont light = uiFont(kBodyTextSize, QFont::Light);
  EXPECT_EQ(light.pixelSize(), 13);
  // QFontInfo reports the face actually matched rather than the one requested, so a missing family
  // fails here.
  const QFontInfo info(light);
  EXPECT_EQ(info.family(), uiFontFamily()) << "the family is installed";
  EXPECT_FALSE(info.styleName().contains("ExtraLight", Qt::CaseInsensitive)) << info.styleName().toStdString();
  EXPECT_FALSE(info.styleName().contains("Thin", Qt::CaseInsensitive));
  // The application font uses the same pixel unit, so dialogs and menus match the tabs.
  EXPECT_EQ(QApplication::font().pixelSize(), 13) << "dialogs and menus use the same unit";
  EXPECT_EQ(resolvedWeight(QFont::Bold), QFont::Bold);
}

// The system scheme is taken from the desktop palette's window colour. The program's own widgets
// stay dark whatever that scheme is.
TEST(Appearance, TheSystemThemeIsTheDesktopsNotTheProgramsOwn) {
  QPalette light;
  // A window grey of 236 must read as light, and 30 below as dark.
  light.setColor(QPalette::Window, QColor(236, 236, 236));
  setSystemPalette(light);
  EXPECT_EQ(systemColorScheme(), ColorScheme::Light);
  EXPECT_TRUE(dark(QWidget())) << "the program stays dark";
  QPalette darkP;
  darkP.setColor(QPalette::Window, QColor(30, 30, 30));
  setSystemPalette(darkP);
  EXPECT_EQ(systemColorScheme(), ColorScheme::Dark);
  // Leaves the system palette light again after the dark case.
  setSystemPalette(light);
}

// ---- stores ----

class StoreBindingTest : public test::HomeTest {
 protected:
  // Each test starts with fresh stores and UI objects and the empty id selected. The global entry
  // has panCT true and com.example.Edit has it false, so switching entries changes what a binding
  // reads.
  void SetUp() override {
    settings::resetSharedStores();
    resetSharedUIObjects();
    sharedUIApp().id = "";
    settings::sharedApps().a.modify([](settings::AppMap& m) {
      m[""].panCT = true;
      m["com.example.Edit"].panCT = false;
    });
  }
};

// Subscriptions watch a field through a pointer getter rather than a fixed store, so a replaced
// store moves the observation to the new one. Destroying the Subscriptions ends the observation.
TEST_F(StoreBindingTest, ObserversFollowAReplacedStoreAndGoWithTheirOwner) {
  int calls = 0;
  auto first = settings::sharedOptionsPointer();
  {
    Subscriptions subs;
    // Passing &sharedOptionsPointer instead of the options object is what lets the watch re-attach
    // after setSharedOptions.
    subs.watch(&settings::sharedOptionsPointer, &settings::Options::hideIcon, [&] { ++calls; });
    settings::sharedOptions().hideIcon = true;
    EXPECT_EQ(calls, 1);
    settings::setSharedOptions(std::make_shared<settings::Options>());
    // The replacement itself counts as one call, even though the test changes no field in the new
    // store.
    EXPECT_EQ(calls, 2) << "told once that the store was replaced";
    // Writes to the old store through the pointer kept in first.
    first->hideIcon = false;
    EXPECT_EQ(calls, 2) << "the old store is no longer observed";
    settings::sharedOptions().hideIcon = true;
    EXPECT_EQ(calls, 3) << "the new one is";
  }
  // After the scope ends, neither an edit nor a replacement reaches the counter.
  settings::sharedOptions().hideIcon = false;
  settings::setSharedOptions(std::make_shared<settings::Options>());
  EXPECT_EQ(calls, 3) << "nothing after the owner is gone";
}

// With a replacement callback and a store watch both registered, a replacement calls the owner's
// callback before the field observer.
TEST_F(StoreBindingTest, AnOwnerIsToldOfAReplacementBeforeItsStoreObserversRun) {
  std::vector<std::string> told;
  {
    Subscriptions subs;
    subs.watch(&settings::sharedAppsPointer, &settings::Apps::a, [&] { told.push_back("apps"); });
    // Watches a UI object rather than a settings store. It is one of the three registrations
    // counted by size().
    subs.watch(sharedBtnHighlighted().h, [&] { told.push_back("highlight"); });
    subs.onStoresReplaced([&] { told.push_back("replaced"); });
    EXPECT_EQ(subs.size(), 3u);
    // m["com.example.New"] inserts a default entry, which is an edit of the map, not a
    // replacement.
    settings::sharedApps().a.modify([](settings::AppMap& m) { m["com.example.New"]; });
    EXPECT_EQ(told, std::vector<std::string>{"apps"}) << "an edit is not a replacement";
    told.clear();
    settings::setSharedApps(std::make_shared<settings::Apps>());
    EXPECT_EQ(told, (std::vector<std::string>{"replaced", "apps"}));
    told.clear();
    // clear() drops all three registrations at once, the replacement callback included.
    subs.clear();
    settings::setSharedOptions(std::make_shared<settings::Options>());
    EXPECT_TRUE(told.empty()) << "cleared with the others";
  }
  settings::setSharedApps(std::make_shared<settings::Apps>());
  EXPECT_TRUE(told.empty());
}

// appEntryBinding resolves the entry key from sharedUIApp().id on each get and set, not when the
// binding is made.
TEST_F(StoreBindingTest, AnAppEntryBindingUsesTheEntryUIAppNamesAtCallTime) {
  auto panCT = appEntryBinding(&settings::AnApp::panCT);
  // The empty id selects the global entry, set to true in SetUp.
  EXPECT_TRUE(panCT.get());
  sharedUIApp().id = "com.example.Edit";
  EXPECT_FALSE(panCT.get());
  panCT.set(true);
  EXPECT_TRUE(settings::sharedApps().a.get().at("com.example.Edit").panCT);
  // For an id with no entry, reads give a default AnApp's value and writes are dropped.
  sharedUIApp().id = "com.example.Gone";
  EXPECT_EQ(panCT.get(), settings::AnApp{}.panCT) << "a missing entry reads as a fresh one";
  panCT.set(!settings::AnApp{}.panCT);
  EXPECT_FALSE(settings::sharedApps().a.get().count("com.example.Gone")) << "and is not created by a write";
  // The global entry is still true after the write aimed at the missing id.
  EXPECT_TRUE(globalEntryValue(&settings::AnApp::panCT));

  // The binding keeps working on a replaced Apps store.
  auto fresh = std::make_shared<settings::Apps>();
  // The new store holds the currently selected id, so the same binding object reads it without
  // being recreated.
  fresh->a.modify([](settings::AppMap& m) { m["com.example.Gone"].panCT = false; });
  settings::setSharedApps(fresh);
  EXPECT_FALSE(panCT.get());
}

// Each row kind re-reads its binding on its own. After followAppEntry, the toggle and the gain
// slider follow the edited entry and its field. The text field follows the watched Options field
// and a replaced store.
TEST_F(StoreBindingTest, EveryRowKindRefreshesOnItsFieldAndFollowsTheEditedEntry) {
  QWidget window;
  test::styleWindow(window, ColorScheme::Dark);
  auto* layout = new QVBoxLayout(&window);
  std::vector<std::pair<bool, bool>> reports;
  // Records the value and whether it came from a click, so a re-read can be told apart from a user
  // press.
  auto* toggle = new ToggleCombo(appEntryBinding(&settings::AnApp::panCT), "Pan CT", "",
                                 [&](bool v, bool byClick) { reports.emplace_back(v, byClick); });
  toggle->followAppEntry();
  auto* gain = new GainSliderCombo(-12, 12, 12, appEntryBinding(&settings::AnApp::cursorGain), true,
                                   ColorRole::primary, "Gain", "", [] {}, [] {});
  gain->followAppEntry();
  // The getter returns "three" only while tabSelection is 3, so the shown text tells which store
  // value was read last.
  auto* text = new QVTextField("", false, "tag", ColorRole::primary,
                               {[] { return settings::sharedOptions().tabSelection.get() == 3 ? std::string("three") : std::string(); },
                                [](std::string) {}});
  // follow() watches tabSelection through the pointer getter, so a replaced Options store is
  // followed too.
  text->follow(&settings::sharedOptionsPointer, &settings::Options::tabSelection);
  for (QWidget* w : std::initializer_list<QWidget*>{toggle, gain, text}) layout->addWidget(w);
  window.show();
  loop().runUntilIdle();
  // Drops the reports from the first show, so only the refreshes below are counted.
  reports.clear();

  sharedUIApp().id = "com.example.Edit";  // another entry, another value
  // Refreshes arrive through the event loop, so the loop runs before each check.
  loop().runUntilIdle();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], std::make_pair(false, false)) << "re-read for the new entry, not by a click";
  // The toggle follows edits to the entry it now shows: one more report, with the value true.
  settings::sharedApps().a.modify([](settings::AppMap& m) { m["com.example.Edit"].panCT = true; });
  loop().runUntilIdle();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_TRUE(reports[1].first);

  // Taken before the change, so only the direction of the move is asserted.
  const auto gainIndex = gain->slider()->model().index();
  settings::sharedApps().a.modify([](settings::AppMap& m) { m["com.example.Edit"].cursorGain = 4.0; });
  loop().runUntilIdle();
  EXPECT_GT(gain->slider()->model().index(), gainIndex) << "the gain bar moved with its field";

  settings::sharedOptions().tabSelection = 3;
  // The text field updates from the store edit without a loop run.
  EXPECT_EQ(text->text().toStdString(), "three");
  auto replaced = std::make_shared<settings::Options>();
  // tabSelection 0 makes the getter return an empty string.
  replaced->tabSelection = 0;
  settings::setSharedOptions(replaced);
  EXPECT_EQ(text->text().toStdString(), "") << "re-read from the replaced store";
}

// Both widgets outlive the store they were built against. The strip must rebuild its cells from
// the replacement and then keep following edits to it.
TEST_F(StoreBindingTest, TheIconStripAndThePanPillFollowAReplacedAppsStore) {
  std::string picked;
  {
    // The strip's binding reads an empty key and ignores writes. The pick callback stores the
    // picked key.
    auto strip = std::make_unique<HScrollBar>(Binding<std::string>{[] { return std::string(); }, [](std::string) {}},
                                              [&](const std::string& k) { picked = k; });
    // The pill is only built here and destroyed after the replacement.
    PanButton pill("", true, "");
    EXPECT_TRUE(strip->cell("com.example.Edit"));
    auto fresh = std::make_shared<settings::Apps>();
    fresh->a.modify([](settings::AppMap& m) {
      // Default entries: only the presence of the keys matters to the strip.
      m[""];
      m["com.example.New"];
    });
    settings::setSharedApps(fresh);  // the old store is gone now
    EXPECT_TRUE(strip->cell("com.example.New")) << "rebuilt from the new store";
    EXPECT_FALSE(strip->cell("com.example.Edit"));
    settings::sharedApps().a.modify([](settings::AppMap& m) { m["com.example.Later"]; });
    EXPECT_TRUE(strip->cell("com.example.Later"));
  }  // destroyed after the replacement: nothing of the old store is touched
  settings::sharedApps().a.modify([](settings::AppMap& m) { m.erase("com.example.Later"); });
}

// Disabling and dimming are applied after the rows exist, and each row must then draw and react to
// match.
TEST_F(StoreBindingTest, RowsCanBeDisabledAndDimmedAfterConstruction) {
  QWidget window;
  test::styleWindow(window, ColorScheme::Dark);
  auto* layout = new QVBoxLayout(&window);
  bool flag = false;
  double gainValue = 1.0;
  // Every toggle row writes the same local flag, so any press that gets through shows up in it.
  auto* toggle = new ToggleCombo({[&] { return flag; }, [&](bool v) { flag = v; }}, "Flag", "", {});
  auto* plain = new ToggleEnCombo({[&] { return flag; }, [&](bool v) { flag = v; }}, false, std::nullopt, "En", "", {});
  auto* coloured = new ToggleEnCombo({[&] { return flag; }, [&](bool v) { flag = v; }}, true, ColorRole::override,
                                     "Coloured", "", {});
  auto* gain = new GainSliderCombo(-12, 12, 12, {[&] { return gainValue; }, [&](double v) { gainValue = v; }}, true,
                                   ColorRole::primary, "Gain", "", [] {}, [] {});
  // 0x150 is 0x100 plus a level of 80. The name check near the end expects battery.75.bolt for it.
  auto* battery = new BatteryIcon({[] { return std::int64_t(0x150); }, [](std::int64_t) {}});
  for (QWidget* w : std::initializer_list<QWidget*>{toggle, plain, coloured, gain, battery}) layout->addWidget(w);
  window.resize(380, 300);
  window.show();
  loop().runUntilIdle();

  // An enabled row with no colour role given draws in primary.
  EXPECT_EQ(plain->drawnColor(), uiColor(ColorRole::primary, plain));
  plain->setDisEn(true);
  EXPECT_EQ(plain->drawnColor(), uiColor(ColorRole::tertiary, plain)) << "no colour given: tertiary while disabled";
  EXPECT_EQ(coloured->drawnColor(), uiColor(ColorRole::override, coloured)) << "a given colour stays";
  // Both rows are disabled at this point, the coloured one since its construction, so neither
  // press may set flag.
  QTest::mousePress(plain, Qt::LeftButton, {}, plain->boxRect().center());
  QTest::mousePress(coloured, Qt::LeftButton, {}, coloured->boxRect().center());
  loop().runUntilIdle();
  EXPECT_FALSE(flag) << "disabled rows ignore presses";
  plain->setDisEn(false);
  // Once re-enabled, the same press sets flag to true.
  QTest::mousePress(plain, Qt::LeftButton, {}, plain->boxRect().center());
  loop().runUntilIdle();
  EXPECT_TRUE(flag);

  // flag is true now, so a press that reached the setter would show as a change. The row also
  // draws in tertiary while off.
  toggle->setRowEnabled(false);
  QTest::mousePress(toggle, Qt::LeftButton, {}, toggle->boxRect().center());
  EXPECT_TRUE(flag);
  EXPECT_EQ(toggle->drawnColor(), uiColor(ColorRole::tertiary, toggle));

  gain->setRowEnabled(false);
  auto* bar = gain->slider();
  // Press and release 3 px from the right end. The enabled case below shows such a click raises
  // the gain above 1.0.
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() - 3, bar->height() / 2));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() - 3, bar->height() / 2));
  loop().runUntilIdle();
  EXPECT_EQ(gainValue, 1.0) << "a disabled gain slider takes no click";
  gain->setRowEnabled(true);
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() - 3, bar->height() / 2));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() - 3, bar->height() / 2));
  loop().runUntilIdle();
  EXPECT_GT(gainValue, 1.0);

  // Dimming installs a graphics effect, and undimming removes it again.
  toggle->setDimmed(true);
  EXPECT_TRUE(toggle->dimmed());
  EXPECT_TRUE(toggle->graphicsEffect());
  toggle->setDimmed(false);
  EXPECT_FALSE(toggle->graphicsEffect());
  EXPECT_EQ(battery->symbolName(), "battery.75.bolt");
  ASSERT_TRUE(test::saveShot(window, "framework-rows.png"));
}

// From the cases: 0 or below gives no icon. The level steps through 0, 25, 50 and 100 (12 gives 0,
// 13 gives 25, 88 gives 100), and 255 is capped at 100. 0x100 plus 60 adds .bolt, while 0x300 plus
// 60 does not.
TEST(BatteryIconName, ByLevelAndChargeState) {
  struct Case {
    std::int64_t batt;
    const char* name;
  } cases[] = {{-1, ""},           {0, ""},
               {1, "battery.0"},   {12, "battery.0"},
               {13, "battery.25"}, {50, "battery.50"},
               {88, "battery.100"}, {100, "battery.100"},
               {255, "battery.100"}, {0x100 + 60, "battery.50.bolt"},
               {0x300 + 60, "battery.50"}, {0x100, "battery.0.bolt"}};
  for (auto c : cases) EXPECT_EQ(batteryIconName(c.batt), c.name) << c.batt;
}

// helpText returns references. A key and its HelpTopic share one table entry. An unknown key
// yields its own text, stored so that the same reference comes back each time.
TEST(HelpTexts, LookedUpByKeyFromTheSameTable) {
  EXPECT_EQ(&helpText("Help pan"), &helpText(HelpTopic::pan));
  EXPECT_EQ(helpText("Help no such topic"), "Help no such topic");
  EXPECT_EQ(&helpText("Help no such topic"), &helpText("Help no such topic")) << "kept for the run";
}

// rebuildRows removes every item, the nested layout included, and hides the old widgets at once.
// The builder then adds the new rows.
TEST(RebuildRows, EmptiesTheLayoutAtOnceAndFillsItAgain) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  for (int i = 0; i < 3; ++i) layout->addWidget(new QWidget);
  auto* nested = new QHBoxLayout;
  nested->addWidget(new QWidget);
  layout->addLayout(nested);
  host.show();
  rebuildRows(layout, [](QBoxLayout* l) { l->addWidget(new QWidget); });
  // The three widgets and the nested layout are gone; only the builder's row is left.
  EXPECT_EQ(layout->count(), 1);
  QApplication::processEvents();  // the new row is shown on the next turn, as any added widget
  int visible = 0;
  // The nested layout's widget also became a child of host, so the direct children include every
  // old row.
  for (auto* w : host.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) visible += w->isVisible();
  EXPECT_EQ(visible, 1) << "the old rows are hidden at once";
}

// ---- real presses in the program's own windows ----

class LeftButtonTest : public StoreBindingTest {
 protected:
  void SetUp() override {
    StoreBindingTest::SetUp();
    // Installed on the application object, so presses sent by QTest to this window pass through
    // the filter.
    app::installLeftButtonFilter(*QCoreApplication::instance());
    test::styleWindow(window, ColorScheme::Dark);
    window.resize(300, 120);
    elsewhere = new QWidget(&window);
    // A plain widget away from the tested control, used as the place to press elsewhere.
    elsewhere->setGeometry(200, 60, 80, 40);
  }
  QWidget window;
  QWidget* elsewhere;
};

TEST_F(LeftButtonTest, ARealPressOnThePanPillStartsRecordingAndTheReleaseEndsTheDown) {
  auto* pill = new PanButton("", true, "", &window);
  pill->move(10, 10);
  pill->resize(pill->sizeHint());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QPoint at = pill->pillRect().center();
  // Moved first, as a real pointer would be, before pressing at the pill's centre.
  QTest::mouseMove(pill, at);
  QTest::mousePress(pill, Qt::LeftButton, {}, at);
  // The filter marks the left button down on the press. Recording has started once the highlighted
  // button is kNoPanButton.
  EXPECT_TRUE(sharedLeftDown().state.get()) << "a press in our own window is a left down";
  ASSERT_TRUE(sharedBtnHighlighted().h.get().btn.has_value());
  EXPECT_EQ(*sharedBtnHighlighted().h.get().btn, kNoPanButton) << "recording has begun";
  QTest::mouseRelease(pill, Qt::LeftButton, {}, at);
  EXPECT_FALSE(sharedLeftDown().state.get());

  // Another press on the pill while recording stops nothing it should not: still recording.
  QTest::mousePress(elsewhere, Qt::LeftButton, {}, QPoint(5, 5));
  // A full press and release on the other widget must leave the recording state unchanged.
  QTest::mouseRelease(elsewhere, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(*sharedBtnHighlighted().h.get().btn, kNoPanButton);
}

// The first click arms the button (phase 1). A press on another widget disarms it through the
// filter, and two clicks on the button delete once.
TEST_F(LeftButtonTest, AnArmedConfirmDeleteDisarmsOnAPressElsewhereAndConfirmsOnItself) {
  int deletes = 0;
  auto* del = new ConfirmDelButton(true, [&] { ++deletes; }, &window);
  del->move(10, 10);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTest::mouseMove(del, QPoint(11, 11));
  QTest::mouseClick(del, Qt::LeftButton, {}, QPoint(11, 11));
  EXPECT_EQ(del->model().phase(), 1) << "armed";
  QTest::mouseMove(elsewhere, QPoint(5, 5));
  QTest::mouseClick(elsewhere, Qt::LeftButton, {}, QPoint(5, 5));
  loop().runUntilIdle();  // decided once the press has been delivered
  EXPECT_EQ(del->model().phase(), 0) << "a press elsewhere disarms";
  EXPECT_EQ(deletes, 0);

  QTest::mouseMove(del, QPoint(11, 11));
  QTest::mouseClick(del, Qt::LeftButton, {}, QPoint(11, 11));
  // The first of these clicks arms the button again; the second confirms.
  QTest::mouseClick(del, Qt::LeftButton, {}, QPoint(11, 11));
  EXPECT_EQ(deletes, 1) << "the second press on the armed button confirms";
  // After all the clicks, the shared left-down state is back to up.
  EXPECT_FALSE(sharedLeftDown().state.get()) << "every down ended with its up";
}

// ---- the tab host in the real panel ----

class FrameworkPanelTest : public test::HomeTest {
 protected:
  test::FakeGuiLayer windows;
  // Each panel test starts from fresh stores, UI objects and tab registry. The fake GUI layer and
  // app::screenSize both report one 1440x900 screen, and the settings window hooks are installed.
  void SetUp() override {
    settings::resetSharedStores();
    resetSharedUIObjects();
    resetTabRegistry();
    windows.on.screenContainingPoint = [](platform::events::Point) -> std::optional<Rect> {
      return Rect{{0, 0}, 1440, 900};
    };
    test::resetMonitors();
    app::installSettingsWindow();
    app::screenSize() = {1440, 900};
    sharedUIState().cpuType = "arm64";
    sharedUIState().hasInternalBattery = true;
  }
  // Removes the window hooks and the tab registry and resets every engine monitor a tab may have
  // started, so no state reaches the next test.
  void TearDown() override {
    app::setSettingsContentFactory({});
    installSettingShell(nullptr);
    resetTabRegistry();
    engine::resetButtonMonitor();
    engine::resetKeyMonitor();
    engine::resetDeliveredInput();
    engine::resetReportRateMeter();
  }
  CustomTabView* open() {
    // Opens the panel anchored to a 30x24 rect at x 1000 on the top edge, then lets the layouts
    // settle before looking up the tab view.
    panel.showSettingsPanel(Rect{{1000, 0}, 30, 24});
    settle();
    return panel.win().findChild<CustomTabView*>();
  }
  // A size change travels up one layout per event-loop turn: view, viewport, host, panel.
  void settle() {
    // Eight turns of both Qt's queue and the program's loop, leaving room for the four-step chain
    // described above.
    for (int i = 0; i < 8; ++i) {
      QApplication::processEvents();
      loop().runUntilIdle();
    }
  }
  // Names of the monitors currently running, compared as sets.
  static std::set<std::string> running() { return test::runningMonitors(); }
  app::MainWinManager panel;
};

// Every settings-window hook must be present after installSettingsWindow. Removing the shell must
// make settingShell appear in the missing list.
TEST_F(FrameworkPanelTest, TheWindowsWiringIsComplete) {
  EXPECT_EQ(app::missingSettingsWindowHooks(), std::vector<std::string>{});
  installSettingShell(nullptr);
  const auto missing = app::missingSettingsWindowHooks();
  EXPECT_NE(std::find(missing.begin(), missing.end(), "settingShell"), missing.end());
}

// Per the expectations below, tab 1 runs the meter, 2 the button monitor, 3 the key monitor and 5
// none. A switch, a close, a store change or a destroyed view must each stop the old one.
TEST_F(FrameworkPanelTest, EachTabsMonitorRunsOnlyWhileItsViewIsOnScreen) {
  settings::sharedOptions().tabSelection = 1;
  auto* tabs = open();
  ASSERT_TRUE(tabs);
  EXPECT_EQ(running(), std::set<std::string>{"meter"});
  // Switching through the strip, as a person does.
  QTest::mousePress(tabs->strip(), Qt::LeftButton, {}, tabs->buttonFrame(5).center().toPoint());
  EXPECT_EQ(running(), std::set<std::string>{}) << "the meter stops with its tab";
  QTest::mousePress(tabs->strip(), Qt::LeftButton, {}, tabs->buttonFrame(2).center().toPoint());
  EXPECT_EQ(running(), std::set<std::string>{"button"});
  QTest::mousePress(tabs->strip(), Qt::LeftButton, {}, tabs->buttonFrame(3).center().toPoint());
  EXPECT_EQ(running(), std::set<std::string>{"key"});
  panel.hideSettingsPanel();
  EXPECT_EQ(running(), std::set<std::string>{}) << "closing stops it";
  loop().advance(1);

  settings::sharedOptions().tabSelection = 1;
  open();
  EXPECT_EQ(running(), std::set<std::string>{"meter"});
  // A direct change of the store switches the view too, which stops the meter.
  settings::sharedOptions().tabSelection = 5;  // a change of the store (an import, say)
  EXPECT_EQ(running(), std::set<std::string>{});
  settings::sharedOptions().tabSelection = 1;
  // tabSelection was set back to 1 just before, and destroying the shown view must leave nothing
  // running.
  panel.win().setContentView(nullptr);  // destroyed while shown
  EXPECT_EQ(running(), std::set<std::string>{});
}

// A tab view with a row that comes and goes, and a list of n rows.
class GrowingView : public QWidget {
 public:
  // The hidden extra row adds 40 px when shown. The list starts with four rows of 30 px.
  GrowingView() {
    layout_ = new QVBoxLayout(this);
    extra_ = new QWidget;
    extra_->setFixedSize(300, 40);
    extra_->hide();
    layout_->addWidget(extra_);
    list_ = new QVBoxLayout;
    layout_->addLayout(list_);
    setRows(4);
  }
  // Replaces the list's rows through rebuildRows, each fixed at 300x30.
  void setRows(int n) {
    rebuildRows(list_, [n](QBoxLayout* l) {
      for (int i = 0; i < n; ++i) {
        auto* row = new QWidget;
        row->setFixedSize(300, 30);
        l->addWidget(row);
      }
    });
  }
  QWidget* extra_;
  QVBoxLayout* layout_;
  QVBoxLayout* list_;
};

// Registers GrowingView as the scroll tab's view, then checks that the panel's height tracks the
// view's as rows come and go.
TEST_F(FrameworkPanelTest, TheBackdropAndThePanelFollowTheContentUpToTheMaximumThenItScrolls) {
  GrowingView* view = nullptr;
  setTabView(kScrollTab, [&view] { return view = new GrowingView; });
  settings::sharedOptions().tabSelection = 0;
  auto* tabs = open();
  ASSERT_TRUE(tabs && view);
  // The backdrop must contain the visible scroll area and end exactly at the window's bottom. The
  // +1 is needed because QRect::bottom is the last pixel row.
  auto covers = [&] {
    const QRect backdrop(tabs->tabBackdrop()->mapTo(&panel.win(), QPoint(0, 0)), tabs->tabBackdrop()->size());
    const QRect shown(tabs->scroller()->mapTo(&panel.win(), QPoint(0, 0)), tabs->scroller()->size());
    return backdrop.contains(shown) && backdrop.bottom() + 1 == panel.win().height();
  };
  // Reference height, with the extra row hidden and four list rows.
  const int h0 = panel.win().height();
  EXPECT_TRUE(covers());

  view->extra_->show();
  settle();
  EXPECT_GE(panel.win().height(), h0 + 40) << "grew with the row";
  EXPECT_TRUE(covers()) << "the backdrop covers the grown view";
  view->extra_->hide();
  settle();
  // Back to h0 exactly, so no stale space is left below the content.
  EXPECT_EQ(panel.win().height(), h0) << "and shrank back, leaving no band";

  view->setRows(1);
  settle();
  // One row instead of four makes the panel shorter than at the start.
  EXPECT_LT(panel.win().height(), h0);
  EXPECT_TRUE(covers());

  // 900 - 105 is the tallest the tab view gets; more rows scroll.
  view->setRows(40);
  settle();
  EXPECT_EQ(tabs->scroller()->height(), 900 - 105);
  // At the cap the scroll bar has a range but stays hidden.
  EXPECT_FALSE(tabs->scroller()->verticalScrollBar()->isVisible()) << "it scrolls without a scroll indicator";
  EXPECT_GT(tabs->scroller()->verticalScrollBar()->maximum(), 0);
  EXPECT_TRUE(covers());
  ASSERT_TRUE(test::saveShot(panel.win(), "framework-scrolling-tab.png"));
}

// The update check reads the plist feed named by SUFeedURL. Each case writes the feed and expects
// exactly one alert with a given title, message text and style.
TEST_F(FrameworkPanelTest, CheckForUpdateAnswersWithTheNewerVersionUpToDateOrAnUnreadableFeed) {
  // The feed file lives in the directory named by NIMBREVAXON_HOME.
  const auto feed = std::filesystem::path(::getenv("NIMBREVAXON_HOME")) / "feed.plist";
  auto writeFeed = [&](const std::string& body) {
    std::ofstream(feed) << body;
  };
  // Builds a plist holding version, plus shortVersionString only when shown is non-empty.
  auto plistWith = [](const std::string& version, const std::string& shown) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>version</key><string>" +
           version + "</string>" + (shown.empty() ? "" : "<key>shortVersionString</key><string>" + shown + "</string>") +
           "</dict></plist>";
  };
  // Points the bundle's feed key at the local file; it is unset again at the end.
  platform::bundle::setInfoStringForTesting("SUFeedURL", "file://" + feed.string());
  // Tab 5 holds the SettingView that has the update button.
  settings::sharedOptions().tabSelection = 5;
  open();
  auto* view = panel.win().findChild<SettingView*>();
  ASSERT_TRUE(view);
  StyledButton* check = view->button("Setting tab Check for update");
  ASSERT_TRUE(check);
  using platform::AlertStyle;
  struct Case {
    std::string feed, title, inMessage;
    AlertStyle style;  // only news carries the information icon
  } cases[] = {
      {plistWith("999999", "99.1"), "A new version is available", "99.1", AlertStyle::informational},
      {plistWith("999999", ""), "A new version is available", "999999", AlertStyle::informational},
      {plistWith("1", "0.1"), "You're up to date", platform::bundle::shortVersion(), AlertStyle::informational},
      {"not a property list", "Update check failed", "could not be read", AlertStyle::warning},
  };
  // 999999 is newer, so the message shows shortVersionString when present and the bare version
  // otherwise. 1 is older, so the message names the program's own short version. Unparsable text
  // gives a warning.
  for (const auto& c : cases) {
    writeFeed(c.feed);
    // A fresh recorder for each case, so each click's single alert is counted on its own.
    test::RecordedAlerts alerts;
    QTest::mouseClick(check, Qt::LeftButton);
    ASSERT_EQ(alerts.shown.size(), 1u) << c.title;
    EXPECT_EQ(alerts.shown[0].title, c.title);
    EXPECT_NE(alerts.shown[0].informativeText.find(c.inMessage), std::string::npos) << alerts.shown[0].informativeText;
    EXPECT_EQ(alerts.shown[0].style, c.style) << c.title;
  }
  // With the file removed while still named in the bundle, the check must still answer with the
  // failure alert.
  std::filesystem::remove(feed);
  test::RecordedAlerts alerts;
  QTest::mouseClick(check, Qt::LeftButton);
  ASSERT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(alerts.shown[0].title, "Update check failed") << "a feed named but missing";
  // Unsets the feed key so that later tests do not see it.
  platform::bundle::setInfoStringForTesting("SUFeedURL", std::nullopt);
}

// Pictures through the real panel with populated stores, in each shipped language, checked: the
// backdrop covers the whole tab view, no caption is cut, and every visible widget and pop-up
// resolves the program's dark appearance.
TEST_F(FrameworkPanelTest, CheckedPicturesOfEveryTabInEveryLanguage) {
  sharedUIState().interferingApp = {{42, "Other Mouse Tool"}, {43, "Key Remapper"}};
  // Installed applications for the picker, and exceptions for the Apps tab (one switched off).
  const auto home = std::filesystem::path(::getenv("NIMBREVAXON_HOME"));
  // Each fake application is a bundle under Root/Applications in the home. Its Info.plist gives
  // the identifier and executable name, and an executable script sits beside it.
  for (const char* name : {"Edit", "Mail", "Maps", "Notes", "Preview"}) {
    const auto dir = home / "Root" / "Applications" / (std::string(name) + ".app");
    std::filesystem::create_directories(dir / "Contents" / "MacOS");
    std::ofstream(dir / "Contents" / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
        << "<string>com.example." << name << "</string><key>CFBundleExecutable</key><string>" << name
        << "</string></dict></plist>";
    const auto exe = dir / "Contents" / "MacOS" / name;
    std::ofstream(exe) << "#!/bin/sh\n";
    // Gives the owner read, write and execute rights on the script.
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  }
  // Scans after the bundles exist, so the picker has them to list.
  apps::scanInstalledApplications();
  // Exceptions for three of the five apps, each url pointing at its bundle. Mail is switched off,
  // and Edit gets one button binding.
  settings::sharedApps().a.modify([&](settings::AppMap& m) {
    for (const char* name : {"Edit", "Mail", "Notes"}) {
      auto& e = m[std::string("com.example.") + name];
      e.url = {"file://" + (home / "Root" / "Applications" / (std::string(name) + ".app")).string() + "/", std::nullopt};
    }
    m["com.example.Mail"].enabled = false;
    m["com.example.Edit"].btn[3][0][settings::ActGes::Click][settings::ActDir::None] = settings::defaultBindAction();
  });
  // Both languages go through every tab. Each pass opens, checks, photographs and hides the panel.
  for (const std::string language : {"en", "de"}) {
    platform::bundle::setLanguage(language);
    for (int tab = 0; tab < kTabCount; ++tab) {
      settings::sharedOptions().tabSelection = tab;
      ASSERT_TRUE(open());
      const std::string where = language + " tab " + std::to_string(tab);
      test::expectFinishedPanel(panel.win(), where);
      ASSERT_TRUE(test::saveShot(panel.win(), "panel-" + language + "-tab-" + std::to_string(tab) + ".png"));
      if (auto* view = panel.win().findChild<SettingView*>()) {
        // The language menu pops up in the same look.
        view->languageMenu()->menu()->popup(view->languageMenu()->mapToGlobal(QPoint(0, 20)));
        QApplication::processEvents();
        test::expectDarkMenu(*view->languageMenu()->menu(), where);
        ASSERT_TRUE(test::saveShot(*view->languageMenu()->menu(), "language-menu-" + language + ".png"));
        view->languageMenu()->menu()->hide();
      }
      if (auto* apps = panel.win().findChild<apps::AppsView*>()) {
        // One row for each of the three exceptions created above.
        EXPECT_EQ(apps->rows().size(), 3u) << where;
        auto* picker = apps->openPicker(false);
        loop().runUntilIdle();
        // The search "ma" must list Mail and Maps only, in that order.
        QTest::keyClicks(picker->searchField(), "ma");
        QApplication::processEvents();
        EXPECT_EQ(picker->shownNames(), (std::vector<std::string>{"Mail", "Maps"})) << where;
        test::expectDarkWidgets(*picker, where + " picker");
        ASSERT_TRUE(test::saveShot(*picker, "apps-picker-" + language + ".png"));
        picker->close();
        // Each popover kind for Edit is opened, checked for the dark look and for uncut captions
        // on its visible toggles, photographed and closed.
        for (auto kind : {apps::Popover::buttons, apps::Popover::scroll, apps::Popover::keys}) {
          auto* pop = apps->row("com.example.Edit")->open(kind);
          QApplication::processEvents();
          loop().runUntilIdle();
          const std::string name = pop->objectName().toStdString();
          test::expectDarkWidgets(*pop, where + " " + name);
          for (auto* t : pop->findChildren<ToggleCombo*>())
            if (t->isVisible()) {
              EXPECT_FALSE(t->captionElided()) << where << " " << name << " " << t->objectName().toStdString();
            }
          ASSERT_TRUE(test::saveShot(*pop, "apps-" + name + "-" + language + ".png"));
          pop->close();
          QApplication::processEvents();
          // Closing a popover leaves the selected id on that application.
          EXPECT_EQ(sharedUIApp().id.get(), "com.example.Edit") << "the window keeps editing the popover's application";
        }
        // Clears the selection before the next tab opens.
        sharedUIApp().id = std::string();
      }
      panel.hideSettingsPanel();
      loop().advance(1);
    }
  }
  // Restores the default language for later tests.
  platform::bundle::setLanguage("");
}

// German toolkit translations load and the dialog's Cancel label shows them. Installing English
// returns false, and the label then reads in English.
TEST(ToolkitTexts, FileDialogsSpeakTheInterfaceLanguage) {
  ASSERT_TRUE(installToolkitTranslations("de"));
  {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    EXPECT_TRUE(dialog.labelText(QFileDialog::Reject).contains("Abbrechen")) << dialog.labelText(QFileDialog::Reject).toStdString();
  }
  EXPECT_FALSE(installToolkitTranslations("en"));
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  EXPECT_TRUE(dialog.labelText(QFileDialog::Reject).contains("Cancel"));
}

}  // namespace
}  // namespace nv::ui
