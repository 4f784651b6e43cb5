// The real program on a virtual X display, driven with real X input as a person would: the panel
// opened from the status item, the language menu and the settings-file dialog opened from the
// Setting tab, and the whole screen grabbed to check that every pop-up has the panel's dark look.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <filesystem>

#include "support/process.h"
#include "support/temp_home.h"
#include "support/xvfb_driver.h"

namespace nv {
namespace {

using namespace std::chrono_literals;

// The mean lightness (0-255) of the pixels of r in the picture.
double meanLightness(const QImage& img, const test::ScreenRect& r) {
  double sum = 0;
  long n = 0;
  for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, img.height()); y += 2)
    for (int x = std::max(r.x, 0); x < std::min(r.x + r.w, img.width()); x += 2) {
      sum += QColor(img.pixel(x, y)).lightness();
      ++n;
    }
  return n ? sum / n : 255;
}

TEST(XvfbProgram, PanelMenusAndDialogsOpenedByRealClicksAreAllDark) {
  test::TempHome home;
  test::XvfbSession x;
  if (!x.ok()) GTEST_SKIP() << x.error();
  ASSERT_TRUE(x.startProgram(home));
  const auto shots = test::binaryDir() / "screenshots";

  ASSERT_TRUE(x.openPanel()) << "a real click on the status item opens the panel";
  auto panel = x.waitForEntry("window", "Nimbrevaxon");
  ASSERT_TRUE(panel);
  ASSERT_TRUE(x.clickEntry("tab", "5", [&] { return x.hasEntry("widget", "languageMenu"); }))
      << "the Setting tab is shown";

  // The language menu: a pop-up window of its own.
  ASSERT_TRUE(x.clickEntry("widget", "languageMenu", [&] { return x.windowOfClass("QMenu").has_value(); }));
  auto menu = x.waitForWindowOfClass("QMenu");
  ASSERT_TRUE(menu) << "the language menu opened";
  auto png = x.grabScreen(shots / "xvfb-language-menu.png", {*panel, *menu});
  ASSERT_TRUE(png);
  QImage screen(QString::fromStdString(png->string()));
  ASSERT_FALSE(screen.isNull());
  EXPECT_EQ(screen.width(), x.width());
  EXPECT_LT(meanLightness(screen, menu->frame), 90) << "the menu is dark like the panel";
  EXPECT_LT(meanLightness(screen, panel->frame), 90) << "the panel is dark";
  ASSERT_TRUE(x.key("Escape"));
  ASSERT_TRUE(x.waitForNoWindowOfClass("QMenu"));

  // The settings-file dialog.
  ASSERT_TRUE(x.clickEntry("widget", "Button load settings from file",
                           [&] { return x.windowOfClass("QFileDialog").has_value(); }));
  auto dialog = x.waitForWindowOfClass("QFileDialog");
  ASSERT_TRUE(dialog) << "the file dialog opened";
  png = x.grabScreen(shots / "xvfb-file-dialog.png", {*dialog});
  ASSERT_TRUE(png);
  screen.load(QString::fromStdString(png->string()));
  EXPECT_LT(meanLightness(screen, dialog->frame), 90) << "the dialog is dark like the panel";
  ASSERT_TRUE(x.key("Escape"));
  ASSERT_TRUE(x.waitForNoWindowOfClass("QFileDialog"));

  EXPECT_EQ(x.quitProgram(), 0);
}

}  // namespace
}  // namespace nv
