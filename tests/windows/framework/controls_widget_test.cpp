// The controls offscreen, driven by real Qt mouse, key and wheel events, and pictures of one row
// of each kind in the light and the dark appearance.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "settings/options.h"
#include "settings/persistence.h"
#include "vocabulary/vocabulary_tables.h"
#include "windows/framework/controls.h"
#include "windows/framework/icon_cache.h"
#include "windows/framework/sliders.h"
#include "windows/framework/tab_host.h"
#include "windows/widget_support.h"

namespace nv::ui {
namespace {

// Each test builds its controls inside one window with a vertical layout; widgets made with new
// and added to the layout become children of the window and are destroyed with it.
class ControlsTest : public test::HomeTest {
 protected:
  // The shared settings, the shared UI objects and the field registry are process-wide, so they
  // are reset here; otherwise rows, fields and app records from an earlier test would be seen by
  // this one.
  void SetUp() override {
    settings::resetSharedStores();
    resetSharedUIObjects();
    FieldRegistry::shared().clear();
    test::styleWindow(window, ColorScheme::Dark);
    layout = new QVBoxLayout(&window);
    layout->setContentsMargins(16, 12, 16, 12);
    window.resize(380, 80);
  }
  // A test may install a hint panel that is a local of its body; unsetting it here means no later
  // test reaches an object that no longer exists.
  void TearDown() override { setHintPanel(nullptr); }
  // Qt events are processed first, then the app's own loop runs until idle, so work the controls
  // queue on showing has finished before any check.
  void show() {
    window.show();
    QApplication::processEvents();
    loop().runUntilIdle();
  }
  QWidget window;
  QVBoxLayout* layout;
};

TEST_F(ControlsTest, DraggingTheGainSliderWritesTheSettingAndTicksPerStep) {
  auto& o = settings::sharedOptions();
  double gain = 1.0;
  std::vector<std::string> calls;
  auto* row = new GainSliderCombo(-10, 10, 10, {[&] { return gain; }, [&](double v) { gain = v; }}, true,
                                  ColorRole::mutedYellow, "Speed", "", [&] { calls.push_back("update"); },
                                  [&] { calls.push_back("rtUpdate"); });
  layout->addWidget(row);
  show();
  EXPECT_EQ(row->lowLabel(), "1 / 10.0");
  EXPECT_EQ(row->highLabel(), "10.0");
  auto* bar = row->slider();
  const int w = bar->width();
  // The range -10 to 10 holds 20 steps across the bar, so a 300-pixel bar gives 15 pixels per step
  // and moves of 22 and 52 pixels; starting 3 pixels left of the middle, 3.5 steps to the right
  // ends on step 3.
  const double step = w / 20.0;
  const QPoint start(w / 2 - 3, bar->height() / 2);
  QTest::mousePress(bar, Qt::LeftButton, {}, start);
  QTest::mouseMove(bar, start + QPoint(int(step * 1.5), 0));
  loop().runUntilIdle();
  QTest::mouseMove(bar, start + QPoint(int(step * 3.5), 0));
  loop().runUntilIdle();
  QTest::mouseRelease(bar, Qt::LeftButton, {}, start + QPoint(int(step * 3.5), 0));
  loop().runUntilIdle();
  EXPECT_NEAR(gain, gainValue(3, 10), 1e-12);
  // Each move that crosses onto a new step calls the real-time callback; only the release calls
  // the plain update.
  EXPECT_EQ(calls, (std::vector<std::string>{"rtUpdate", "rtUpdate", "update"}));
  EXPECT_EQ(bar->model().label(), "2.0");
  (void)o;

  // A click right of the fill's edge steps once.
  calls.clear();
  // The click lands far to the right of the fill, yet the value moves by a single step (3 to 4),
  // not to the clicked spot; for a click the update callback comes before the real-time one.
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(w - 4, bar->height() / 2));
  loop().runUntilIdle();
  EXPECT_NEAR(gain, gainValue(4, 10), 1e-12);
  EXPECT_EQ(calls, (std::vector<std::string>{"update", "rtUpdate"}));
}

TEST_F(ControlsTest, ADisabledSliderRowShowsTheLowerBoundAndTakesNoInput) {
  std::int64_t value = 40;
  int rt = 0;
  // The stored 40 lies above the range's top of 20; it is kept as stored rather than clamped.
  auto* row = new SliderCombo(-5, 20, 1, {[&] { return value; }, [&](std::int64_t v) { value = v; }}, false,
                              ColorRole::primary, "Lines", "", [&] { ++rt; });
  layout->addWidget(row);
  show();
  EXPECT_EQ(row->lowLabel(), "-5");
  EXPECT_EQ(row->highLabel(), "20");
  auto* bar = row->slider();
  // While disabled the bar shows the lower bound, not the stored value.
  EXPECT_EQ(bar->model().label(), "-5");
  // A click near the right end of a disabled bar must leave the binding untouched.
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 3, bar->height() / 2));
  loop().runUntilIdle();
  EXPECT_EQ(value, 40);
  // Enabling moves the bar from the lower bound to the stored value, which counts as one real-time
  // tick.
  row->setRowEnabled(true);
  loop().runUntilIdle();
  EXPECT_EQ(bar->model().label(), "40");
  EXPECT_EQ(rt, 1) << "the jump to the true value ticks";
}

TEST_F(ControlsTest, ClickingAToggleFlipsItAtThePressAndReportsTheClick) {
  bool v = false;
  std::vector<std::pair<bool, bool>> told;
  auto* t = new ToggleCombo({[&] { return v; }, [&](bool n) { v = n; }}, "Switch me", "",
                            [&](bool value, bool byClick) { told.emplace_back(value, byClick); });
  layout->addWidget(t);
  show();
  EXPECT_FALSE(t->helpIcon()) << "no help text, no icon";
  // The 8-point strip below the caption counts.
  QTest::mousePress(t, Qt::LeftButton, {}, QPoint(60, t->height() - 3));
  EXPECT_TRUE(v) << "flipped at the press";
  // The release lands far from the press; the value is already flipped, and the release must not
  // flip it back.
  QTest::mouseRelease(t, Qt::LeftButton, {}, QPoint(300, 5));
  loop().runUntilIdle();
  // Changing the value from outside and refreshing is reported with byClick false, which tells it
  // apart from the earlier click.
  v = false;
  t->refresh();
  loop().runUntilIdle();
  EXPECT_EQ(told, (std::vector<std::pair<bool, bool>>{{true, true}, {false, false}}));
}

TEST_F(ControlsTest, TheHelpIconTogglesTheHintWithItsText) {
  // The panel stands in for the real hint window and records each call as text, so the order of
  // current, show and hide can be compared.
  struct RecordingHints final : HintPanel {
    bool visible = false;
    std::vector<std::string> calls;
    bool isVisible() override { return visible; }
    void show(const std::string& text, bool big, const QRect&) override {
      calls.push_back("show " + text + (big ? " big" : ""));
      visible = true;
    }
    void hide() override {
      calls.push_back("hide");
      visible = false;
    }
    void setCurrentText(const std::string& text) override { calls.push_back("current " + text); }
    void attach(QWidget*, const std::string&, bool) override {}
    void attachMenuEntry(QMenu*, QAction*, const std::string&, bool) override {}
  } hints;
  setHintPanel(&hints);
  auto& calls = hints.calls;
  bool v = false;
  // The help text is a single space: not empty, so an icon is made.
  auto* t = new ToggleCombo({[&] { return v; }, [&](bool n) { v = n; }}, "With help", " ", {});
  layout->addWidget(t);
  show();
  ASSERT_TRUE(t->helpIcon()) << "a single blank still gets an icon";
  QTest::mouseClick(t->helpIcon(), Qt::LeftButton);
  QTest::mouseClick(t->helpIcon(), Qt::LeftButton);
  // The first click sets the current text and shows it as big ("current " plus the one-space text
  // gives two spaces); the second click finds the panel visible and hides it.
  EXPECT_EQ(calls, (std::vector<std::string>{"current  ", "show   big", "hide"}));
  EXPECT_FALSE(v) << "the icon's click is the icon's";
  EXPECT_FALSE(t->helpIcon()->rect1().isEmpty()) << "its frame was reported";
}

TEST_F(ControlsTest, TheModifierMenuListsByMaskAndWritesTheChoice) {
  std::uint64_t mod = 0x60000;
  std::vector<std::uint64_t> told;
  auto& masks = actions::cursorModMasks();
  auto* m = new ModifierSelectCombo({[&] { return mod; }, [&](std::uint64_t v) { mod = v; }},
                                    ModifierList(masks.begin(), masks.end()), "Zoom", "help",
                                    [&](std::uint64_t v) { told.push_back(v); });
  layout->addWidget(m);
  show();
  // 0x60000 is a combination of two modifiers with no entry of its own in the list, so the shown
  // name is empty.
  EXPECT_EQ(m->shownName(), "") << "no entry for two modifiers";
  auto actions = m->menu()->actions();
  // Seven entries: "None" first and "No Mod" last, around the masks of the list given.
  ASSERT_EQ(actions.size(), 7);
  EXPECT_EQ(actions.front()->text(), "None");
  EXPECT_EQ(actions.back()->text(), "No Mod");
  // Choosing an entry writes its mask through the binding, updates the shown name and calls the
  // change callback exactly once with the new mask.
  actions[4]->trigger();
  EXPECT_EQ(mod, 0x100000u);
  EXPECT_EQ(m->shownName(), "Cmd");
  EXPECT_EQ(told, std::vector<std::uint64_t>{0x100000});
}

TEST_F(ControlsTest, TypingInATextFieldWritesAndEndingTrims) {
  std::string text = "old";
  std::vector<std::string> ended;
  auto* f = new QVTextField("URL", true, "row-url", ColorRole::primary,
                            {[&] { return text; }, [&](std::string t) { text = std::move(t); }},
                            [&](const std::string& t) { ended.push_back(t); });
  layout->addWidget(f);
  show();
  // The field is built with auto-focus on, which selects the whole current text so typing replaces
  // it.
  EXPECT_EQ(f->selectedText(), "old") << "auto-focus selects all";
  QTest::keyClicks(f, "  word ");
  // Each keystroke writes through the binding as typed, spaces included; trimming waits for the
  // end of editing.
  EXPECT_EQ(text, "  word ") << "every edit writes";
  // Return ends editing: the text is trimmed in the binding and in the field, and the end callback
  // gets the trimmed text once.
  QTest::keyClick(f, Qt::Key_Return);
  EXPECT_EQ(text, "word");
  EXPECT_EQ(f->text(), "word");
  EXPECT_EQ(ended, std::vector<std::string>{"word"});
  ASSERT_TRUE(FieldRegistry::shared().field("row-url"));
  delete f;
  // Deleting the field takes its key out of the registry; focusing that key afterwards must do
  // nothing harmful.
  EXPECT_FALSE(FieldRegistry::shared().field("row-url")) << "gone with the field";
  FieldRegistry::shared().focus("row-url");
}

TEST_F(ControlsTest, TheWheelOverTheIconStripScrollsSidewaysAndSnaps) {
  settings::sharedApps().a.modify([](settings::AppMap& m) {
    // Nine apps are more than fit in the 380-pixel window, so the strip has room to scroll; Beta
    // is switched off but still gets a cell.
    for (const char* name : {"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta", "Eta", "Theta", "Iota"}) {
      settings::AnApp app;
      app.url = coding::Url{std::string("file:///Applications/") + name + ".app/", std::nullopt};
      m[std::string("com.") + name] = app;
    }
    m["com.Beta"].enabled = false;
  });
  std::string appid;
  std::vector<std::string> picked;
  auto* strip = new HScrollBar({[&] { return appid; }, [&](std::string k) { appid = std::move(k); }},
                               [&](const std::string& k) { picked.push_back(k); });
  layout->addWidget(strip);
  show();
  // Cells are ordered by name, so Alpha comes first.
  EXPECT_EQ(strip->cellKeys().front(), "com.Alpha");
  auto* scroller = strip->scroller();
  const QPoint at(scroller->width() / 2, scroller->height() / 2);
  // Qt counts 120 angle units per notch, so this is 20 notches downward, enough to reach the far
  // end; the vertical wheel scrolls the strip sideways.
  QWheelEvent down(at, scroller->mapToGlobal(at), {}, QPoint(0, -120 * 20), Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(scroller->viewport(), &down);
  const double max = scroller->originX();
  EXPECT_GT(max, 0);
  QWheelEvent up(at, scroller->mapToGlobal(at), {}, QPoint(0, 24), Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(scroller->viewport(), &up);
  // A small upward turn of 24 units moves the origin back by exactly one point from the end.
  EXPECT_DOUBLE_EQ(scroller->originX(), max - 1) << "half of two points";
  // Advancing the loop's clock lets the pause after scrolling run out and the strip settle on a
  // cell edge; cells are 42 points apart, so the origin ends on a multiple of 42.
  loop().advance(0.6);
  loop().advance(0.3);
  EXPECT_EQ(std::fmod(scroller->originX(), 42.0), 0.0)
      << "snapped to a cell: " << scroller->originX() << " of " << scroller->widget()->width() << " in "
      << scroller->viewport()->width() << " max " << max;
  QTest::mouseClick(strip->globe(), Qt::LeftButton);
  QTest::mouseClick(strip->cell("com.Beta"), Qt::LeftButton);
  // The globe picks the empty key, the global entry; a switched-off app can still be picked.
  EXPECT_EQ(picked, (std::vector<std::string>{"", "com.Beta"}));
}

// Cut texts keep what tells them apart: a name keeps its start, a path or an address its kind
// mark in front and its name at the end; the whole text goes to the tooltip.
TEST_F(ControlsTest, ElisionKeepsWhatIdentifiesTheText) {
  QWidget view;
  // Every case is cut to 116 points in the same light 13-point font, so each result must fit that
  // width, hold an ellipsis and keep its text whole in the tooltip.
  const QFont font = uiFont(13, QFont::Light);
  struct Case {
    QString text;
    QString start, end;  // what the cut text begins and ends with
  } cases[] = {
      {"3 Finger nach oben wischen und halten", "3 Finger", QString(QChar(0x2026))},
      {QString::fromUtf8("\u25B6 /Applications/Juniper Research Station.app"), QString::fromUtf8("\u25B6 /"),
       ".app"},
      {"https://example.org/a/very/long/path/to/the/report.html", "https://", ".html"},
      // A slash between words belongs to a name: its start stays, as in any other name.
      {QString::fromUtf8("Wiedergabe / Pause des laufenden Titels"), "Wiedergabe / P", QString(QChar(0x2026))},
  };
  for (const auto& c : cases) {
    const QString shown = elideWithTooltip(&view, c.text, font, 116);
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(shown), 116) << c.text.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(c.start)) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(c.end)) << shown.toStdString();
    EXPECT_EQ(view.toolTip(), c.text);
  }
  // The tooltip was set by the last case, so an empty tooltip here shows that a text that fits
  // clears it.
  EXPECT_EQ(elideWithTooltip(&view, "Copy", font, 116), "Copy");
  EXPECT_TRUE(view.toolTip().isEmpty()) << "no tooltip for a text that fits";
}

// A bundle naming a PNG icon of one colour, under the home's application folder.
std::string bundleWithIcon(const std::filesystem::path& home, const std::string& name, QColor colour) {
  // The bundle layout matches what the icon reader looks for: an Info.plist naming AppIcon and a
  // PNG of that name under Resources.
  const auto bundle = home / "Root/Applications" / (name + ".app");
  std::filesystem::create_directories(bundle / "Contents/Resources");
  std::ofstream(bundle / "Contents/Info.plist")
      << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
      << "<key>CFBundleIconFile</key><string>AppIcon</string></dict></plist>";
  // A square 64×64 image of a single colour fills the whole icon, so the middle pixel of a cell
  // shows that colour exactly.
  QImage image(64, 64, QImage::Format_ARGB32);
  image.fill(colour);
  image.save(QString::fromStdString((bundle / "Contents/Resources/AppIcon.png").string()));
  // The URL ends with a slash, as the app records' URLs in these tests do.
  return "file://" + bundle.string() + "/";
}

TEST_F(ControlsTest, TheIconStripShowsEachApplicationsOwnIconOnceItIsRead) {
  // Icons are cached across the whole process; clearing before and after keeps other tests' icons
  // out and this test's icons from leaking.
  IconCache::shared().clear();
  const std::string red = bundleWithIcon(home_.path(), "Red", Qt::red);
  const std::string blue = bundleWithIcon(home_.path(), "Blue", Qt::blue);
  settings::sharedApps().a.modify([&](settings::AppMap& m) {
    m["com.red"].url = coding::Url{red, std::nullopt};
    m["com.blue"].url = coding::Url{blue, std::nullopt};
    // This path is never created, so no icon can ever be read for it; its middle pixel serves as
    // the drawn default for comparison.
    m["com.gone"].url = coding::Url{"file://" + (home_.path() / "Root/Applications/Gone.app/").string(), std::nullopt};
    m["com.off"].url = coding::Url{blue, std::nullopt};
    m["com.off"].enabled = false;
  });
  auto* strip = new HScrollBar({[] { return std::string(); }, [](std::string) {}}, [](const std::string&) {});
  layout->addWidget(strip);
  show();
  const auto centre = [&](const char* key) {
    QWidget* cell = strip->cell(key);
    EXPECT_TRUE(cell) << key;
    return cell ? cell->grab().toImage().pixelColor(cell->width() / 2, cell->height() / 2) : QColor();
  };
  const QColor drawn = centre("com.gone");
  // Icons are read off the main thread, so straight after showing every cell still draws the
  // default.
  EXPECT_EQ(centre("com.red"), drawn) << "the drawn default until the icon is read";
  // Running the background work and then Qt's events delivers the read icons to the cells.
  drainBackground();
  QApplication::processEvents();
  EXPECT_EQ(centre("com.red"), QColor(Qt::red));
  EXPECT_EQ(centre("com.blue"), QColor(Qt::blue));
  EXPECT_EQ(centre("com.gone"), drawn) << "a bundle that is gone keeps the default";
  const QColor off = centre("com.off");
  // A switched-off entry draws its blue icon in grey: red and blue channels within 12 of each
  // other.
  EXPECT_LT(std::abs(off.red() - off.blue()), 12) << "a switched-off entry's icon is grey: " << off.name().toStdString();
  IconCache::shared().clear();
}

TEST_F(ControlsTest, TheIconStripMakesCellsAcrossTheWidthItIsLaidOutTo) {
  // A hundred entries: more than the cells made before the strip is laid out.
  settings::sharedApps().a.modify([](settings::AppMap& m) {
    for (int i = 0; i < 100; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "App%03d", i);
      settings::AnApp app;
      app.url = coding::Url{std::string("file:///Applications/") + name + ".app/", std::nullopt};
      m[std::string("com.") + name] = app;
    }
  });
  std::string appid;
  auto* strip = new HScrollBar({[&] { return appid; }, [&](std::string k) { appid = std::move(k); }},
                               [](const std::string&) {});
  layout->addWidget(strip);
  // Before any layout the strip has made only its first cells; App099 is made only once the view
  // comes near it.
  EXPECT_TRUE(strip->cell("com.App000"));
  EXPECT_FALSE(strip->cell("com.App099")) << "made as the view comes near, not all at once";
  // 4400 pixels of window leave a viewport wider than 100 cells of 42 points (4200), so every cell
  // lies in view.
  window.resize(4400, 80);
  show();
  const int viewWidth = strip->scroller()->viewport()->width();
  ASSERT_GT(viewWidth, 42 * 100);
  for (const char* key : {"com.App000", "com.App050", "com.App099"}) EXPECT_TRUE(strip->cell(key)) << key << " in view";
}

TEST_F(ControlsTest, TheIconStripIsRemadeOnlyWhenWhatItShowsChanges) {
  settings::sharedApps().a.modify([](settings::AppMap& m) {
    for (const char* name : {"Alpha", "Beta"}) {
      settings::AnApp app;
      app.url = coding::Url{std::string("file:///Applications/") + name + ".app/", std::nullopt};
      m[std::string("com.") + name] = app;
    }
  });
  auto* strip = new HScrollBar({[] { return std::string(); }, [](std::string) {}}, [](const std::string&) {});
  layout->addWidget(strip);
  show();
  // A QPointer turns null if the cell is deleted, so a remade cell cannot be mistaken for the same
  // one.
  QPointer<QWidget> alpha = strip->cell("com.Alpha");
  ASSERT_TRUE(alpha);
  // lpfDura is not shown by the cells, so the strip must keep its existing cell widgets.
  settings::sharedApps().a.modify([](settings::AppMap& m) { m["com.Alpha"].scl.lpfDura = 7; });
  loop().runUntilIdle();
  EXPECT_EQ(strip->cell("com.Alpha"), alpha.data()) << "a setting the cells do not show: the same cell";

  struct Case {
    const char* what;
    std::function<void(settings::AppMap&)> edit;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"switched off", [](settings::AppMap& m) { m["com.Alpha"].enabled = false; }, {"com.Alpha", "com.Beta"}},
      {"renamed by its url",
       [](settings::AppMap& m) { m["com.Alpha"].url = coding::Url{"file:///Applications/Zulu.app/", std::nullopt}; },
       {"com.Beta", "com.Alpha"}},
      {"removed", [](settings::AppMap& m) { m.erase("com.Beta"); }, {"com.Alpha"}},
  };
  for (const auto& c : cases) {
    QWidget* before = strip->cell("com.Alpha");  // compared, never used: it may be gone
    settings::sharedApps().a.modify(c.edit);
    loop().runUntilIdle();
    EXPECT_EQ(strip->cellKeys(), c.keys) << c.what;
    // Each case changes what the cells show or which cells exist, so Alpha's cell must be a new
    // widget.
    EXPECT_NE(strip->cell("com.Alpha"), before) << c.what << ": remade";
  }
}

TEST_F(ControlsTest, StripsOverOneStoreShareItsOrderUntilItChanges) {
  settings::sharedApps().a.modify([](settings::AppMap& m) {
    // Added out of order, so the sorted result below shows that the strips sort by name.
    for (const char* name : {"Beta", "Alpha", "Gamma"}) {
      settings::AnApp app;
      app.url = coding::Url{std::string("file:///Applications/") + name + ".app/", std::nullopt};
      m[std::string("com.") + name] = app;
    }
  });
  const auto strip = [] {
    return std::make_unique<HScrollBar>(Binding<std::string>{[] { return std::string(); }, [](std::string) {}},
                                        [](const std::string&) {});
  };
  const std::vector<std::string> sorted{"com.Alpha", "com.Beta", "com.Gamma"};
  auto first = strip();
  auto second = strip();
  EXPECT_EQ(first->cellKeys(), sorted);
  EXPECT_EQ(second->cellKeys(), sorted);
  // Renaming Alpha to Zeta changes the shared order for both existing strips and for any strip
  // made later.
  settings::sharedApps().a.modify(
      [](settings::AppMap& m) { m["com.Alpha"].url = coding::Url{"file:///Applications/Zeta.app/", std::nullopt}; });
  const std::vector<std::string> renamed{"com.Beta", "com.Gamma", "com.Alpha"};
  EXPECT_EQ(first->cellKeys(), renamed);
  EXPECT_EQ(second->cellKeys(), renamed);
  EXPECT_EQ(strip()->cellKeys(), renamed) << "a strip made later";
  // Once the shared order is let go, the next strip sorts afresh; the names are unchanged, so the
  // order is the same.
  HScrollBar::releaseSharedOrder();
  EXPECT_EQ(strip()->cellKeys(), renamed) << "sorted again once let go";
  // Removing an entry changes the shared order, and an existing strip follows it without being
  // remade.
  settings::sharedApps().a.modify([](settings::AppMap& m) { m.erase("com.Gamma"); });
  EXPECT_EQ(first->cellKeys(), (std::vector<std::string>{"com.Beta", "com.Alpha"}));

  // Sorted ahead of the strips (the panel's opening does it on a turn of its own): a strip made
  // after takes that order, and one made after the store changed since sorts what it holds now.
  HScrollBar::releaseSharedOrder();
  // Sorting before any strip exists: the strip made next takes this order (Zeta, the name of
  // com.Alpha, after Beta).
  HScrollBar::prepareSharedOrder();
  EXPECT_EQ(strip()->cellKeys(), (std::vector<std::string>{"com.Beta", "com.Alpha"}));
  // Sorted again, then the store changes (Alpha is named Alpha again); the strip made afterwards
  // sorts the store as it is now, not the prepared order.
  HScrollBar::prepareSharedOrder();
  settings::sharedApps().a.modify(
      [](settings::AppMap& m) { m["com.Alpha"].url = coding::Url{"file:///Applications/Alpha.app/", std::nullopt}; });
  EXPECT_EQ(strip()->cellKeys(), (std::vector<std::string>{"com.Alpha", "com.Beta"}));
}

TEST_F(ControlsTest, ConfirmDeleteNeedsTwoClicks) {
  int deleted = 0;
  auto* b = new ConfirmDelButton(true, [&] { ++deleted; });
  layout->addWidget(b);
  show();
  QTest::mouseClick(b, Qt::LeftButton);
  // The first click only arms the button (phase 1); nothing is deleted yet.
  EXPECT_EQ(b->model().phase(), 1);
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(deleted, 1);
  // A third click arms again; five seconds on the loop's clock disarm it back to phase 0 without a
  // delete.
  QTest::mouseClick(b, Qt::LeftButton);
  loop().advance(5.0);
  EXPECT_EQ(b->model().phase(), 0);
}

// Two clicks delete however the pointer came: here the button got a leave after arming (a
// window shown over it) and no enter before the second press.
TEST_F(ControlsTest, ConfirmDeleteTakesTheSecondClickWithoutAnEnter) {
  int deleted = 0;
  auto* b = new ConfirmDelButton(true, [&] { ++deleted; });
  layout->addWidget(b);
  show();
  QTest::mouseClick(b, Qt::LeftButton);
  ASSERT_EQ(b->model().phase(), 1);
  // The leave comes after arming and no enter follows, as when a window opens over the button.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(b, &leave);
  // The press comes with the shared left-button flag set, as the application's filter sets it, so
  // the button sees the press as a real one and deletes on the second click.
  sharedLeftDown().state = true;  // what the left-button filter writes before the press arrives
  QTest::mousePress(b, Qt::LeftButton);
  sharedLeftDown().state = false;
  QTest::mouseRelease(b, Qt::LeftButton);
  loop().runUntilIdle();
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(b->model().phase(), 0);
}

TEST_F(ControlsTest, ThePanPillStartsRecordingOnAPressOverIt) {
  auto* pan = new PanButton("", true, "Pan help");
  layout->addWidget(pan);
  show();
  // Moving over the pill sets hover, which the press below depends on.
  QTest::mouseMove(pan, pan->pillRect().center());
  EXPECT_TRUE(pan->hoverIn());
  QTest::mousePress(pan, Qt::LeftButton, {}, pan->pillRect().center());
  sharedLeftDown().state = true;  // what the left-button tap writes
  // After the press over the pill, no button is highlighted and the pill takes the muted accent
  // colour.
  EXPECT_EQ(sharedBtnHighlighted().h.get().btn, kNoPanButton);
  EXPECT_EQ(pan->pillColor(), uiColor(ColorRole::mutedAccent, pan));
  // The flag going down and up again stands for a new press outside the pill: the highlight clears
  // and the global entry's pan button stays at kNoPanButton.
  sharedLeftDown().state = false;
  sharedLeftDown().state = true;
  EXPECT_FALSE(sharedBtnHighlighted().h.get().btn);
  EXPECT_EQ(settings::sharedApps().a.get().at("").panBtn, kNoPanButton);
}

// --- pictures ---

class ControlPictures : public ControlsTest, public ::testing::WithParamInterface<ColorScheme> {};

TEST_P(ControlPictures, OneRowOfEachKind) {
  test::styleWindow(window, GetParam());
  settings::sharedApps().a.modify([](settings::AppMap& m) {
    // The global entry gets pan button 3, so the pan button in the picture has a value to show.
    m[""].panBtn = 3;
    for (const char* name : {"Safari", "Mail", "Xcode", "Notes"}) {
      settings::AnApp app;
      app.url = coding::Url{std::string("file:///Applications/") + name + ".app/", std::nullopt};
      m[std::string("com.") + name] = app;
    }
    m["com.Mail"].enabled = false;
  });
  // Bindings here are lambdas with no captures, so the values they read must have static storage;
  // they stay alive as long as the widgets.
  static bool on = true, off = false;
  static double gain = 2.0;
  static std::int64_t lines = 3, pressure = 2, engage = 50, dpi = 4;
  static std::uint64_t mod = 0x100000;
  static std::string url = "https://example.com";
  static std::string appid = "com.Safari";
  layout->setSpacing(6);
  layout->addWidget(new HScrollBar({[] { return appid; }, [](std::string) {}}, [](const std::string&) {}));
  layout->addWidget(new ToggleCombo({[] { return on; }, [](bool) {}}, "Smooth scrolling", "help", {}));
  layout->addWidget(new ToggleCombo({[] { return off; }, [](bool) {}}, "Reverse direction", "", {}, ColorRole::mutedYellow));
  auto& masks = actions::modMasks();
  layout->addWidget(new ModifierSelectCombo({[] { return mod; }, [](std::uint64_t) {}},
                                            ModifierList(masks.begin(), masks.end()), "Zoom modifier", "help", {}));
  layout->addWidget(new GainSliderCombo(-10, 10, 10, {[] { return gain; }, [](double) {}}, true, ColorRole::mutedYellow,
                                        "Scroll speed", "help", [] {}, [] {}));
  layout->addWidget(new SliderCombo(1, 10, 1, {[] { return lines; }, [](std::int64_t) {}}, true, ColorRole::primary,
                                    "Lines per notch", "", [] {}));
  layout->addWidget(new SliderCombo(1, 10, 1, {[] { return lines; }, [](std::int64_t) {}}, false, ColorRole::primary,
                                    "Disabled row", "help", [] {}));
  auto bar = [](SliderKind kind, std::int64_t* v) {
    SliderConfig c;
    c.kind = kind;
    c.value = {[v] { return *v; }, [](std::int64_t) {}};
    // One range is shared by the three bar kinds, so the pictures differ only by the kind.
    c.range = {400, 100, 1600};
    return new SliderBar(c, ColorRole::primary);
  };
  layout->addWidget(bar(SliderKind::Pressure, &pressure));
  layout->addWidget(bar(SliderKind::Engage, &engage));
  layout->addWidget(bar(SliderKind::Range, &dpi));
  auto* misc = new QWidget;
  auto* h = new QHBoxLayout(misc);
  h->setContentsMargins(0, 0, 0, 0);
  h->addWidget(new PanButton("com.Safari", false, "help"));
  auto* armed = new ConfirmDelButton(true, [] {});
  h->addWidget(new ConfirmDelButton(true, [] {}));
  h->addWidget(armed);
  auto* field = new QVTextField("URL or command", false, "shot", ColorRole::primary,
                                {[] { return url; }, [](std::string) {}});
  h->addWidget(field, 1);
  layout->addWidget(misc);
  auto* buttons = new QWidget;
  auto* bh = new QHBoxLayout(buttons);
  bh->setContentsMargins(0, 0, 0, 0);
  bh->setSpacing(10);
  bh->addWidget(new StyledButton("Save settings", ButtonStyle::My));
  bh->addWidget(new StyledButton("Add", ButtonStyle::MyImage));
  bh->addWidget(new StyledButton("inline", ButtonStyle::MyInline));
  auto* disabled = new StyledButton("Disabled", ButtonStyle::My);
  disabled->setEnabled(false);
  bh->addWidget(disabled);
  layout->addWidget(buttons);
  auto* groupContent = new QWidget;
  auto* gl = new QVBoxLayout(groupContent);
  gl->setContentsMargins(4, 0, 4, 0);
  gl->addWidget(new ToggleCombo({[] { return on; }, [](bool) {}}, "Inside a titled group", "", {}));
  layout->addWidget(new TitledSection("Section title", groupContent));
  // Shrinking the height first and then adjusting the size makes the window exactly as tall as its
  // rows.
  window.resize(380, 10);
  window.adjustSize();
  show();
  // One of the two delete buttons is clicked once, so the picture shows an armed button next to an
  // idle one; 0.1 seconds lets the change be drawn.
  QTest::mouseClick(armed, Qt::LeftButton);
  loop().advance(0.1);
  ASSERT_TRUE(test::saveShot(window, GetParam() == ColorScheme::Dark ? "controls-dark.png" : "controls-light.png"));
}

// The pictures test runs once for the light appearance and once for the dark, each saving its own
// file.
INSTANTIATE_TEST_SUITE_P(Appearances, ControlPictures, ::testing::Values(ColorScheme::Light, ColorScheme::Dark));

}  // namespace
}  // namespace nv::ui
