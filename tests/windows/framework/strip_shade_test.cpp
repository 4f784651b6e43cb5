// The application strip of the Scroll, Buttons and Keys tabs in the real settings panel: after
// each way of choosing the edited entry, the selection shade that reaches the window's screen
// (what the window last flushed, not a fresh drawing) is on that entry's cell and on no other.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <map>
#include <string>
#include <vector>

#include "app/shell_windows.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "support/temp_home.h"
#include "windows/framework/controls.h"
#include "windows/framework/tab_host.h"
#include "windows/panel_support.h"
#include "windows/settings_panel.h"
#include "windows/settings_window.h"

namespace nv::ui {
namespace {

using platform::events::Rect;

constexpr const char* kSafari = "com.apple.Safari";
constexpr const char* kTerminal = "com.apple.Terminal";
constexpr const char* kEditor = "com.example.Editor";

class StripShadeTest : public test::HomeTest {
 protected:
  test::FakeGuiLayer windows;  // first: the settings window is built over it
  void SetUp() override {
    test::prepareSettingsPanel(windows);
    settings::sharedApps().a.modify([](settings::AppMap& m) {
      m[""];
      m[kSafari].url = {"file:///Applications/Safari.app/", std::nullopt};
      m[kTerminal].url = {"file:///Applications/Utilities/Terminal.app/", std::nullopt};
      m[kEditor].url = {"file:///Applications/Editor.app/", std::nullopt};
    });
  }
  void TearDown() override {
    panel.hideSettingsPanel();
    settle();
    app::setSettingsContentFactory({});
  }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      QApplication::processEvents();
      loop().runUntilIdle();
    }
  }
  // The strip of the shown tab.
  HScrollBar* open(int tab) {
    settings::sharedOptions().tabSelection = tab;
    sharedUIApp().id = "";
    panel.showSettingsPanel(Rect{{1000, 0}, 30, 24});
    settle();
    for (auto* s : panel.win().findChildren<HScrollBar*>())
      if (s->isVisible()) return s;
    return nullptr;
  }
  // What the window last put on its screen.
  QImage screen() {
    QWindow* w = panel.win().windowHandle();
    if (!w || !w->screen()) return {};
    return w->screen()->grabWindow(panel.win().winId()).toImage();
  }
  // The lightness, as flushed, of a point of the cell's shade that no icon covers: the middle of
  // its left padding.
  static int shadeLightness(const QImage& shot, QWidget* cell, QWidget* window) {
    const QPoint p = cell->mapTo(window, QPoint(2, cell->height() / 2));
    const qreal dpr = shot.devicePixelRatio();
    return QColor(shot.pixel(QPoint(int(p.x() * dpr), int(p.y() * dpr)))).lightness();
  }
  // The keys whose cells show the shade: lighter by a clear margin than the darkest cell.
  std::vector<std::string> shadedKeys(HScrollBar* strip) {
    const QImage shot = screen();
    if (shot.isNull()) return {"(no picture of the screen)"};
    std::map<std::string, int> light;
    light[""] = shadeLightness(shot, strip->globe(), &panel.win());
    for (const auto& key : strip->cellKeys())
      if (auto* cell = strip->cell(key)) light[key] = shadeLightness(shot, cell, &panel.win());
    int darkest = 255;
    for (auto& [key, l] : light) darkest = std::min(darkest, l);
    std::vector<std::string> out;
    for (auto& [key, l] : light)
      if (l > darkest + 12) out.push_back(key);
    return out;
  }
  app::MainWinManager panel;
};

// Each tab's strip, picked by presses on its cells and by a choice made elsewhere (the Apps tab
// sets the edited entry): the shade follows at once, on the chosen cell only.
TEST_F(StripShadeTest, TheShadeIsOnTheChosenEntryOnlyInEveryTabAfterEveryPick) {
  struct Tab {
    int index;
    const char* name;
  };
  for (const Tab& tab : {Tab{kScrollTab, "Scroll"}, Tab{kButtonsTab, "Buttons"}, Tab{kKeysTab, "Keys"}}) {
    auto* strip = open(tab.index);
    ASSERT_TRUE(strip) << tab.name;
    for (const char* key : {kSafari, kTerminal, kEditor})
      ASSERT_TRUE(strip->cell(key)) << tab.name << ": the cell of " << key << " is made";
    EXPECT_EQ(shadedKeys(strip), std::vector<std::string>{""}) << tab.name << ": the globe at first";
    for (const char* key : {kSafari, kTerminal, "", kEditor, kSafari, kTerminal}) {
      QWidget* cell = *key ? strip->cell(key) : strip->globe();
      ASSERT_TRUE(cell) << tab.name << " " << key;
      QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
      settle();
      EXPECT_EQ(sharedUIApp().id.get(), key) << tab.name;
      EXPECT_EQ(shadedKeys(strip), std::vector<std::string>{key}) << tab.name << ": pressed " << (*key ? key : "globe");
    }
    for (const char* key : {kEditor, "", kSafari}) {
      sharedUIApp().id = key;  // as the Apps tab does when it opens an exception's popover
      settle();
      EXPECT_EQ(shadedKeys(strip), std::vector<std::string>{key}) << tab.name << ": chosen elsewhere " << key;
    }
    panel.hideSettingsPanel();
    loop().advance(0.5);
    settle();
  }
}

}  // namespace
}  // namespace nv::ui
