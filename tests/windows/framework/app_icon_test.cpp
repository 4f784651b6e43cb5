// Icons of application records: the image the bundle names, or the drawn default.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <filesystem>
#include <fstream>

#include "support/temp_home.h"
#include "windows/framework/app_icon.h"

namespace nv::ui {
namespace {

namespace fs = std::filesystem;

// The application object is made on the first call and kept for the rest of the process, because
// Qt allows only one and image work needs it to exist first; each test calls this before anything
// else.
QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "windows_app_icon_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication a(argc, argv);
  return a;
}

TEST(AppIcon, BundleImageIsScaledIntoTheSquareElseTheDrawnDefaultShows) {
  app();
  test::TempHome home;
  // A minimal bundle: an Info.plist whose icon file key names AppIcon, and a PNG of that name
  // under Resources.
  const fs::path bundle = home.path() / "Root/Applications/Red.app";
  fs::create_directories(bundle / "Contents/Resources");
  std::ofstream(bundle / "Contents/Info.plist")
      << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
      << "<key>CFBundleIconFile</key><string>AppIcon</string></dict></plist>";
  // A 64×32 image scaled into a 32 square becomes 32×16, centred in rows 8 to 23, so pixel (16,16)
  // is red and row 2 lies in an empty band.
  QImage red(64, 32, QImage::Format_ARGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString((bundle / "Contents/Resources/AppIcon.png").string())));

  const std::string url = "file://" + bundle.string();
  QImage icon = applicationIcon(url, 32).toImage();
  ASSERT_EQ(icon.size(), QSize(32, 32));
  EXPECT_EQ(icon.pixelColor(16, 16), QColor(Qt::red));
  EXPECT_EQ(icon.pixelColor(16, 2).alpha(), 0) << "a wide image keeps its proportions";

  const QImage fallback = defaultApplicationIcon(32).toImage();
  EXPECT_NE(fallback.pixelColor(16, 16).alpha(), 0) << "the default is drawn";
  // Not an image, no icon named, no bundle at all: the default.
  std::ofstream(bundle / "Contents/Resources/AppIcon.png", std::ios::trunc) << "not an image";
  EXPECT_EQ(applicationIcon(url, 32).toImage(), fallback);
  EXPECT_EQ(applicationIcon("file:///", 32).toImage(), fallback);
  EXPECT_EQ(applicationIcon("file://" + (home.path() / "Nothing.app").string(), 32).toImage(), fallback);
}

}  // namespace
}  // namespace nv::ui
