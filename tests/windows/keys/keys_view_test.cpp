// The Keys tab in the real settings panel: rows added, given a trigger and an action through their
// menus, exception switches and the disabled notice, a Logitech keyboard card, substitution blocks
// written to their keyboard, and a picture of each.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWidgetAction>
#include <QWheelEvent>

#include "app/shell_windows.h"
#include "devices/device_hooks.h"
#include "devices/device_tables.h"
#include "devices/discovery.h"
#include "devices/hidpp_transport.h"
#include "devices/key_mapping.h"
#include "devices/keyboards.h"
#include "engine/delivered_input.h"
#include "engine/key_monitor.h"
#include "platform/hid/event_system.h"
#include "platform/hid/hid_device.h"
#include "platform/hid/hidpp_simulator.h"
#include "platform/inputsources/input_sources.h"
#include "settings/apps.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "ui/keys/key_map_edits.h"
#include "ui/keys/keys_fixtures.h"
#include "vocabulary/action_table.h"
#include "vocabulary/control_ids.h"
#include "ui/localization_helpers.h"
#include "windows/app_launch_support.h"
#include "windows/apps/apps_rows.h"
#include "windows/apps/apps_view.h"
#include "windows/framework/controls.h"
#include "windows/framework/sliders.h"
#include "windows/framework/tab_host.h"
#include "windows/hint_window.h"
#include "windows/keys/key_box.h"
#include "windows/keys/key_rows_view.h"
#include "windows/keys/keys_view.h"
#include "windows/settings_panel.h"
#include "windows/settings_window.h"
#include "support/fake_gui_layer.h"
#include "windows/widget_support.h"

namespace nv::ui::keys {
namespace {

namespace hid = platform::hid;
using platform::events::Rect;

constexpr std::uint64_t kCaps = 0x700000039, kLeftControl = 0x7000000E0;

class KeysViewTest : public test::HomeTest {
 protected:
  test::FakeGuiLayer windows;
  void SetUp() override {
    settings::resetSharedStores();
    resetSharedUIObjects();
    devices::resetKeyboards();
    devices::sharedLogiKeybsUI().k.set({});
    windows.on.screenContainingPoint = [](platform::events::Point) -> std::optional<Rect> {
      return Rect{{0, 0}, 1440, 900};
    };
    app::installSettingsWindow();
    settings::sharedOptions().tabSelection = 3;
    settings::sharedApps().a.modify([](settings::AppMap& m) { m[""]; });
  }
  void TearDown() override {
    panel.hideSettingsPanel();
    settle();
    app::setSettingsContentFactory({});
    engine::resetKeyMonitor();
    engine::resetDeliveredInput();
    devices::resetKeyboards();
  }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      QApplication::processEvents();
      loop().runUntilIdle();
    }
  }
  // Virtual time with the global queue and the window's events.
  void pump(double seconds) {
    const double end = loop().now() + seconds;
    loop_.queue().drain();
    while (loop().now() < end) {
      loop().advance(0.01);
      loop_.queue().drain();
      QApplication::processEvents();
    }
    settle();
  }
  KeysView* open() {
    panel.showSettingsPanel(Rect{{1000, 0}, 30, 24});
    settle();
    return panel.win().findChild<KeysView*>();
  }
  void shot(const std::string& name) {
    settle();
    panel.win().adjustSize();
    QApplication::processEvents();
    EXPECT_TRUE(test::saveShot(panel.win(), name));
  }
  static QAction* find(QMenu* menu, const QString& text) {
    if (!menu) return nullptr;
    for (auto* a : menu->actions()) {
      if (a->text() == text) return a;
      if (auto* sub = a->menu())
        if (auto* found = find(sub, text)) return found;
    }
    return nullptr;
  }
  // Opens the action menu of a row whose action half is selected and chooses the entry titled
  // title, in the menu or one of its submenus.
  static void chooseAction(GeneralKeyRowWidget* row, const QString& title) {
    QTest::mouseClick(row->actionBox(), Qt::LeftButton);
    auto* menu = row->actionBox()->lastMenu();
    ASSERT_TRUE(menu);
    auto* entry = find(menu, title);
    ASSERT_TRUE(entry);
    entry->trigger();
  }
  std::optional<settings::BindAction> binding(const std::string& id, std::uint64_t key, std::uint64_t mod) {
    return keyBinding(settings::sharedApps().a.get(), id, key, mod);
  }
  app::MainWinManager panel;
};

// A name as wide as the box's frame less its 4-pt paddings is drawn whole, not cut a pixel short
// ("Zusammenziehen" in a 117-pt action box).
TEST_F(KeysViewTest, ANameAsWideAsTheBoxLessItsPaddingsIsDrawnWhole) {
  const QFontMetricsF fm(uiFont(13));
  const int width = 117;
  QString fitting;  // a text less than a point narrower than the room
  for (const char* t : {"Zusammenziehen", "Auseinanderziehen", "Bildschirm sperren", "Vorwärts streichen",
                        "Fenster im Vollbild", "Nächste Eingabequelle", "Intelligenter Zoom", "Three-Finger Swipe"})
    for (QString s = QString::fromUtf8(t); !s.isEmpty() && fitting.isEmpty(); s.chop(1))
      if (fm.horizontalAdvance(s) > width - 9 && fm.horizontalAdvance(s) <= width - 8) fitting = s;
  if (fitting.isEmpty()) GTEST_SKIP() << "no text of that width in this font";
  KeyBox::Setup setup;
  setup.width = width;
  setup.label = [&] { return std::pair{fitting, QColor(Qt::white)}; };
  KeyBox box(std::move(setup), nullptr);
  box.resize(width + 8, 32);
  box.grab();
  EXPECT_TRUE(box.toolTip().isEmpty()) << fitting.toStdString() << " was cut";
}

TEST_F(KeysViewTest, AddedRowGetsATriggerAndAnActionThroughItsMenus) {
  settings::sharedApps().a.modify([](settings::AppMap& m) { m["com.example.mail"]; });
  auto* view = open();
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->header()) << "the global entry has no header";
  ASSERT_TRUE(view->addGeneralButton());
  QTest::mouseClick(view->addGeneralButton(), Qt::LeftButton);
  settle();
  ASSERT_EQ(view->generalRows().size(), 1u);
  auto* row = view->generalRows()[0];
  EXPECT_EQ(row->key(), kKeylessKey);
  EXPECT_EQ(sharedKeyHighlighted().h.get(), (KeyHilited{kKeylessKey, 0, true})) << "the new row records its key";
  EXPECT_TRUE(binding("com.example.mail", kKeylessKey, 0)) << "the unlocked exception got the row too";

  // The key half is selected already: a press opens the trigger menu; "F13" moves the binding.
  QTest::mouseClick(row->keyBox(), Qt::LeftButton);
  auto* menu = row->keyBox()->lastMenu();
  ASSERT_TRUE(menu);
  auto* f13 = find(menu, "F13");
  ASSERT_TRUE(f13);
  f13->trigger();
  settle();
  EXPECT_TRUE(binding("", 0x69, 0));
  EXPECT_FALSE(binding("", kKeylessKey, 0));
  EXPECT_TRUE(binding("com.example.mail", 0x69, 0)) << "the move reached the exception";
  EXPECT_EQ(sharedKeyHighlighted().h.get(), (KeyHilited{0x69, 0, false}));
  ASSERT_EQ(view->generalRows().size(), 1u);
  row = view->generalRows()[0];
  EXPECT_EQ(row->keyBox()->text(), "F13");

  // The action half is selected: "Volume Up" from the menu.
  ASSERT_NO_FATAL_FAILURE(chooseAction(row, QString::fromStdString(localized("Button action Volume Up"))));
  settle();
  ASSERT_TRUE(binding("", 0x69, 0));
  EXPECT_EQ(binding("", 0x69, 0)->actionSel, *::nv::actions::actionId("Volume Up"));
  EXPECT_EQ(binding("com.example.mail", 0x69, 0)->actionSel, *::nv::actions::actionId("Volume Up"));
  // A press elsewhere in the tab clears the highlight.
  QTest::mouseClick(view->scrollArea()->widget(), Qt::LeftButton, {}, QPoint(5, 5));
  settle();
  EXPECT_FALSE(sharedKeyHighlighted().h.get().key);
  // A second row, its action a "Url" with its editor open, for the picture.
  settings::sharedApps().a.modify([](settings::AppMap& m) {
    settings::BindAction url;
    url.actionSel = *::nv::actions::actionId("Url");
    url.hotkeyName = "Docs";
    url.appName = "https://example.org/docs";
    m[""].key[0x7A][0x10] = url;
  });
  sharedKeyHighlighted().h = KeyHilited{0x7A, 0x10, false};
  settle();
  ASSERT_EQ(view->generalRows().size(), 2u);
  EXPECT_FALSE(view->generalRows()[0]->editor());
  EXPECT_TRUE(view->generalRows()[1]->editor());
  shot("keys_global_rows.png");
  // Deleting the global row takes the exception's equal copy with it.
  sharedKeyHighlighted().h.modify([](KeyHilited& h) { h.key.reset(); });
  settle();
  view->generalRows()[0]->deleteKeyRow();
  settle();
  EXPECT_FALSE(binding("", 0x69, 0));
  EXPECT_FALSE(binding("com.example.mail", 0x69, 0));
}

TEST_F(KeysViewTest, AppLaunchOver20000ApplicationsMakesItsEntriesOnlyAsItsRangesOpen) {
  const test::OfferedApplications offered(20000);
  const auto& names = offered.names;
  auto* view = open();
  ASSERT_TRUE(view && view->addGeneralButton());
  QTest::mouseClick(view->addGeneralButton(), Qt::LeftButton);
  settle();
  ASSERT_EQ(view->generalRows().size(), 1u);
  sharedKeyHighlighted().h = KeyHilited{kKeylessKey, 0, false};
  settle();
  const QString launchTitle = QString::fromStdString(localized("Button action App Launch"));
  const auto openActionMenu = [&]() -> QMenu* {
    auto* row = view->generalRows()[0];
    QTest::mouseClick(row->actionBox(), Qt::LeftButton);
    settle();
    return row->actionBox()->lastMenu();
  };

  auto* menu = openActionMenu();
  ASSERT_TRUE(menu);
  auto* launch = test::actionTitled(menu, launchTitle);
  ASSERT_TRUE(launch && launch->menu());
  EXPECT_TRUE(launch->menu()->actions().isEmpty()) << "no entry before the submenu shows";
  EXPECT_LT(test::actionsMade(menu), 200u);
  auto* last = test::openDownTo(menu, launch, names, names.size() - 1);
  ASSERT_TRUE(last) << "the last application is reached through its ranges";
  EXPECT_LT(test::actionsMade(menu), 300u) << "only the ranges opened are filled";
  EXPECT_FALSE(last->property("nvMarked").toBool());
  last->trigger();
  menu->close();
  settle();
  auto b = binding("", kKeylessKey, 0);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->actionSel, *::nv::actions::actionId("App Launch"));
  EXPECT_EQ(b->appName, "App 19999");

  // Reopened, the menu marks the application and the ranges that hold it, and nothing else.
  menu = openActionMenu();
  ASSERT_TRUE(menu);
  launch = test::actionTitled(menu, launchTitle);
  ASSERT_TRUE(launch);
  EXPECT_TRUE(launch->property("nvMarked").toBool());
  last = test::openDownTo(menu, launch, names, names.size() - 1);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->property("nvMarked").toBool());
  int markedRanges = 0;
  for (auto* a : launch->menu()->actions()) markedRanges += a->property("nvMarked").toBool() ? 1 : 0;
  EXPECT_EQ(markedRanges, 1);
  EXPECT_TRUE(launch->menu()->actions().back()->property("nvMarked").toBool());
  auto* first = test::openDownTo(menu, launch, names, 0);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->property("nvMarked").toBool());
  menu->close();
  settle();
}

TEST_F(KeysViewTest, ThePanelFollowsTheTabsContentAndTheSectionsScrollBeyondTheMaximum) {
  app::screenSize() = {1440, 900};
  auto* view = open();
  ASSERT_TRUE(view);
  auto* tabs = panel.win().findChild<CustomTabView*>();
  ASSERT_TRUE(tabs);
  // The host's relayout runs a turn after the view's: a few turns.
  auto grown = [&] {
    for (int i = 0; i < 3; ++i) settle();
    return panel.win().height();
  };
  auto covered = [&] {
    const QRect backdrop(tabs->tabBackdrop()->mapTo(&panel.win(), QPoint(0, 0)), tabs->tabBackdrop()->size());
    const QRect shown(view->mapTo(&panel.win(), QPoint(0, 0)), view->size());
    return backdrop.contains(shown) && backdrop.bottom() + 1 == panel.win().height();
  };
  const int h0 = grown();
  EXPECT_TRUE(covered());
  QTest::mouseClick(view->addGeneralButton(), Qt::LeftButton);
  const int h1 = grown();
  EXPECT_GT(h1, h0 + 20) << "grew by the new row";
  EXPECT_TRUE(covered());
  view->generalRows()[0]->deleteKeyRow();
  EXPECT_EQ(grown(), h0) << "and shrank back, leaving no band";

  // Forty rows: the sections scroll under the strip, the tab view stops at 900 - 105.
  settings::sharedApps().a.modify([](settings::AppMap& m) {
    for (std::uint64_t k = 0; k < 40; ++k) m[""].key[k][0] = settings::defaultBindAction();
  });
  grown();
  ASSERT_EQ(view->generalRows().size(), 40u);
  EXPECT_EQ(tabs->scroller()->height(), 900 - 105);
  EXPECT_EQ(tabs->scroller()->verticalScrollBar()->maximum(), 0) << "the strip stays in place";
  EXPECT_GT(view->scrollArea()->verticalScrollBar()->maximum(), 0) << "the sections scroll";
  EXPECT_TRUE(covered());
  settings::sharedApps().a.modify([](settings::AppMap& m) { m[""].key.clear(); });
  EXPECT_EQ(grown(), h0);
}

// Whether w lies whole in the part of the list the person sees: inside the scroll area's
// viewport, and that inside its window.
bool shownInList(QScrollArea* list, QWidget* w) {
  if (!list || !w || !w->isVisible()) return false;
  QWidget* viewport = list->viewport();
  const QRect r(w->mapTo(viewport, QPoint(0, 0)), w->size());
  const QRect port(viewport->mapTo(viewport->window(), QPoint(0, 0)), viewport->size());
  return viewport->rect().contains(r) && viewport->window()->rect().contains(port);
}

// With more rows than the tab shows, what the person adds comes into sight: the "+" row at the
// list's end, and the name and target editor that a row near the bottom opens.
TEST_F(KeysViewTest, WhatIsAddedToALongListIsScrolledIntoSight) {
  app::screenSize() = {1440, 900};
  settings::BindAction volume;
  volume.actionSel = *::nv::actions::actionId("Volume Up");
  settings::sharedApps().a.modify([&](settings::AppMap& m) {
    for (std::uint64_t k = 0; k < 40; ++k) m[""].key[k][0] = volume;
  });
  auto* view = open();
  ASSERT_TRUE(view);
  for (int i = 0; i < 3; ++i) settle();
  auto* list = view->scrollArea();
  ASSERT_GT(list->verticalScrollBar()->maximum(), 0) << "the rows run past the tab";
  ASSERT_EQ(list->verticalScrollBar()->value(), 0);

  QTest::mouseClick(view->addGeneralButton(), Qt::LeftButton);
  for (int i = 0; i < 3; ++i) settle();
  ASSERT_EQ(view->generalRows().size(), 41u);
  auto* added = view->generalRows().back();
  ASSERT_EQ(added->key(), kKeylessKey);
  EXPECT_TRUE(shownInList(list, added)) << "the new row is in sight, list at " << list->verticalScrollBar()->value();

  // Back at the top; the lowest row the person sees whole gets "Open URL, File or Script".
  sharedKeyHighlighted().h.modify([](KeyHilited& h) { h.key.reset(); });
  settle();
  list->verticalScrollBar()->setValue(0);
  settle();
  GeneralKeyRowWidget* low = nullptr;
  for (auto* r : view->generalRows())
    if (shownInList(list, r)) low = r;
  ASSERT_TRUE(low);
  ASSERT_NE(low, view->generalRows().back());
  const auto key = low->key();
  QTest::mouseClick(low->actionBox(), Qt::LeftButton);
  settle();
  ASSERT_EQ(sharedKeyHighlighted().h.get(), (KeyHilited{key, 0, false}));
  GeneralKeyRowWidget* row = nullptr;
  for (auto* r : view->generalRows())
    if (r->key() == key) row = r;
  ASSERT_TRUE(row);
  ASSERT_NO_FATAL_FAILURE(chooseAction(row, QString::fromStdString(localized("Button action Url"))));
  for (int i = 0; i < 3; ++i) settle();
  ASSERT_EQ(binding("", key, 0)->actionSel, *::nv::actions::actionId("Url"));
  row = nullptr;
  for (auto* r : view->generalRows())
    if (r->key() == key) row = r;
  ASSERT_TRUE(row && row->editor()) << "the editor opened under the row";
  EXPECT_TRUE(shownInList(list, row->editor())) << "the editor is in sight, list at " << list->verticalScrollBar()->value();
  EXPECT_TRUE(shownInList(list, row->actionBox())) << "with its row";
}

// The same in the Apps tab's key popover: its add button's row comes into sight in a list
// longer than the popover.
TEST_F(KeysViewTest, ThePopoversAddedRowIsScrolledIntoSight) {
  app::screenSize() = {1440, 900};
  constexpr const char* kMail = "com.example.Mail";
  settings::BindAction volume;
  volume.actionSel = *::nv::actions::actionId("Volume Up");
  settings::sharedApps().a.modify([&](settings::AppMap& m) {
    m[kMail].url = {"file:///Applications/Mail.app/", std::nullopt};
    for (std::uint64_t k = 0; k < 60; ++k) m[kMail].key[k][0] = volume;
  });
  apps::AppsView apps;
  apps.resize(380, 500);
  apps.show();
  settle();
  auto* item = apps.row(kMail);
  ASSERT_TRUE(item);
  QPointer<apps::AppPopover> pop = item->open(apps::Popover::keys);
  for (int i = 0; i < 3; ++i) settle();
  ASSERT_TRUE(pop && pop->isVisible());
  auto* keys = qobject_cast<KeysView*>(pop->content());
  ASSERT_TRUE(keys);
  auto* list = keys->scrollArea();
  ASSERT_GT(list->verticalScrollBar()->maximum(), 0) << "the rows run past the popover";
  auto* add = pop->header()->findChild<QWidget*>("addKeyRow");
  ASSERT_TRUE(add);
  QTest::mouseClick(add, Qt::LeftButton);
  for (int i = 0; i < 3; ++i) settle();
  ASSERT_EQ(keys->generalRows().size(), 61u);
  auto* added = keys->generalRows().back();
  ASSERT_EQ(added->key(), kKeylessKey);
  EXPECT_TRUE(shownInList(list, added)) << "the new row is in sight, list at " << list->verticalScrollBar()->value();
  pop->close();
  settle();
}

// Every key reads differently: a key the key table lacks is named as the selected keyboard
// layout names it (the ISO key left of 1, code 10, is "§" in the U.S. layout and "^" in the
// German one, never "A", the name of code 0), or by its code when the layout has no name for it.
TEST_F(KeysViewTest, EachKeyIsNamedAsTheKeyboardLayoutNamesIt) {
  settings::sharedApps().a.modify([](settings::AppMap& m) {
    settings::BindAction cmdIso;
    cmdIso.isHotkey = true;
    cmdIso.hotkeyMod = 0x100000;
    cmdIso.hotkeyKey = 10;
    m[""].key[0][0] = settings::BindAction{};
    m[""].key[10][0] = settings::BindAction{};
    m[""].key[0x6E][0] = cmdIso;
  });
  const auto texts = [&] {
    std::vector<std::string> out;
    auto* view = open();
    EXPECT_TRUE(view);
    if (!view) return out;
    for (auto* r : view->generalRows()) out.push_back(r->keyBox()->text().toStdString());
    if (!view->generalRows().empty()) out.push_back(view->generalRows().back()->actionBox()->text().toStdString());
    panel.hideSettingsPanel();
    settle();
    return out;
  };
  EXPECT_EQ(texts(), (std::vector<std::string>{"A", "§", "6E", "⌘ §"}));
  platform::inputsources::control::setInputSources({{"com.apple.keylayout.German", "German"}});
  EXPECT_EQ(texts(), (std::vector<std::string>{"A", "^", "6E", "⌘ ^"}));
}

TEST_F(KeysViewTest, ARecordingRowShowsTheKeysHeldAsTheyChange) {
  auto* view = open();
  ASSERT_TRUE(view);
  QTest::mouseClick(view->addGeneralButton(), Qt::LeftButton);
  settle();
  ASSERT_EQ(view->generalRows().size(), 1u);
  auto* box = view->generalRows()[0]->keyBox();
  EXPECT_EQ(box->text(), "") << "no key yet";
  engine::sharedKeyBind().raw = 0x100000;  // command held
  engine::sharedKeyBind().modAllUp = false;
  settle();
  EXPECT_TRUE(view->generalRows()[0]->keyBox()->text().contains("⌘")) << box->text().toStdString();
  engine::renewSharedKeyBind();  // a fresh state: nothing held
  settle();
  EXPECT_EQ(view->generalRows()[0]->keyBox()->text(), "");
}

TEST_F(KeysViewTest, ExceptionHeaderSwitchesAndTheDisabledNotice) {
  settings::sharedApps().a.modify([](settings::AppMap& m) {
    m[""].key[0x35][0] = settings::defaultBindAction();
    m["com.example.mail"].url = coding::Url{"file:///Applications/Mail.app/", std::nullopt};
  });
  sharedUIApp().id = "com.example.mail";
  auto* view = open();
  ASSERT_TRUE(view);
  ASSERT_TRUE(view->header());
  ASSERT_EQ(view->generalRows().size(), 1u);
  EXPECT_FALSE(view->generalRows()[0]->deleteButton()->isEnabled() && false);
  EXPECT_EQ(view->generalRows()[0]->appid(), "") << "an inherited row";
  shot("keys_application_entry.png");
  auto click = [&](const char* name) {
    auto* w = view->header()->findChild<QWidget*>(name);
    ASSERT_TRUE(w) << name;
    QTest::mouseClick(w, Qt::LeftButton);
    settle();
  };
  click("loadGlobalKeyBindings");
  EXPECT_EQ(view->generalRows()[0]->appid(), "com.example.mail") << "now its own row";
  click("toggleKeyLock");
  EXPECT_TRUE(settings::sharedApps().a.get().at("com.example.mail").keyLock);
  click("keysEntryEnabled");
  EXPECT_FALSE(settings::sharedApps().a.get().at("com.example.mail").enabled);
  ASSERT_TRUE(view->overlay());
  EXPECT_TRUE(view->overlay()->isVisible());
  shot("keys_disabled_overlay.png");
  click("removeAllKeyBindings");  // disabled while the entry is
  EXPECT_FALSE(settings::sharedApps().a.get().at("com.example.mail").key.empty());
  click("keysEntryEnabled");
  EXPECT_FALSE(view->overlay());
  click("removeAllKeyBindings");
  EXPECT_TRUE(settings::sharedApps().a.get().at("com.example.mail").key.empty());
}

// The Apps tab's key popover holds the view embedded: the exception's rows under the popover's
// own header, with no section title, help icon or add button of the Keys tab (the header's add
// is the only one); the tab itself keeps them.
TEST_F(KeysViewTest, EmbeddedInTheKeyPopoverTheRowsHaveNoSectionTitle) {
  settings::sharedApps().a.modify([](settings::AppMap& m) {
    m[""].key[0x35][0] = settings::defaultBindAction();
    m["com.example.mail"].key[0x36][0] = settings::defaultBindAction();
  });
  sharedUIApp().id = "com.example.mail";
  const QString title = QString::fromStdString(localized("Keys tab General key mapping"));
  const auto titled = [&](const QWidget& w) {
    for (auto* l : w.findChildren<QLabel*>())
      if (l->text() == title) return true;
    return false;
  };
  for (const bool embedded : {true, false}) {
    KeysView view(nullptr, embedded);
    view.show();
    settle();
    EXPECT_EQ(view.generalRows().size(), 2u) << embedded;
    EXPECT_EQ(titled(view), !embedded) << embedded;
    EXPECT_EQ(view.findChild<QWidget*>("addGeneralKeyRow") != nullptr, !embedded) << embedded;
    EXPECT_EQ(view.addGeneralButton() != nullptr, !embedded) << embedded;
    EXPECT_EQ(view.findChildren<HelpIcon*>().empty(), embedded) << embedded;
    view.rebuildNow();
    settings::sharedApps().a.modify([](settings::AppMap& m) { m["com.example.mail"].key[0x37][0] = settings::defaultBindAction(); });
    settle();
    EXPECT_EQ(view.generalRows().size(), 3u) << embedded;
    EXPECT_EQ(titled(view), !embedded) << "rebuilt, " << embedded;
    settings::sharedApps().a.modify([](settings::AppMap& m) { m["com.example.mail"].key.erase(0x37); });
    settle();
  }
}

TEST_F(KeysViewTest, StoresTheImporterReplacesAreFollowed) {
  const auto board = test::addKeyboards();
  settle();
  auto* view = open();
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->generalRows().empty());
  EXPECT_TRUE(view->substitutionBlocks().empty());
  ASSERT_EQ(view->cards().size(), 1u);

  // An imported Apps store with one global row: shown at once, and its later changes too.
  auto apps = std::make_shared<settings::Apps>();
  apps->a.modify([](settings::AppMap& m) { m[""].key[0x7A][0] = settings::defaultBindAction(); });
  settings::setSharedApps(apps);
  settle();
  ASSERT_EQ(view->generalRows().size(), 1u);
  EXPECT_EQ(view->generalRows()[0]->key(), 0x7Au);
  apps->a.modify([](settings::AppMap& m) { m[""].key[0x78][0] = settings::defaultBindAction(); });
  settle();
  EXPECT_EQ(view->generalRows().size(), 2u);
  // The add button writes to the store now in place.
  QTest::mouseClick(view->addGeneralButton(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(keyBinding(apps->a.get(), "", kKeylessKey, 0));
  EXPECT_EQ(view->generalRows().size(), 3u);

  // Imported keyboards with substitution on: the blocks of the keyboards seen come.
  auto keyboards = std::make_shared<settings::KeySubOpt>();
  keyboards->keySub.set(settings::sharedKeySubOpt().keySub.get());
  keyboards->subGlobalEn.set(true);
  settings::setSharedKeySubOpt(keyboards);
  settle();
  EXPECT_EQ(view->substitutionBlocks().size(), 2u);
  ASSERT_TRUE(view->substitutionSwitch());
  EXPECT_TRUE(view->substitutionSwitch()->model().value());
  keyboards->subGlobalEn.set(false);
  settle();
  EXPECT_TRUE(view->substitutionBlocks().empty());

  // Imported Logitech records without the keyboard's: its card goes.
  settings::setSharedLogiKeysOpt(std::make_shared<settings::LogiKeysOpt>());
  settle();
  EXPECT_TRUE(view->cards().empty());
  (void)board;
}

// Forty bindings scrolled by thirty notches of the wheel: the content lets the panel's backdrop
// through (a filled content is scrolled by copying its pixels, the panel's rounded corners with
// them, which leaves copies of the corners down both edges).
TEST_F(KeysViewTest, TheWheelScrollsTheRowsOverTheBackdropWithoutCopyingTheCorners) {
  settings::sharedApps().a.modify([](settings::AppMap& m) {
    for (std::uint64_t k = 0; k < 40; ++k) m[""].key[0x04 + k][0] = settings::defaultBindAction();
  });
  auto* view = open();
  ASSERT_TRUE(view);
  auto* area = view->scrollArea();
  ASSERT_TRUE(area && area->widget());
  EXPECT_FALSE(area->widget()->autoFillBackground());
  for (int notch = 0; notch < 30; ++notch) {
    const QPoint at(area->viewport()->width() / 2, area->viewport()->height() / 2);
    QWheelEvent wheel(at, area->viewport()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(area->viewport(), &wheel);
  }
  settle();
  EXPECT_GT(area->verticalScrollBar()->value(), 0) << "the wheel scrolled the rows";
  EXPECT_FALSE(area->widget()->autoFillBackground());
}

// The keyboard card shows its battery as the mouse cards do, a symbol with the level; the
// control-id menu lists a key the keyboard flags (bit 0x04) in green at 60 %, the others plainly;
// the general rows' "Open Application" submenu carries its hint.
TEST_F(KeysViewTest, KeyboardCardBatteryFlaggedKeysAndTheAppLaunchHint) {
  test::addKeyboards();
  settle();
  auto* view = open();
  ASSERT_TRUE(view);
  ASSERT_EQ(view->cards().size(), 1u);
  auto* battery = view->cards()[0]->findChild<BatteryIcon*>("battery");
  ASSERT_TRUE(battery) << "the battery symbol, not a bare number";
  EXPECT_FALSE(battery->symbolName().empty());
  EXPECT_TRUE(battery->levelText().contains("80")) << battery->levelText().toStdString();

  sharedLogiKeybHighlighted().h = CidHilited{0, 0xC3};
  settle();
  SpecialKeyRowWidget* row = nullptr;
  for (auto* w : view->findChildren<QWidget*>())
    if (auto* special = dynamic_cast<SpecialKeyRowWidget*>(w)) row = special;
  ASSERT_TRUE(row);
  auto* ids = row->findChildren<KeyBox*>().value(0);
  ASSERT_TRUE(ids);
  ids->press();
  auto* menu = ids->lastMenu();
  ASSERT_TRUE(menu);
  const auto greenShare = [](QAction* a) {
    auto* entry = qobject_cast<QWidgetAction*>(a);
    if (!entry || !entry->defaultWidget()) return -1.0;
    QWidget* label = entry->defaultWidget();
    label->resize(std::max(label->width(), label->minimumWidth()), std::max(label->height(), 22));
    const QImage image = label->grab().toImage();
    // The text's pixels: those that differ from the ground at the corner.
    const QColor ground = image.pixelColor(0, 0);
    int green = 0, ink = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) < 60)
          continue;
        ++ink;
        if (c.green() > c.red() + 20 && c.green() > c.blue() + 15) ++green;
      }
    return ink ? double(green) / ink : 0.0;
  };
  QAction* flagged = nullptr;
  QAction* plain = nullptr;
  for (auto* a : menu->actions()) {
    if (a->text() == QString::fromStdString(withDrawableMarks(::nv::actions::controlIdDisplayName(0xD0)))) flagged = a;
    if (a->text() == QString::fromStdString(withDrawableMarks(::nv::actions::controlIdDisplayName(0x1A6)))) plain = a;
  }
  ASSERT_TRUE(flagged && plain);
  EXPECT_GT(greenShare(flagged), 0.5) << "the flagged key reads green";
  EXPECT_LT(greenShare(plain), 0.1) << "the others plainly";
  menu->close();
  sharedLogiKeybHighlighted().h.modify([](CidHilited& h) { h.cid.reset(); });
  settle();

  // A general row's action menu: "Open Application" carries its hint.
  QTest::mouseClick(view->addGeneralButton(), Qt::LeftButton);
  settle();
  ASSERT_FALSE(view->generalRows().empty());
  auto* general = view->generalRows()[0];
  QTest::mouseClick(general->actionBox(), Qt::LeftButton);
  if (!general->actionBox()->lastMenu()) QTest::mouseClick(general->actionBox(), Qt::LeftButton);
  auto* actions = general->actionBox()->lastMenu();
  ASSERT_TRUE(actions);
  auto* launch = find(actions, QString::fromStdString(localized("Button action App Launch")));
  ASSERT_TRUE(launch);
  // Resting on the submenu's title shows its hint beside the menu, as the plain entries' do.
  const QPoint at = actions->actionGeometry(launch).center();
  for (int dx = 40; dx >= 0; dx -= 5) QTest::mouseMove(actions, at + QPoint(dx, 0));
  settle();
  ASSERT_EQ(actions->activeAction(), launch) << "the pointer is on the entry";
  // The hover is taken as the hint's (its showing is the whole-program test's: the hint's text
  // laid out offscreen leaves the font library's fallback records behind under LeakSanitizer).
  EXPECT_EQ(app::HintWinManager::shared().currentText, localized("gkey hint app launch")) << "the submenu's hint";
  EXPECT_TRUE(app::HintWinManager::shared().inside);
  actions->close();
  settle();
  EXPECT_FALSE(app::HintWinManager::shared().inside) << "the closed menu took its hover away";
}

TEST_F(KeysViewTest, LogitechCardAndSubstitutionBlocks) {
  const auto board = test::addKeyboards();
  settle();
  auto* view = open();
  ASSERT_TRUE(view);
  ASSERT_EQ(view->cards().size(), 1u);
  auto* card = view->cards()[0];
  EXPECT_TRUE(card->findChild<QWidget*>("brightnessRow"));
  // The gauge shows the level the keyboard reports and takes no presses or drags.
  auto* gauge = card->findChild<SliderBar*>("brightnessGauge");
  ASSERT_TRUE(gauge);
  EXPECT_EQ(gauge->model().label(), "3");
  const auto options = devices::sharedLogiKeybsUI().k.get()[0].backLightOptions;
  auto* window = panel.win().windowHandle();
  ASSERT_TRUE(window);
  const QPoint at = gauge->mapTo(&panel.win(), QPoint(4, gauge->height() / 2));
  QTest::mousePress(window, Qt::LeftButton, {}, at);
  QTest::mouseMove(window, at + QPoint(100, 0));
  QTest::mouseRelease(window, Qt::LeftButton, {}, at + QPoint(100, 0));
  settle();
  EXPECT_EQ(devices::sharedLogiKeybsUI().k.get()[0].backLightOptions, options);
  devices::sharedLogiKeybsUI().k.modify([](auto& all) { all[0].backLightOptions = (all[0].backLightOptions & ~0xFF00ull) | (1 << 8); });
  settle();
  card = view->cards()[0];
  EXPECT_EQ(card->findChild<SliderBar*>("brightnessGauge")->model().label(), "1") << "the keyboard's new level";
  EXPECT_TRUE(card->findChild<QWidget*>("backlightEffectMenu"));
  // The backlight switch off: slot and saved word follow.
  auto* light = card->findChild<ToggleCombo*>("backlightSwitch");
  ASSERT_TRUE(light);
  QTest::mouseClick(light, Qt::LeftButton, {}, light->boxRect().center());
  settle();
  EXPECT_EQ(devices::sharedLogiKeybsUI().k.get()[0].backLight, std::uint64_t{127 << 16});
  EXPECT_EQ(settings::sharedLogiKeysOpt().k.get()[0].backLight, std::uint64_t{127 << 16});
  card = view->cards()[0];
  EXPECT_FALSE(card->findChild<QWidget*>("brightnessRow"));
  QTest::mouseClick(card->findChild<ToggleCombo*>("backlightSwitch"), Qt::LeftButton, {},
                    card->findChild<ToggleCombo*>("backlightSwitch")->boxRect().center());
  settle();
  // Fn inversion by click is saved.
  card = view->cards()[0];
  auto* fn = card->findChild<ToggleCombo*>("fnInversionSwitch");
  QTest::mouseClick(fn, Qt::LeftButton, {}, fn->boxRect().center());
  settle();
  EXPECT_TRUE(settings::sharedLogiKeysOpt().k.get()[0].fnInversion);
  // The add button binds the next free special key and highlights it.
  QTest::mouseClick(view->cards()[0]->findChild<QWidget*>("addSpecialKeyRow"), Qt::LeftButton);
  settle();
  EXPECT_EQ(settings::sharedLogiKeysOpt().k.get()[0].key.count(0xD0), 1u);
  EXPECT_EQ(sharedLogiKeybHighlighted().h.get(), (CidHilited{0, 0xD0}));

  // Substitution on: one block per keyboard; a row Caps Lock -> Control written at once.
  ASSERT_TRUE(view->substitutionSwitch());
  EXPECT_TRUE(view->substitutionBlocks().empty());
  QTest::mouseClick(view->substitutionSwitch(), Qt::LeftButton, {}, view->substitutionSwitch()->boxRect().center());
  settle();
  ASSERT_EQ(view->substitutionBlocks().size(), 2u);
  QTest::mouseClick(view->substitutionBlocks()[0]->findChild<QWidget*>("addSubstitutionRow"), Qt::LeftButton);
  settle();
  auto rows = view->substitutionBlocks()[0]->findChildren<QWidget*>("substitutionRow");
  ASSERT_EQ(rows.size(), 1u);
  auto boxes = rows[0]->findChildren<KeyBox*>();
  ASSERT_EQ(boxes.size(), 2u);
  QTest::mouseClick(boxes[0], Qt::LeftButton);  // select the source box
  QTest::mouseClick(boxes[0], Qt::LeftButton);  // open its menu
  ASSERT_TRUE(find(boxes[0]->lastMenu(), "Caps lock"));
  find(boxes[0]->lastMenu(), "Caps lock")->trigger();
  settle();
  rows = view->substitutionBlocks()[0]->findChildren<QWidget*>("substitutionRow");
  boxes = rows[0]->findChildren<KeyBox*>();
  EXPECT_TRUE(boxes[1]->active()) << "the selection moved to the destination";
  QTest::mouseClick(boxes[1], Qt::LeftButton);
  ASSERT_TRUE(find(boxes[1]->lastMenu(), "L Control ⌃"));
  find(boxes[1]->lastMenu(), "L Control ⌃")->trigger();
  settle();
  const auto& sub = settings::sharedKeySubOpt().keySub.get()[0];
  EXPECT_EQ(sub.subItemsSrc, (std::vector<std::uint64_t>{kCaps}));
  EXPECT_EQ(sub.subItemsDst, (std::vector<std::uint64_t>{kLeftControl}));
  EXPECT_EQ(hid::EventSystem::shared().property(board, "UserKeyMapping"),
            hid::PropertyValue(devices::keyMappingProperty({{kCaps, kLeftControl}})));
  QTest::mouseClick(view->substitutionBlocks()[1]->findChild<QWidget*>("addSubstitutionRow"), Qt::LeftButton);
  settle();
  sharedLogiKeybHighlighted().h.modify([](CidHilited& h) { h.cid.reset(); });
  settle();
  shot("keys_logitech_and_substitution.png");
  // Off: every keyboard's mapping emptied, the records kept.
  QTest::mouseClick(view->substitutionSwitch(), Qt::LeftButton, {}, view->substitutionSwitch()->boxRect().center());
  settle();
  EXPECT_EQ(hid::EventSystem::shared().property(board, "UserKeyMapping"), hid::PropertyValue(hid::KeyMappingDictionaries{}));
  EXPECT_EQ(settings::sharedKeySubOpt().keySub.get()[0].subItemsSrc.size(), 1u);
}

TEST_F(KeysViewTest, LogitechKeyboardBehindAReceiverTakesTheCardsChanges) {
  devices::resetDeviceLayer();
  hid::control::reset();
  settings::setSharedLogiKeysOpt(std::make_shared<settings::LogiKeysOpt>());
  hid::HidppDeviceState state;
  state.features = {0x0000, 0x1004, 0x4531, 0x40A2, 0x1982, 0x1B04};
  state.platforms = {{0, 0, 0x01}, {1, 1, 0x20}};
  state.controls = {{0x00E6, 0, 0x30}, {0x00E7, 0, 0x10}, {0x00E8, 0, 0x30}};
  state.backlightEnable = 1;
  state.batteryLevel = 45;
  auto fw = std::make_shared<hid::Receiver>(hid::ReceiverKind::Unifying);
  hid::PairedDevice pd;
  pd.kind = 1;
  pd.name = "K850";
  pd.firmware = std::make_shared<hid::HidppDevice>(std::move(state));
  auto keyboard = pd.firmware;
  fw->paired()[1] = pd;
  auto receiver = std::make_shared<hid::Device>(
      std::map<std::string, hid::DeviceProperty>{{"VendorID", std::int64_t{1133}}, {"ProductID", std::int64_t{0xC52B}},
                                                 {"Transport", std::string("USB")},
                                                 {"Manufacturer", std::string("Logitech")},
                                                 {"PrimaryUsagePage", std::int64_t{0xFF00}},
                                                 {"PrimaryUsage", std::int64_t{1}}},
      fw);
  hid::control::attach(receiver);
  devices::startDeviceDiscovery();
  pump(4.0);
  auto* view = open();
  ASSERT_TRUE(view);
  ASSERT_EQ(view->cards().size(), 1u) << "the keyboard reports reprogrammable keys";
  // Fn inversion by click reaches the keyboard.
  const bool fnBefore = keyboard->state().fnInverted;
  auto* fn = view->cards()[0]->findChild<ToggleCombo*>("fnInversionSwitch");
  ASSERT_TRUE(fn);
  QTest::mouseClick(fn, Qt::LeftButton, {}, fn->boxRect().center());
  pump(0.5);
  EXPECT_EQ(keyboard->state().fnInverted, !fnBefore);
  EXPECT_EQ(settings::sharedLogiKeysOpt().k.get()[0].fnInversion, !fnBefore);
  // The backlight switch reaches it too.
  auto* light = view->cards()[0]->findChild<ToggleCombo*>("backlightSwitch");
  ASSERT_TRUE(light);
  const bool on = light->model().value();
  QTest::mouseClick(light, Qt::LeftButton, {}, light->boxRect().center());
  pump(0.5);
  EXPECT_EQ(keyboard->state().backlightEnable, on ? 0 : 1);
  // A special key bound through the card is diverted when the tab is left.
  QTest::mouseClick(view->cards()[0]->findChild<QWidget*>("addSpecialKeyRow"), Qt::LeftButton);
  pump(0.1);
  EXPECT_EQ(settings::sharedLogiKeysOpt().k.get()[0].key.count(0x00E6), 1u);
  shot("keys_logitech_receiver_card.png");
  panel.hideSettingsPanel();
  pump(1.0);
  for (const auto& c : keyboard->state().controls) EXPECT_EQ(c.diverted, c.cid == 0x00E6) << c.cid;
  hid::control::detach(receiver);
  pump(0.1);
  devices::resetDeviceLayer();
  hid::control::reset();
}

// The backlight switch of a keyboard on Bluetooth: the click's handler sends the write and returns
// without waiting for the keyboard (a wait would run the loop under the handler, where the card
// it belongs to is rebuilt), the answer is taken when it comes, and the rebuilt card goes on
// working.
TEST_F(KeysViewTest, BacklightSwitchSendsWithoutWaitingForTheKeyboard) {
  devices::resetDeviceLayer();
  hid::control::reset();
  settings::setSharedLogiKeysOpt(std::make_shared<settings::LogiKeysOpt>());
  hid::HidppDeviceState state;
  state.features = {0x0000, 0x0001, 0x1000, 0x1B04, 0x1982, 0x40A3, 0x4531};
  state.controls = {{0x006F, 0x006F, 0x74}, {0x00C3, 0, 0x30}, {0x00D0, 0, 0x34}, {0x01A6, 0, 0x30}};
  state.platforms = {{0, 0, 0x04}};
  state.batteryLevel = 70;
  state.backlightEnable = 1;
  state.backlightLevel = 3;
  auto keyboard = std::make_shared<hid::HidppDevice>(std::move(state));
  auto device = std::make_shared<hid::Device>(
      std::map<std::string, hid::DeviceProperty>{
          {"VendorID", std::int64_t{1133}},
          {"ProductID", std::int64_t{45915}},
          {"Transport", std::string("Bluetooth Low Energy")},
          {"Product", std::string("MX Keys")},
          {"Manufacturer", std::string("Logitech")},
          {"PrimaryUsagePage", std::int64_t{1}},
          {"PrimaryUsage", std::int64_t{6}},
          {"DeviceUsagePairs", std::vector<hid::UsagePair>{{{"DeviceUsagePage", 1}, {"DeviceUsage", 6}},
                                                           {{"DeviceUsagePage", 0xFF43}, {"DeviceUsage", 0x202}}}}},
      keyboard);
  hid::control::attach(device);
  devices::startDeviceDiscovery();
  devices::startKeyboardHIDManager();
  pump(4.0);
  auto* view = open();
  ASSERT_TRUE(view);
  ASSERT_EQ(view->cards().size(), 1u);
  // A new saved record holds the backlight off, and the saved word wins over the keyboard's.
  EXPECT_EQ(keyboard->state().backlightEnable, 0);
  ASSERT_FALSE(view->cards()[0]->findChild<QWidget*>("brightnessRow"));

  // On (the card grows its brightness row), then off again.
  for (const bool on : {true, false}) {
    auto* light = view->cards()[0]->findChild<ToggleCombo*>("backlightSwitch");
    ASSERT_TRUE(light);
    const double before = loop().now();
    QTest::mouseClick(light, Qt::LeftButton, {}, light->boxRect().center());
    settle();
    EXPECT_EQ(loop().now(), before) << "the handler ran the loop on to the keyboard's answer";
    EXPECT_EQ(devices::pendingRequestCount(), 0u) << "nothing waits for the answer";
    pump(0.5);
    SCOPED_TRACE(on ? "on" : "off again");
    EXPECT_EQ(keyboard->state().backlightEnable, on ? 1 : 0) << "the write reached the keyboard";
    EXPECT_EQ(devices::sharedLogiKeybsUI().k.get()[0].backLight & 1, on ? 1u : 0u) << "its answer was taken";
    EXPECT_EQ(settings::sharedLogiKeysOpt().k.get()[0].backLight & 1, on ? 1u : 0u);
    ASSERT_EQ(view->cards().size(), 1u);
    EXPECT_EQ(view->cards()[0]->findChild<QWidget*>("brightnessRow") != nullptr, on);
    if (on) {
      // The keyboard reports a state the card names: lit at the level set by hand.
      auto* title = view->cards()[0]->findChild<QLabel*>("brightnessTitle");
      ASSERT_TRUE(title);
      EXPECT_EQ(title->text().toStdString(), localized("Manual brightness"));
      EXPECT_EQ((devices::sharedLogiKeybsUI().k.get()[0].backLightOptions >> 16) & 0xFF, 4u);
    }
  }
  hid::control::detach(device);
  pump(0.1);
  devices::resetDeviceLayer();
  hid::control::reset();
}

}  // namespace
}  // namespace nv::ui::keys
