// The windows' application icons offscreen, with the global queue and the main loop run by the
// test: icons come in off the main loop and are kept and checked by date, the work asked for is
// bounded, and pictures are reduced as they are read.
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <filesystem>
#include <fstream>

#include "support/many_apps.h"
#include "support/temp_home.h"
#include "ui/apps/app_lists.h"
#include "windows/framework/app_icon.h"
#include "windows/framework/icon_cache.h"
#include "windows/framework/icon_decode.h"

namespace nv::ui {
namespace {

namespace fs = std::filesystem;

struct IconCacheTest : test::HomeTest {
  void SetUp() override {
    apps::control::reset();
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

TEST_F(IconCacheTest, IconsComeInOffTheMainLoopAndAreKeptUntilTheirFileChanges) {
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

TEST_F(IconCacheTest, IconWorkIsBoundedWhateverIsAskedFor) {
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

TEST_F(IconCacheTest, PicturesAreReducedAsTheyAreRead) {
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
    // Opaque in every pixel of the fitted picture, clear outside it.
    const int top = (32 - c.fitted.height()) / 2;
    const int left = (32 - c.fitted.width()) / 2;
    int clearInside = 0;
    for (int y = top; y < top + c.fitted.height(); ++y)
      for (int x = left; x < left + c.fitted.width(); ++x) clearInside += image.pixelColor(x, y).alpha() != 255;
    EXPECT_EQ(clearInside, 0) << c.what;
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

}  // namespace
}  // namespace nv::ui
