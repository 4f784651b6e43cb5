// The Apps tab's pickers offscreen, with the global queue and the main loop run by the test: the
// picker's model searches a long list off the main loop and shows only the newest answer; the
// installed picker sits at its button's leading edge, on the screen and never over its button.
// (The icons they show are the framework's: tests/windows/framework/icon_cache_test.cpp.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include "support/many_apps.h"
#include "support/temp_home.h"
#include "ui/apps/app_lists.h"
#include "windows/apps/app_picker.h"
#include "windows/framework/icon_cache.h"

namespace nv::ui::apps {
namespace {

struct AppPickerTest : test::HomeTest {
  void SetUp() override {
    control::reset();
    IconCache::shared().clear();
  }
  void TearDown() override { IconCache::shared().clear(); }
  // Runs the queued reads and hands their answers to the main loop, until nothing is left.
  void finishReads() {
    for (int i = 0; i < 50 && (loop_.queue().pendingCount() > 0 || loop().runUntilIdle() > 0); ++i) loop_.queue().drain();
    loop().runUntilIdle();
  }
};

std::vector<Application> manyApplications(int n) {
  std::vector<Application> apps;
  for (int i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "App%05d", i);
    apps.push_back({std::string("file:///A/") + name + ".app", name, std::string("org.example.") + name});
  }
  return apps;
}

TEST_F(AppPickerTest, LongListsAreSearchedOffTheMainLoopAndOnlyTheNewestAnswerShows) {
  AppListModel model(manyApplications(20000));
  EXPECT_EQ(model.rowCount(), 20000);
  EXPECT_EQ(model.at(19999).name, "App19999");
  model.setSearch("app1");
  EXPECT_TRUE(model.searching());
  EXPECT_EQ(model.rowCount(), 20000) << "the list stays until the answer is in";
  model.setSearch("APP19999");
  loop_.queue().drain();
  loop().runUntilIdle();
  EXPECT_FALSE(model.searching());
  ASSERT_EQ(model.rowCount(), 1) << "the older answer is dropped";
  EXPECT_EQ(model.at(0).name, "App19999");
  model.setSearch("");
  finishReads();
  EXPECT_EQ(model.rowCount(), 20000);

  // A short list is searched at once.
  AppListModel few(manyApplications(30));
  few.setSearch("app0002");
  EXPECT_FALSE(few.searching());
  EXPECT_EQ(few.rowCount(), 10);
}

// A letter typed while a new list's search is still out runs over that new list, not over the one
// shown: the newer list is never lost behind the older one.
TEST_F(AppPickerTest, ALetterTypedWhileANewListIsSearchedSearchesTheNewList) {
  AppListModel model(std::vector<Application>{});
  model.setSearch("App1999");
  auto all = manyApplications(20000);
  model.setApplications(std::make_shared<const std::vector<Application>>(std::move(all)));
  EXPECT_TRUE(model.searching());
  model.setSearch("App19999");
  loop_.queue().drain();
  loop().runUntilIdle();
  EXPECT_FALSE(model.searching());
  ASSERT_EQ(model.rowCount(), 1) << "the typed name is found in the list that came in";
  EXPECT_EQ(model.at(0).name, "App19999");
}

TEST_F(AppPickerTest, ThePickerMakesOnlyTheRowsOnScreenAndPicksThePressedOne) {
  std::optional<Application> picked;
  auto* picker = new AppPicker(manyApplications(20000), 400, [&](std::optional<Application> a) { picked = a; });
  picker->show();
  QApplication::processEvents();
  EXPECT_LE(picker->list()->height(), 400);
  const auto rows = picker->visibleRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_LE(rows.size(), 400u / AppPicker::kRowHeight + 2) << "only what fits is drawn";
  EXPECT_EQ(rows.front().name, "App00000");
  EXPECT_TRUE(picker->findChildren<QWidget*>().size() < 40) << "no widget a row";
  // Its scroll indicator is slim and has no arrow buttons.
  auto* bar = picker->list()->verticalScrollBar();
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.orientation = Qt::Vertical;
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.rect = bar->rect();
  for (auto part : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
    EXPECT_LE(bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar).height(), 0) << "an arrow button";
  EXPECT_LE(bar->width(), 10);
  QTest::keyClicks(picker->searchField(), "19999");
  finishReads();
  ASSERT_EQ(picker->shownNames(), std::vector<std::string>{"App19999"});
  QTest::mousePress(picker->list()->viewport(), Qt::LeftButton, {}, picker->rowRect(0).center());
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->name, "App19999");
  QApplication::processEvents();
}

// Opened while the first scan of the installed applications still runs, the picker says that the
// list is being gathered; when the scan's list comes in it fills in, and the search typed
// meanwhile runs again over it.
TEST_F(AppPickerTest, OpenedBeforeTheScanEndsThePickerFillsInAndSearchesAgain) {
  control::reset();
  test::installManyBundles(home_.path(), 600);
  AppPicker picker(installedAppsSorted(), 2000, {});
  picker.followInstalledList();
  picker.show();
  QApplication::processEvents();
  auto* gathering = picker.findChild<QLabel*>("pickerGathering");
  ASSERT_TRUE(gathering);
  EXPECT_TRUE(picker.gathering());
  EXPECT_TRUE(gathering->isVisible());
  EXPECT_FALSE(gathering->text().isEmpty());
  QTest::keyClicks(picker.searchField(), "app00599");
  finishReads();
  EXPECT_TRUE(picker.shownNames().empty()) << "nothing to find yet";
  scanInstalledApplications();
  finishReads();
  EXPECT_FALSE(picker.gathering());
  EXPECT_FALSE(gathering->isVisible());
  EXPECT_EQ(picker.shownNames(), std::vector<std::string>{"App00599"}) << "the search ran again over the list";
  QTest::keyClicks(picker.searchField(), "x");
  finishReads();
  EXPECT_TRUE(picker.shownNames().empty());

  // Opened once the list is in: no word of gathering, every record at once.
  AppPicker later(installedAppsSorted(), 2000, {});
  later.followInstalledList();
  EXPECT_FALSE(later.gathering());
  EXPECT_EQ(later.shownNames().size(), 600u);
  control::reset();
}

// The running picker with nothing to list says so under its field instead of showing an empty
// box; with rows it shows them and no note.
TEST_F(AppPickerTest, APickerWithNothingToListSaysSo) {
  struct Case {
    int records;
    bool note;
  } cases[] = {{0, true}, {3, false}};
  for (const auto& c : cases) {
    AppPicker picker(manyApplications(c.records), 600, {});
    picker.sayWhenEmpty("Nothing is running");
    picker.show();
    QApplication::processEvents();
    auto* note = picker.findChild<QLabel*>("pickerGathering");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->isVisible(), c.note) << c.records;
    EXPECT_EQ(picker.list()->isVisible(), !c.note) << c.records;
    if (c.note) {
      EXPECT_EQ(note->text(), "Nothing is running");
      EXPECT_LT(picker.height(), picker.searchField()->height() + AppPicker::kRowHeight + 40)
          << "the field and the note, no empty list under them";
      EXPECT_GE(picker.width(), picker.list()->minimumWidth()) << "as wide as with its list";
    }
  }
}

// The height limit holds for the whole picker, its search field included.
TEST_F(AppPickerTest, TheWholePickerKeepsWithinItsHeightLimit) {
  for (int limit : {300, 840}) {
    AppPicker picker(manyApplications(2000), limit, {});
    picker.show();
    QApplication::processEvents();
    EXPECT_LE(picker.height(), limit) << limit;
    EXPECT_GT(picker.list()->height(), limit - 80) << "the list takes the rest: " << limit;
  }
}

// The installed picker beside its button wherever the button is: at the button's leading edge,
// under it or over it, on the screen, never over the button nor above the given top.
TEST_F(AppPickerTest, PickerStaysOnTheScreenBesideItsButton) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* what;
    QPoint at;  // the button's window, relative to the screen's area
  };
  const Case cases[] = {
      {"top left", {0, 0}},
      {"middle", {area.width() / 3, area.height() / 2}},
      {"bottom", {40, area.height() - 40}},
      {"right edge", {area.width() - 30, 100}},
  };
  for (const auto& c : cases) {
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setFixedSize(30, 30);
    window.move(area.topLeft() + c.at);
    window.show();
    QApplication::processEvents();
    AppPicker picker(manyApplications(47), 2000, {});
    const int top = area.top() + 10;
    picker.placeAt(&window, top);
    const QRect frame = picker.frameGeometry();
    const QRect button(window.mapToGlobal(QPoint(0, 0)), window.size());
    EXPECT_TRUE(area.contains(frame)) << c.what;
    EXPECT_GE(frame.top(), top) << c.what;
    EXPECT_FALSE(frame.intersects(button)) << c.what;
    if (c.at.x() + picker.width() <= area.width()) {
      EXPECT_EQ(frame.left(), button.left()) << c.what;
    }
    EXPECT_GE(picker.list()->height(), AppPicker::kRowHeight) << c.what;
  }
}

}  // namespace
}  // namespace nv::ui::apps
