// Pictures of the Scroll, Buttons and Keys tabs in their states, through the real panel with
// populated stores, in every shipped language, each checked as the framework checks every tab:
// the backdrop behind the whole tab view, no caption cut, one dark look for every widget and
// pop-up. The pictures go to <build>/screenshots/tabs-<language>-<state>.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocumentFragment>

#include "devices/keyboards.h"
#include "platform/bundle/localization.h"
#include "settings/options.h"
#include "support/temp_home.h"
#include "ui/keys/keys_fixtures.h"
#include "vocabulary/action_table.h"
#include "windows/appearance_checks.h"
#include "windows/buttons/buttons_view.h"
#include "windows/framework/sliders.h"
#include "windows/framework/url_editor.h"
#include "windows/keys/keys_view.h"
#include "windows/panel_support.h"
#include "windows/scroll/scroll_view.h"
#include "windows/settings_panel.h"
#include "windows/settings_window.h"
#include "windows/widget_support.h"

namespace nv::ui {
namespace {

using platform::events::Rect;
using settings::ActDir;
using settings::ActGes;
// Editor gets smoothing off and Mail is disabled, which gives the app and disabled states of each
// tab.
constexpr const char* kEditor = "com.example.Editor";
constexpr const char* kMail = "com.example.Mail";

// Parameterised by language code; each test runs once per value listed at the instantiation.
class TabPicturesTest : public test::HomeTest, public ::testing::WithParamInterface<const char*> {
 protected:
  test::FakeGuiLayer windows;  // first: the settings window is built over it
  void SetUp() override {
    test::prepareSettingsPanel(windows);
    devices::resetKeyboards();
    devices::sharedLogiKeybsUI().k.set({});
    // The language is set before any panel opens, so every caption is laid out in it.
    platform::bundle::setLanguage(GetParam());
    // The global entry with bindings, an application with smoothing off, and a disabled one.
    settings::sharedApps().a.modify([](settings::AppMap& m) {
      auto& global = m[""];
      auto swipe = settings::defaultBindAction();
      swipe.actionSel = *actions::actionId("Trigger Swipe U");
      global.btn[3][0][ActGes::Click][ActDir::None] = swipe;
      global.btn[4][0x10][ActGes::LongPress][ActDir::None] = settings::defaultBindAction();
      global.btn[3][0][ActGes::Move][ActDir::Up] = settings::defaultBindAction();
      auto url = settings::defaultBindAction();
      url.actionSel = *actions::actionId("Url");
      url.hotkeyName = "Docs";
      url.appName = "https://example.org/docs";
      global.btn[5][0][ActGes::Click][ActDir::None] = url;
      auto volume = settings::defaultBindAction();
      volume.actionSel = *actions::actionId("Volume Up");
      global.key[0x69][0] = volume;
      global.key[0x7A][0x10] = url;
      auto& editor = m[kEditor];
      editor.url = {"file:///Applications/Editor.app/", std::nullopt};
      editor.scl.smoothEn = false;
      editor.btn[3][0][ActGes::Click][ActDir::None] = settings::defaultBindAction();
      auto& mail = m[kMail];
      mail.url = {"file:///Applications/Mail.app/", std::nullopt};
      mail.enabled = false;
      mail.btn[3][0][ActGes::Click][ActDir::None] = swipe;
    });
  }
  // The panel is hidden and settled before the content factory is cleared, and the language goes
  // back to "" so the next test starts from the default.
  void TearDown() override {
    panel.hideSettingsPanel();
    settle();
    app::setSettingsContentFactory({});
    devices::resetKeyboards();
    platform::bundle::setLanguage("");
  }
  // Eight alternating rounds, because event handling and loop work can each queue more of the
  // other.
  void settle() {
    for (int i = 0; i < 8; ++i) {
      QApplication::processEvents();
      loop().runUntilIdle();
    }
  }
  // The panel is hidden and the loop moved on a second before the entry and tab are set, so each
  // show is built for the chosen app id and tab.
  void open(int tab, const std::string& id) {
    panel.hideSettingsPanel();
    settle();
    loop().advance(1);
    sharedUIApp().id = id;
    settings::sharedOptions().tabSelection = tab;
    panel.showSettingsPanel(Rect{{1000, 0}, 30, 24});
    settle();
  }
  // The outer scroll area of the tab view; this assumes a CustomTabView is present.
  QScrollArea* tabScroller() { return panel.win().findChild<CustomTabView*>()->scroller(); }
  // Checked, then kept as a picture.
  void picture(const std::string& state) {
    settle();
    const std::string where = std::string(GetParam()) + " " + state;
    test::expectFinishedPanel(panel.win(), where);
    EXPECT_TRUE(test::saveShot(panel.win(), "tabs-" + std::string(GetParam()) + "-" + state + ".png")) << where;
  }
  // Also checks the open menu's dark look, then saves the composite of the panel and its menu from
  // panelWithPopup under the same naming.
  void pictureWithMenu(const std::string& state, QMenu& menu) {
    settle();
    const std::string where = std::string(GetParam()) + " " + state;
    test::expectFinishedPanel(panel.win(), where);
    test::expectDarkMenu(menu, where);
    const auto file = test::screenshotDir() / ("tabs-" + std::string(GetParam()) + "-" + state + ".png");
    EXPECT_TRUE(test::panelWithPopup(panel.win(), menu).save(QString::fromStdString(file.string()), "PNG")) << where;
  }
  app::MainWinManager panel;
};

TEST_P(TabPicturesTest, ScrollTab) {
  open(kScrollTab, "");
  auto* view = panel.win().findChild<scroll::ScrollView*>();
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->chart()->seriesShown());
  picture("scroll-global");
  // The command modifier holds Cmd: the gain slider, scrolled into view.
  auto* gain = view->findChild<GainSliderCombo*>();
  ASSERT_TRUE(gain);
  view->findChild<QScrollArea*>()->ensureWidgetVisible(gain);
  tabScroller()->ensureWidgetVisible(gain);
  picture("scroll-gain");

  open(kScrollTab, kEditor);
  view = panel.win().findChild<scroll::ScrollView*>();
  ASSERT_TRUE(view && view->header());
  EXPECT_FALSE(view->chart()->seriesShown()) << "smoothing off dims the chart";
  picture("scroll-app-smooth-off");

  open(kScrollTab, kMail);
  view = panel.win().findChild<scroll::ScrollView*>();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->coverText(), QString::fromStdString(localized("Exception tab disabled")));
  picture("scroll-disabled");
}

TEST_P(TabPicturesTest, ButtonsTab) {
  settings::sharedOptions().showDescription = true;
  open(kButtonsTab, "");
  auto* view = panel.win().findChild<buttons::ButtonsView*>();
  ASSERT_TRUE(view && view->helpPane());
  // The help in the interface's language, one paragraph or line a segment, no sentences run together.
  auto* help = view->helpPane()->findChild<QLabel*>("helpText");
  ASSERT_TRUE(help);
  // The help HTML is turned into plain text. The pattern flags punctuation followed by anything
  // but a space or apostrophe, such as "end.Next", which would be two sentences run together.
  const QString shown = QTextDocumentFragment::fromHtml(help->text()).toPlainText();
  for (const char* key : {"Button tab description 1", "Button tab description 3", "Button tab description 5"})
    EXPECT_TRUE(shown.contains(QString::fromStdString(localized(key)).trimmed())) << key;
  EXPECT_FALSE(shown.contains(QRegularExpression("[.:;][^\\s']"))) << shown.toStdString();
  EXPECT_EQ(shown.count('\n'), 6) << "two paragraphs around the three gesture lines";
  picture("buttons-global-help");

  // A highlighted row with its action menu open.
  sharedBtnHighlighted().h = settings::BtnHilited{3, 0, ActGes::Click, ActDir::None};
  settle();
  auto* row = view->row({3, 0, ActGes::Click, ActDir::None});
  ASSERT_TRUE(row && row->info().highlighted);
  row->pressActionBox();
  settle();
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_TRUE(menu) << "the row's menu is open";
  pictureWithMenu("buttons-row-menu", *menu);
  menu->close();
  settle();

  // A "Url" row with its editor box.
  sharedBtnHighlighted().h = settings::BtnHilited{5, 0, ActGes::Click, ActDir::None};
  settle();
  row = view->row({5, 0, ActGes::Click, ActDir::None});
  ASSERT_TRUE(row && row->editorBox());
  tabScroller()->ensureWidgetVisible(row->editorBox());
  picture("buttons-url-box");

  open(kButtonsTab, kMail);
  view = panel.win().findChild<buttons::ButtonsView*>();
  ASSERT_TRUE(view && view->disabledCover());
  picture("buttons-disabled-app");
}

TEST_P(TabPicturesTest, KeysTab) {
  // Keyboards are added before the tab opens. With subGlobalEn on, the tab shows two general rows,
  // one card and two substitution blocks.
  test::addKeyboards();
  settle();
  settings::sharedKeySubOpt().subGlobalEn = true;
  open(kKeysTab, "");
  auto* view = panel.win().findChild<keys::KeysView*>();
  ASSERT_TRUE(view);
  ASSERT_EQ(view->generalRows().size(), 2u);
  ASSERT_EQ(view->cards().size(), 1u);
  ASSERT_EQ(view->substitutionBlocks().size(), 2u);
  // Pressing the first block's add button gives it exactly one substitution row.
  QTest::mouseClick(view->substitutionBlocks()[0]->findChild<QWidget*>("addSubstitutionRow"), Qt::LeftButton);
  settle();
  EXPECT_EQ(view->substitutionBlocks()[0]->findChildren<QWidget*>("substitutionRow").size(), 1u);
  picture("keys-global");
  // The rest of the tab: the card's special-key row and the two blocks.
  tabScroller()->verticalScrollBar()->setValue(tabScroller()->verticalScrollBar()->maximum());
  view->scrollArea()->verticalScrollBar()->setValue(view->scrollArea()->verticalScrollBar()->maximum());
  picture("keys-global-devices");

  open(kKeysTab, kEditor);
  view = panel.win().findChild<keys::KeysView*>();
  ASSERT_TRUE(view && view->header());
  // Editor is enabled, so it has no overlay; Mail below is disabled and has one.
  EXPECT_FALSE(view->overlay());
  picture("keys-application");

  open(kKeysTab, kMail);
  view = panel.win().findChild<keys::KeysView*>();
  ASSERT_TRUE(view && view->overlay());
  picture("keys-disabled");
}

// The name generator uses the language code, so each case is named after its language.
INSTANTIATE_TEST_SUITE_P(Languages, TabPicturesTest, ::testing::Values("en", "de"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace nv::ui
