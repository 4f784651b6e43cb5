// The Apps tab's icons and pickers offscreen, with the global queue and the main loop run by the
// test: icons come in off the main loop and are kept and checked by date; the picker's model
// searches a long list off the main loop and shows only the newest answer; the installed picker
// sits at its button's leading edge, on the screen and never over its button.
#include <gtest/gtest.h>
#include <png.h>

#include <QApplication>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "support/many_apps.h"
#include "support/temp_home.h"
#include "ui/apps/app_lists.h"
#include "windows/apps/app_icon.h"
#include "windows/apps/app_picker.h"
#include "windows/apps/icon_cache.h"
#include "windows/apps/icon_decode.h"

namespace nv::ui::apps {
namespace {

namespace fs = std::filesystem;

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
  // A bundle naming an icon file, a PNG of the colour.
  std::string bundleWithIcon(const std::string& name, QColor colour, QSize size = {64, 64}) {
    const fs::path bundle = home_.path() / "Root/Applications" / (name + ".app");
    fs::create_directories(bundle / "Contents/Resources");
    std::ofstream(bundle / "Contents/Info.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
        << "<key>CFBundleIconFile</key><string>AppIcon</string></dict></plist>";
    paint(bundle / "Contents/Resources/AppIcon.png", colour, size);
    return "file://" + bundle.string();
  }
  static void paint(const fs::path& png, QColor colour, QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(png.string())));
  }
  static QColor centre(const QPixmap& p) { return p.toImage().pixelColor(p.width() / 2, p.height() / 2); }
};

TEST_F(AppPickerTest, IconsComeInOffTheMainLoopAndAreKeptUntilTheirFileChanges) {
  const std::string red = bundleWithIcon("Red", Qt::red);
  const QColor drawn = centre(defaultApplicationIcon(24));
  auto& cache = IconCache::shared();
  QSignalSpy ready(&cache, &IconCache::iconReady);

  EXPECT_EQ(centre(cache.icon(red, 24)), drawn) << "the default until the icon is in";
  EXPECT_EQ(loop_.queue().pendingCount(), 1u) << "read on the global queue";
  cache.icon(red, 24);
  EXPECT_EQ(loop_.queue().pendingCount(), 1u) << "asked for once";
  loop_.queue().drain();
  EXPECT_FALSE(cache.has(red, 24)) << "handed over through the main loop only";
  loop().runUntilIdle();
  ASSERT_EQ(ready.count(), 1);
  EXPECT_EQ(ready.at(0).at(0).toString().toStdString(), red);
  EXPECT_EQ(centre(cache.icon(red, 24)), QColor(Qt::red));
  EXPECT_EQ(cache.icon(red, 24).size(), QSize(24, 24));
  EXPECT_EQ(loop_.queue().pendingCount(), 0u) << "kept: not read again";

  // A bundle without an icon, and one that is no bundle: the default, known as such.
  const std::string plain = "file://" + (home_.path() / "Nothing.app").string();
  cache.icon(plain, 24);
  finishReads();
  EXPECT_TRUE(cache.has(plain, 24));
  EXPECT_FALSE(cache.shows(plain, 24));
  EXPECT_EQ(centre(cache.icon(plain, 24)), drawn);

  // At the next opening the kept icon shows at once and its file's date is checked: unchanged,
  // nothing is read again; changed, the new picture comes in.
  ready.clear();
  cache.revalidate();
  EXPECT_EQ(centre(cache.icon(red, 24)), QColor(Qt::red));
  finishReads();
  EXPECT_EQ(ready.count(), 0) << "the same file is not read again";
  paint(home_.path() / "Root/Applications/Red.app/Contents/Resources/AppIcon.png", Qt::blue, {64, 32});
  cache.revalidate();
  EXPECT_EQ(centre(cache.icon(red, 24)), QColor(Qt::red)) << "the kept one until the new one is in";
  finishReads();
  EXPECT_EQ(ready.count(), 1);
  EXPECT_EQ(centre(cache.icon(red, 24)), QColor(Qt::blue));

  // An answer that arrives after the cache was emptied is dropped.
  const std::string green = bundleWithIcon("Green", Qt::green);
  cache.icon(green, 24);
  cache.clear();
  finishReads();
  EXPECT_FALSE(cache.has(green, 24));
}

TEST_F(AppPickerTest, IconWorkIsBoundedWhateverIsAskedFor) {
  auto& cache = IconCache::shared();
  std::vector<std::string> urls;
  for (int i = 0; i < 300; ++i) urls.push_back(bundleWithIcon("B" + std::to_string(i), Qt::red, {8, 8}));
  for (const auto& u : urls) cache.icon(u, 24);
  EXPECT_EQ(cache.reading(), IconCache::kMaxReading);
  EXPECT_EQ(loop_.queue().pendingCount(), static_cast<std::size_t>(IconCache::kMaxReading));
  EXPECT_EQ(cache.waiting(), IconCache::kMaxWaiting) << "the oldest asks are dropped";
  finishReads();
  // What was asked for last (on screen now) is in; what scrolled away long ago is not.
  EXPECT_TRUE(cache.shows(urls.back(), 24));
  EXPECT_FALSE(cache.has(urls[10], 24));
  for (const auto& u : urls) cache.icon(u, 24);
  finishReads();
  for (const auto& u : urls) cache.icon(u, 24);
  finishReads();
  EXPECT_LE(cache.entries(), IconCache::kMaxEntries) << "what is kept is bounded";
}

TEST_F(AppPickerTest, PicturesAreReducedAsTheyAreRead) {
  const fs::path dir = home_.path();
  struct Case {
    const char* what;
    QSize size;
    QSize fitted;  // the picture inside the 32 x 32 square
  };
  const Case cases[] = {
      {"a big square", {4096, 4096}, {32, 32}},
      {"wide", {2048, 512}, {32, 8}},
      {"small, made larger", {16, 8}, {32, 16}},
  };
  for (const auto& c : cases) {
    const fs::path png = dir / "p.png";
    ASSERT_TRUE(test::writeTestPng(png, c.size.width(), c.size.height()));
    const QImage image = decodeIconFitted(png, 32);
    ASSERT_EQ(image.size(), QSize(32, 32)) << c.what;
    // Opaque inside the fitted picture, clear outside it.
    const int top = (32 - c.fitted.height()) / 2;
    EXPECT_EQ(image.pixelColor(16, top).alpha(), 255) << c.what;
    if (top > 0) {
      EXPECT_EQ(image.pixelColor(16, top - 1).alpha(), 0) << c.what;
    }
  }
  // The test picture runs from black to red left to right: the reduction keeps that.
  ASSERT_TRUE(test::writeTestPng(dir / "g.png", 1024, 1024));
  const QImage g = decodeIconFitted(dir / "g.png", 32);
  EXPECT_LT(g.pixelColor(0, 16).red(), 16);
  EXPECT_GT(g.pixelColor(31, 16).red(), 240);

  // A PNG cut short, a file that is no picture, a picture of another format that is too big to
  // be read whole: nothing.
  {
    std::ifstream in(dir / "g.png", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(dir / "cut.png", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  EXPECT_TRUE(decodeIconFitted(dir / "cut.png", 32).isNull());
  std::ofstream(dir / "text.png") << "not a picture";
  EXPECT_TRUE(decodeIconFitted(dir / "text.png", 32).isNull());
  QImage huge(2048, 1024, QImage::Format_RGB32);
  huge.fill(Qt::red);
  ASSERT_TRUE(huge.save(QString::fromStdString((dir / "huge.bmp").string())));
  EXPECT_TRUE(decodeIconFitted(dir / "huge.bmp", 32).isNull());
  QImage small(64, 64, QImage::Format_RGB32);
  small.fill(Qt::red);
  ASSERT_TRUE(small.save(QString::fromStdString((dir / "small.bmp").string())));
  EXPECT_EQ(decodeIconFitted(dir / "small.bmp", 32).pixelColor(16, 16), QColor(Qt::red));
}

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
