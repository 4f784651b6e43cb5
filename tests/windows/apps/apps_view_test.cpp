// The Apps tab's widgets offscreen, driven with Qt mouse events: the rows and their popovers;
// and a whole-program check: an exception made through the tab is stored, and the real program
// scrolls and runs button 3 for that application with its own settings, for another with the
// global ones.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QWidgetAction>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/keyed_coder.h"
#include "engine/delivered_input.h"
#include "engine/button_monitor.h"
#include "engine/key_monitor.h"
#include "platform/defaults/user_defaults.h"
#include "settings/persistence.h"
#include "support/process.h"
#include "support/temp_home.h"
#include "ui/apps/app_lists.h"
#include "ui/keys/key_map_edits.h"
#include "ui/ui_state.h"
#include "vocabulary/action_table.h"
#include "windows/apps/apps_view.h"
#include "windows/buttons/buttons_view.h"
#include "windows/framework/icon_cache.h"
#include "windows/framework/sliders.h"
#include "windows/framework/tab_host.h"
#include "windows/framework/tab_widgets.h"
#include "windows/keys/keys_view.h"
#include "windows/scroll/scroll_view.h"
#include "windows/widget_support.h"

namespace nv::ui::apps {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using settings::ActDir;
using settings::ActGes;
using settings::sharedApps;

// An installed bundle under the home's local applications folder.
std::string installBundle(const std::filesystem::path& home, const std::string& name, const std::string& id) {
  const auto dir = home / "Root" / "Applications" / (name + ".app");
  std::filesystem::create_directories(dir / "Contents" / "MacOS");
  std::ofstream(dir / "Contents" / "Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>"
      << id << "</string><key>CFBundleExecutable</key><string>" << name << "</string></dict></plist>";
  const auto exe = dir / "Contents" / "MacOS" / name;
  std::ofstream(exe) << "#!/bin/sh\n";
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  return dir.string();
}

struct AppsViewTest : test::HomeTest {
  void SetUp() override {
    settings::resetSharedStores();
    resetSharedUIObjects();
    engine::resetKeyMonitor();
    engine::resetDeliveredInput();
    engine::resetButtonMonitor();
    control::reset();
    IconCache::shared().clear();
    sharedApps().a.modify([](settings::AppMap& m) { m[""]; });  // the loader always stores it
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<AppPopover*>(w) || qobject_cast<AppPicker*>(w)) w->close();
    QApplication::processEvents();
    engine::resetKeyMonitor();
    engine::resetDeliveredInput();
    engine::resetButtonMonitor();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      loop().runUntilIdle();
    }
  }
  // Shows the view at the screen's right edge, where the panel sits; gives the screen's free area.
  QRect showAtTheRightEdge(AppsView& view) {
    view.show();
    settle();
    const QRect area = view.screen()->availableGeometry();
    view.move(area.right() + 1 - view.frameGeometry().width(), area.top() + 20);
    settle();
    return area;
  }
  // The Buttons tab's view in a popover just opened, its list built; none when the popover did
  // not open.
  buttons::ButtonsView* builtButtonsView(AppPopover* pop) {
    settle();
    auto* view = pop ? qobject_cast<buttons::ButtonsView*>(pop->content()) : nullptr;
    if (view) view->rebuildNow();
    return view;
  }
  // Picks the application named name from the installed picker, by a press on its row.
  void pickInstalled(AppsView& view, const std::string& name) {
    auto* picker = view.openPicker(false);
    ASSERT_TRUE(picker);
    settle();
    QTest::keyClicks(picker->searchField(), QString::fromStdString(name));
    ASSERT_EQ(picker->shownNames().size(), 1u) << name;
    QTest::mousePress(picker->list()->viewport(), Qt::LeftButton, {}, picker->rowRect(0).center());
    settle();
  }
  static HeaderImageButton* headerButton(AppPopover* pop, std::size_t i) {
    auto buttons = pop->header()->findChildren<HeaderImageButton*>();
    return i < static_cast<std::size_t>(buttons.size()) ? buttons[static_cast<qsizetype>(i)] : nullptr;
  }
};

// A long application name is cut with "…" at a letter, never mid-letter at the row's edge, and
// its whole name is the tooltip; the list's content never fills its ground (see the corners).
TEST_F(AppsViewTest, LongNamesAreElidedInTheirRows) {
  const std::string name = "Meridian Professional Studio Suite for Large Format Printing";
  sharedApps().a.modify([&](settings::AppMap& m) {
    m["com.example.meridian"].url = coding::Url{"file:///Applications/" + name + ".app/", std::nullopt};
    m["com.example.short"].url = coding::Url{"file:///Applications/Mail.app/", std::nullopt};
  });
  AppsView view;
  view.resize(400, 500);
  view.show();
  settle();
  auto* row = view.row("com.example.meridian");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->name().toStdString(), name);
  auto* shown = row->findChild<ElidedName*>("appName");
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->elided());
  EXPECT_TRUE(shown->shownText().endsWith(QChar(0x2026))) << shown->shownText().toStdString();
  shown->grab();
  EXPECT_EQ(shown->toolTip().toStdString(), name);
  EXPECT_EQ(shown->shownFont().pixelSize(), static_cast<int>(std::floor(shown->font().pixelSize() * 0.8)))
      << "set smaller, to 80 %, before it is cut";
  auto* plain = view.row("com.example.short")->findChild<ElidedName*>("appName");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->elided());
  EXPECT_EQ(plain->shownFont().pixelSize(), plain->font().pixelSize()) << "a name that fits keeps its size";
  auto* list = view.findChild<QScrollArea*>("exceptionsList");
  ASSERT_TRUE(list && list->widget());
  EXPECT_FALSE(list->widget()->autoFillBackground()) << "a filled content carries the panel's corners as it scrolls";

  // Each popover's header: the name at its size, cut with "…" before the header's buttons.
  for (auto kind : {Popover::buttons, Popover::scroll, Popover::keys}) {
    auto* pop = row->open(kind);
    settle();
    ASSERT_TRUE(pop) << static_cast<int>(kind);
    auto* header = pop->findChild<ElidedName*>("popoverName");
    ASSERT_TRUE(header) << static_cast<int>(kind);
    header->grab();
    EXPECT_TRUE(header->shownText().endsWith(QChar(0x2026))) << static_cast<int>(kind) << " " << header->shownText().toStdString();
    EXPECT_EQ(header->shownFont().pixelSize(), header->font().pixelSize()) << "the header keeps its size";
    EXPECT_LE(QFontMetricsF(header->shownFont()).horizontalAdvance(header->shownText()), header->width());
    EXPECT_EQ(header->toolTip().toStdString(), name);
    for (auto* b : pop->header()->findChildren<HeaderImageButton*>())
      EXPECT_LE(header->geometry().right(), b->geometry().left()) << "the name stops before the buttons";
    pop->close();
    settle();
  }
}

// With the panel at the screen's right edge (under its status item), each popover stands beside
// the panel at its row's height, never over the list it was opened from.
TEST_F(AppsViewTest, PopoversStandBesideThePanel) {
  sharedApps().a.modify([](settings::AppMap& m) {
    m["com.example.Mail"].url = coding::Url{"file:///Applications/Mail.app/", std::nullopt};
  });
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  AppsView view;
  view.resize(380, 400);
  view.move(area.right() + 1 - 380, area.top() + 30);
  view.show();
  settle();
  auto* row = view.row("com.example.Mail");
  ASSERT_TRUE(row);
  for (auto kind : {Popover::buttons, Popover::scroll, Popover::keys}) {
    auto* pop = row->open(kind);
    settle();
    ASSERT_TRUE(pop);
    const QRect panel = view.frameGeometry();
    EXPECT_FALSE(pop->frameGeometry().intersects(panel)) << static_cast<int>(kind);
    EXPECT_TRUE(area.contains(pop->frameGeometry())) << static_cast<int>(kind);
    const int rowY = row->mapToGlobal(QPoint(0, row->height() / 2)).y();
    EXPECT_TRUE(pop->frameGeometry().top() <= rowY && rowY <= pop->frameGeometry().bottom() + 1)
        << "at the row's height: " << static_cast<int>(kind);
    pop->close();
    settle();
  }
}

// A popover is built at the press and shown on a later turn of the loop, which waits for the
// window system: input already due when the press came is served before it shows. A second press
// meanwhile opens no second one, and a popover closed, or whose row goes, before it shows never
// shows.
TEST_F(AppsViewTest, InputIsServedWhileAPopoverComesToTheScreen) {
  sharedApps().a.modify([](settings::AppMap& m) {
    m["com.example.Mail"].url = coding::Url{"file:///Applications/Mail.app/", std::nullopt};
    m["com.example.Edit"].url = coding::Url{"file:///Applications/Edit.app/", std::nullopt};
  });
  AppsView view;
  view.resize(380, 400);
  view.show();
  settle();
  for (auto kind : {Popover::buttons, Popover::scroll, Popover::keys}) {
    auto* row = view.row("com.example.Mail");
    ASSERT_TRUE(row);
    bool served = false;
    loop().post([&] { served = true; });  // a move due while the press was handled
    QPointer<AppPopover> pop = row->open(kind);
    ASSERT_TRUE(pop);
    EXPECT_TRUE(pop->content()) << "built at the press";
    EXPECT_FALSE(pop->isVisible()) << static_cast<int>(kind);
    EXPECT_EQ(row->open(kind), pop.data()) << "a second press opens no second one";
    loop().runOnce(loop().now());  // one turn
    EXPECT_TRUE(served);
    EXPECT_FALSE(pop->isVisible()) << "the input before the showing: " << static_cast<int>(kind);
    settle();
    ASSERT_TRUE(pop);
    EXPECT_TRUE(pop->isVisible()) << static_cast<int>(kind);
    EXPECT_EQ(row->open(kind), pop.data());
    pop->close();
    settle();
    EXPECT_FALSE(pop) << "gone once closed";
  }
  // Closed before it shows (a press elsewhere, Escape): it never shows, and goes.
  QPointer<AppPopover> closed = view.row("com.example.Mail")->open(Popover::keys);
  ASSERT_TRUE(closed);
  closed->close();
  settle();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(closed);
  EXPECT_FALSE(engine::keyMonitorRunning());
  // The panel closes before it shows (its anchor hidden with it): nothing comes.
  QPointer<AppPopover> hidden = view.row("com.example.Mail")->open(Popover::scroll);
  ASSERT_TRUE(hidden);
  view.hide();
  settle();
  EXPECT_FALSE(hidden);
  view.show();
  settle();
  // Its row goes before it shows: nothing comes, and the key monitor it started stops.
  QPointer<AppPopover> orphan = view.row("com.example.Edit")->open(Popover::keys);
  ASSERT_TRUE(orphan);
  EXPECT_TRUE(engine::keyMonitorRunning());
  sharedApps().a.modify([](settings::AppMap& m) { m.erase("com.example.Edit"); });
  view.rebuildNow();
  EXPECT_FALSE(view.row("com.example.Edit"));
  settle();
  EXPECT_FALSE(orphan);
  EXPECT_FALSE(engine::keyMonitorRunning());
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(qobject_cast<AppPopover*>(w) && w->isVisible());
}

// A picker is built at the press and shown on a later turn of the loop, which waits for the window
// system: input already due when the press came is served before it shows. A picker closed, or
// whose button hides with the panel, before it shows never shows.
TEST_F(AppsViewTest, InputIsServedWhileAPickerComesToTheScreen) {
  AppsView view;
  view.resize(380, 400);
  view.show();
  settle();
  for (bool running : {false, true}) {
    bool served = false;
    loop().post([&] { served = true; });  // a move due while the press was handled
    QPointer<AppPicker> picker = view.openPicker(running);
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->opening());
    EXPECT_FALSE(picker->isVisible()) << running;
    EXPECT_EQ(view.picker(), picker.data());
    loop().runOnce(loop().now());  // one turn
    EXPECT_TRUE(served);
    EXPECT_FALSE(picker->isVisible()) << "the input before the showing: " << running;
    settle();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isVisible()) << running;
    EXPECT_FALSE(picker->opening());
    const QWidget* button = view.findChild<QWidget*>(running ? "addRunning" : "addInstalled");
    EXPECT_EQ(picker->frameGeometry().left(), button->mapToGlobal(QPoint(0, 0)).x()) << "at its button";
    picker->close();
    settle();
  }
  // Closed before it shows: it never shows, and goes.
  QPointer<AppPicker> closed = view.openPicker(false);
  closed->close();
  settle();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(closed);
  // A second press before it shows: the first goes, the second shows.
  QPointer<AppPicker> first = view.openPicker(true);
  QPointer<AppPicker> second = view.openPicker(true);
  settle();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(first);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->isVisible());
  second->close();
  settle();
  // The panel closes before it shows (its button hidden with it): nothing comes.
  QPointer<AppPicker> hidden = view.openPicker(false);
  view.hide();
  settle();
  EXPECT_FALSE(hidden);
}

TEST_F(AppsViewTest, RowsFollowTheStoreAndTheirControlsEditTheirOwnEntry) {
  installBundle(home_.path(), "Mail", "com.example.Mail");
  installBundle(home_.path(), "Edit", "com.example.Edit");
  scanInstalledApplications();
  AppsView view;
  view.show();
  settle();
  EXPECT_TRUE(view.rows().empty()) << "the global entry has no row";

  pickInstalled(view, "mail");
  pickInstalled(view, "Edit");
  view.rebuildNow();
  ASSERT_EQ(view.rows().size(), 2u);
  EXPECT_EQ(view.rows()[0]->name(), "Edit");
  EXPECT_EQ(view.rows()[1]->name(), "Mail");
  EXPECT_FALSE(view.picker()) << "the picker closed at the pick";

  // Picking an existing exception changes nothing.
  const auto before = sharedApps().a.get().size();
  pickInstalled(view, "Edit");
  EXPECT_EQ(sharedApps().a.get().size(), before);

  auto* mail = view.row("com.example.Mail");
  QTest::mouseClick(mail->enableBox(), Qt::LeftButton);
  settle();
  EXPECT_FALSE(sharedApps().a.get().at("com.example.Mail").enabled);
  EXPECT_TRUE(sharedApps().a.get().at("com.example.Edit").enabled);
  EXPECT_FALSE(mail->rowEnabled());

  // The scroll popover: the switch turns the override off and on; closing keeps the edited entry.
  auto* pop = mail->open(Popover::scroll);
  settle();
  EXPECT_EQ(sharedUIApp().id.get(), "com.example.Mail");
  EXPECT_FALSE(headerButton(pop, 1)->isEnabled()) << "the header is off while the exception is";
  pop->close();
  settle();
  EXPECT_EQ(sharedUIApp().id.get(), "com.example.Mail");
  QTest::mouseClick(mail->enableBox(), Qt::LeftButton);
  settle();
  pop = mail->open(Popover::scroll);
  settle();
  auto* wheel = qobject_cast<scroll::ScrollView*>(pop->content());
  ASSERT_TRUE(wheel);
  EXPECT_EQ(wheel->coverText(), "");
  QTest::mouseClick(headerButton(pop, 1), Qt::LeftButton);
  settle();
  EXPECT_FALSE(sharedApps().a.get().at("com.example.Mail").sclEn);
  EXPECT_EQ(wheel->coverText().toStdString(), localized("Exception tab scroll using global"));
  EXPECT_FALSE(headerButton(pop, 0)->isEnabled()) << "load global waits for the override";
  EXPECT_FALSE(wheel->chart()) << "no chart in the popover";
  pop->close();
  settle();

  // The key popover's add reaches this exception only.
  pop = mail->open(Popover::keys);
  settle();
  EXPECT_TRUE(engine::keyMonitorRunning()) << "the key popover runs the key monitor";
  QTest::mouseClick(headerButton(pop, 2), Qt::LeftButton);
  settle();
  EXPECT_TRUE(sharedApps().a.get().at("com.example.Mail").key.count(0xFFFF));
  EXPECT_FALSE(sharedApps().a.get().at("com.example.Edit").key.count(0xFFFF));
  EXPECT_FALSE(sharedApps().a.get().at("").key.count(0xFFFF));
  pop->close();
  settle();
  EXPECT_FALSE(engine::keyMonitorRunning()) << "closing stops it";

  // Two clicks on the delete control remove the exception and fall back to the global entry.
  QTest::mouseClick(mail->deleteButton(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(sharedApps().a.get().count("com.example.Mail")) << "one click only arms it";
  QTest::mouseClick(mail->deleteButton(), Qt::LeftButton);
  settle();
  EXPECT_FALSE(sharedApps().a.get().count("com.example.Mail"));
  EXPECT_EQ(sharedUIApp().id.get(), "");
  view.rebuildNow();
  ASSERT_EQ(view.rows().size(), 1u);
}

// Choosing an entry of a menu inside the key popover closes that menu only: the popover stays,
// the row takes the new trigger, and its action half is the highlighted one.
TEST_F(AppsViewTest, ChoosingAMenuEntryInTheKeyPopoverKeepsThePopoverOpen) {
  installBundle(home_.path(), "Mail", "com.example.Mail");
  scanInstalledApplications();
  AppsView view;
  view.show();
  settle();
  pickInstalled(view, "mail");
  view.rebuildNow();
  settle();
  auto* row = view.row("com.example.Mail");
  ASSERT_TRUE(row);
  QPointer<AppPopover> pop = row->open(Popover::keys);
  settle();
  ASSERT_TRUE(pop);
  QTest::mouseClick(headerButton(pop, 2), Qt::LeftButton);
  settle();
  auto* keysView = qobject_cast<keys::KeysView*>(pop->content());
  ASSERT_TRUE(keysView);
  ASSERT_EQ(keysView->generalRows().size(), 1u);
  auto* keyBox = keysView->generalRows()[0]->keyBox();
  QTest::mouseClick(keyBox, Qt::LeftButton);
  settle();
  QPointer<QMenu> menu = keyBox->lastMenu();
  ASSERT_TRUE(menu);
  ASSERT_TRUE(menu->isVisible());
  // An entry of the menu itself, chosen as a person does: press and release on its line.
  QWidget* entry = nullptr;
  for (auto* a : menu->actions())
    if (auto* wa = qobject_cast<QWidgetAction*>(a); wa && wa->isEnabled() && !wa->menu()) {
      entry = wa->defaultWidget();
      break;
    }
  ASSERT_TRUE(entry);
  QTest::mouseClick(entry, Qt::LeftButton);
  settle();
  EXPECT_TRUE(!menu || !menu->isVisible()) << "the menu closed";
  ASSERT_TRUE(pop) << "the popover was closed with the menu";
  EXPECT_TRUE(pop->isVisible());
  EXPECT_EQ(QApplication::activePopupWidget(), pop.data());
  const auto& keys = sharedApps().a.get().at("com.example.Mail").key;
  ASSERT_EQ(keys.size(), 1u);
  const auto chosen = keys.begin()->first;
  EXPECT_NE(chosen, keys::kKeylessKey) << "the row took the chosen trigger";
  EXPECT_EQ(settings::sharedKeyHighlighted().h.get(), (settings::KeyHilited{chosen, 0, false}))
      << "the action half is highlighted";
  pop->close();
  settle();
}

// The list is as tall as its rows, both for the rows there when the view is built and for a row
// added while it shows (a row shown only on the next turn would take no room when the list is
// measured, and the new exception would be cut off).
TEST_F(AppsViewTest, TheListMakesRoomForEveryRow) {
  installBundle(home_.path(), "Mail", "com.example.Mail");
  scanInstalledApplications();
  sharedApps().a.modify([](settings::AppMap& m) { m["com.example.Stored"]; });
  AppsView view;
  view.show();
  settle();
  auto* list = view.findChild<QScrollArea*>("exceptionsList");
  ASSERT_TRUE(list);
  const auto rowsFit = [&] {
    int needed = 0;
    for (auto* r : view.rows()) {
      if (!r->isVisible()) return false;
      needed += r->sizeHint().height();
    }
    return list->height() >= needed;
  };
  ASSERT_EQ(view.rows().size(), 1u);
  EXPECT_TRUE(rowsFit()) << "a stored exception's row shows, the list " << list->height() << " high";

  pickInstalled(view, "Mail");
  ASSERT_EQ(view.rows().size(), 2u);
  EXPECT_TRUE(rowsFit()) << "the picked application's row shows, the list " << list->height() << " high";
}

// The panel sits at the screen's right edge: each popover opens where the whole of its width is
// on the screen, beside its row.
TEST_F(AppsViewTest, PopoversStayOnTheScreen) {
  sharedApps().a.modify([](settings::AppMap& m) { m["com.x"]; });
  AppsView view;
  const QRect area = showAtTheRightEdge(view);
  for (Popover kind : {Popover::buttons, Popover::scroll, Popover::keys}) {
    auto* pop = view.row("com.x")->open(kind);
    settle();
    const QRect f = pop->frameGeometry();
    EXPECT_GE(f.left(), area.left()) << static_cast<int>(kind);
    EXPECT_LE(f.right(), area.right()) << static_cast<int>(kind);
    EXPECT_GE(f.top(), area.top()) << static_cast<int>(kind);
    if (f.height() <= area.bottom() + 1 - view.frameGeometry().top()) {
      EXPECT_GE(f.top(), view.frameGeometry().top()) << "over the menu bar above the panel: " << static_cast<int>(kind);
    }
    pop->close();
    settle();
  }
}

// A popover with a long list grows to the room under the panel's top before its list scrolls:
// not cut at two thirds of the screen, as a window sizing itself would be, with rows hidden under
// free space.
TEST_F(AppsViewTest, ALongPopoverTakesTheRoomUnderThePanelBeforeItsListScrolls) {
  sharedApps().a.modify([](settings::AppMap& m) {
    auto& e = m["com.x"];
    for (std::uint64_t b = 2; b < 42; ++b) e.btn[b][0][ActGes::Click][ActDir::None] = settings::defaultBindAction();
  });
  AppsView view;
  const QRect area = showAtTheRightEdge(view);
  auto* pop = view.row("com.x")->open(Popover::buttons);
  settle();
  ASSERT_TRUE(pop);
  auto* list = pop->findChild<QScrollArea*>("bindingsList");
  ASSERT_TRUE(list);
  const int room = area.bottom() + 1 - view.frameGeometry().top();
  EXPECT_GT(list->widget()->sizeHint().height(), room) << "a list longer than the screen";
  EXPECT_GE(pop->frameGeometry().height(), room - 1) << "the popover takes the room there is";
  EXPECT_LE(pop->frameGeometry().height(), room);
  EXPECT_GE(pop->frameGeometry().top(), view.frameGeometry().top()) << "not over the menu bar";
  pop->close();
  settle();
}

// A key popover with more rows than the screen holds keeps to the room under the panel's top and
// its list scrolls, whether the tab view's height limit is unknown (none) or taller than the
// screen the popover opens on; a row added while it shows leaves it so.
TEST_F(AppsViewTest, AKeyPopoverWithManyRowsKeepsToTheScreenAndItsListScrolls) {
  sharedApps().a.modify([](settings::AppMap& m) {
    auto& e = m["com.x"];
    for (std::uint64_t k = 0; k < 80; ++k) e.key[k][0] = settings::defaultBindAction();
  });
  AppsView view;
  const QRect area = showAtTheRightEdge(view);
  const int room = area.bottom() + 1 - view.frameGeometry().top();
  for (const double limit : {0.0, 4.0 * area.height()}) {
    SCOPED_TRACE(limit);
    setTabViewMaxHeight([limit] { return limit; });
    QPointer<AppPopover> pop = view.row("com.x")->open(Popover::keys);
    settle();
    ASSERT_TRUE(pop && pop->isVisible());
    auto* keys = qobject_cast<keys::KeysView*>(pop->content());
    ASSERT_TRUE(keys);
    EXPECT_LE(pop->frameGeometry().height(), room);
    EXPECT_GE(pop->frameGeometry().height(), room - 1) << "the popover takes the room there is";
    EXPECT_GE(pop->frameGeometry().top(), view.frameGeometry().top()) << "not over the menu bar";
    EXPECT_GT(keys->scrollArea()->verticalScrollBar()->maximum(), 0) << "the rows scroll";
    const auto* list = keys->scrollArea();
    EXPECT_LE(list->mapTo(pop, QPoint(0, list->height())).y(), pop->height()) << "the list ends inside the popover";
    QTest::mouseClick(headerButton(pop, 2), Qt::LeftButton);  // a row added
    for (int i = 0; i < 3; ++i) settle();
    ASSERT_EQ(keys->generalRows().size(), 81u);
    EXPECT_LE(pop->frameGeometry().height(), room) << "after a row was added";
    pop->close();
    settle();
    sharedApps().a.modify([](settings::AppMap& m) { m["com.x"].key.erase(keys::kKeylessKey); });
  }
  setTabViewMaxHeight({});
}

// The panel that adds an application by hand lists names only, with no detail columns to cut
// mid-word; cancelling it chooses nothing.
// It opens in the applications folder, whole on the screen below the menu bar, even when the
// panel it was opened from stands at the top of the screen.
TEST_F(AppsViewTest, TheAddByHandPanelListsNamesAndCancelChoosesNothing) {
  const auto applications = standardFolder(SearchPathDirectory::applications, DomainMask::local);
  ASSERT_TRUE(applications);
  fs::create_directories(*applications);
  QWidget panel(nullptr, Qt::FramelessWindowHint);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  panel.setGeometry(area.right() - 400, area.top() + 24, 380, 120);
  panel.show();
  QApplication::setActiveWindow(&panel);
  settle();
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    seen = true;
    EXPECT_EQ(dialog->viewMode(), QFileDialog::List);
    EXPECT_EQ(fs::path(dialog->directory().absolutePath().toStdString()), fs::canonical(*applications));
    const QRect frame = dialog->frameGeometry();
    EXPECT_GE(frame.top(), area.top() + 24) << "not over the menu bar";
    EXPECT_TRUE(area.contains(frame)) << "whole on the screen";
    dialog->reject();
  });
  EXPECT_FALSE(chooseBundleWithPanel().has_value());
  EXPECT_TRUE(seen);
}

TEST_F(AppsViewTest, TheButtonPopoversGreyRowsAreReadOnly) {
  sharedApps().a.modify([](settings::AppMap& m) {
    m[""].btn[4][0][ActGes::Click][ActDir::None] = settings::defaultBindAction();
    m["com.x"].btn.clear();
  });
  AppsView view;
  view.show();
  settle();
  auto* pop = view.row("com.x")->open(Popover::buttons);
  auto* buttons = builtButtonsView(pop);
  ASSERT_TRUE(buttons);
  EXPECT_FALSE(buttons->newItemHint()) << "an exception without bindings shows the global ones";
  auto* grey = buttons->row({4, 0, ActGes::Click, ActDir::None});
  ASSERT_TRUE(grey);
  EXPECT_FALSE(grey->info().own);
  QTest::mouseClick(grey, Qt::LeftButton);
  settle();
  EXPECT_FALSE(sharedBtnHighlighted().h.get().btn) << "a grey row cannot be selected, so its menu never opens";
  grey->pressActionBox();
  settle();
  EXPECT_FALSE(sharedBtnHighlighted().h.get().btn);
  EXPECT_TRUE(sharedApps().a.get().at("com.x").btn.empty());
}

// With no bindings on either side the list is empty and takes no room: the click-through and pan
// section follows the header at the list's paddings, with no empty band between them.
TEST_F(AppsViewTest, TheButtonPopoverOfAnEntryWithoutBindingsHasNoEmptyBand) {
  sharedApps().a.modify([](settings::AppMap& m) {
    m[""].btn.clear();
    m["com.x"].btn.clear();
  });
  AppsView view;
  view.show();
  settle();
  auto* pop = view.row("com.x")->open(Popover::buttons);
  auto* buttons = builtButtonsView(pop);
  ASSERT_TRUE(pop);
  ASSERT_TRUE(buttons);
  settle();
  auto* header = pop->findChild<QWidget*>("popoverHeader");
  auto* section = pop->findChild<QWidget*>("ctPanSection");
  ASSERT_TRUE(header);
  ASSERT_TRUE(section);
  const int headerBottom = header->mapTo(pop, QPoint(0, header->height())).y();
  const int sectionTop = section->mapTo(pop, QPoint(0, 0)).y();
  EXPECT_LE(sectionTop - headerBottom, 32) << "between the header and the section";
  // Nothing of the popover lies below the section but its padding.
  EXPECT_LE(pop->height() - section->mapTo(pop, QPoint(0, section->height())).y(), 40);
  EXPECT_TRUE(test::saveShot(*pop, "apps_button_popover_no_bindings.png"));
  pop->close();
  settle();
}

// ---- the whole program ----

std::vector<std::string> runLines(const test::TempHome& home, const char* name) {
  std::ifstream in(home.path() / "run" / name);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The number after "key": in a session line (0 when absent).
double numberAfter(const std::string& line, const std::string& key) {
  const auto at = line.find("\"" + key + "\":");
  return at == std::string::npos ? 0 : std::strtod(line.c_str() + at + key.size() + 3, nullptr);
}
// The event's horizontal position in a session line (0 when absent).
double xOf(const std::string& line) {
  const auto at = line.find("\"location\":[");
  return at == std::string::npos ? 0 : std::strtod(line.c_str() + at + 12, nullptr);
}
std::int64_t intField(const std::string& line, int field) {
  return static_cast<std::int64_t>(numberAfter(line, std::to_string(field)));
}

TEST_F(AppsViewTest, AnExceptionMadeInTheTabScrollsAndBindsForItsApplicationOnly) {
  const std::string fooPath = installBundle(home_.path(), "Foo", "com.example.Foo");
  scanInstalledApplications();
  // The global entry: plain scrolling and button 3 doing nothing.
  sharedApps().a.modify([](settings::AppMap& m) {
    auto& g = m[""];
    g.scl.smoothEn = false;
    g.btn.clear();
    g.btn[3][0][ActGes::Click][ActDir::None] = settings::defaultBindAction();
  });
  const auto globalSpeed = sharedApps().a.get().at("").scl.speed;
  {
    AppsView view;
    view.show();
    settle();
    pickInstalled(view, "Foo");
    view.rebuildNow();
    auto* row = view.row("com.example.Foo");
    ASSERT_TRUE(row);

    // The scroll popover: the override off and on again, then a faster speed.
    auto* pop = row->open(Popover::scroll);
    settle();
    QTest::mouseClick(headerButton(pop, 1), Qt::LeftButton);
    settle();
    EXPECT_FALSE(sharedApps().a.get().at("com.example.Foo").sclEn);
    QTest::mouseClick(headerButton(pop, 1), Qt::LeftButton);
    settle();
    EXPECT_TRUE(sharedApps().a.get().at("com.example.Foo").sclEn);
    SliderCombo* speed = nullptr;
    for (auto* s : pop->findChildren<SliderCombo*>())
      for (auto* l : s->findChildren<QLabel*>())
        if (l->text() == QString::fromStdString(localized("Scroll tab speed")) && !speed) speed = s;
    ASSERT_TRUE(speed);
    auto* bar = speed->slider();
    // A drag from the left end to the right end, as a person moves a slider.
    const QPoint from(bar->barRect().left() + 2, bar->barRect().center().y());
    const QPoint to(bar->barRect().right() - 1, from.y());
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, bar->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
    settle();
    EXPECT_EQ(sharedApps().a.get().at("com.example.Foo").scl.speed[0], 50);
    EXPECT_GT(sharedApps().a.get().at("com.example.Foo").scl.speed[0], globalSpeed[0]);
    pop->close();
    settle();

    // The button popover: button 3's row selected, then an action from its menu.
    pop = row->open(Popover::buttons);
    auto* buttonsView = builtButtonsView(pop);
    ASSERT_TRUE(buttonsView);
    const buttons::RowKey b3{3, 0, ActGes::Click, ActDir::None};
    ASSERT_TRUE(buttonsView->row(b3));
    QTest::mouseClick(buttonsView->row(b3), Qt::LeftButton);
    settle();
    buttonsView->rebuildNow();
    auto* rowView = buttonsView->row(b3);
    ASSERT_TRUE(rowView->info().highlighted);
    std::unique_ptr<QMenu> menu(rowView->makeActionMenu(nullptr));
    const auto swipe = *actions::actionId("Trigger Swipe U");
    const auto entries = buttons::actionMenuEntries(ActGes::Click, rowView->info().binding);
    bool chosen = false;
    for (std::size_t i = 0; i < entries.size() && !chosen; ++i)
      if (entries[i].kind == buttons::ActionMenuEntry::Action && entries[i].act == swipe) {
        menu->actions()[static_cast<qsizetype>(i)]->trigger();
        chosen = true;
      }
    ASSERT_TRUE(chosen);
    settle();
    pop->close();
    settle();
    EXPECT_EQ(sharedUIApp().id.get(), "com.example.Foo");
  }
  const auto& foo = sharedApps().a.get().at("com.example.Foo");
  EXPECT_EQ(foo.btn.at(3).at(0).at(ActGes::Click).at(ActDir::None).actionSel, *actions::actionId("Trigger Swipe U"));
  ASSERT_TRUE(settings::saveSettingsToDefaults());

  // Foo's window on the left half, another application's on the right; a wheel notch and a
  // button 3 click over each. What each produced is told by where it happened, not by when: on a
  // loaded machine the program takes its input late (its start-up may still be under way), so
  // script times say nothing about when the output comes.
  {
    std::ofstream machine(home_.path() / "machine.plist");
    machine << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>InputScript</key><string>script.plist</string>
<key>RunningApplications</key><array>
  <dict><key>pid</key><integer>41</integer><key>bundleIdentifier</key><string>com.example.Foo</string><key>bundlePath</key><string>)"
            << fooPath << R"(</string><key>localizedName</key><string>Foo</string></dict>
  <dict><key>pid</key><integer>42</integer><key>bundleIdentifier</key><string>com.example.Other</string><key>localizedName</key><string>Other</string></dict>
</array>
<key>Windows</key><array>
  <dict><key>number</key><integer>8</integer><key>pid</key><integer>41</integer><key>x</key><real>0</real><key>y</key><real>0</real><key>width</key><real>700</real><key>height</key><real>900</real></dict>
  <dict><key>number</key><integer>9</integer><key>pid</key><integer>42</integer><key>x</key><real>700</real><key>y</key><real>0</real><key>width</key><real>740</real><key>height</key><real>900</real></dict>
</array>
<key>FrontmostApplication</key><integer>42</integer>
</dict></plist>)";
    auto notch = [](double t, int x) {
      return "<dict><key>time</key><real>" + std::to_string(t) +
             "</real><key>type</key><integer>22</integer><key>location</key><array><real>" + std::to_string(x) +
             "</real><real>400</real></array><key>fields</key><dict><key>11</key><integer>1</integer><key>93</key>"
             "<real>1.0</real><key>96</key><integer>10</integer></dict></dict>\n";
    };
    auto click3 = [](double t, int x) {
      std::string out;
      for (int type : {25, 26})
        out += "<dict><key>time</key><real>" + std::to_string(t + (type == 26 ? 0.05 : 0)) +
               "</real><key>type</key><integer>" + std::to_string(type) + "</integer><key>location</key><array><real>" +
               std::to_string(x) + "</real><real>400</real></array><key>fields</key><dict><key>3</key><integer>3</integer>"
               "</dict></dict>\n";
      return out;
    };
    std::ofstream script(home_.path() / "script.plist");
    script << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array>)" << "\n"
           << notch(0.3, 300) << notch(0.6, 1000) << click3(1.0, 300) << click3(2.0, 1000)
           // A plain move to a spot nothing else visits marks the end.
           << "<dict><key>time</key><real>3.0</real><key>type</key><integer>5</integer><key>location</key>"
              "<array><real>1</real><real>1</real></array></dict>\n"
           << "</array></plist>";
  }
  pid_t pid = test::spawn({(test::binaryDir() / "bin/nimbrevaxon").string()},
                          {{"NIMBREVAXON_HOME", home_.path().string()}, {"QT_QPA_PLATFORM", "offscreen"}});
  ASSERT_GT(pid, 0);
  const auto isMarker = [](const std::string& l) {
    return l.find("\"type\":5,") != std::string::npos && l.find("\"location\":[1.0,1.0]") != std::string::npos;
  };
  const auto ended = [&] {
    for (const auto& l : runLines(home_, "session.jsonl"))
      if (isMarker(l)) return true;
    return false;
  };
  ASSERT_TRUE(test::waitFor(ended, 30s)) << "the script ran to its end";
  ::kill(pid, SIGTERM);
  auto status = test::waitExit(pid, 30s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);

  std::int64_t fooScroll = 0, otherScroll = 0;
  int fooGestures = 0, otherGestures = 0;
  // Foo's window ends at x 700.
  for (const auto& l : runLines(home_, "session.jsonl")) {
    const bool overFoo = xOf(l) < 700;
    if (l.find("\"type\":22") != std::string::npos) {
      (overFoo ? fooScroll : otherScroll) += intField(l, 96);
    } else if (l.find("\"type\":25") == std::string::npos && l.find("\"type\":26") == std::string::npos &&
               l.find("\"type\":5,") == std::string::npos) {
      ++(overFoo ? fooGestures : otherGestures);
    }
  }
  EXPECT_GT(std::abs(fooScroll), std::abs(otherScroll)) << "Foo scrolls with its own, faster speed";
  EXPECT_NE(otherScroll, 0) << "the other application scrolls with the global settings";
  EXPECT_GT(fooGestures, 0) << "button 3 swipes over Foo";
  EXPECT_EQ(otherGestures, 0) << "button 3 does nothing over the other application";

  platform::UserDefaults::resetShared();
  settings::Apps stored;
  coding::decodeInto(platform::UserDefaults::standard().value("appitems").data, stored);
  ASSERT_TRUE(stored.a.get().count("com.example.Foo")) << "the quit save holds the exception";
  const auto& kept = stored.a.get().at("com.example.Foo");
  EXPECT_TRUE(kept.sclEn);
  EXPECT_GT(kept.scl.speed[0], globalSpeed[0]);
  EXPECT_EQ(kept.btn.at(3).at(0).at(ActGes::Click).at(ActDir::None).actionSel, *actions::actionId("Trigger Swipe U"));
}


// The key button's hover fill goes with the pointer, also when the pointer left while the
// key popover held it: after the popover closes the button looks as it did before the hover.
TEST_F(AppsViewTest, AButtonsHoverFillGoesWithThePointerAfterItsPopover) {
  installBundle(home_.path(), "Mail", "com.example.Mail");
  scanInstalledApplications();
  AppsView view;
  view.show();
  settle();
  pickInstalled(view, "mail");
  view.rebuildNow();
  settle();
  auto* row = view.row("com.example.Mail");
  ASSERT_TRUE(row);
  QWidget* key = row->keyButton();
  QCursor::setPos(view.mapToGlobal(QPoint(-50, -50)));
  settle();
  const QImage idle = key->grab().toImage();
  QCursor::setPos(key->mapToGlobal(key->rect().center()));
  QTest::mouseMove(key, key->rect().center());
  settle();
  ASSERT_TRUE(key->underMouse());
  EXPECT_NE(key->grab().toImage(), idle) << "hovered: the fill shows";
  auto* pop = row->open(Popover::keys);
  settle();
  QCursor::setPos(view.mapToGlobal(QPoint(-50, -50)));  // the pointer leaves while the popover is up
  pop->close();
  settle();
  EXPECT_EQ(key->grab().toImage(), idle) << "no fill left behind";
}

// A press on a row's control gives the list the focus, and each popover or picker that opens over
// the tab takes it away and gives it back as it closes; the scroll popover stores its curve's frame count
// as it shows, which refreshes every row: none of that draws the other rows again (each drawing
// of the list goes whole to the window server).
TEST_F(AppsViewTest, PopoversComingAndGoingDrawNoOtherRowAgain) {
  sharedApps().a.modify([](settings::AppMap& m) {
    for (int i = 0; i < 8; ++i)
      m["com.example.App" + std::to_string(i)].url =
          coding::Url{"file:///Applications/App" + std::to_string(i) + ".app/", std::nullopt};
  });
  AppsView view;
  view.resize(380, 500);
  view.show();
  QApplication::setActiveWindow(&view);
  settle();
  auto* row = view.row("com.example.App2");
  auto* other = view.row("com.example.App6");
  ASSERT_TRUE(row && other);
  struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } count;
  for (QWidget* w : other->findChildren<QWidget*>()) w->installEventFilter(&count);
  for (auto [kind, control] : {std::pair{Popover::buttons, row->nameArea()},
                               std::pair{Popover::scroll, row->scrollButton()},
                               std::pair{Popover::keys, row->keyButton()}}) {
    QTest::mousePress(control, Qt::LeftButton, {}, control->rect().center());
    QTest::mouseRelease(control, Qt::LeftButton, {}, control->rect().center());
    settle();
    QPointer<AppPopover> pop = row->popover(kind);
    ASSERT_TRUE(pop && pop->isVisible()) << static_cast<int>(kind);
    pop->close();
    settle();
    EXPECT_TRUE(view.findChild<QScrollArea*>("exceptionsList")->hasFocus()) << static_cast<int>(kind);
  }
  // The running applications' picker, from its button, takes the keyboard for its search field.
  auto* running = view.findChild<QWidget*>("addRunning");
  ASSERT_TRUE(running);
  QTest::mouseClick(running, Qt::LeftButton, {}, running->rect().center());
  settle();
  QPointer<AppPicker> picker = view.findChild<AppPicker*>();
  ASSERT_TRUE(picker && picker->isVisible());
  picker->close();
  settle();
  EXPECT_EQ(count.paints, 0);
}

}  // namespace
}  // namespace nv::ui::apps
