// The Buttons tab in the real settings panel, offscreen: the monitor files a pressed button as a
// highlighted row, the row's real menu writes the binding, the "Url" box commits what was typed
// when the panel closes, and the settings are saved; pictures of the tab in its states.
#include <gtest/gtest.h>

#include <set>

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "engine/delivered_input.h"
#include "engine/button_monitor.h"
#include "platform/bundle/localization.h"
#include "engine/key_monitor.h"
#include "platform/defaults/user_defaults.h"
#include "settings/binding_edits.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "engine/report_rate.h"
#include "support/fake_gui_layer.h"
#include "support/temp_home.h"
#include "vocabulary/action_table.h"
#include "windows/app_launch_support.h"
#include "windows/appearance_checks.h"
#include "windows/buttons/buttons_rows.h"
#include "windows/buttons/buttons_view.h"
#include "windows/framework/setting_view.h"
#include "windows/framework/tab_host.h"
#include "windows/framework/url_editor.h"
#include "windows/settings_panel.h"
#include "windows/settings_window.h"
#include "windows/widget_support.h"

namespace nv::ui::buttons {
namespace {

using platform::events::Rect;
const RowKey kButton4{3, 0, ActGes::Click, ActDir::None};

// A menu a test made with the panel as its parent, as a row makes its own: it goes with the panel
// when a closed panel is let go first, else at the end of the test's scope.
class HeldMenu {
 public:
  explicit HeldMenu(QMenu* menu = nullptr) : menu_(menu) {}
  HeldMenu(const HeldMenu&) = delete;
  HeldMenu& operator=(const HeldMenu&) = delete;
  ~HeldMenu() { delete menu_.data(); }
  void reset(QMenu* menu) {
    delete menu_.data();
    menu_ = menu;
  }
  QMenu* get() const { return menu_.data(); }
  QMenu* operator->() const { return menu_.data(); }
  QMenu& operator*() const { return *menu_; }

 private:
  QPointer<QMenu> menu_;
};

class ButtonPanelTest : public test::HomeTest {
 protected:
  test::FakeGuiLayer windows;
  void SetUp() override {
    settings::resetSharedStores();
    resetSharedUIObjects();
    engine::resetButtonMonitor();
    windows.on.screenContainingPoint = [](platform::events::Point) -> std::optional<Rect> {
      return Rect{{0, 0}, 1440, 900};
    };
    app::installSettingsWindow();
    settings::sharedOptions().tabSelection = 2;
    settings::sharedApps().a.modify([](AppMap& m) { m[""]; });  // the global entry, without bindings
  }
  void TearDown() override {
    panel.hideSettingsPanel();
    loop().advance(1);
    app::setSettingsContentFactory({});
    resetTabRegistry();
    installSettingShell(nullptr);
    engine::resetButtonMonitor();
    engine::resetKeyMonitor();
    engine::resetDeliveredInput();
  }
  ButtonsView* open() {
    panel.showSettingsPanel(Rect{{1000, 0}, 30, 24});
    settle();
    return panel.win().findChild<ButtonsView*>();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      loop().runUntilIdle();
    }
  }
  // The button monitor sees button 4 go down and up.
  void pressButton4() {
    engine::monitorButtonDown(3, 0);
    engine::monitorButtonUp(3);
    settle();
  }
  QAction* find(QMenu* menu, const QString& text) {
    for (auto* a : menu->actions())
      if (a->text() == text) return a;
    return nullptr;
  }
  void shot(const std::string& name) { test::saveShot(panel.win(), name); }
  app::MainWinManager panel;
};

TEST_F(ButtonPanelTest, APressedButtonBecomesARowWhoseMenuWritesTheBindingAndItIsSaved) {
  auto* view = open();
  ASSERT_TRUE(view);
  EXPECT_TRUE(engine::buttonMonitorRunning()) << "showing the tab starts the monitor";
  EXPECT_TRUE(view->helpPane()) << "the global entry shows its help";
  EXPECT_TRUE(view->newItemHint()) << "no bindings yet";
  test::expectDarkWidgets(panel.win(), "global help");
  test::expectDrawnDark(*view->helpPane(), "global help");
  shot("buttons_global_help.png");

  pressButton4();
  auto* row = view->row(kButton4);
  ASSERT_TRUE(row) << "the monitor filed the button";
  EXPECT_TRUE(row->info().highlighted);
  EXPECT_EQ(row->triggerText().toStdString(), "Button 3");

  // The row's real menu with its submenus.
  HeldMenu menu(row->makeActionMenu(&panel.win()));
  ASSERT_TRUE(find(menu.get(), "Three-Finger Swipe Up"));
  auto* modClicks = find(menu.get(), QString::fromStdString(localized("Button action Mod Clicks")));
  ASSERT_TRUE(modClicks && modClicks->menu());
  EXPECT_EQ(modClicks->menu()->actions().size(), 16);
  EXPECT_EQ(modClicks->menu()->actions()[0]->menu()->actions().size(), 4);
  EXPECT_TRUE(find(menu.get(), QString::fromStdString(localized("Button action App Launch")))->menu());
  menu->popup(panel.win().mapToGlobal(QPoint(200, 150)));
  settle();
  test::expectDarkMenu(*menu, "row menu");
  test::saveShot(*menu, "buttons_row_menu.png");
  find(menu.get(), "Three-Finger Swipe Up")->trigger();
  menu->close();
  settle();
  const auto* b = settings::findButtonBinding(settings::sharedApps().a.get().at("").btn, 3, 0, ActGes::Click, ActDir::None);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->actionSel, *actions::actionId("Trigger Swipe U"));
  row = view->row(kButton4);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->actionText().toStdString(), "Three-Finger Swipe Up");
  shot("buttons_global_row.png");

  panel.hideSettingsPanel();
  EXPECT_FALSE(engine::buttonMonitorRunning()) << "closing stops the monitor";
  loop().advance(1);  // saved 0.3 s after the panel closes
  drainBackground();
  platform::UserDefaults::resetShared();
  settings::Apps stored;
  coding::decodeInto(platform::UserDefaults::standard().value("appitems").data, stored);
  const auto* s = settings::findButtonBinding(stored.a.get().at("").btn, 3, 0, ActGes::Click, ActDir::None);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->actionSel, *actions::actionId("Trigger Swipe U"));
}

TEST_F(ButtonPanelTest, AppLaunchOver20000ApplicationsMakesItsEntriesOnlyAsItsRangesOpen) {
  const test::OfferedApplications offered(20000);
  const auto& names = offered.names;
  auto* view = open();
  ASSERT_TRUE(view);
  pressButton4();
  auto* row = view->row(kButton4);
  ASSERT_TRUE(row);
  const QString launchTitle = QString::fromStdString(localized("Button action App Launch"));

  HeldMenu menu(row->makeActionMenu(&panel.win()));
  auto* launch = find(menu.get(), launchTitle);
  ASSERT_TRUE(launch && launch->menu());
  EXPECT_TRUE(launch->menu()->actions().isEmpty()) << "no entry before the submenu shows";
  EXPECT_LT(test::actionsMade(menu.get()), 200u);
  menu->popup(panel.win().mapToGlobal(QPoint(200, 150)));
  settle();
  EXPECT_TRUE(launch->menu()->actions().isEmpty()) << "showing the row's menu makes none either";

  auto* last = test::openDownTo(menu.get(), launch, names, names.size() - 1);
  ASSERT_TRUE(last) << "the last application is reached through its ranges";
  EXPECT_LT(test::actionsMade(menu.get()), 300u) << "only the ranges opened are filled";
  EXPECT_FALSE(last->isChecked());
  last->trigger();
  menu->close();
  settle();
  const auto* b = settings::findButtonBinding(settings::sharedApps().a.get().at("").btn, 3, 0, ActGes::Click, ActDir::None);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->actionSel, *actions::actionId("App Launch"));
  EXPECT_EQ(b->appName, "App 19999");

  // Reopened, the menu marks the application and the ranges that hold it, and nothing else.
  row = view->row(kButton4);
  ASSERT_TRUE(row);
  menu.reset(row->makeActionMenu(&panel.win()));
  launch = find(menu.get(), launchTitle);
  ASSERT_TRUE(launch);
  EXPECT_TRUE(launch->isChecked());
  menu->popup(panel.win().mapToGlobal(QPoint(200, 150)));
  settle();
  last = test::openDownTo(menu.get(), launch, names, names.size() - 1);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->isChecked());
  int markedRanges = 0;
  for (auto* a : launch->menu()->actions()) markedRanges += a->isChecked() ? 1 : 0;
  EXPECT_EQ(markedRanges, 1);
  EXPECT_TRUE(launch->menu()->actions().back()->isChecked());
  auto* first = test::openDownTo(menu.get(), launch, names, 0);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->isChecked());
  menu->close();
  settle();
}

// On a short screen the ranges are as long as a column the screen holds: no range submenu
// wraps into a second column that would cover the menus and the panel behind it.
TEST_F(ButtonPanelTest, AppLaunchRangesStandInOneColumnOnTheScreen) {
  const test::OfferedApplications offered(300);
  auto* view = open();
  ASSERT_TRUE(view);
  pressButton4();
  auto* row = view->row(kButton4);
  ASSERT_TRUE(row);
  HeldMenu menu(row->makeActionMenu(&panel.win()));
  auto* launch = find(menu.get(), QString::fromStdString(localized("Button action App Launch")));
  ASSERT_TRUE(launch && launch->menu());
  menu->popup(panel.win().mapToGlobal(QPoint(200, 150)));
  settle();
  QMenu* ranges = test::openSubmenu(menu.get(), launch);
  ASSERT_TRUE(ranges);
  const int screenHeight = ranges->screen()->availableGeometry().height();
  ASSERT_LT(screenHeight, 26 * 40) << "a screen shorter than forty entries";
  ASSERT_GT(ranges->actions().size(), 1);
  // A menu taller than the screen lays its entries out in columns side by side.
  const auto oneColumn = [](QMenu* m) {
    return m->actionGeometry(m->actions().front()).left() == m->actionGeometry(m->actions().back()).left();
  };
  EXPECT_TRUE(oneColumn(ranges));
  for (auto* r : {ranges->actions().front(), ranges->actions().back()}) {
    QMenu* names = test::openSubmenu(ranges, r);
    ASSERT_TRUE(names) << r->text().toStdString();
    EXPECT_FALSE(names->actions().front()->menu()) << "the names themselves";
    EXPECT_TRUE(oneColumn(names)) << r->text().toStdString() << ": " << names->actions().size() << " names";
    names->close();
  }
  menu->close();
  settle();
}

TEST_F(ButtonPanelTest, TheNewItemHintPulsesBetweenTwoOpacitiesOnTheLoopsClock) {
  auto* view = open();
  ASSERT_TRUE(view && view->newItemHint());
  auto opacity = [&] { return view->newItemHint()->palette().color(QPalette::WindowText).alphaF(); };
  auto after = [&](double seconds) {
    loop().advance(seconds);
    QApplication::processEvents();
    return opacity();
  };
  EXPECT_NEAR(opacity(), 0.2, 0.02);
  EXPECT_NEAR(after(0.25), 0.6, 0.05) << "eased: half way at half time";
  EXPECT_NEAR(after(0.25), 1.0, 0.02);
  EXPECT_NEAR(after(0.5), 0.2, 0.02) << "and back";
  EXPECT_NEAR(after(0.5), 1.0, 0.02) << "for as long as it shows";
  pressButton4();
  EXPECT_FALSE(view->newItemHint()) << "the first row takes its place";
  loop().advance(1);  // nothing of the hint runs on
}

TEST_F(ButtonPanelTest, TheHighlightedRowShowsTheKeysHeldAsTheyChangeAlsoAfterAFreshKeyBind) {
  auto* view = open();
  ASSERT_TRUE(view);
  pressButton4();
  auto* row = view->row(kButton4);
  ASSERT_TRUE(row && row->info().highlighted);
  const QString idle = row->actionText();
  // No time passes: the label follows each change as it is made.
  engine::sharedKeyBind().raw = 0x100000;  // command down
  engine::sharedKeyBind().modAllUp = false;
  EXPECT_EQ(row->actionText().trimmed(), "⌘");
  engine::renewSharedKeyBind();  // as a monitor start does
  EXPECT_EQ(row->actionText(), idle);
  engine::sharedKeyBind().raw = 0x120000;  // command and shift, on the new instance
  engine::sharedKeyBind().modAllUp = false;
  EXPECT_TRUE(row->actionText().contains("⌘")) << row->actionText().toStdString();
  EXPECT_TRUE(row->actionText().contains("⇧")) << row->actionText().toStdString();
  engine::renewSharedKeyBind();
}

TEST_F(ButtonPanelTest, AHighlightedRowIsScrolledToTheMiddleInATenthOfASecond) {
  settings::sharedApps().a.modify([](AppMap& m) {
    for (std::uint64_t b = 3; b < 40; ++b) m[""].btn[b][0][ActGes::Click][ActDir::None] = settings::defaultBindAction();
  });
  auto* view = open();
  ASSERT_TRUE(view);
  sharedBtnHighlighted().h = settings::BtnHilited{30, 0, ActGes::Click, ActDir::None};
  settle();  // the list is built again with the row highlighted; the scroll starts a turn later
  auto* list = view->findChild<QScrollArea*>("bindingsList");
  ASSERT_TRUE(list);
  auto* bar = list->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the list is longer than its box";
  ASSERT_EQ(bar->value(), 0);
  auto* row = view->row({30, 0, ActGes::Click, ActDir::None});
  ASSERT_TRUE(row);
  loop().advance(0.05);
  const int halfWay = bar->value();
  loop().advance(0.06);
  const int target = row->mapTo(list->widget(), QPoint(0, row->height() / 2)).y() - list->viewport()->height() / 2;
  EXPECT_GT(halfWay, 0);
  EXPECT_LT(halfWay, target) << "on its way at 0.05 s";
  EXPECT_EQ(bar->value(), std::min(target, bar->maximum())) << "the row in the middle at 0.1 s";
  // The same highlight again moves nothing.
  bar->setValue(0);
  sharedBtnHighlighted().h = settings::BtnHilited{30, 0, ActGes::Click, ActDir::None};
  settle();
  loop().advance(0.2);
  EXPECT_EQ(view->findChild<QScrollArea*>("bindingsList")->verticalScrollBar()->value(), 0);
}

// A click on a row of a scrolled list selects it where it is: the list rebuilt for the selection
// keeps its place and only moves the row to the middle from there, never from the top.
TEST_F(ButtonPanelTest, SelectingARowInAScrolledListKeepsThePlace) {
  settings::sharedApps().a.modify([](AppMap& m) {
    for (std::uint64_t b = 3; b < 40; ++b) m[""].btn[b][0][ActGes::Click][ActDir::None] = settings::defaultBindAction();
  });
  auto* view = open();
  ASSERT_TRUE(view);
  auto* list = view->findChild<QScrollArea*>("bindingsList");
  ASSERT_TRUE(list);
  ASSERT_GT(list->verticalScrollBar()->maximum(), 300);
  list->verticalScrollBar()->setValue(300);
  settle();
  // The row in the middle of the view.
  const QPoint middle(list->viewport()->width() / 2, list->viewport()->height() / 2);
  BindingRowView* aimed = nullptr;
  for (auto* r : view->findChildren<BindingRowView*>())
    if (QRect(r->mapTo(list->viewport(), QPoint(0, 0)), r->size()).contains(middle)) aimed = r;
  ASSERT_TRUE(aimed);
  const auto key = aimed->info().key;
  const int aimedY = aimed->mapTo(list->viewport(), QPoint(0, 0)).y();
  QTest::mouseClick(aimed, Qt::LeftButton, {}, QPoint(4, aimed->height() / 2));
  settle();
  EXPECT_EQ(sharedBtnHighlighted().h.get().btn, std::optional<std::uint64_t>(key.btn)) << "the row aimed at is selected";
  list = view->findChild<QScrollArea*>("bindingsList");
  std::vector<int> seen{list->verticalScrollBar()->value()};
  for (int i = 0; i < 6; ++i) {
    loop().advance(0.02);
    seen.push_back(view->findChild<QScrollArea*>("bindingsList")->verticalScrollBar()->value());
  }
  for (int v : seen) EXPECT_GT(v, 150) << "never back at the top";
  auto* row = view->row(key);
  ASSERT_TRUE(row);
  EXPECT_LE(std::abs(row->mapTo(list->viewport(), QPoint(0, 0)).y() - aimedY), row->height())
      << "the selected row stays under the pointer";
}

// On the smallest screen the program supports (1024 x 640) the tab keeps its help row on screen
// and its bindings list usable.
TEST_F(ButtonPanelTest, OnASmallScreenTheHelpRowShowsAndTheListIsUsable) {
  windows.on.screenContainingPoint = [](platform::events::Point) -> std::optional<Rect> {
    return Rect{{0, 0}, 1024, 640};
  };
  settings::sharedOptions().showDescription = true;
  settings::sharedApps().a.modify([](AppMap& m) {
    for (std::uint64_t b = 3; b < 12; ++b) m[""].btn[b][0][ActGes::Click][ActDir::None] = settings::defaultBindAction();
  });
  auto* view = open();
  ASSERT_TRUE(view);
  settle();
  panel.win().adjustSize();
  settle();
  shot("buttons-small-screen.png");
  const QRect shown(QPoint(0, 0), panel.win().size());
  EXPECT_LE(panel.win().height(), 640);
  auto* list = view->findChild<QScrollArea*>("bindingsList");
  ASSERT_TRUE(list);
  const QRect listOnPanel(list->viewport()->mapTo(&panel.win(), QPoint(0, 0)), list->viewport()->size());
  EXPECT_GE(list->viewport()->height(), 4 * 32) << "at least four rows of the list";
  EXPECT_GE(listOnPanel.intersected(shown).height(), 4 * 32) << "and in view";
  // The rest of the tab (the click-through and pan section) is reached by scrolling the page.
  auto* section = view->findChild<QWidget*>("ctPanSection");
  ASSERT_TRUE(section);
  auto* page = panel.win().findChild<CustomTabView*>()->scroller();
  page->ensureWidgetVisible(section, 0, 0);
  settle();
  const QRect sectionOnPanel(section->mapTo(&panel.win(), QPoint(0, 0)), section->size());
  EXPECT_TRUE(shown.contains(sectionOnPanel.bottomLeft())) << "the section's end can be scrolled into view";
  shot("buttons-small-screen-scrolled.png");
}

TEST_F(ButtonPanelTest, AUrlTypedIntoTheBoxIsCommittedWhenThePanelCloses) {
  auto* view = open();
  ASSERT_TRUE(view);
  settings::sharedOptions().showDescription = false;
  pressButton4();
  auto* row = view->row(kButton4);
  ASSERT_TRUE(row);
  HeldMenu menu(row->makeActionMenu(&panel.win()));
  find(menu.get(), QString::fromStdString(localized("Button action Url")))->trigger();
  settle();
  row = view->row(kButton4);
  ASSERT_TRUE(row && row->editorBox()) << "a highlighted Url row shows its box";
  QTest::keyClicks(row->editorBox()->targetField(), "  https://example.org/docs ");
  QTest::keyClicks(row->editorBox()->nameField(), "Docs");
  settle();
  test::expectDarkWidgets(panel.win(), "url box");
  // Every edit rebuilt the strip; only the current globe cell is on screen.
  int globes = 0;
  for (auto* g : view->findChildren<QWidget*>("globe")) globes += g->isVisible();
  EXPECT_EQ(globes, 1);
  // The name draws its text light on the dark look (the target takes the colour of what it names).
  EXPECT_GT(test::lightestPixel(test::drawnImage(*row->editorBox()->nameField())), 200);
  shot("buttons_url_box.png");
  panel.hideSettingsPanel();
  loop().advance(1);
  const auto* b = settings::findButtonBinding(settings::sharedApps().a.get().at("").btn, 3, 0, ActGes::Click, ActDir::None);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->appName, "https://example.org/docs");
  EXPECT_EQ(b->hotkeyName, "Docs");
}

TEST_F(ButtonPanelTest, ADisabledApplicationEntryIsDimmedUnderItsCover) {
  settings::sharedApps().a.modify([](AppMap& m) {
    auto& e = m["com.example.Editor"];
    e.enabled = false;
    e.url = coding::Url{"file:///Applications/Editor.app", std::nullopt};
    e.btn[3][0][ActGes::Click][ActDir::None] = settings::defaultBindAction();
  });
  sharedUIApp().id = "com.example.Editor";
  auto* view = open();
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->disabledCover());
  EXPECT_FALSE(view->helpPane());
  shot("buttons_disabled_app.png");
  // The chip enables it again; the cover goes.
  toggleAppFlag("com.example.Editor");
  settle();
  EXPECT_FALSE(view->disabledCover());
}

TEST_F(ButtonPanelTest, AnOpenTabShowsAndEditsStoresThatReplacedTheOldOnes) {
  auto* view = open();
  ASSERT_TRUE(view && view->newItemHint());
  ASSERT_TRUE(view->helpPane());
  std::weak_ptr<settings::Apps> oldApps = settings::sharedAppsPointer();
  // The importer puts newly decoded stores in place while the tab is on screen: a binding of
  // button 4 and the help hidden.
  auto apps = std::make_shared<settings::Apps>();
  apps->a.modify([](AppMap& m) { m[""].btn[3][0][ActGes::Click][ActDir::None] = settings::defaultBindAction(); });
  settings::setSharedApps(apps);
  apps.reset();
  auto options = std::make_shared<settings::Options>();
  options->tabSelection = 2;
  options->showDescription = false;
  settings::setSharedOptions(options);
  options.reset();
  settle();
  EXPECT_TRUE(oldApps.expired()) << "the tab lets the replaced store go";
  ASSERT_EQ(view, panel.win().findChild<ButtonsView*>());
  EXPECT_TRUE(view->row(kButton4)) << "the list shows the new store's binding";
  EXPECT_FALSE(view->newItemHint());
  EXPECT_FALSE(view->helpPane()) << "the help follows the new options";

  // Edits after the replacement reach the view too.
  settings::sharedApps().a.modify([](AppMap& m) { m[""].btn.clear(); });
  settings::sharedOptions().showDescription = true;
  settle();
  EXPECT_FALSE(view->row(kButton4));
  EXPECT_TRUE(view->newItemHint());
  EXPECT_TRUE(view->helpPane());
}

}  // namespace
}  // namespace nv::ui::buttons

namespace nv::ui::buttons {
namespace {

// Every action of the four gestures' menus reads whole in a row's action box, in both languages;
// the few names with no shorter wording are cut with "…" (their full name is the box's tooltip).
TEST(ButtonActionBox, EveryActionNameFitsTheBoxSaveTheListedFew) {
  struct Case {
    const char* language;
    std::set<std::string> cut;
  } cases[] = {
      {"en",
       {"Three-Finger Swipe Left", "Three-Finger Swipe Right", "Three-Finger Swipe Up", "Three-Finger Swipe Down",
        "Open URL, File or Script"}},
      {"de", {"Nächste Eingabequelle", "URL, Datei, Skript öffnen"}},
  };
  const QFontMetricsF fm(actionBoxFont());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    platform::bundle::setLanguage(c.language);
    std::set<std::string> seen;
    for (ActGes g : {ActGes::Click, ActGes::Scroll, ActGes::LongPress, ActGes::Move})
      for (const auto& e : actionMenuEntries(g, BindAction{})) {
        if (e.kind == ActionMenuEntry::Divider || !seen.insert(e.title).second) continue;
        const bool fits = fm.horizontalAdvance(QString::fromStdString(e.title)) <= kActionBoxTextWidth;
        EXPECT_EQ(fits, !c.cut.count(e.title)) << e.title;
      }
    EXPECT_GT(seen.size(), 30u);
  }
  platform::bundle::setLanguage("");
}

}  // namespace
}  // namespace nv::ui::buttons
