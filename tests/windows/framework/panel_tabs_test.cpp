// The tab host in the real settings panel: tabs chosen by presses, the stored selection, the
// gliding highlight on the manual loop, and a picture of each tab.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <QTest>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "app/shell_windows.h"
#include "platform/machine/machine.h"
#include "platform/memory/resident_pages.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "support/temp_home.h"
#include "windows/framework/icon_cache.h"
#include "windows/framework/setting_view.h"
#include "windows/framework/tab_host.h"
#include "windows/panel_support.h"
#include "windows/settings_panel.h"
#include "windows/settings_window.h"
#include "windows/widget_support.h"

namespace nv::ui {
namespace {

using platform::events::Rect;

class PanelTabsTest : public test::HomeTest {
 protected:
  test::FakeGuiLayer windows;  // first: the settings window is built over it
  void SetUp() override {
    test::prepareSettingsPanel(windows);
    sharedUIState().cpuType = "arm64";
    sharedUIState().hasInternalBattery = true;
  }
  void TearDown() override {
    app::setSettingsContentFactory({});
    installSettingShell(nullptr);
  }
  CustomTabView* open() {
    panel.showSettingsPanel(Rect{{1000, 0}, 30, 24});
    QApplication::processEvents();
    loop().runUntilIdle();
    return panel.win().findChild<CustomTabView*>();
  }
  app::MainWinManager panel;
};

TEST_F(PanelTabsTest, APressOnATabSelectsItAndTheHighlightGlidesThere) {
  settings::sharedOptions().tabSelection = 5;
  auto* tabs = open();
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabs->shownIndex(), 5);
  EXPECT_TRUE(tabs->findChild<SettingView*>()) << "the Setting tab";
  EXPECT_EQ(tabs->activeRect(), tabs->highlightTarget()) << "in place at once when opened";
  EXPECT_EQ(tabs->buttonFrame(5).width(), 70);
  EXPECT_EQ(tabs->buttonFrame(0).width(), 51.6);

  const QRectF second = tabs->buttonFrame(1);
  QTest::mousePress(tabs->strip(), Qt::LeftButton, {}, QPoint(int(second.left() - 2), int(second.bottom() + 2)));
  EXPECT_EQ(settings::sharedOptions().tabSelection.get(), 1) << "the padding counts, and the press selects";
  EXPECT_EQ(tabs->shownIndex(), 1);
  EXPECT_FALSE(tabs->findChild<SettingView*>()) << "the view changed at once";
  const auto start = tabs->activeRect();
  loop().advance(0.03);
  EXPECT_NE(tabs->activeRect(), start);
  EXPECT_NE(tabs->activeRect(), tabs->highlightTarget()) << "still gliding";
  loop().advance(1);
  EXPECT_EQ(tabs->activeRect(), tabs->highlightTarget());
  QTest::mouseRelease(tabs->strip(), Qt::LeftButton);
}

// The captions are measured again only when a caption, the font or a button's place changes, not
// for each frame of the highlight's glide: what the strip draws follows each of those changes.
TEST_F(PanelTabsTest, TheCaptionsFollowTheSelectionAndTheFont) {
  settings::sharedOptions().tabSelection = 0;
  auto* tabs = open();
  ASSERT_TRUE(tabs);
  const auto centred = [tabs](int i) {
    const auto [left, right] = tabs->captionExtent(i);
    return std::abs((left + right) / 2 - tabs->buttonFrame(i).center().x()) < 1.5 || i == 0 ||
           i == kTabCount - 1;  // the ends keep off the strip's edges
  };
  const auto before = tabs->captionExtent(2);
  tabs->strip()->grab();
  const QPoint second = tabs->buttonFrame(2).center().toPoint();
  QTest::mousePress(tabs->strip(), Qt::LeftButton, {}, second);
  QTest::mouseRelease(tabs->strip(), Qt::LeftButton, {}, second);
  for (int frame = 0; frame < 5; ++frame) {
    loop().advance(1.0 / 60);
    tabs->strip()->grab();
  }
  EXPECT_NE(tabs->captionExtent(2), before) << "the selected button is wider, its caption moved with it";
  for (int i = 0; i < kTabCount; ++i) EXPECT_TRUE(centred(i)) << i;
  const double width = tabs->captionExtent(2).second - tabs->captionExtent(2).first;
  QFont larger = tabs->font();
  larger.setPixelSize(larger.pixelSize() + 3);
  tabs->setFont(larger);
  tabs->strip()->grab();
  EXPECT_GT(tabs->captionExtent(2).second - tabs->captionExtent(2).first, width)
      << "measured in the new font";
  for (int i = 0; i < kTabCount; ++i) EXPECT_TRUE(centred(i)) << i;
  loop().advance(1);
}

// The panel takes a new tab's size with the press itself: left to the layout requests Qt posts,
// the size would climb one level a round, and the panel would be drawn at each size on the way.
TEST_F(PanelTabsTest, APressedTabsSizeReachesThePanelAtOnce) {
  settings::sharedOptions().tabSelection = 5;
  auto* tabs = open();
  ASSERT_TRUE(tabs);
  QWidget& win = panel.win();
  std::set<int> heights{win.height()};
  for (int tab : {0, 5, 2, 1}) {
    const QRectF f = tabs->buttonFrame(tab);
    QTest::mousePress(tabs->strip(), Qt::LeftButton, {}, f.center().toPoint());
    QTest::mouseRelease(tabs->strip(), Qt::LeftButton, {}, f.center().toPoint());
    const int atThePress = win.height();
    QApplication::processEvents();
    loop().runUntilIdle();
    QApplication::processEvents();
    EXPECT_EQ(atThePress, win.height()) << "tab " << tab;
    heights.insert(win.height());
  }
  EXPECT_GT(heights.size(), 1u) << "tabs of different heights";
}

// A closed panel's content goes in pieces: the shown tab's view on one turn of the loop, the rest
// on a later one, so that input never waits for both at once.
TEST_F(PanelTabsTest, AClosedPanelDropsTheTabsViewAndTheRestOnTurnsOfTheirOwn) {
  settings::sharedOptions().tabSelection = 5;
  auto* tabs = open();
  ASSERT_TRUE(tabs && tabs->tabView());
  QPointer<QWidget> view = tabs->tabView();
  QPointer<QWidget> content = panel.win().contentView();
  panel.hideSettingsPanel();
  int turns = 0;
  while (view && turns < 100) {
    loop().runOnce(loop().now() + 1);
    ++turns;
  }
  EXPECT_FALSE(view) << "the tab's view went";
  EXPECT_TRUE(content) << "the rest waits for a turn of its own";
  QPointer<QWidget> window = &panel.win();
  ASSERT_TRUE(window->windowHandle());
  loop().runOnce(loop().now() + 1);
  EXPECT_FALSE(content);
  EXPECT_FALSE(panel.win().contentView());
  // The window went with its content (its native window and drawing buffer with it); an opening
  // shows a new one.
  EXPECT_FALSE(window);
  EXPECT_FALSE(panel.win().windowHandle());
  auto* again = open();
  ASSERT_TRUE(again && again->tabView());
  EXPECT_TRUE(panel.win().isVisible());
  ASSERT_TRUE(panel.win().windowHandle());
  EXPECT_TRUE(panel.win().windowHandle()->isVisible());
}

// What the closed panel's views kept for drawing goes too: the pictures and the icons, which
// come back from their files when next shown.
TEST_F(PanelTabsTest, AClosedPanelLetsItsPicturesAndIconsGo) {
  settings::sharedOptions().tabSelection = 4;
  ASSERT_TRUE(open());
  auto& icons = IconCache::shared();
  icons.icon("file:///nowhere/Gone.app/", 32);
  loop_.queue().drain();  // the read, off the main loop
  loop().runUntilIdle();
  ASSERT_EQ(icons.entries(), 1u) << "the answer for the icon is kept";
  QPixmap picture(8, 8);
  picture.fill(Qt::red);
  ASSERT_TRUE(QPixmapCache::insert(QStringLiteral("panel-picture"), picture));
  panel.hideSettingsPanel();
  loop().advance(2);
  QApplication::processEvents();
  loop().runUntilIdle();
  EXPECT_EQ(icons.entries() + icons.waiting(), 0u);
  QPixmap found;
  EXPECT_FALSE(QPixmapCache::find(QStringLiteral("panel-picture"), &found));
}

// Pages of files mapped read-only (the libraries' code, fonts) that came in while the panel was
// open go back once it has closed; those resident at rest stay.
TEST_F(PanelTabsTest, AClosedPanelHandsBackThePagesOfFilesItBroughtIn) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), pages = 256;
  const auto path = home_.path() / "code.bin";
  std::ofstream(path, std::ios::binary) << std::string(page * pages, 'c');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto* code = static_cast<const volatile char*>(::mmap(nullptr, page * pages, PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0));
  ::close(fd);
  ASSERT_NE(code, MAP_FAILED);
  ASSERT_EQ(code[0], 'c');
  platform::markPagesAtRest();
  ASSERT_TRUE(open());
  ASSERT_EQ(code[128 * page], 'c');  // run by the views, say
  ASSERT_TRUE(platform::ResidentFilePages::resident(const_cast<const char*>(code) + 128 * page));
  panel.hideSettingsPanel();
  loop().advance(2);
  QApplication::processEvents();
  loop().runUntilIdle();
  loop_.queue().drain();
  EXPECT_FALSE(platform::ResidentFilePages::resident(const_cast<const char*>(code) + 128 * page));
  EXPECT_TRUE(platform::ResidentFilePages::resident(const_cast<const char*>(code)));
  ::munmap(const_cast<char*>(code), page * pages);
}

TEST_F(PanelTabsTest, AStoredSelectionOutsideTheTabsShowsTheFirst) {
  settings::sharedOptions().tabSelection = 9;
  auto* tabs = open();
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabs->shownIndex(), 0);
  EXPECT_EQ(tabs->highlightRadii(), (CornerRadii{15, 8, 8, 8}));
  platform::Machine::current().setOsVersion("12.6");
  EXPECT_EQ(tabs->highlightRadii(), (CornerRadii{8, 8, 8, 8}));
}

// A menu-bar display of unknown size measures infinite: with no screen found for the panel either,
// the tabs have no height limit, and every tab opens (none turns the infinite height into pixels).
TEST_F(PanelTabsTest, AnInfiniteDisplayHeightSetsNoLimitAndEveryTabOpens) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const auto saved = app::screenSize();
  app::screenSize() = {inf, inf};
  windows.on.screenContainingPoint = [](platform::events::Point) -> std::optional<Rect> {
    return std::nullopt;
  };
  EXPECT_EQ(tabViewMaxHeight(), 0) << "no limit";
  for (int tab = 0; tab < kTabCount; ++tab) {
    settings::sharedOptions().tabSelection = tab;
    auto* tabs = open();
    ASSERT_TRUE(tabs) << tab;
    EXPECT_EQ(tabs->shownIndex(), tab);
    EXPECT_GT(panel.win().height(), 100) << tab;
    panel.hideSettingsPanel();
  }
  // A limit beyond what a widget can be is cut to it.
  setTabViewMaxHeight([] { return 1e300; });
  EXPECT_EQ(tabViewMaxHeight(), double(QWIDGETSIZE_MAX));
  app::screenSize() = saved;
}

// The panel's first paint is its only one: nothing in it repaints once drawn, neither the slider
// rows' captions (coloured before they are first drawn) nor the page when its scroller takes the
// keyboard as the panel becomes the key window.
TEST_F(PanelTabsTest, NothingRepaintsAfterThePanelsFirstPaint) {
  struct PaintCounter : QObject {
    std::map<QObject*, int> paints;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints[watched];
      return false;
    }
  } counter;
  qApp->installEventFilter(&counter);
  settings::sharedOptions().tabSelection = kScrollTab;
  auto* tabs = open();
  ASSERT_TRUE(tabs);
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  const auto captions = tabs->tabView()->findChildren<QLabel*>("caption");
  ASSERT_GE(captions.size(), 3);
  int drawnOnce = 0;  // those in sight (the page may scroll below them)
  for (QLabel* caption : captions) {
    EXPECT_LE(counter.paints[caption], 1) << caption->text().toStdString();
    drawnOnce += counter.paints[caption] == 1;
  }
  EXPECT_GE(drawnOnce, 3);

  panel.win().activateWindow();
  tabs->scroller()->clearFocus();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  counter.paints.clear();
  tabs->scroller()->setFocus(Qt::ActiveWindowFocusReason);
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  EXPECT_TRUE(tabs->scroller()->hasFocus());
  int pagePaints = 0;
  for (const auto& [object, count] : counter.paints)
    if (object == tabs->tabView() || tabs->tabView()->isAncestorOf(qobject_cast<QWidget*>(object))) pagePaints += count;
  EXPECT_EQ(pagePaints, 0) << "the page is not drawn again for the focus";
  qApp->removeEventFilter(&counter);
}

TEST_F(PanelTabsTest, PicturesOfEachTab) {
  auto* tabs = open();
  ASSERT_TRUE(tabs);
  for (int i = 0; i < kTabCount; ++i) {
    settings::sharedOptions().tabSelection = i;
    loop().advance(1);
    QApplication::processEvents();
    panel.win().adjustSize();
    ASSERT_TRUE(test::saveShot(panel.win(), "panel-tab-" + std::to_string(i) + ".png"));
  }
}

}  // namespace
}  // namespace nv::ui
