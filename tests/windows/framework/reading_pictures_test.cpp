// How the panel reads, in every shipped language, through the real panel with populated stores:
// marks that every font draws, long action names cut with the whole name in a tooltip, the
// battery level beside its gauge, notices that read before the switched-off controls under
// them, section outlines inside the panel and clear of their titles, German rows with room,
// submenus aligned with plain entries and without a hint left under them, empty blocks that
// read as frames, the information icon on the update answer and the pressed look of buttons.
// Each state is checked and kept as <build>/screenshots/reading-<language>-<state>.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include "devices/device_hooks.h"
#include "devices/device_tables.h"
#include "devices/keyboards.h"
#include "platform/bundle/localization.h"
#include "platform/qt/alert_presenter.h"
#include "settings/options.h"
#include "support/temp_home.h"
#include "ui/keys/keys_fixtures.h"
#include "ui/setting_tab_model.h"
#include "vocabulary/action_menus.h"
#include "vocabulary/action_table.h"
#include "windows/appearance_checks.h"
#include "windows/buttons/buttons_rows.h"
#include "windows/buttons/buttons_view.h"
#include "windows/cursor/cursor_view.h"
#include "windows/framework/controls.h"
#include "windows/framework/style.h"
#include "windows/framework/tab_widgets.h"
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
constexpr const char* kMail = "com.example.Mail";

bool hasPrivateUse(const QString& text) {
  for (char32_t c : text.toUcs4())
    if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) return true;
  return false;
}

// Every text the panel shows or offers on hover: labels, buttons, tooltips, the row boxes.
std::vector<QString> shownTexts(QWidget& root) {
  std::vector<QString> out;
  for (auto* w : root.findChildren<QWidget*>()) {
    if (!w->isVisible()) continue;
    out.push_back(w->toolTip());
    if (auto* l = qobject_cast<QLabel*>(w)) out.push_back(l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) out.push_back(b->text());
    if (auto* k = qobject_cast<keys::KeyBox*>(w)) out.push_back(k->text());
    if (auto* r = qobject_cast<buttons::BindingRowView*>(w)) out.push_back(r->actionText());
  }
  return out;
}

// The leftmost column of a picture's band that differs from the band's first pixel.
int firstInkColumn(const QImage& img, const QRect& band) {
  const QRgb bg = img.pixel(band.left(), band.center().y());
  for (int x = band.left(); x <= band.right(); ++x)
    for (int y = band.top(); y <= band.bottom(); ++y)
      if (qAbs(qGray(img.pixel(x, y)) - qGray(bg)) > 60) return x;
  return -1;
}

// An action of both the click menu and the key menu whose name, in the language in force, is
// wider than an action box (the Url action aside: its box shows its target).
const actions::MenuItem* longNamedAction() {
  const QFont font = buttons::actionBoxFont();
  for (const auto& item : actions::clickMenu()) {
    if (item.isSeparator() || item.submenu != actions::Submenu::None || item.act == *actions::actionId("Url")) continue;
    const auto* key = actions::findMenuItem(actions::genKeyMenu(), item.act);
    if (!key || key->titleKey != item.titleKey) continue;
    if (QFontMetricsF(font).horizontalAdvance(QString::fromStdString(localized(item.titleKey))) > buttons::kActionBoxTextWidth)
      return &item;
  }
  return nullptr;
}

class ReadingPicturesTest : public test::HomeTest, public ::testing::WithParamInterface<const char*> {
 protected:
  test::FakeGuiLayer windows;  // first: the settings window is built over it
  void SetUp() override {
    test::prepareSettingsPanel(windows);
    devices::resetDeviceLayer();
    devices::resetKeyboards();
    platform::bundle::setLanguage(GetParam());
    settings::sharedApps().a.modify([](settings::AppMap& m) {
      auto& global = m[""];
      auto url = settings::defaultBindAction();
      url.actionSel = *actions::actionId("Url");
      url.hotkeyName = "Docs";
      url.appName = "https://example.org/docs";
      auto longName = settings::defaultBindAction();
      longName.actionSel = longNamedAction()->act;
      global.btn[3][0][ActGes::Click][ActDir::None] = longName;
      global.btn[5][0][ActGes::Click][ActDir::None] = url;
      global.key[0x7A][0x10] = url;
      global.key[0x69][0] = longName;
      auto& mail = m[kMail];
      mail.url = {"file:///Applications/Mail.app/", std::nullopt};
      mail.enabled = false;
      mail.btn[3][0][ActGes::Click][ActDir::None] = longName;
    });
  }
  void TearDown() override {
    panel.hideSettingsPanel();
    settle();
    app::setSettingsContentFactory({});
    devices::resetDeviceLayer();
    devices::resetKeyboards();
    platform::bundle::setLanguage("");
  }
  void settle() {
    for (int i = 0; i < 8; ++i) {
      QApplication::processEvents();
      loop().runUntilIdle();
    }
  }
  void open(int tab, const std::string& id) {
    panel.hideSettingsPanel();
    settle();
    loop().advance(1);
    sharedUIApp().id = id;
    settings::sharedOptions().tabSelection = tab;
    panel.showSettingsPanel(Rect{{1000, 0}, 30, 24});
    settle();
    panel.win().adjustSize();
    settle();
  }
  std::string lang() const { return GetParam(); }
  std::string fileOf(const std::string& state) const { return "reading-" + lang() + "-" + state + ".png"; }
  // Checked as every panel picture is, with no private-use character anywhere, then kept.
  void picture(const std::string& state) {
    settle();
    const std::string where = lang() + " " + state;
    test::expectFinishedPanel(panel.win(), where);
    for (const auto& t : shownTexts(panel.win())) EXPECT_FALSE(hasPrivateUse(t)) << where << ": " << t.toStdString();
    EXPECT_TRUE(test::saveShot(panel.win(), fileOf(state))) << where;
  }
  QScrollArea* tabScroller() { return panel.win().findChild<CustomTabView*>()->scroller(); }
  app::MainWinManager panel;
};

// The "Url" mark is one every font has, and a long action name keeps the row's font size: cut
// with an ellipsis, whole in the box's tooltip.
TEST_P(ReadingPicturesTest, UrlMarkAndLongActionNames) {
  ASSERT_TRUE(longNamedAction()) << "the case needs an action whose name is wider than its box";
  const QString full = QString::fromStdString(localized(longNamedAction()->titleKey));
  const QFont rowFont = uiFont(13);
  ASSERT_GT(QFontMetricsF(buttons::actionBoxFont()).horizontalAdvance(full), buttons::kActionBoxTextWidth)
      << "the case needs a name wider than its box";

  open(kButtonsTab, "");
  auto* view = panel.win().findChild<buttons::ButtonsView*>();
  ASSERT_TRUE(view);
  auto* urlRow = view->row({5, 0, ActGes::Click, ActDir::None});
  ASSERT_TRUE(urlRow);
  EXPECT_EQ(urlRow->actionText(), QString::fromUtf8("\u2197 Docs"));
  auto* longRow = view->row({3, 0, ActGes::Click, ActDir::None});
  ASSERT_TRUE(longRow);
  picture("buttons-marks");  // painted: the boxes have laid out their texts
  auto* box = longRow->findChild<QWidget*>("actionBox");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->toolTip(), full) << "the whole name as the box's hint";
  EXPECT_TRUE(urlRow->findChild<QWidget*>("actionBox")->toolTip().isEmpty()) << "a name that fits has no tooltip";

  open(kKeysTab, "");
  auto* keys = panel.win().findChild<keys::KeysView*>();
  ASSERT_TRUE(keys);
  picture("keys-marks");
  bool sawUrl = false, sawLong = false;
  for (auto* row : keys->generalRows()) {
    const QString text = row->actionBox()->text();
    if (text == QString::fromUtf8("\u2197 Docs")) sawUrl = true;
    if (text == full) {
      sawLong = true;
      EXPECT_EQ(row->actionBox()->toolTip(), full);
    }
  }
  EXPECT_TRUE(sawUrl);
  EXPECT_TRUE(sawLong);
  // The box draws the row's size: the elided text at 13 fits the box without shrinking.
  const QString shown = elideWithTooltip(nullptr, full, rowFont, 109);
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(QFontMetricsF(rowFont).horizontalAdvance(shown), 109);
}

// Every private-use mark the descriptions and control names carry is replaced.
TEST(DrawableMarks, PrivateUseMarksBecomeOrdinarySymbols) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\U00100263 Docs", "\u2197 Docs"},  {"\U00100A7C ls", "\u276F ls"},    {"\U0010090F Beep", "\u270E Beep"},
      {"\U00100246 Beep", "\u270E Beep"},  {"\U001002E6 Go", "\u26A1 Go"},    {"\U001002C2", "\u25C7"},
      {"\uE000x", "\u25C7x"},              {"plain \u2318 text", "plain \u2318 text"},
      {"\xF0\x9F\x98\x8D", "\xF0\x9F\x98\x8D"},  // an emoji is no private use
  };
  for (const auto& c : cases) EXPECT_EQ(withDrawableMarks(c.in), c.out) << c.in;
}

// The mouse card's header: the level beside the gauge, both in the header's dimmed colour.
TEST_P(ReadingPicturesTest, BatteryLevelBesideItsGauge) {
  settings::sharedMiceOpt().m.set({settings::MouseOpt(settings::DeviceName{"MX Master 3", "Logitech"})});
  devices::sharedMiceUI().m.modify([](auto& m) {
    m[0].valid = true;
    m[0].optIndex = 0;
    m[0].name = {"MX Master 3", "Logitech"};
    m[0].battery = 85;
    m[0].dpiList = {400, 800, 1600};
    m[0].dpiIndex = 1;
    m[0].dpiEn = true;
  });
  open(kCursorTab, "");
  auto* view = panel.win().findChild<cursor::CursorView*>();
  ASSERT_TRUE(view && view->mouseCard(0));
  auto* batt = view->mouseCard(0)->findChild<BatteryIcon*>("battery");
  ASSERT_TRUE(batt);
  EXPECT_EQ(batt->levelText(), lang() == "de" ? QString("85 %") : QString("85%"));
  EXPECT_EQ(batt->colorRole(), ColorRole::tertiary) << "the header's colour, not bright on the dim header";
  EXPECT_GE(batt->width(), batt->sizeHint().width()) << "the level is not cut";
  // The pointer section's bars share one column whatever the caption's length.
  auto* acc = panel.win().findChild<QWidget*>("accelerationSlider");
  auto* speed = panel.win().findChild<QWidget*>("speedSlider");
  auto* factor = panel.win().findChild<QWidget*>("factorSlider");
  ASSERT_TRUE(acc && speed && factor);
  for (auto* bar : {speed, factor}) {
    EXPECT_EQ(bar->mapTo(&panel.win(), QPoint(0, 0)).x(), acc->mapTo(&panel.win(), QPoint(0, 0)).x()) << lang();
    EXPECT_EQ(bar->width(), acc->width()) << lang();
  }
  picture("mouse-battery");
}

// A switched-off application: each tab's notice sits on a veil that dims the controls under it.
TEST_P(ReadingPicturesTest, SwitchedOffNoticesReadFirst) {
  auto veiled = [](QWidget* cover) {
    if (!cover) return false;
    for (auto* b : cover->findChildren<BackdropView*>())
      if (b->veil() && b->isVisible() && coverVeil(b).alphaF() >= 0.7) return true;
    return false;
  };
  open(kButtonsTab, kMail);
  auto* bv = panel.win().findChild<buttons::ButtonsView*>();
  ASSERT_TRUE(bv && bv->disabledCover());
  EXPECT_TRUE(veiled(bv->disabledCover()));
  picture("cover-buttons");
  open(kKeysTab, kMail);
  auto* kv = panel.win().findChild<keys::KeysView*>();
  ASSERT_TRUE(kv && kv->overlay());
  EXPECT_TRUE(veiled(kv->overlay()));
  picture("cover-keys");
  open(kScrollTab, kMail);
  auto* sv = panel.win().findChild<scroll::ScrollView*>();
  ASSERT_TRUE(sv && !sv->coverText().isEmpty());
  bool any = false;
  for (auto* b : sv->findChildren<BackdropView*>()) any = any || (b->veil() && b->isVisible());
  EXPECT_TRUE(any);
  picture("cover-scroll");
}

// Outlines inside their section's own margins, their titles clear of the rounded corners, and
// the German rows with room between a help icon and the next check box.
TEST_P(ReadingPicturesTest, SectionFramesAndRowsWithRoom) {
  constexpr double kCorner = 16 * 1.528665;  // how far the rounded corner reaches into the top edge
  auto checkFrame = [](SectionFrame* s, const std::string& where) {
    const auto geo = s->frameGeometry();
    const QRect inside = s->contentsRect();
    EXPECT_GE(geo.outline.x, inside.left()) << where;
    EXPECT_LE(geo.outline.x + geo.outline.w, inside.right() + 1) << where;
    EXPECT_LE(geo.outline.y + geo.outline.h, inside.bottom() + 1) << where;
    // The text starts past the corner and the gap leaves air on both sides of it.
    const QRect title = s->title()->geometry();
    const int textLeft = title.left() + s->title()->contentsMargins().left();
    EXPECT_GE(textLeft - geo.outline.x, kCorner + 2) << where;
    EXPECT_LE(geo.outline.x + geo.gapStart, textLeft - 3) << where;
    EXPECT_GE(geo.outline.x + geo.gapStart + geo.gapWidth, title.right() - 3 + 1) << where;
  };
  open(kButtonsTab, "");
  auto* section = panel.win().findChild<SectionFrame*>("ctPanSection");
  ASSERT_TRUE(section);
  tabScroller()->ensureWidgetVisible(section);
  checkFrame(section, lang() + " click-through and pan");
  // Inside the panel: the outline stands clear of the panel's edges.
  const QPoint at = section->mapTo(&panel.win(), QPoint(0, 0));
  const auto geo = section->frameGeometry();
  EXPECT_GE(at.x() + geo.outline.x, 10);
  EXPECT_LE(at.x() + geo.outline.x + geo.outline.w, panel.win().width() - 10);
  picture("buttons-frame");

  open(kScrollTab, "");
  auto frames = panel.win().findChildren<SectionFrame*>();
  ASSERT_GE(frames.size(), 3);
  for (auto* f : frames) checkFrame(f, lang() + " " + f->title()->text().toStdString());
  // Each pair row: the left row's help icon ends before the right row's check box begins.
  for (auto* t : panel.win().findChildren<ToggleCombo*>()) {
    auto* row = t->parentWidget();
    if (!row || !row->isVisible()) continue;
    auto toggles = row->findChildren<ToggleCombo*>(Qt::FindDirectChildrenOnly);
    if (toggles.size() != 2 || toggles[0] != t) continue;
    int rightEdge = t->geometry().left();
    for (auto* w : t->findChildren<QWidget*>())
      if (w->isVisible()) rightEdge = std::max(rightEdge, w->mapTo(row, QPoint(w->width(), 0)).x());
    EXPECT_GE(toggles[1]->geometry().left() - rightEdge, 4) << lang() << " " << t->objectName().toStdString();
  }
  picture("scroll-frames");
}

// The Keys tab's menus: a submenu's title stands where plain entries stand, and opening a
// submenu takes the hint of its title away. A block without rows reads as a frame.
TEST_P(ReadingPicturesTest, KeyMenusAndEmptyBlocks) {
  test::addKeyboards();
  settings::sharedKeySubOpt().subGlobalEn = true;
  open(kKeysTab, "");
  auto* view = panel.win().findChild<keys::KeysView*>();
  ASSERT_TRUE(view);
  ASSERT_GE(view->substitutionBlocks().size(), 1u);
  for (auto* block : view->substitutionBlocks()) {
    if (block->findChildren<QWidget*>("substitutionRow").empty()) {
      EXPECT_GE(block->height() - 30, 40) << "an empty block keeps room inside its outline";
    }
  }
  tabScroller()->verticalScrollBar()->setValue(tabScroller()->verticalScrollBar()->maximum());
  picture("keys-empty-block");

  tabScroller()->verticalScrollBar()->setValue(0);
  settle();
  auto* row = view->generalRows().front();
  row->actionBox()->press();  // selects the action half
  settle();
  row = view->generalRows().front();
  row->actionBox()->press();  // opens its menu
  settle();
  QMenu* menu = row->actionBox()->lastMenu();
  ASSERT_TRUE(menu && menu->isVisible());
  QAction* plain = nullptr;
  QAction* sub = nullptr;
  for (auto* a : menu->actions()) {
    if (a->isSeparator()) continue;
    if (a->menu() && !sub) sub = a;
    if (!a->menu() && !plain) plain = a;
  }
  ASSERT_TRUE(plain && sub);
  const QImage img = menu->grab().toImage();
  auto inkOf = [&](QAction* a) {
    const QRect r = menu->actionGeometry(a);
    return firstInkColumn(img, QRect(r.left(), r.top() + 3, r.width() / 2, r.height() - 6));
  };
  const int plainX = inkOf(plain), subX = inkOf(sub);
  ASSERT_GT(plainX, 0);
  EXPECT_LE(std::abs(subX - plainX), 2) << "submenu titles stand where plain entries stand";
  test::expectDarkMenu(*menu, lang() + " key menu");
  EXPECT_TRUE(test::panelWithPopup(panel.win(), *menu).save(
      QString::fromStdString((test::screenshotDir() / fileOf("key-menu")).string()), "PNG"));

  // A hint shown over the submenu's title goes when the submenu opens.
  QToolTip::showText(menu->mapToGlobal(menu->actionGeometry(sub).center()), "hint", menu);
  settle();
  ASSERT_TRUE(QToolTip::isVisible());
  sub->menu()->popup(menu->mapToGlobal(menu->actionGeometry(sub).topRight()));
  settle();
  // The tooltip fades out on Qt's own short timer.
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000)) << "no hint left under the open submenu";
  sub->menu()->close();
  menu->close();
  settle();
}

// The update answers: news carries the information icon, a failure the warning one.
TEST_P(ReadingPicturesTest, UpdateAnswerIcons) {
  using platform::update::CheckOutcome;
  using platform::update::CheckResult;
  struct Case {
    CheckOutcome outcome;
    QMessageBox::Icon icon;
    const char* state;
  } cases[] = {
      {{CheckResult::UpToDate, ""}, QMessageBox::Information, "update-up-to-date"},
      {{CheckResult::UpdateAvailable, "99.1"}, QMessageBox::Information, "update-available"},
      {{CheckResult::Failed, ""}, QMessageBox::Warning, "update-failed"},
  };
  for (const auto& c : cases) {
    auto box = platform::qt::alertMessageBox(updateAnswer(c.outcome));
    EXPECT_EQ(box->icon(), c.icon) << c.state;
    box->setPalette(panel.win().palette());
    box->adjustSize();
    EXPECT_TRUE(box->grab().save(QString::fromStdString((test::screenshotDir() / fileOf(c.state)).string()), "PNG"));
  }
}

// A pressed button changes colour, not size (above: up; below: held down).
TEST_P(ReadingPicturesTest, PressedButtonsChangeColourNotSize) {
  QWidget holder;
  test::styleWindow(holder, ColorScheme::Dark);
  holder.resize(220, 72);
  auto* up = new StyledButton(localized("Setting tab Check for update"), ButtonStyle::My, &holder);
  auto* down = new StyledButton(localized("Setting tab Check for update"), ButtonStyle::My, &holder);
  for (auto* b : {up, down}) b->resize(200, 24);
  up->move(10, 8);
  down->move(10, 40);
  down->setDown(true);
  holder.show();
  auto outlineWidth = [](StyledButton* b) {
    const QImage img = b->grab().toImage();
    const int mid = img.height() / 2;
    const QRgb bg = img.pixel(0, mid);
    int left = -1, right = -1;
    for (int x = 0; x < img.width(); ++x)
      if (qAbs(qGray(img.pixel(x, mid)) - qGray(bg)) > 60) {
        if (left < 0) left = x;
        right = x;
      }
    return right - left;
  };
  const int wide = outlineWidth(up), held = outlineWidth(down);
  EXPECT_EQ(held, wide) << "the outline keeps its size while pressed";
  EXPECT_EQ(down->currentColor(), uiColor(ColorRole::secondary, down));
  EXPECT_EQ(up->currentColor(), uiColor(ColorRole::primary, up));
  EXPECT_TRUE(holder.grab().save(QString::fromStdString((test::screenshotDir() / fileOf("button-pressed")).string()), "PNG"));
}

INSTANTIATE_TEST_SUITE_P(Languages, ReadingPicturesTest, ::testing::Values("en", "de"),
                         [](const auto& info) { return std::string(info.param); });

// German: mouse buttons and keyboard keys are told apart, and one address throughout.
TEST(GermanTerms, MouseButtonsAndKeysAreToldApart) {
  platform::bundle::setLanguage("de");
  auto de = [](const char* key) { return QString::fromStdString(localized(key)); };
  EXPECT_NE(de("Tab buttons"), de("Tab keys"));
  EXPECT_FALSE(de("Tab buttons").contains("Taste") && !de("Tab buttons").contains("Maus"));
  for (const char* mouseButton : {"Button ", "Button tab Button", "Button tab Right button pan", "Extra buttons",
                                  "Hori wheel option 1", "Help pan", "Help multishot", "Help long press delay",
                                  "Help long press interval", "Help quirk buttons", "btn hint do nothing"})
    EXPECT_TRUE(de(mouseButton).contains("Maustaste")) << mouseButton << ": " << de(mouseButton).toStdString();
  EXPECT_NE(de("Extra buttons"), de("Button action Extra Keys"));
  for (const char* scroll : {"Hori wheel option 2", "Hori wheel option 3"})
    EXPECT_TRUE(de(scroll).contains("scrollen")) << scroll;
  for (const char* full : {"btn hint fullscreen window", "ges hint fullscreen window", "gkey hint fullscreen window"})
    EXPECT_TRUE(de(full).contains("Vollbildmodus beenden")) << full;
  EXPECT_FALSE(de("A simple graph to visualize what you're tweaking").contains("Sie "));
  EXPECT_TRUE(de("Message load fail").contains("Vielleicht")) << "the file may be damaged, as the English says";
  platform::bundle::setLanguage("");
}

}  // namespace
}  // namespace nv::ui
