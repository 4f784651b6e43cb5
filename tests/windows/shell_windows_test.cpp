// The shell's windows on Qt (offscreen): status items and their menu, the settings panel, the
// notification and hint windows; timings on the manual loop. Pictures of each go to
// <build>/screenshots for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QAbstractButton>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <limits>
#include <string>
#include <vector>

#include "app/lifecycle.h"
#include "app/relaunch.h"
#include "app/shell_windows.h"
#include "app/shell_window_rules.h"
#include "engine/button_monitor.h"
#include "engine/key_monitor.h"
#include "engine/report_rate.h"
#include "platform/alert/alert.h"
#include "platform/audio/audio_hardware.h"
#include "platform/bundle/bundle.h"
#include "platform/defaults/user_defaults.h"
#include "platform/machine/machine.h"
#include "platform/qt/alert_presenter.h"
#include "platform/qt/application_state.h"
#include "platform/qt/brightening_effect.h"
#include "platform/qt/floating_window.h"
#include "platform/qt/status_bar.h"
#include "platform/qt/symbols.h"
#include "platform/workspace/workspace.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "support/fake_gui_layer.h"
#include "support/input_monitors.h"
#include "support/process.h"
#include "support/temp_home.h"
#include "ui/ui_state.h"
#include "windows/framework/appearance.h"
#include "windows/framework/tab_host.h"
#include "windows/hint_window.h"
#include "windows/notification_window.h"
#include "windows/settings_panel.h"
#include "windows/status_items.h"

namespace nv::app {
namespace {

namespace fs = std::filesystem;
using platform::events::Point;
using platform::events::Rect;
using platform::qt::StatusClick;

// Our own menu bar along the top of the offscreen screen (no system tray there).
class ShellWindowsTest : public test::HomeTest {
 protected:
  void SetUp() override {
    settings::resetSharedStores();
    test::resetMonitors();
    // The hook reads mouse each time it is called. A test that assigns mouse before showing a hint
    // therefore moves where that hint is placed.
    windows.on.mouseLocation = [this] { return std::optional<Point>(mouse); };
    // screenSize() returns a shared value that outlives the test. Saving it here lets TearDown put
    // it back after tests that overwrite it, such as the infinite-size and primary-screen cases.
    savedScreenSize = screenSize();
    screenSize() = {1440, 900};
    panelScreen() = std::nullopt;
  }
  // Undoes what tests install globally: the option hooks from installOptionHooks, any monitor
  // still running, the relaunch path, the screen size and the recorded panel screen.
  void TearDown() override {
    settings::setStatusItemVisibilityHook({});
    settings::setHideApplicationHook({});
    test::resetMonitors();
    setRelaunchProgramPath(std::nullopt);
    screenSize() = savedScreenSize;
    panelScreen() = std::nullopt;
  }
  static std::set<std::string> monitors() { return test::runningMonitors(); }
  // True when the workspace reports this process as the frontmost application. The panel tests use
  // it to see that showing the panel brings the program forward and that closing it gives way.
  static bool programActive() {
    return platform::workspace::frontmostApplication() == platform::workspace::currentApplication();
  }

  // Reads "config" through a newly made defaults object rather than the shared standard one, so it
  // sees only what has reached storage. The hide-and-save test relies on this: savedConfig() stays
  // false while UserDefaults::standard() is still dirty.
  bool savedConfig() {
    platform::UserDefaults fresh(platform::bundle::identifier());
    return fresh.value("config").kind == platform::DefaultsValue::Kind::Data;
  }

  // The on hooks of this fake layer answer the code's questions about the pointer, the screens and
  // the settings panel; tests assign them case by case.
  test::FakeGuiLayer windows;
  // Default pointer position. The hint tests compute their expected corners from it, e.g. the
  // hint's right edge at 700 - 10 = 690 and its bottom at 400 - 10 = 390.
  Point mouse{700, 400};
  std::pair<double, double> savedScreenSize;
};

// A 1440 x 900 screen at the origin.
std::optional<Rect> oneScreen(Point p) {
  // A point outside this rectangle gives no screen, which the panel placement treats as being off
  // every screen.
  Rect screen{{0, 0}, 1440, 900};
  if (screen.contains(p)) return screen;
  return std::nullopt;
}

fs::path screenshotDir() {
  // create_directories does nothing when the directory already exists, so every picture call can
  // go through here.
  auto dir = test::binaryDir() / "screenshots";
  fs::create_directories(dir);
  return dir;
}

void saveShot(const QImage& image, const char* name) {
  auto path = screenshotDir() / name;
  // An ASSERT in a void helper returns only from the helper; the calling test carries on but is
  // marked failed, with the path in the message.
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG")) << path;
}

// Pixels of the image whose colour is strongly red.
int redPixels(const QImage& image) {
  // Converting first lets pixelColor read plain ARGB whatever format grab produced. The thresholds
  // need alpha above 128, red above 180, and green and blue below 110. So (255, 59, 48) counts,
  // while white fails on its green of 255.
  QImage img = image.convertToFormat(QImage::Format_ARGB32);
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      QColor c = img.pixelColor(x, y);
      if (c.alpha() > 128 && c.red() > 180 && c.green() < 110 && c.blue() < 110) ++n;
    }
  return n;
}

bool fullyTransparent(const QImage& image) {
  // An empty image comes back true, since the loops never run.
  QImage img = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(img.pixel(x, y)) != 0) return false;
  return true;
}

// --- Status items ---

class StatusItemsTest : public ShellWindowsTest {
 protected:
  // false builds the menu bar drawn along the top of the screen. The tray variant, built with
  // true, has no menuBar() and is tested separately.
  platform::qt::StatusBar bar{false};
  // Each StatusItems in these tests is built from this bar and panel, so both are fixture members
  // that live for the whole test.
  MainWinManager panel;
};

TEST_F(StatusItemsTest, TheMicrophoneItemStartsHiddenTheMainItemShowsWithItsMenu) {
  StatusItems items(bar, panel);
  items.create();
  auto* mic = items.micStatusItem();
  auto* main = items.mainStatusItem();
  ASSERT_TRUE(mic && main);
  EXPECT_FALSE(mic->isVisible());
  EXPECT_EQ(mic->image().symbol, "microphone.slash");
  // The palette's size and first colour are checked; the second colour is only described in the
  // message.
  EXPECT_EQ(mic->image().palette.size(), 2u) << "red and the label colour from system 12";
  EXPECT_EQ(mic->image().palette.front(), QColor(255, 59, 48));
  EXPECT_TRUE(main->isVisible());
  EXPECT_EQ(main->image(), (platform::qt::StatusImage{"BarIcon", {}}));
  EXPECT_EQ(main->toolTip(), "Nimbrevaxon");
  EXPECT_EQ(main->length(), platform::qt::kVariableStatusItemLength);
  // The menu is not left attached to the item; the right-click test shows it opening and being
  // detached again.
  EXPECT_EQ(main->menu(), nullptr) << "the menu is attached only for a right click";

  auto actions = items.menu().actions();
  // Exactly two entries: Restart first, then Quit. TheMenuEntriesRestartAndQuit triggers them by
  // these indexes.
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0]->text(), "Restart");
  EXPECT_EQ(actions[1]->text(), "Quit");
  EXPECT_FALSE(actions[0]->icon().isNull());

  // Both in the menu bar's right end, the newer one to the left.
  mic->setVisible(true);
  // Frames are in the menu bar window's coordinates. The first check puts main's right edge no
  // further right than mic's left edge. The second puts mic's right end within 20 pixels of the
  // bar's right end.
  auto micFrame = mic->buttonWindowFrame();
  auto mainFrame = main->buttonWindowFrame();
  EXPECT_LT(mainFrame.origin.x + mainFrame.width, micFrame.origin.x + 1);
  EXPECT_GT(micFrame.origin.x + micFrame.width, bar.menuBar()->width() - 20);
  EXPECT_EQ(mainFrame.origin.y, 0);
  EXPECT_EQ(mainFrame.height, platform::qt::MenuBarWindow::kHeight);
}

TEST_F(StatusItemsTest, BeforeSystem12TheMicrophoneImageIsATemplate) {
  // Set before the items are created, so they are built with the older version in place.
  platform::Machine::current().setOsVersion("11.7");
  StatusItems items(bar, panel);
  items.create();
  EXPECT_TRUE(items.micStatusItem()->image().isTemplate());
}

TEST_F(StatusItemsTest, HideIconHidesTheMainItemAndTheProgram) {
  // Set before create(), so the main item starts hidden. The hooks are installed only afterwards,
  // so the later changes to hideIcon are the ones that reach the item and the program.
  settings::sharedOptions().hideIcon = true;
  StatusItems items(bar, panel);
  items.create();
  EXPECT_FALSE(items.mainStatusItem()->isVisible()) << "hidden from the start";
  items.installOptionHooks();

  settings::sharedOptions().hideIcon = false;
  EXPECT_TRUE(items.mainStatusItem()->isVisible());
  EXPECT_FALSE(platform::workspace::isCurrentApplicationHidden());

  // Opens the panel through the items' click handler, so that hiding the icon can then be seen
  // taking the panel away too.
  items.statusBarButtonClicked(StatusClick::LeftUp);
  ASSERT_TRUE(panel.showing());
  settings::sharedOptions().hideIcon = true;
  EXPECT_FALSE(items.mainStatusItem()->isVisible());
  EXPECT_FALSE(panel.showing()) << "hiding the program takes its panel away";
  EXPECT_TRUE(platform::workspace::isCurrentApplicationHidden());
}

TEST_F(StatusItemsTest, ARightClickOpensTheMenuAndLeftClicksStillToggleThePanel) {
  StatusItems items(bar, panel);
  items.create();
  auto* main = items.mainStatusItem();

  // A right click opens the menu, and the item's menu is already detached when click returns. It
  // does not touch the panel.
  main->click(StatusClick::RightUp);
  EXPECT_TRUE(items.menu().isVisible());
  EXPECT_EQ(main->menu(), nullptr) << "detached again";
  EXPECT_FALSE(panel.showing());
  // Hidden by hand so the later left clicks start with no menu up.
  items.menu().hide();

  // The program is not frontmost before the first left click, which makes the later
  // programActive() check meaningful.
  EXPECT_FALSE(programActive());
  main->click(StatusClick::LeftUp);
  EXPECT_TRUE(panel.showing());
  loop().runUntilIdle();  // shown on the turn after the click
  EXPECT_TRUE(panel.win().isVisible());
  EXPECT_TRUE(programActive()) << "the panel comes with the program in front";

  // Both monitors are started by hand so the close can be seen stopping each of them.
  engine::startButtonMonitor();
  engine::startKeyMonitor();
  main->click(StatusClick::LeftUp);
  EXPECT_FALSE(panel.showing());
  EXPECT_FALSE(panel.win().isVisible());
  EXPECT_EQ(monitors(), std::set<std::string>{}) << "closing stops the input monitors";
  EXPECT_TRUE(platform::workspace::isCurrentApplicationHidden());

  // performClick carries no mouse event. It still toggles, here back to showing.
  main->performClick();  // a click that came from no mouse event toggles too
  EXPECT_TRUE(panel.showing());
}

// The item's button reads presses and releases alone: a pointer that rested on it when the menu
// bar appeared sends no enter or move first, and its first click must still count.
TEST_F(StatusItemsTest, ThePressAndReleaseOnTheItemClickWithNothingBeforeThem) {
  // One row per kind of press/release pair sent straight to the item's button widget, with the
  // expected panel and menu state after it.
  struct Case {
    const char* name;
    Qt::MouseButton button;
    bool pressFirst;
    QPoint releaseAt;  // in the button; (-1, -1): the press was taken off the item
    bool panel, menu;
  };
  // (10, 12) lies within the button. (-1, -1) is outside any widget, because local coordinates
  // start at 0, which makes the release count as taken off the item.
  const QPoint inside(10, 12), outside(-1, -1);
  const Case cases[] = {
      {"left click", Qt::LeftButton, true, inside, true, false},
      {"right click", Qt::RightButton, true, inside, false, true},
      {"left press taken off the item", Qt::LeftButton, true, outside, false, false},
      {"left release with no press", Qt::LeftButton, false, inside, false, false},
      {"middle click", Qt::MiddleButton, true, inside, false, false},
  };
  // Each case gets its own panel and items on the shared bar, so a panel opened in one case cannot
  // be closed by the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MainWinManager casePanel;
    StatusItems items(bar, casePanel);
    items.create();
    QWidget* button = items.mainStatusItem()->buttonWidget();
    ASSERT_TRUE(button);
    // underMouse() false shows no Enter was delivered, like a pointer resting on the spot when the
    // bar appeared.
    ASSERT_FALSE(button->underMouse()) << "no enter reached it";
    // Local and global positions are both set. held is the set of buttons still down after the
    // event: the pressed button on a press and none on a release.
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
      QMouseEvent e(type, QPointF(at), QPointF(button->mapToGlobal(at)), c.button, held, Qt::NoModifier);
      QApplication::sendEvent(button, &e);
    };
    if (c.pressFirst) send(QEvent::MouseButtonPress, inside, c.button);
    send(QEvent::MouseButtonRelease, c.releaseAt, Qt::NoButton);
    EXPECT_EQ(casePanel.showing(), c.panel);
    EXPECT_EQ(items.menu().isVisible(), c.menu);
    // Closes any menu the case opened, so the next case starts with it hidden.
    items.menu().hide();
    if (casePanel.showing()) {
      // The second click closes it, again with nothing in between.
      send(QEvent::MouseButtonPress, inside, c.button);
      send(QEvent::MouseButtonRelease, inside, Qt::NoButton);
      EXPECT_FALSE(casePanel.showing());
    }
    // Lets this case's deferred panel turns run before casePanel is destroyed at the end of the
    // iteration.
    loop().runUntilIdle();
  }
}

// A click builds the panel's content at once and shows it on later turns of the loop, so that
// input is served between them; a close in between leaves nothing on screen.
TEST_F(StatusItemsTest, AClickBuildsThePanelThenShowsItOnTheNextTurn) {
  StatusItems items(bar, panel);
  items.create();
  auto* main = items.mainStatusItem();
  main->click(StatusClick::LeftUp);
  EXPECT_TRUE(panel.showing());
  EXPECT_TRUE(panel.win().contentView()) << "built with the click";
  EXPECT_FALSE(panel.win().isVisible()) << "not shown yet";
  loop().runUntilIdle();
  EXPECT_TRUE(panel.win().isVisible());
  EXPECT_TRUE(programActive());

  // Input that comes while it is on its way is served before it shows: its window is made on the
  // turn after the click and shown on a later one, each of which waits for the window system.
  main->click(StatusClick::LeftUp);
  loop().runUntilIdle();
  main->click(StatusClick::LeftUp);
  bool served = false;
  // The marker is queued behind the opening's next step. After one turn it has not run and only
  // the window exists; after the second it has run while the window is still hidden.
  loop().post([&] { served = true; });
  // runOnce at the current time runs one turn without moving the clock, so only steps already due
  // can run.
  loop().runOnce(loop().now());  // one turn
  EXPECT_FALSE(served);
  EXPECT_FALSE(panel.win().isVisible()) << "its window made, not shown";
  loop().runOnce(loop().now());  // one turn
  EXPECT_TRUE(served);
  EXPECT_FALSE(panel.win().isVisible()) << "the input before the showing";
  loop().runUntilIdle();
  EXPECT_TRUE(panel.win().isVisible());

  // Closed before the turn that would show it: never shown, and its content goes as after any close.
  main->click(StatusClick::LeftUp);
  loop().runUntilIdle();
  main->click(StatusClick::LeftUp);
  EXPECT_TRUE(panel.win().contentView());
  main->click(StatusClick::LeftUp);
  EXPECT_FALSE(panel.showing());
  // A second of loop time lets the deferred release of the content run.
  loop().advance(1.0);
  EXPECT_FALSE(panel.win().isVisible());
  EXPECT_FALSE(panel.showing());
  EXPECT_FALSE(panel.win().contentView()) << "released";

  // A click, a close and a click again before the loop turns: the newest content is shown.
  main->click(StatusClick::LeftUp);
  main->click(StatusClick::LeftUp);
  main->click(StatusClick::LeftUp);
  QWidget* newest = panel.win().contentView();
  loop().runUntilIdle();
  EXPECT_TRUE(panel.win().isVisible());
  EXPECT_EQ(panel.win().contentView(), newest);
  loop().advance(1.0);
  EXPECT_TRUE(panel.win().isVisible());
  EXPECT_EQ(panel.win().contentView(), newest) << "the release of the closed one spares it";
}

// The click builds the tab strip only. The selected tab's view, the larger part, comes on a turn
// of its own, and so does each later step of the opening (the window, its picture drawn off
// screen a band a turn, the showing): input that comes meanwhile is served between them. Its
// monitor starts once the panel is on screen; a close on the way leaves nothing built to show.
TEST_F(StatusItemsTest, TheSelectedTabsViewIsBuiltOnATurnOfItsOwnAndInputIsServedBetweenTheSteps) {
  // The builder counts its calls, so the checks can tell on which turn the view was made. Its page
  // has a spacer 350 high, which the step-2 height check adds to the strip-only height.
  int built = 0;
  ui::setTabView(ui::kButtonsTab, [&built] {
    ++built;
    auto* page = new QWidget;
    auto* rows = new QVBoxLayout(page);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->addItem(new QSpacerItem(300, 350));
    return page;
  });
  // The button monitor is tied to this tab, so monitors() shows when the tab comes on screen.
  ui::setTabMonitor(ui::kButtonsTab, engine::startButtonMonitor, engine::stopButtonMonitor);
  setSettingsContentFactory([] { return ui::makeContentView(nullptr); });
  // Selection 2 is the tab this view and monitor are registered on, as the built count and the
  // "button" monitor later confirm.
  settings::sharedOptions().tabSelection = 2;
  StatusItems items(bar, panel);
  items.create();
  auto* main = items.mainStatusItem();

  main->click(StatusClick::LeftUp);
  auto* tabs = panel.win().findChild<ui::CustomTabView*>();
  ASSERT_TRUE(tabs);
  EXPECT_EQ(built, 0) << "the strip only with the click";
  EXPECT_TRUE(tabs->viewPending());
  EXPECT_EQ(tabs->shownIndex(), 2) << "the strip shows the selection";
  EXPECT_EQ(tabs->activeRect(), tabs->highlightTarget()) << "its highlight in place";
  // Height with the tab strip alone; at step 2 it must grow by exactly the page's 350.
  const int stripOnly = panel.win().height();

  int steps = 0;
  // Capped at 100 steps, so a panel that never shows fails the checks instead of looping forever.
  while (!panel.win().isVisible() && steps < 100) {
    bool served = false;
    // Each round posts a marker and then runs one turn. The marker must not run on the step's own
    // turn but on the following one, which shows each step takes a turn of its own with queued
    // input served before the next.
    loop().post([&served] { served = true; });
    loop().runOnce(loop().now());  // the opening's next step
    ++steps;
    EXPECT_FALSE(served) << "step " << steps;
    if (steps == 1) {
      EXPECT_EQ(built, 0) << "the strips' order first";
    }
    if (steps == 2) {
      EXPECT_EQ(built, 1) << "the view on a turn of its own";
      EXPECT_FALSE(tabs->viewPending());
      EXPECT_EQ(panel.win().height(), stripOnly + 350) << "its size up to the panel at once";
      EXPECT_EQ(monitors(), std::set<std::string>{}) << "not on screen yet";
    }
    loop().runOnce(loop().now());  // the input that came meanwhile, before the next step
    EXPECT_TRUE(served) << "step " << steps;
  }
  EXPECT_TRUE(panel.win().isVisible());
  // Five is the number of steps named in the message; more bands just add steps.
  EXPECT_GE(steps, 5) << "the strips' order, the view, the window, at least one band, the showing";
  EXPECT_FALSE(panel.win().updatesEnabled()) << "drawn on a later turn than the showing";
  // Up to ten more turns for painting to be turned on after the showing.
  for (int turn = 0; turn < 10 && !panel.win().updatesEnabled(); ++turn) loop().runOnce(loop().now());
  EXPECT_TRUE(panel.win().updatesEnabled());
  EXPECT_EQ(built, 1);
  EXPECT_EQ(monitors(), std::set<std::string>{"button"}) << "the tab's monitor once on screen";

  // Closed between the view and the showing: the remaining steps do nothing, and the next
  // opening builds its own. Closed between the showing and the first paint, it is drawn when
  // next shown.
  main->click(StatusClick::LeftUp);
  main->click(StatusClick::LeftUp);
  for (int turn = 0; turn < 10 && built < 2; ++turn) loop().runOnce(loop().now());
  EXPECT_EQ(built, 2);
  EXPECT_FALSE(panel.win().isVisible());
  // Closed between the view and the showing. Running the loop to idle must leave nothing visible
  // and no monitor started.
  main->click(StatusClick::LeftUp);
  EXPECT_FALSE(panel.showing());
  loop().runUntilIdle();
  EXPECT_FALSE(panel.win().isVisible());
  EXPECT_EQ(monitors(), std::set<std::string>{});
  // The next opening builds its own view, making built 3, and its tab's monitor starts once it
  // shows.
  main->click(StatusClick::LeftUp);
  loop().runUntilIdle();
  EXPECT_TRUE(panel.win().isVisible());
  EXPECT_EQ(built, 3);
  EXPECT_EQ(monitors(), std::set<std::string>{"button"});
  // Close, then open and run until it is visible but before its first paint; updatesEnabled() is
  // still false there.
  main->click(StatusClick::LeftUp);
  main->click(StatusClick::LeftUp);
  for (int turn = 0; turn < 100 && !panel.win().isVisible(); ++turn) loop().runOnce(loop().now());
  ASSERT_FALSE(panel.win().updatesEnabled());
  // Closing at that point turns updates back on, so a later direct show is drawn at once.
  main->click(StatusClick::LeftUp);
  EXPECT_TRUE(panel.win().updatesEnabled()) << "closed before its first paint";
  panel.showSettingsPanel(*main);
  EXPECT_TRUE(panel.win().isVisible());
  EXPECT_TRUE(panel.win().updatesEnabled());
  panel.hideSettingsPanel();
  // The content factory and tab registry are global, so they are reset for the tests that follow.
  setSettingsContentFactory({});
  ui::resetTabRegistry();
}

TEST_F(StatusItemsTest, TheMenuEntriesRestartAndQuit) {
  StatusItems items(bar, panel);
  items.create();
  // A path under the temporary home that does not exist, so Restart can start nothing.
  setRelaunchProgramPath(home_.path() / "missing");
  items.menu().actions()[0]->trigger();
  loop().runUntilIdle();
  // With no new copy started, Restart leaves the loop running; the quit request comes only from
  // Quit.
  EXPECT_FALSE(loop().quitRequested()) << "no new copy could start: this one keeps running";
  items.menu().actions()[1]->trigger();
  loop().runUntilIdle();
  EXPECT_TRUE(loop().quitRequested()) << "the program's quit path";

  // A stand-in for the new copy notes its start.
  const fs::path started = home_.path() / "started";
  const fs::path standIn = home_.path() / "new copy";
  // A shell script that creates the started file when run; owner_all gives it execute permission.
  std::ofstream(standIn) << "#!/bin/sh\ntouch '" << started.string() << "'\n";
  fs::permissions(standIn, fs::perms::owner_all);
  setRelaunchProgramPath(standIn);
  items.menu().actions()[0]->trigger();
  // The relaunched program runs as another process, so the test polls for up to 20 seconds for the
  // file it creates.
  EXPECT_TRUE(test::waitFor([&] { return fs::exists(started); }, std::chrono::seconds(20)));
}

TEST_F(StatusItemsTest, TheMicrophoneItemTogglesTheMicrophoneFromSystem15Only) {
  StatusItems items(bar, panel);
  items.create();
  namespace audio = platform::audio;
  // One input device control with a default setup; controlValues() reports its mute state, one
  // entry per control.
  audio::control::setInputDevice(std::vector<audio::control::ControlSetup>{{}});
  // Runs the loop, drains loop_'s queue, then runs the loop again, so work the queue hands back to
  // the loop is done too.
  auto settle = [&] {
    loop().runUntilIdle();
    loop_.queue().drain();
    loop().runUntilIdle();
  };
  // On 14.6 the click leaves the control unmuted.
  platform::Machine::current().setOsVersion("14.6");
  items.micStatusItem()->click(StatusClick::LeftUp);
  settle();
  EXPECT_EQ(audio::control::controlValues(), std::vector<bool>{false});

  platform::Machine::current().setOsVersion("15.1");
  items.micStatusItem()->click(StatusClick::LeftUp);
  // Draining the queue alone is not enough; the mute is applied only once the loop turns
  // afterwards.
  loop_.queue().drain();
  EXPECT_EQ(audio::control::controlValues(), std::vector<bool>{false}) << "on a later turn of the loop";
  settle();
  EXPECT_EQ(audio::control::controlValues(), std::vector<bool>{true}) << "muted";
  audio::control::reset();
}

TEST_F(StatusItemsTest, TheMenuBarTakesTheSpacingPreferences) {
  StatusItems items(bar, panel);
  items.create();
  items.micStatusItem()->setVisible(true);
  // Distance between the two items' centres, which shrinks when the spacing preference shrinks.
  auto gap = [&] {
    auto a = items.mainStatusItem()->buttonWindowFrame();
    auto b = items.micStatusItem()->buttonWindowFrame();
    return (b.origin.x + b.width / 2) - (a.origin.x + a.width / 2);
  };
  double wide = gap();
  // With spacing 6, the centres are exactly one icon size plus 6 apart.
  bar.menuBar()->setItemSpacing(6, 3);
  EXPECT_LT(gap(), wide);
  EXPECT_EQ(gap(), platform::qt::MenuBarWindow::kIconSize + 6);
  // Out-of-range values are clamped: a spacing of -5 comes back as 0 and a padding of 100000 as
  // 32.
  bar.menuBar()->setItemSpacing(-5, 100000);
  EXPECT_EQ(bar.menuBar()->itemSpacing(), 0);
  EXPECT_EQ(bar.menuBar()->selectionPadding(), 32);
}

TEST_F(ShellWindowsTest, WithTheSystemTrayTheItemsKeepTheirClicksAndMenu) {
  // The tray variant has no menu bar and no button widget, but clicks sent through click() still
  // open the menu and the panel.
  platform::qt::StatusBar tray(true);
  EXPECT_TRUE(tray.usesSystemTray());
  EXPECT_EQ(tray.menuBar(), nullptr);
  MainWinManager panel;
  StatusItems items(tray, panel);
  items.create();
  EXPECT_EQ(items.mainStatusItem()->buttonWidget(), nullptr);
  items.mainStatusItem()->click(StatusClick::RightUp);
  EXPECT_TRUE(items.menu().isVisible());
  items.menu().hide();
  items.mainStatusItem()->click(StatusClick::LeftUp);
  EXPECT_TRUE(panel.showing());
  // The frame must still have width, since the panel is placed against it.
  auto frame = items.mainStatusItem()->buttonWindowFrame();
  EXPECT_GT(frame.width, 0) << "somewhere to hang the panel from";
}

// --- Settings panel ---

class SettingsPanelTest : public ShellWindowsTest {
 protected:
  MainWinManager panel;
};

TEST_F(SettingsPanelTest, OpensUnderTheItemStartsTheTabsMonitorAndClosesItAgain) {
  // The tab host with the tabs' monitors, as the settings window installs them.
  ui::setTabMonitor(ui::kCursorTab, engine::startReportRateMeter, engine::stopReportRateMeter);
  ui::setTabMonitor(ui::kButtonsTab, engine::startButtonMonitor, engine::stopButtonMonitor);
  setSettingsContentFactory([] { return ui::makeContentView(nullptr); });
  windows.on.screenContainingPoint = oneScreen;
  settings::sharedOptions().tabSelection = 2;
  // The item is 30 wide at x 1000 and 24 high. The expected position has its top at the item's
  // bottom, y 24, and x = 1000 - 380 / 2 = 810.
  panel.showSettingsPanel(Rect{{1000, 0}, 30, 24});
  EXPECT_TRUE(panel.showing());
  EXPECT_EQ(panel.win().pos(), QPoint(810, 24));
  EXPECT_EQ(panel.win().width(), 380);
  ASSERT_TRUE(panel.win().contentView());
  EXPECT_TRUE(programActive());
  EXPECT_EQ(monitors(), std::set<std::string>{"button"}) << "the tab starts its monitor when it comes on screen";
  // panelScreen() records the screen found for the item; here it is oneScreen's 1440 x 900 frame.
  EXPECT_EQ(panelScreen(), oneScreen({0, 0}));

  // Started by hand, so the hide can be seen stopping it along with the tab's monitor.
  engine::startKeyMonitor();
  panel.hideSettingsPanel();
  EXPECT_EQ(monitors(), std::set<std::string>{}) << "the tab's own stop, then the panel's of both input monitors";

  settings::sharedOptions().tabSelection = 1;
  panel.showSettingsPanel(Rect{{1000, 0}, 30, 24});
  EXPECT_EQ(monitors(), std::set<std::string>{"meter"});
  panel.hideSettingsPanel();
  EXPECT_EQ(monitors(), std::set<std::string>{});
  setSettingsContentFactory({});
  ui::resetTabRegistry();
}

TEST_F(SettingsPanelTest, NearTheRightEdgeThePanelEndsAtTheScreensEdge) {
  windows.on.screenContainingPoint = [](Point p) -> std::optional<Rect> {
    Rect screen{{0, 0}, 1280, 800};
    if (screen.contains(p)) return screen;
    return std::nullopt;
  };
  // Placed by the same rule, x would be 1250 - 190 = 1060, ending at 1440. That is past this
  // 1280-wide screen, so the panel is moved to end at 1280, x = 900.
  panel.showSettingsPanel(Rect{{1250, 0}, 26, 24});
  EXPECT_EQ(panel.win().x() + panel.win().width(), 1280);
  EXPECT_EQ(screenSize(), (std::pair<double, double>{1280, 800})) << "measured from the panel's screen";

  // Off every screen: placed as computed, no panel screen, the size kept.
  panel.hideSettingsPanel();
  // With no screen found, the panel stays at the computed 3000 - 190 = 2810, and the screen size
  // keeps the last measured 1280 x 800.
  windows.on.screenContainingPoint = [](Point) { return std::optional<Rect>(); };
  panel.showSettingsPanel(Rect{{3000, 0}, 26, 24});
  EXPECT_EQ(panel.win().x(), 2810);
  EXPECT_FALSE(panelScreen());
  EXPECT_EQ(screenSize(), (std::pair<double, double>{1280, 800}));
}

// The tabs size themselves against the screen the panel opens on, the first opening too (the
// start-up measured another display: the menu-bar display of machine.plist).
TEST_F(SettingsPanelTest, EveryOpeningSizesTheTabsAgainstThePanelsScreen) {
  // The starting height of 960 differs from the panel screen's 1060, so the recorded heights show
  // which of the two the tabs read.
  screenSize() = {1440, 960};
  windows.on.screenContainingPoint = [](Point p) -> std::optional<Rect> {
    Rect screen{{0, 0}, 1440, 1060};
    if (screen.contains(p)) return screen;
    return std::nullopt;
  };
  // The screen height the tabs read (their limit is 105 less) when they are built.
  std::vector<double> heights;
  // The factory runs on each showing and records the screen height in place at that moment.
  setSettingsContentFactory([&heights] {
    heights.push_back(screenSize().second);
    return new QWidget;
  });
  for (int i = 0; i < 3; ++i) {
    panel.showSettingsPanel(Rect{{1000, 0}, 30, 24});
    panel.hideSettingsPanel();
  }
  EXPECT_EQ(heights, (std::vector<double>{1060, 1060, 1060}));
  setSettingsContentFactory({});
}

TEST_F(SettingsPanelTest, AfterHidingTheViewGoesAtOneTenthAndTheSettingsAreSavedAtThreeTenths) {
  windows.on.screenContainingPoint = oneScreen;
  panel.showSettingsPanel(Rect{{1000, 0}, 30, 24});
  panel.hideSettingsPanel();
  EXPECT_TRUE(panel.win().contentView()) << "the view outlives the order-out briefly";
  // At 0.09 s after the hide the view is still there; by 0.11 s it is gone. The save comes later:
  // still absent at 0.29 s, and at 0.31 s only marked dirty until drainBackground runs the writer.
  loop().advance(0.09);
  EXPECT_TRUE(panel.win().contentView());
  loop().advance(0.02);
  EXPECT_FALSE(panel.win().contentView());
  loop().advance(0.18);
  EXPECT_FALSE(savedConfig());
  loop().advance(0.02);
  EXPECT_FALSE(savedConfig()) << "the main loop only hands the save to the background writer";
  EXPECT_TRUE(platform::UserDefaults::standard().dirty());
  drainBackground();
  EXPECT_TRUE(savedConfig());
  EXPECT_FALSE(platform::UserDefaults::standard().dirty());
}

TEST_F(SettingsPanelTest, ShowingAgainRightAfterHidingKeepsTheNewView) {
  windows.on.screenContainingPoint = oneScreen;
  panel.showSettingsPanel(Rect{{1000, 0}, 30, 24});
  panel.hideSettingsPanel();
  // Shown again 0.05 s after the hide, before the old view's 0.1 s release. Advancing 0.5 s passes
  // both that release and the save time.
  loop().advance(0.05);
  panel.showSettingsPanel(Rect{{1000, 0}, 30, 24});
  loop().advance(0.5);
  EXPECT_TRUE(panel.showing());
  EXPECT_TRUE(panel.win().contentView()) << "a release meant for the old view spares the new one";
  drainBackground();
  EXPECT_TRUE(savedConfig()) << "each hide saves";
}

TEST_F(SettingsPanelTest, InsideIsDarkWhileTheSystemThemeReportsTheSystemsAppearance) {
  QPalette light;
  light.setColor(QPalette::Window, QColor(236, 236, 236));
  light.setColor(QPalette::WindowText, Qt::black);
  // The system palette is light while systemTheme is preset to Dark. Showing the panel sets
  // systemTheme to Light, yet the view is still drawn dark.
  ui::setSystemPalette(light);
  ui::sharedUIState().systemTheme = ui::ColorScheme::Dark;

  panel.showSettingsPanel(Rect{{1000, 0}, 30, 24});
  auto* view = panel.win().contentView();
  ASSERT_TRUE(view);
  EXPECT_LT(view->palette().color(QPalette::Window).lightness(), 60) << "drawn dark";
  EXPECT_EQ(view->font().pixelSize(), 13) << "in the window's one unit, points drawn as pixels";
  EXPECT_EQ(view->font().weight(), ui::resolvedWeight(QFont::Light));
  EXPECT_EQ(ui::sharedUIState().systemTheme.get(), ui::ColorScheme::Light);

  QPalette dark = light;
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  // A darker window colour while the panel is shown turns systemTheme back to Dark. The light
  // palette is put back afterwards for the tests that follow.
  ui::setSystemPalette(dark);
  EXPECT_EQ(ui::sharedUIState().systemTheme.get(), ui::ColorScheme::Dark) << "follows a change while shown";
  ui::setSystemPalette(light);
}

TEST_F(SettingsPanelTest, TheTabHostFillsThePanel) {
  setSettingsContentFactory([] {
    auto* host = new QWidget;
    host->setObjectName("tabHost");
    // A fixed 380 x 520 host, so the panel's height must come out as exactly 520.
    host->setFixedSize(380, 520);
    return host;
  });
  panel.showSettingsPanel(Rect{{1000, 0}, 30, 24});
  setSettingsContentFactory({});
  ASSERT_TRUE(panel.win().contentView());
  EXPECT_TRUE(panel.win().contentView()->findChild<QWidget*>("tabHost"));
  EXPECT_EQ(panel.win().height(), 520);
}

// --- Notification window ---

class NotificationTest : public ShellWindowsTest {
 protected:
  NotifWinManager notifications;
  // One NotifView per window, in windows() order. Tests index it after earlier windows have
  // closed, so index 0 can mean a later notice.
  std::vector<NotifView*> views() {
    std::vector<NotifView*> out;
    for (auto* w : notifications.windows()) out.push_back(w->findChild<NotifView*>());
    return out;
  }
};

// Against a screen of unknown (infinite) size the notification is placed at bounded pixels.
TEST_F(NotificationTest, AnInfiniteScreenSizePlacesItWithinWhatAWindowCanTake) {
  screenSize() = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  notifications.showNotification("capslock.fill");
  ASSERT_EQ(notifications.windows().size(), 1u);
  const QPoint at = notifications.windows()[0]->pos();
  // (Converted unbounded, the infinite coordinate came out as the most negative int.)
  for (int c : {at.x(), at.y()}) {
    // Both coordinates must lie within plus or minus 2^24 = 16777216.
    EXPECT_LE(c, 1 << 24);
    EXPECT_GE(c, -(1 << 24));
  }
}

TEST_F(NotificationTest, FadesInAtOnceOutAfterHalfASecondAndClosesWhenFaded) {
  notifications.showNotification("capslock.fill");
  auto windows = notifications.windows();
  ASSERT_EQ(windows.size(), 1u);
  auto* w = windows[0];
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->testAttribute(Qt::WA_TransparentForMouseEvents));
  // On the 1440 x 900 screen, x 670 = 720 - 50 and the bottom at 900 - 200 = 700, which fit a 100
  // x 100 window.
  EXPECT_EQ(w->pos(), QPoint(670, 600)) << "centred, 200 points above the bottom";
  // The shared visible state turns on only when the loop turns after the call.
  EXPECT_FALSE(notifications.state().isVisible.get());

  loop().runUntilIdle();
  EXPECT_TRUE(notifications.state().isVisible.get());
  loop().advance(0.1);
  EXPECT_EQ(views()[0]->opacity(), 1.0);
  // Still visible at 0.49 s, hidden at 0.51 s; the window stays until the fade-out ends, and is
  // gone by 0.61 s.
  loop().advance(0.39);
  EXPECT_TRUE(notifications.state().isVisible.get());
  loop().advance(0.02);
  EXPECT_FALSE(notifications.state().isVisible.get());
  EXPECT_EQ(notifications.windows().size(), 1u);
  loop().advance(0.1);
  EXPECT_TRUE(notifications.windows().empty()) << "closed when the fade-out is done";
}

TEST_F(NotificationTest, BeforeSystem14TheWindowClosesOneSecondAfterTheCall) {
  platform::Machine::current().setOsVersion("13.6");
  notifications.showNotification("microphone");
  // Before system 14 the fade state is already off at 0.7 s but the window stays. It is closed by
  // 1.01 s, one second after the call.
  loop().advance(0.7);
  EXPECT_EQ(notifications.windows().size(), 1u);
  EXPECT_FALSE(notifications.state().isVisible.get());
  loop().advance(0.31);
  EXPECT_TRUE(notifications.windows().empty());
}

TEST_F(NotificationTest, TwoQuickNoticesShareTheFadeAndBothClose) {
  notifications.showNotification("capslock.fill");
  // The second notice comes 0.2 s into the first one's showing.
  loop().advance(0.2);
  notifications.showNotification("capslock");
  ASSERT_EQ(notifications.windows().size(), 2u);
  EXPECT_EQ(views()[1]->opacity(), 1.0) << "the shared state is already visible";
  loop().advance(0.35);  // 0.55: the first one's fade-out hides both symbols
  EXPECT_FALSE(notifications.state().isVisible.get());
  EXPECT_LT(views()[1]->opacity(), 1.0);
  loop().advance(0.06);  // 0.61
  ASSERT_EQ(notifications.windows().size(), 1u);
  // The first window has closed, so index 0 is now the second notice.
  EXPECT_EQ(views()[0]->symbol(), "capslock");
  loop().advance(0.2);
  EXPECT_TRUE(notifications.windows().empty());
}

TEST_F(NotificationTest, SlashedSymbolsAreRedAndWhiteOthersWhite) {
  // A slashed name gets the red colour plus white; any other name gets white alone.
  EXPECT_EQ(notificationPalette("microphone.slash"), (std::vector<QColor>{QColor(255, 59, 48), Qt::white}));
  EXPECT_EQ(notificationPalette("microphone"), std::vector<QColor>{Qt::white});
  notifications.showNotification("microphone.slash");
  notifications.showNotification("microphone");
  loop().advance(0.2);
  auto v = views();
  // More than 20 strongly red pixels in the slashed symbol, none in the plain one.
  EXPECT_GT(redPixels(v[0]->grab().toImage()), 20);
  EXPECT_EQ(redPixels(v[1]->grab().toImage()), 0);
}

TEST_F(NotificationTest, OnSystem11TheWindowOpensButShowsNothing) {
  // On 11.7 the window opens and is visible, but its picture is fully transparent.
  platform::Machine::current().setOsVersion("11.7");
  notifications.showNotification("microphone.slash");
  loop().advance(0.2);
  ASSERT_EQ(notifications.windows().size(), 1u);
  EXPECT_TRUE(notifications.windows()[0]->isVisible());
  EXPECT_TRUE(fullyTransparent(notifications.windows()[0]->grab().toImage()));
}

TEST(Brightening, MultipliesColoursKeepsAlphaAndClampsAtWhite) {
  // Three pixels: an ordinary colour, white at half alpha, and a fully transparent red.
  QImage img(3, 1, QImage::Format_ARGB32);
  img.setPixel(0, 0, qRgba(100, 50, 20, 255));
  img.setPixel(1, 0, qRgba(255, 255, 255, 128));
  img.setPixel(2, 0, qRgba(200, 10, 0, 0));
  QImage out = platform::qt::brightened(img, 2.0);
  // Each channel doubles, 100, 50, 20 becoming 200, 100, 40; alpha 255 is kept.
  EXPECT_EQ(out.pixel(0, 0), qRgba(200, 100, 40, 255));
  // 255 times 2 clamps at 255, and the alpha of 128 is unchanged.
  EXPECT_EQ(out.pixel(1, 0), qRgba(255, 255, 255, 128));
  // Only the alpha of the transparent pixel is checked; it stays 0.
  EXPECT_EQ(qAlpha(out.pixel(2, 0)), 0);
  EXPECT_EQ(platform::qt::brightened(img, 1.0), img) << "ordinary screens: unchanged";
}

// --- Hint window ---

class HintTest : public ShellWindowsTest {
 protected:
  HintWinManager hints;
  // The control spans x 600 to 720 and y 380 to 402, which contains the default pointer at (700,
  // 400).
  const Rect control{{600, 380}, 120, 22};
  std::string shownText() {
    // Empty text when no HintView is the content, such as after the fade-out has released it.
    auto* view = dynamic_cast<HintView*>(hints.contentView());
    return view ? view->text() : std::string();
  }
};

TEST_F(HintTest, RestingEightTenthsShowsItAboveAndLeftOfThePointer) {
  // true as the last argument is the pointer entering, false leaving. The second argument chooses
  // the large layout, as the 300 + 20 width check further down shows.
  hints.hoverChanged("Speed of scrolling", false, control, true);
  loop().advance(0.79);
  EXPECT_FALSE(hints.isPanelVisible());
  loop().advance(0.02);
  EXPECT_TRUE(hints.isPanelVisible());
  EXPECT_EQ(shownText(), "Speed of scrolling");
  // showToken counts the showings: 1 after the first.
  EXPECT_EQ(hints.showToken, 1);
  const QWidget& w = hints.window();
  EXPECT_EQ(w.x() + w.width(), 700 - 10) << "right edge 10 points left of the pointer";
  EXPECT_EQ(w.y() + w.height(), 400 - 10) << "bottom 10 points above it";
  EXPECT_EQ(hints.hintOrigin, (Point{double(w.x()), double(w.y())}));
  EXPECT_TRUE(w.testAttribute(Qt::WA_TransparentForMouseEvents));
  loop().advance(0.3);
  EXPECT_EQ(hints.alpha(), 1.0);
}

TEST_F(HintTest, ABriefPassShowsNothing) {
  // Every stay is shorter than the 0.8 s delay, so nothing is shown and the token and text stay
  // empty.
  for (double stay : {0.2, 0.6, 0.79}) {
    hints.hoverChanged("Speed", false, control, true);
    loop().advance(stay);
    hints.hoverChanged("Speed", false, control, false);
    loop().advance(2);
    EXPECT_FALSE(hints.isPanelVisible()) << stay;
    EXPECT_EQ(hints.showToken, 0) << stay;
    EXPECT_EQ(hints.currentText, "") << stay;
  }
}

TEST_F(HintTest, WhileUpANeighbourSwapsTheTextAtOnceAndComingBackSoonKeepsIt) {
  hints.hoverChanged("First", false, control, true);
  loop().advance(1.2);
  ASSERT_TRUE(hints.isPanelVisible());

  // Leave and enter in the same turn. While the panel is up, the new text replaces the old at once
  // with no delay.
  hints.hoverChanged("First", false, control, false);
  hints.hoverChanged("Second", true, control, true);
  EXPECT_EQ(shownText(), "Second") << "no delay while the panel is up";
  EXPECT_EQ(hints.contentView()->width(), 300 + 20) << "the large layout";
  loop().advance(0.5);
  EXPECT_TRUE(hints.isPanelVisible()) << "the first one's leave does not hide the second";

  // Back within 0.2 s of leaving, below the 0.3 s grace, so the hint stays at full alpha.
  hints.hoverChanged("Second", true, control, false);
  loop().advance(0.2);
  hints.hoverChanged("Second", true, control, true);
  loop().advance(1);
  EXPECT_TRUE(hints.isPanelVisible()) << "back within 0.3 s: stays";
  EXPECT_EQ(hints.alpha(), 1.0);

  hints.hoverChanged("Second", true, control, false);
  // 0.31 s after the leave the text is cleared and the fade begins. By 0.62 s the panel is hidden,
  // its view released and alpha 0.
  loop().advance(0.31);
  EXPECT_EQ(hints.currentText, "");
  EXPECT_TRUE(hints.isPanelVisible()) << "fading";
  loop().advance(0.31);
  EXPECT_FALSE(hints.isPanelVisible());
  EXPECT_EQ(hints.contentView(), nullptr);
  EXPECT_EQ(hints.alpha(), 0.0);
}

TEST_F(HintTest, AShowDuringTheFadeOutKeepsThePanelUp) {
  // showHint shows without the hover delay. The second show comes 0.15 s into the fade-out, keeps
  // the panel up and raises showToken to 2.
  hints.showHint("One", false, control);
  loop().advance(0.4);
  hints.hideHint();
  loop().advance(0.15);
  hints.showHint("Two", false, control);
  loop().advance(1);
  EXPECT_TRUE(hints.isPanelVisible());
  EXPECT_EQ(shownText(), "Two");
  EXPECT_EQ(hints.alpha(), 1.0);
  EXPECT_EQ(hints.showToken, 2);
}

TEST_F(HintTest, NearTheTopOfTheScreenItGoesBelowTheControl) {
  // The panel screen gives the hint code the screen's top edge. The pointer at y 30 is too close
  // to it to place the hint above.
  panelScreen() = Rect{{0, 0}, 1440, 900};
  mouse = {700, 30};
  hints.showHint("Top", false, Rect{{650, 20}, 120, 22});
  loop().runUntilIdle();
  const QWidget& w = hints.window();
  // The expected y simplifies to 20 + 22 + 8 = 50: 8 below the control's bottom edge at 42.
  int unflipped = 30 - 10 - w.height();
  EXPECT_EQ(w.y(), unflipped + 22 + w.height() + 8);
}

TEST_F(HintTest, TheProgramGoingInactiveTakesItAway) {
  hints.showHint("Bye", false, control);
  loop().advance(0.5);
  ASSERT_TRUE(hints.isPanelVisible());
  // Posted straight to the program's own notification centre, as if the program were about to lose
  // focus.
  platform::workspace::applicationNotificationCenter().post(
      {platform::workspace::kApplicationWillResignActiveNotification, {}});
  loop().runUntilIdle();
  EXPECT_FALSE(hints.isPanelVisible());
}

TEST_F(HintTest, GoingToAnotherApplicationOnTheDesktopClosesThePanelAndTheHint) {
  namespace ws = platform::workspace;
  MainWinManager panel;
  // These hooks let the lifecycle observers ask whether the panel is showing and close it.
  // forwardApplicationState turns Qt's state changes into the workspace notifications and returns
  // a connection to disconnect later.
  windows.on.screenContainingPoint = oneScreen;
  windows.on.settingsPanelShowing = [&] { return panel.showing(); };
  windows.on.hideSettingsPanel = [&] { panel.hideSettingsPanel(); };
  registerLifecycleObservers();
  auto connection = platform::qt::forwardApplicationState(*qApp);
  int resigned = 0;
  auto own = ws::applicationNotificationCenter();
  // Counts resign notifications, so the second report below can be seen adding none.
  auto token = own.addObserver(ws::kApplicationWillResignActiveNotification, [&](const ws::Notification&) { ++resigned; });

  panel.showSettingsPanel(Rect{{1000, 0}, 30, 24});
  // Qt reporting the program active makes it frontmost, checked before the hint is shown.
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  loop().runUntilIdle();
  EXPECT_EQ(ws::frontmostApplication(), ws::currentApplication());
  hints.showHint("Bye", false, control);
  loop().advance(0.5);
  ASSERT_TRUE(hints.isPanelVisible());
  ASSERT_TRUE(panel.showing());

  // Going inactive posts one resign, closes the panel and the hint, and the program stops being
  // frontmost.
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  loop().runUntilIdle();
  EXPECT_EQ(resigned, 1);
  EXPECT_FALSE(panel.showing());
  EXPECT_FALSE(hints.isPanelVisible());
  EXPECT_NE(ws::frontmostApplication(), ws::currentApplication());
  // Already inactive: a second report changes nothing.
  emit qApp->applicationStateChanged(Qt::ApplicationHidden);
  loop().runUntilIdle();
  EXPECT_EQ(resigned, 1);

  // Undone in reverse order. The final second of loop time lets timers left by the close run
  // before the fixture tears down.
  own.removeObserver(token);
  QObject::disconnect(connection);
  unregisterLifecycleObservers();
  loop().advance(1.0);
}

TEST_F(HintTest, HoveringAViewWithAHintFollowsTheSameRules) {
  QWidget control;
  control.setGeometry(100, 100, 80, 20);
  attachHint(&control, "Hovered help", false, hints);
  QWidget plain;
  attachHint(&plain, "", false, hints);  // no text: nothing attached

  // Enter sets inside and the current text at once. The hint itself appears only after 0.9 s,
  // which passes the 0.8 s delay.
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(&control, &enter);
  EXPECT_TRUE(hints.inside);
  EXPECT_EQ(hints.currentText, "Hovered help");
  loop().advance(0.9);
  EXPECT_EQ(shownText(), "Hovered help");
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&control, &leave);
  EXPECT_FALSE(hints.inside);
  // Enter on the widget with no text changes nothing.
  QApplication::sendEvent(&plain, &enter);
  EXPECT_FALSE(hints.inside);
}

// A menu entry's hint: shown beside its menu, level with the entry, covering none of the
// entries; gone when the menu closes (a choice or Escape hides the entry, which gets no leave)
// and when a hovered view is deleted.
TEST_F(HintTest, AMenuEntrysHintSitsBesideTheMenuAndGoesWhenTheMenuCloses) {
  QMenu menu;
  auto* entry = new QWidgetAction(&menu);
  auto* label = new QWidget;
  // The entry's widget is 160 x 22. processEvents lets the popup at (400, 300) actually show
  // before the hover.
  label->setMinimumSize(160, 22);
  entry->setDefaultWidget(label);
  menu.addAction(entry);
  menu.addAction("Another entry");
  attachHint(label, "What this entry does", false, hints);
  menu.popup(QPoint(400, 300));
  QApplication::processEvents();
  ASSERT_TRUE(menu.isVisible());
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(label, &enter);
  loop().advance(0.9);
  ASSERT_TRUE(hints.isPanelVisible());
  const QRect m = menu.frameGeometry();
  const QRect h = hints.window().frameGeometry();
  EXPECT_FALSE(h.intersects(m)) << "the hint covers the menu";
  // QRect::right() is the last column inside, so right() + 1 is the first column past the menu;
  // the hint starts 4 further on.
  EXPECT_EQ(h.left(), m.right() + 1 + 4) << "right of the menu";
  EXPECT_EQ(h.top(), label->mapToGlobal(QPoint(0, 0)).y()) << "level with the entry";

  // Closing the menu sends the entry no Leave, yet the hint must go.
  menu.close();  // what a choice or Escape does
  loop().advance(1.0);
  EXPECT_FALSE(hints.isPanelVisible()) << "the hint outlived its menu";
  EXPECT_FALSE(hints.inside);

  // A hovered view deleted (its row rebuilt) takes its hint with it.
  auto* row = new QWidget;
  row->setGeometry(100, 100, 80, 20);
  attachHint(row, "Row help", false, hints);
  QApplication::sendEvent(row, &enter);
  loop().advance(0.9);
  ASSERT_TRUE(hints.isPanelVisible());
  // Deleting the hovered widget must hide the hint even though no Leave arrives.
  delete row;
  loop().advance(1.0);
  EXPECT_FALSE(hints.isPanelVisible());
}

TEST(HintPlacement, BesideAMenuOnTheSideWithRoomAndWithinTheScreen) {
  const Rect area{{0, 0}, 1440, 900};
  const Rect menu{{400, 300}, 200, 300};
  // The menu ends at 400 + 200 = 600, so the hint goes 4 past it at 604, level with the entry's
  // top at 320.
  EXPECT_EQ(besideMenuOrigin(menu, Rect{{400, 320}, 200, 22}, 150, 40, area), (Point{604, 320}));
  // No room on the right: on the left.
  const Rect atEdge{{1300, 300}, 130, 300};
  // Placed on the right it would end at 1430 + 4 + 150 = 1584, past 1440, so it goes left: 1300 -
  // 4 - 150 = 1146.
  EXPECT_EQ(besideMenuOrigin(atEdge, Rect{{1300, 320}, 130, 22}, 150, 40, area), (Point{1146, 320}));
  // An entry near the bottom: raised to stay on the screen.
  EXPECT_EQ(besideMenuOrigin(menu, Rect{{400, 880}, 200, 22}, 150, 40, area), (Point{604, 860}));
}

// --- Alerts ---

TEST(Alerts, OffscreenNobodyAnswersSoTheLastButtonIsTaken) {
  // false when offscreen, so the alerts below go through the fallback that writes to stderr and
  // picks a button itself.
  EXPECT_FALSE(platform::qt::installAlertPresenter());
  ::testing::internal::CaptureStderr();
  // The last button's index is taken: 1 of two, 0 of one. A list with no buttons also gives 0.
  EXPECT_EQ(platform::runModalAlert({"Nimbrevaxon", "Offscreen", {"Relaunch", "Cancel"}}), 1);
  EXPECT_EQ(platform::runModalAlert({"Nimbrevaxon", "Refused", {"OK"}}), 0);
  EXPECT_EQ(platform::runModalAlert({"Nimbrevaxon", "No buttons", {}}), 0);
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Offscreen"), std::string::npos);
  EXPECT_NE(said.find("nobody can answer it; taking \"Cancel\""), std::string::npos) << said;
}

TEST(Alerts, TheMessageBoxAnswersWithTheIndexOfTheButtonChosen) {
  for (int pick : {0, 1}) {
    // A zero-delay timer runs inside the message box's modal loop, once the box is the active
    // modal widget, and clicks the chosen button.
    QTimer::singleShot(0, [pick] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_TRUE(box);
      EXPECT_EQ(box->text(), "Nimbrevaxon");
      EXPECT_EQ(box->informativeText(), "Trust needed");
      for (auto* b : box->buttons())
        if (b->text() == (pick == 0 ? "Relaunch" : "Cancel")) b->click();
    });
    EXPECT_EQ(platform::qt::runAlertInMessageBox({"Nimbrevaxon", "Trust needed", {"Relaunch", "Cancel"}}), pick);
  }
}

// --- Pictures ---

TEST(Symbols, TheIconSetHasEverySymbolTheWindowsAskFor) {
  const char* names[] = {"microphone", "microphone.slash", "capslock", "capslock.fill",
                         "restart.circle", "power", "BarIcon"};
  // Eight 96-pixel cells on a dark fill: the seven names, then the unknown symbol in the last
  // cell.
  QImage sheet(96 * 8, 96, QImage::Format_ARGB32);
  sheet.fill(QColor(40, 40, 44));
  QPainter p(&sheet);
  int x = 0;
  for (const char* name : names) {
    EXPECT_TRUE(platform::qt::hasSymbol(name)) << name;
    // Each symbol is drawn at 80 x 80 with the colours a notification would use, and must have at
    // least one visible pixel.
    QPixmap symbol = platform::qt::symbolPixmap(name, QSize(80, 80), notificationPalette(name));
    EXPECT_FALSE(fullyTransparent(symbol.toImage())) << name;
    p.drawPixmap(x + 8, 8, symbol);
    x += 96;
  }
  EXPECT_FALSE(platform::qt::hasSymbol("no.such.symbol"));
  // The unknown name is drawn too, so its look appears in the picture.
  p.drawPixmap(x + 8, 8, platform::qt::symbolPixmap("no.such.symbol", QSize(80, 80), {Qt::white}));
  p.end();
  saveShot(sheet, "symbols.png");
}

class Screenshots : public ShellWindowsTest {};

TEST_F(Screenshots, MenuBarPanelNotificationAndHint) {
  // Real screen frames and the primary screen's size, so the pictures match the offscreen display.
  windows.on.screenContainingPoint = [](Point p) { return platform::qt::screenFrameContaining(p); };
  QRect screen = QGuiApplication::primaryScreen()->geometry();
  screenSize() = {double(screen.width()), double(screen.height())};
  // What a person sees, front to back at the end: each window's picture where it stands.
  std::vector<std::pair<QPoint, QPixmap>> desktopLayers;
  // Saves each window's picture and records it with its position, for the composed desktop at the
  // end.
  auto shoot = [&](QWidget& w, const char* name) {
    QPixmap picture = w.grab();
    saveShot(picture.toImage(), name);
    desktopLayers.emplace_back(w.pos(), picture);
  };

  platform::qt::StatusBar bar(false);
  MainWinManager panel;
  StatusItems items(bar, panel);
  items.create();
  items.micStatusItem()->setVisible(true);
  shoot(*bar.menuBar(), "menu_bar.png");

  items.statusBarButtonClicked(StatusClick::LeftUp);
  ASSERT_TRUE(panel.showing());
  EXPECT_LE(panel.win().x() + panel.win().width(), screen.width());
  shoot(panel.win(), "settings_panel.png");

  HintWinManager hints;
  // The pointer is moved 200 right and 120 down into the panel, so the hint appears over it.
  mouse = {double(panel.win().x() + 200), double(panel.win().y() + 120)};
  hints.showHint("Scroll speed: how far one notch of the wheel moves the page.", true,
                 Rect{{mouse.x - 40, mouse.y - 10}, 80, 20});
  loop().advance(0.4);
  shoot(hints.window(), "hint.png");

  NotifWinManager notifications;
  notifications.showNotification("microphone.slash");
  loop().advance(0.2);
  ASSERT_EQ(notifications.windows().size(), 1u);
  shoot(*notifications.windows()[0], "notification_microphone_slash.png");

  // The right end of the menu bar, three times as large.
  QImage bar3 = bar.menuBar()->grab(QRect(bar.menuBar()->width() - 160, 0, 160, 24)).toImage();
  saveShot(bar3.scaled(bar3.size() * 3, Qt::KeepAspectRatio, Qt::SmoothTransformation), "menu_bar_right_end_x3.png");

  // The menu pops up at the bottom-left corner of the main item's button.
  items.menu().popup(items.mainStatusItem()->buttonWidget()->mapToGlobal(QPoint(0, 24)));
  saveShot(items.menu().grab().toImage(), "status_menu.png");
  items.menu().hide();

  // The wallpaper gradient is filled first, then each picture in the order it was shot, so later
  // windows sit in front.
  QImage desktop(screen.size(), QImage::Format_ARGB32);
  QPainter p(&desktop);
  QLinearGradient wallpaper(0, 0, screen.width(), screen.height());
  wallpaper.setColorAt(0, QColor(74, 120, 170));
  wallpaper.setColorAt(1, QColor(160, 110, 150));
  p.fillRect(desktop.rect(), wallpaper);
  for (const auto& [at, picture] : desktopLayers) p.drawPixmap(at, picture);
  p.end();
  saveShot(desktop, "desktop.png");
}

}  // namespace
}  // namespace nv::app

// The offscreen platform is chosen before QApplication is made, so it takes effect.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Offscreen windows cannot be raised, faded or grab the keyboard; Qt says so at every try.
  static QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        // previous is static because a lambda with no captures can be given as a plain function
        // pointer; every other message still reaches the earlier handler.
        if (message.startsWith(QLatin1String("This plugin does not support"))) return;
        if (previous) previous(type, context, message);
      });
  QApplication app(argc, argv);
  // Closing windows in the tests must not end the application, which later tests still need.
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
