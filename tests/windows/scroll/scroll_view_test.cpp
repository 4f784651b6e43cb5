// The Scroll tab in the real settings panel, offscreen: the rows bound to the edited entry, the
// chart rebuilt from the numbers the sliders show, the exception header and cover, the modifier
// choosers, and pictures of the tab in its four looks.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/shell_windows.h"
#include "platform/bundle/localization.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "support/temp_home.h"
#include "windows/appearance_checks.h"
#include "windows/framework/controls.h"
#include "windows/framework/sliders.h"
#include "windows/framework/tab_host.h"
#include "windows/framework/tab_widgets.h"
#include "windows/panel_support.h"
#include "windows/scroll/scroll_view.h"
#include "windows/settings_panel.h"
#include "windows/settings_window.h"
#include "windows/widget_support.h"

namespace nv::ui::scroll {
namespace {

using platform::events::Rect;
// Id of the single exception entry. open(kApp) shows it, while open() shows the global entry.
constexpr const char* kApp = "com.example.Editor";

class ScrollTabTest : public test::HomeTest {
 protected:
  test::FakeGuiLayer windows;  // first: the settings window is built over it
  void SetUp() override {
    test::prepareSettingsPanel(windows);
    // Seeds a global entry and an Editor entry with smoothing off. The header, dimming and cover
    // tests rely on that entry.
    settings::sharedApps().a.modify([](AppMap& m) {
      m[""] = AnApp{};
      AnApp editor;
      editor.url = {"file:///Applications/Editor.app/", std::nullopt};
      editor.scl.smoothEn = false;
      m[kApp] = editor;
    });
    settings::sharedOptions().tabSelection = 0;
  }
  void TearDown() override {
    app::setSettingsContentFactory({});
  }
  // The entry id must be set before the panel is shown, so the tab is built for that entry.
  // Returns null when no ScrollView came up.
  ScrollView* open(const std::string& id = "") {
    sharedUIApp().id = id;
    // The anchor rect at x 1000 lies on the 1440-wide screen that the fake layer reports.
    panel.showSettingsPanel(Rect{{1000, 0}, 30, 24});
    settle();
    return panel.win().findChild<ScrollView*>();
  }
  void settle() {
    // Three rounds of Qt events and fake-loop work, so work one side posts for the other has run.
    // Then the window is sized to its content, and that resize is processed too.
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      loop().runUntilIdle();
    }
    panel.win().adjustSize();
    QApplication::processEvents();
  }
  // Reads an entry's stored scroll options through at(), which throws for an id the store lacks.
  OptScl& scl(const std::string& id) { return const_cast<OptScl&>(settings::sharedApps().a.get().at(id).scl); }
  // Matches any label of a row against the localized title, so lookups work in every language.
  // Returns null when no row has that title.
  SliderCombo* row(ScrollView* v, const char* titleKey) {
    for (auto* s : v->findChildren<SliderCombo*>())
      for (auto* l : s->findChildren<QLabel*>())
        if (l->text() == QString::fromStdString(localized(titleKey))) return s;
    return nullptr;
  }
  // A press at the bar's left quarter, a drag by dx, a release.
  void drag(SliderBar* bar, int dx) {
    // The press point sits a quarter of the way along the bar, at its vertical centre. For a
    // 200-pixel bar that is left + 50, which leaves room to drag either way.
    const QPoint from(bar->barRect().left() + bar->barRect().width() / 4, bar->barRect().center().y());
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    const QPoint to = from + QPoint(dx, 0);
    // The move is sent by hand with the left button held, between press and release. That way the
    // bar sees a drag, not a click.
    QMouseEvent move(QEvent::MouseMove, to, bar->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
    settle();
  }
  bool shot(const std::string& name) {
    settle();
    return test::saveShot(panel.win(), name);
  }
  // Declared after windows, so it is built over the fake layer and destroyed before it.
  app::MainWinManager panel;
};

TEST_F(ScrollTabTest, TheGlobalEntryDragOfSpeedRebuildsTheChartAndStoresTheFrameCount) {
  auto* v = open();
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->header()) << "no exception row for the global entry";
  EXPECT_EQ(scl("").lpfDura, 19) << "showing the tab stores the curve's frame count";
  ASSERT_TRUE(v->chart());
  // Series 0 has one dot per frame, so its 19 dots match the stored lpfDura.
  EXPECT_EQ(v->chart()->graph()[0].dot.size(), 19u);
  EXPECT_TRUE(v->chart()->seriesShown());
  EXPECT_TRUE(shot("scroll-tab-global.png"));

  auto* speed = row(v, "Scroll tab speed");
  ASSERT_TRUE(speed);
  // The last dot of series 1 is kept so the chart's reaction to the speed drag can be compared.
  const double before = v->chart()->graph()[1].dot.back();
  // The speed row edits element 1 of the global pair. Element 0 is checked to stay at 10.
  drag(speed->slider(), speed->slider()->barRect().width() / 5);
  EXPECT_GT(scl("").speed[1], 25) << "the drag wrote speed[1]";
  EXPECT_EQ(scl("").speed[0], 10) << "the other element is untouched";
  EXPECT_GT(v->chart()->graph()[1].dot.back(), before) << "the chart followed the new speed";
  // After the rebuild, the stored frame count still equals the dot count.
  EXPECT_EQ(scl("").lpfDura, static_cast<std::int64_t>(v->chart()->graph()[0].dot.size()));

  auto* duration = row(v, "Scroll tab duration");
  ASSERT_TRUE(duration);
  // Dragging left by the whole bar width pins the duration at its lowest, 2. The brake point is
  // pulled down to 2 with it, and its row's high label shows that.
  drag(duration->slider(), -duration->slider()->barRect().width());
  EXPECT_EQ(scl("").duration, 2);
  EXPECT_EQ(scl("").brake, 2) << "the brake point follows a shorter duration";
  EXPECT_EQ(row(v, "Scroll tab brake Point")->highLabel(), "2");
}

// The chart paints its axis labels and titles itself: each lies whole inside it, the note's
// descenders included, in every language.
TEST_F(ScrollTabTest, TheChartsTextsLieWholeInsideIt) {
  // Each language opens the panel afresh. Hiding it and advancing the loop at the end makes the
  // next open build a new tab.
  for (const char* language : {"en", "de"}) {
    platform::bundle::setLanguage(language);
    auto* v = open();
    ASSERT_TRUE(v && v->chart());
    auto* chart = v->chart();
    test::expectPaintedTextInside(*v, language);
    const auto texts = chart->paintedTexts();
    ASSERT_GE(texts.size(), 4u);
    const auto note = std::find_if(texts.begin(), texts.end(), [](const auto& t) {
      return t.text == QString::fromStdString(localized("A simple graph to visualize what you're tweaking"));
    });
    ASSERT_NE(note, texts.end());
    // Comparing the note's box bottom with the chart height catches descenders clipped at the
    // chart's lower edge.
    EXPECT_LE(note->box.bottom(), chart->height()) << language;
    panel.hideSettingsPanel();
    loop().advance(0.2);
    settle();
  }
  // Clears the language chosen in the loop, so later tests don't inherit German.
  platform::bundle::setLanguage("");
}

// On a screen too short for the whole tab the page scrolls; an edit that rebuilds the sections
// (a shorter duration pulls the brake point's range in) keeps the page where it was.
TEST_F(ScrollTabTest, ARebuildKeepsThePageWhereItWasScrolled) {
  // A 600-tall screen is shorter than the tab, so the sections get a scroll bar.
  windows.on.screenContainingPoint = [](platform::events::Point) -> std::optional<Rect> {
    return Rect{{0, 0}, 1440, 600};
  };
  auto* v = open();
  ASSERT_TRUE(v);
  auto* area = v->findChild<QScrollArea*>();
  ASSERT_TRUE(area);
  auto* bar = area->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 100) << "the sections scroll on this screen";
  bar->setValue(bar->maximum());
  settle();
  const int scrolled = bar->value();
  // Where the lowest slider is drawn in the panel.
  const auto lowest = [&] {
    int y = -1;
    for (auto* s : v->findChildren<SliderBar*>())
      if (s->isVisible()) y = std::max(y, s->mapTo(&panel.win(), QPoint(0, 0)).y());
    return y;
  };
  const int before = lowest();
  ASSERT_GT(before, 0) << "a slider shows";
  EXPECT_TRUE(shot("scroll-tab-scrolled-before.png"));

  // Starting from 16 makes the edit to 6 a shorter duration, which rebuilds the sections.
  ASSERT_EQ(scl("").duration, 16);
  settings::sharedApps().a.modify([](AppMap& m) { m[""].scl.duration = 6; });
  settle();
  settle();
  // Both the bar value and the slider's drawn position must be unchanged by the rebuild.
  EXPECT_EQ(area->verticalScrollBar()->value(), scrolled);
  EXPECT_EQ(lowest(), before) << "the page did not move";
  EXPECT_TRUE(shot("scroll-tab-scrolled-after.png"));
}

TEST_F(ScrollTabTest, AnApplicationWithSmoothingOffDimsTheChartAndTheSmoothRows) {
  auto* v = open(kApp);
  ASSERT_TRUE(v && v->header());
  EXPECT_EQ(v->header()->chip()->name(), "Editor");
  EXPECT_FALSE(v->chart()->seriesShown()) << "the series are clear while smoothing is off";
  // The dimming may be a graphics effect on the chart or a BackdropView beside it. Either passes.
  EXPECT_TRUE(v->chart()->graphicsEffect() || v->chart()->parentWidget()->findChild<BackdropView*>());
  auto* duration = row(v, "Scroll tab duration");
  ASSERT_TRUE(duration);
  EXPECT_FALSE(duration->isEnabled());
  const auto stored = scl(kApp).duration;
  // An 80-pixel drag on a disabled row must leave the stored duration as it was.
  drag(duration->slider(), 80);
  EXPECT_EQ(scl(kApp).duration, stored) << "a disabled row drops the drag";
  // The speed row shows element 0 of the entry's speed pair.
  EXPECT_EQ(row(v, "Scroll tab speed")->slider()->model().config().value.get(), 10) << "element 0";
  EXPECT_TRUE(shot("scroll-tab-app-smooth-off.png"));
  // Smoothing off dims the rows but puts up no cover.
  EXPECT_EQ(v->coverText(), "");
}

TEST_F(ScrollTabTest, ADisabledEntryIsCoveredUntilTheChipEnablesIt) {
  settings::sharedApps().a.modify([](AppMap& m) { m.at(kApp).enabled = false; });
  auto* v = open(kApp);
  ASSERT_TRUE(v && v->header());
  EXPECT_EQ(v->coverText(), QString::fromStdString(localized("Exception tab disabled")));
  // While the entry is off, every header button is disabled.
  for (auto* b : v->header()->buttons()) EXPECT_FALSE(b->isEnabled());
  EXPECT_TRUE(shot("scroll-tab-disabled.png"));
  auto* chip = v->header()->chip();
  // A press and release at the chip's centre switches the entry back on.
  QTest::mousePress(chip, Qt::LeftButton, {}, chip->rect().center());
  QTest::mouseRelease(chip, Qt::LeftButton, {}, chip->rect().center());
  settle();
  EXPECT_TRUE(settings::sharedApps().a.get().at(kApp).enabled);
  EXPECT_EQ(v->coverText(), "");
  // Header button 1 switches the entry's scroll options off, so the global ones apply. Button 0 is
  // load-global.
  auto* sw = v->header()->buttons()[1];
  QTest::mouseClick(sw, Qt::LeftButton);
  settle();
  EXPECT_FALSE(settings::sharedApps().a.get().at(kApp).sclEn);
  EXPECT_EQ(v->coverText(), QString::fromStdString(localized("Exception tab scroll using global")));
  EXPECT_FALSE(v->header()->buttons()[0]->isEnabled()) << "no load-global while the global options apply";
}

// Under its notice an entry's scroll rows are out of use: a press aimed at any switch, slider or
// chooser there lands on the cover, not on the control.
TEST_F(ScrollTabTest, ACoveredEntrysRowsTakeNoPresses) {
  struct Case {
    const char* what;
    bool enabled, sclEn;
  } cases[] = {{"switched off", false, true}, {"using the global options", true, false}};
  for (const auto& c : cases) {
    settings::sharedApps().a.modify([&](AppMap& m) {
      m.at(kApp).enabled = c.enabled;
      m.at(kApp).sclEn = c.sclEn;
      // Smoothing stays on so the rows themselves are enabled. Only the cover can then stop a
      // press.
      m.at(kApp).scl.smoothEn = true;
    });
    auto* v = open(kApp);
    ASSERT_TRUE(v && v->header()) << c.what;
    ASSERT_FALSE(v->coverText().isEmpty()) << c.what;
    int aimed = 0;
    for (auto* w : v->findChildren<QWidget*>()) {
      const bool control = dynamic_cast<ToggleCombo*>(w) || dynamic_cast<SliderBar*>(w) ||
                           dynamic_cast<ModifierSelectCombo*>(w) || dynamic_cast<HelpIcon*>(w);
      // Header controls are skipped because they stay usable over the cover.
      if (!control || !w->isVisible() || v->header()->isAncestorOf(w)) continue;
      QWidget* top = w->window();
      // childAt gives the topmost widget at the control's centre. The test passes only if that is
      // neither the control nor one of its children.
      QWidget* hit = top->childAt(w->mapTo(top, w->rect().center()));
      EXPECT_TRUE(hit != w && !w->isAncestorOf(hit))
          << c.what << ": a " << w->metaObject()->className() << " takes the press";
      ++aimed;
    }
    // More than five controls must be aimed at, so the loop can't pass on an empty set.
    EXPECT_GT(aimed, 5) << c.what;
  }
}

TEST_F(ScrollTabTest, TheCommandModifierShowsTheGainRowAndTheChoosersClash) {
  auto* v = open();
  ASSERT_TRUE(v);
  auto* gain = v->findChild<GainSliderCombo*>();
  // The global entry's Cmd modifier is what puts the gain row up.
  ASSERT_TRUE(gain) << "cmd-scroll holds Cmd";
  // The label shows one decimal of the stored 3.162.
  EXPECT_EQ(gain->slider()->model().label(), "3.2");
  v->findChild<QScrollArea*>()->ensureWidgetVisible(gain);
  EXPECT_TRUE(shot("scroll-tab-gain.png"));
  ModifierSelectCombo* shift = nullptr;
  for (auto* c : v->findChildren<ModifierSelectCombo*>())
    if (c->shownName() == "Shift") shift = c;
  ASSERT_TRUE(shift);
  // Choosing Cmd on the Shift chooser moves it there: shiftSclMod takes the value for Cmd and
  // cmdSclMod goes to 0. Two choosers never hold the same modifier.
  shift->select("Cmd");
  settle();
  EXPECT_EQ(scl("").shiftSclMod, 0x100000u);
  EXPECT_EQ(scl("").cmdSclMod, 0u);
  EXPECT_FALSE(v->findChild<GainSliderCombo*>()) << "the gain row goes with the cmd modifier";
  // Only the modifier is cleared. The stored gain is untouched.
  EXPECT_EQ(scl("").cmdSclGain, 3.162) << "the gain keeps its value";
}

// Whichever modifier a chooser holds, its box, caption and help icon fit the left column in
// every language: none runs under the switch beside it or loses its end.
TEST_F(ScrollTabTest, EveryModifierChoiceFitsTheChoosersColumn) {
  for (const std::string language : {"en", "de"}) {
    SCOPED_TRACE(language);
    platform::bundle::setLanguage(language);
    auto* v = open();
    ASSERT_TRUE(v);
    const int choosers = static_cast<int>(v->findChildren<ModifierSelectCombo*>().size());
    ASSERT_EQ(choosers, 3);
    for (int i = 0; i < choosers; ++i) {
      // The entry count is read once. The chooser itself is fetched again on each pass, because a
      // choice may rebuild the view and its choosers.
      const int entries = static_cast<int>(v->findChildren<ModifierSelectCombo*>()[i]->menu()->actions().size());
      for (int e = 0; e < entries; ++e) {
        auto* c = v->findChildren<ModifierSelectCombo*>()[i];
        const auto action = c->menu()->actions()[e];
        const std::string entry = action->text().toStdString();
        action->trigger();
        settle();
        // The view is looked up again after each choice for the same reason.
        v = panel.win().findChild<ScrollView*>();
        ASSERT_TRUE(v);
        c = v->findChildren<ModifierSelectCombo*>()[i];
        // A size hint no wider than the chooser means its box, caption and icon fit without being
        // cut.
        EXPECT_LE(c->sizeHint().width(), c->width()) << "chooser " << i << " holding " << entry;
      }
    }
    // The last entries stay chosen: No Mod, No Mod, Fn.
    v->findChild<QScrollArea*>()->ensureWidgetVisible(v->findChildren<ModifierSelectCombo*>().back());
    EXPECT_TRUE(shot("scroll-tab-choosers-" + language + ".png"));
    panel.hideSettingsPanel();
    loop().advance(1);
  }
  platform::bundle::setLanguage("");
}

TEST_F(ScrollTabTest, LoadGlobalCopiesTheScrollOptionsAndTheChartFollows) {
  auto* v = open(kApp);
  ASSERT_TRUE(v && v->header());
  // Header button 0 loads the global scroll options into this entry.
  QTest::mouseClick(v->header()->buttons()[0], Qt::LeftButton);
  settle();
  OptScl copied = scl(kApp);
  EXPECT_EQ(copied.lpfDura, 19) << "the copied 20, then the rebuild of the changed numbers";
  // The frame count comes from the rebuild, so it is aligned before the whole struct is compared.
  copied.lpfDura = scl("").lpfDura;
  EXPECT_EQ(copied, scl("")) << "every other field copied";
  EXPECT_TRUE(v->chart()->seriesShown());
  EXPECT_EQ(v->chart()->graph()[0].dot.size(), 19u);
}

TEST_F(ScrollTabTest, AnOpenTabShowsAndEditsAStoreThatReplacedTheOldOne) {
  auto* v = open(kApp);
  ASSERT_TRUE(v && v->header());
  // A weak pointer watches the old store without keeping it alive.
  std::weak_ptr<Apps> old = settings::sharedAppsPointer();
  // The importer puts a newly decoded store in place while the tab is on screen.
  auto fresh = std::make_shared<Apps>();
  fresh->a.modify([](AppMap& m) {
    m[""] = AnApp{};
    AnApp writer;
    writer.url = {"file:///Applications/Writer.app/", std::nullopt};
    writer.scl.smoothEn = false;
    writer.scl.speed = {4, 25};
    writer.scl.duration = 10;
    writer.scl.brake = 30;
    m[kApp] = writer;
  });
  settings::setSharedApps(fresh);
  // Dropping the test's own reference leaves the store holder as its only owner.
  fresh.reset();
  settle();
  // The old store expiring shows that nothing in the tab still holds it.
  EXPECT_TRUE(old.expired()) << "the tab lets the replaced store go";
  // The same ScrollView must still be on screen. The store swap updates it in place.
  ASSERT_EQ(v, panel.win().findChild<ScrollView*>());
  ASSERT_TRUE(v->header());
  EXPECT_EQ(v->header()->chip()->name(), "Writer") << "the header names the new store's entry";
  auto* speed = row(v, "Scroll tab speed");
  ASSERT_TRUE(speed);
  EXPECT_EQ(speed->slider()->model().config().value.get(), 4) << "the row reads the new store";
  EXPECT_EQ(scl(kApp).brake, 30) << "imported numbers are not taken for a duration edit";

  // Dragging speed now writes element 0 of the new store's pair and leaves element 1 at 25.
  drag(speed->slider(), speed->slider()->barRect().width() / 5);
  EXPECT_GT(scl(kApp).speed[0], 4) << "the drag wrote to the new store";
  EXPECT_EQ(scl(kApp).speed[1], 25);
  QTest::mouseClick(v->header()->buttons()[1], Qt::LeftButton);
  settle();
  EXPECT_FALSE(settings::sharedApps().a.get().at(kApp).sclEn)
      << "the header's switch edits the new store too";
  EXPECT_EQ(v->coverText(), QString::fromStdString(localized("Exception tab scroll using global")));
}

}  // namespace
}  // namespace nv::ui::scroll
