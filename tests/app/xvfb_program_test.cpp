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

std::optional<test::UiEntry> waitForWindowOfClass(const test::XvfbSession& x, const std::string& className) {
  std::optional<test::UiEntry> found;
  test::waitFor(
      [&] {
        for (auto& e : x.uiMap())
          if (e.kind == "window" && e.className == className && e.frame.w > 0) found = e;
        return found.has_value();
      },
      20s);
  return found;
}

bool noWindowOfClass(const test::XvfbSession& x, const std::string& className) {
  return test::waitFor(
      [&] {
        for (auto& e : x.uiMap())
          if (e.kind == "window" && e.className == className) return false;
        return true;
      },
      20s);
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
  auto settingsTab = x.waitForEntry("tab", "5");
  ASSERT_TRUE(settingsTab);
  ASSERT_TRUE(x.click(settingsTab->frame.centerX(), settingsTab->frame.centerY()));
  auto language = x.waitForEntry("widget", "languageMenu");
  ASSERT_TRUE(language) << "the Setting tab is shown";

  // The language menu: a pop-up window of its own.
  ASSERT_TRUE(x.click(language->frame.centerX(), language->frame.centerY()));
  auto menu = waitForWindowOfClass(x, "QMenu");
  ASSERT_TRUE(menu) << "the language menu opened";
  auto png = x.grabScreen(shots / "xvfb-language-menu.png");
  ASSERT_TRUE(png);
  QImage screen(QString::fromStdString(png->string()));
  ASSERT_FALSE(screen.isNull());
  EXPECT_EQ(screen.width(), x.width());
  EXPECT_LT(meanLightness(screen, menu->frame), 90) << "the menu is dark like the panel";
  EXPECT_LT(meanLightness(screen, panel->frame), 90) << "the panel is dark";
  ASSERT_TRUE(x.key("Escape"));
  ASSERT_TRUE(noWindowOfClass(x, "QMenu"));

  // The settings-file dialog.
  auto load = x.waitForEntry("widget", "Button load settings from file");
  ASSERT_TRUE(load);
  ASSERT_TRUE(x.click(load->frame.centerX(), load->frame.centerY()));
  auto dialog = waitForWindowOfClass(x, "QFileDialog");
  if (!dialog) {
    // A click that lands while the closing menu still holds the pointer grab is lost; a person
    // clicks again.
    ASSERT_TRUE(x.click(load->frame.centerX(), load->frame.centerY()));
    dialog = waitForWindowOfClass(x, "QFileDialog");
  }
  ASSERT_TRUE(dialog) << "the file dialog opened";
  png = x.grabScreen(shots / "xvfb-file-dialog.png");
  ASSERT_TRUE(png);
  screen.load(QString::fromStdString(png->string()));
  EXPECT_LT(meanLightness(screen, dialog->frame), 90) << "the dialog is dark like the panel";
  ASSERT_TRUE(x.key("Escape"));
  ASSERT_TRUE(noWindowOfClass(x, "QFileDialog"));

  EXPECT_EQ(x.quitProgram(), 0);
}

}  // namespace
}  // namespace nv
