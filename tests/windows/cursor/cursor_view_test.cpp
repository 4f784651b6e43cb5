// The Cursor tab in the real settings panel, offscreen: the pointer section writes the pointer
// options and applies them, cards appear, fill and go with the device tables, the meter runs
// while the tab shows, the receiver card follows a pairing, and pictures of each look are checked.
#include <gtest/gtest.h>

#include <map>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>

#include "app/shell_windows.h"
#include "devices/device_hooks.h"
#include "devices/device_tables.h"
#include "engine/accel_override.h"
#include "engine/report_rate.h"
#include "platform/bundle/localization.h"
#include "settings/apps.h"
#include "settings/options.h"
#include "support/temp_home.h"
#include "ui/cursor/cursor_model.h"
#include "windows/appearance_checks.h"
#include "windows/cursor/cursor_view.h"
#include "windows/framework/controls.h"
#include "windows/framework/sliders.h"
#include "windows/framework/style.h"
#include "windows/framework/tab_host.h"
#include "windows/panel_support.h"
#include "windows/settings_panel.h"
#include "windows/settings_window.h"
#include "windows/widget_support.h"

namespace nv::ui::cursor {
namespace {

using devices::DongleType;
using devices::MouseUI;
using platform::events::Rect;

MouseUI fullMouse() {
  MouseUI m;
  m.valid = true;
  m.optIndex = 0;
  m.name = {"MX Master 3", "Logitech"};
  m.battery = 65;
  m.dpiList = {400, 800, 1600, 3200};
  m.dpiIndex = 1;
  m.dpiEn = true;
  m.rpRateList = {125, 250, 500, 1000};
  m.rpRateIdx = 3;
  m.OnboardProfileValid = true;
  m.quirks = {{0x50, false}, {0xC3, true}};
  m.smartShiftSupported = true;
  m.torqueSupported = true;
  m.hasHiresWheel = true;
  m.ratchetMode = true;
  m.disengagePoint = 20;
  m.hasThumbWheel = true;
  m.hasPressure = true;
  m.hasHaptic = true;
  m.haptic = {60, 0, 0, 0};
  return m;
}

class CursorTabTest : public test::HomeTest {
 protected:
  test::FakeGuiLayer windows;  // first: the settings window is built over it
  void SetUp() override {
    test::prepareSettingsPanel(windows);
    devices::resetDeviceLayer();
    engine::resetAccelOverride();
    // The meter's input stands in for the mice's reports: it notes its opening and closing.
    engine::resetReportRateMeter();
    engine::InputValueSource source;
    source.open = [this](std::function<void(double)>) { return ++meterStarts, true; };
    source.close = [this] { ++meterStops; };
    engine::setReportRateSource(std::move(source));
    settings::sharedApps().a.modify([](settings::AppMap& m) { m[""] = settings::AnApp{}; });
    settings::sharedMiceOpt().m.set({settings::MouseOpt(settings::DeviceName{"MX Master 3", "Logitech"})});
    settings::sharedOptions().tabSelection = kCursorTab;
  }
  void TearDown() override {
    panel.hideSettingsPanel();
    app::setSettingsContentFactory({});
    devices::resetDeviceLayer();
    engine::resetAccelOverride();
    engine::resetReportRateMeter();
    engine::setReportRateSource({});
  }
  CursorView* open() {
    panel.showSettingsPanel(Rect{{1000, 0}, 30, 24});
    settle();
    return panel.win().findChild<CursorView*>();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      loop().runUntilIdle();
    }
    panel.win().adjustSize();
    QApplication::processEvents();
  }
  template <class T>
  T* named(QWidget* in, const char* name) {
    return in ? in->findChild<T*>(name) : nullptr;
  }
  void click(QWidget* w) {
    ASSERT_TRUE(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
    settle();
  }
  // Every visible switch and button shows its whole caption, in the panel's dark look.
  void checkLook(const std::string& where) {
    test::expectDarkWidgets(panel.win(), where);
    for (auto* t : panel.win().findChildren<ToggleCombo*>())
      if (t->isVisible()) {
        EXPECT_FALSE(t->captionElided()) << where << " " << t->objectName().toStdString();
      }
    for (auto* b : panel.win().findChildren<StyledButton*>())
      if (b->isVisible()) {
        EXPECT_FALSE(b->elided()) << where << " " << b->text().toStdString();
      }
    ASSERT_TRUE(test::saveShot(panel.win(), "cursor-" + where + ".png"));
  }
  void setDongle(int i, const std::function<void(devices::Dongle&)>& f) {
    devices::sharedDongles().d.modify([&](auto& d) { f(d[static_cast<std::size_t>(i)]); });
    settle();
  }
  int meterStarts = 0, meterStops = 0;
  app::MainWinManager panel;
};

TEST_F(CursorTabTest, PointerOverrideSwitchAndSliders) {
  auto* view = open();
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->mouseCards().empty());
  auto* speed = named<SliderBar>(view, "speedSlider");
  ASSERT_TRUE(speed);
  EXPECT_FALSE(speed->model().enabled()) << "dimmed while the override is off";
  click(named<ToggleCombo>(view, "cursorControl"));
  EXPECT_TRUE(settings::sharedOptions().optCsr.get().en);
  EXPECT_EQ(engine::accelOverride().acc, 0);
  EXPECT_EQ(engine::accelOverride().res, 5242880);
  EXPECT_TRUE(speed->model().enabled());
  // A click right of the fill steps the speed by one and applies at once.
  QTest::mouseClick(speed, Qt::LeftButton, {},
                    QPoint(speed->barRect().right() - 2, speed->barRect().center().y()));
  settle();
  EXPECT_EQ(settings::sharedOptions().optCsr.get().res[1], 26);
  EXPECT_EQ(engine::accelOverride().res, std::llround(131072000.0 / 26));
  // The modifier's factor slider waits for a combination.
  auto* factor = named<SliderBar>(view, "factorSlider");
  ASSERT_TRUE(factor);
  EXPECT_FALSE(factor->model().enabled());
  settings::sharedApps().a.modify([](settings::AppMap& m) { m.at("").cursorMod = 0x20100; });
  settle();
  EXPECT_TRUE(factor->model().enabled());
  checkLook("pointer-override-on");
}

TEST_F(CursorTabTest, TheMeterRunsWhileTheTabShowsAndItsFigureFollows) {
  auto* view = open();
  ASSERT_TRUE(view);
  EXPECT_EQ(meterStarts, 1);
  EXPECT_EQ(view->reportRateText(), "0 FPS");
  engine::sharedFPS().value = 124.6;
  settle();
  EXPECT_EQ(view->reportRateText(), "125 FPS");
  settings::sharedOptions().tabSelection = kScrollTab;
  settle();
  EXPECT_EQ(meterStops, 1);
  panel.hideSettingsPanel();
  engine::sharedFPS().value = 0;
}

TEST_F(CursorTabTest, MouseCardsFollowTheTableLive) {
  auto* view = open();
  ASSERT_TRUE(view);
  devices::sharedMiceUI().m.modify([](auto& m) {
    m[1].valid = true;
    m[1].optIndex = 0;
    m[1].name = {"MX Master 3", "Logitech"};
    m[1].battery = 0;
  });
  settle();
  ASSERT_EQ(view->mouseCards().size(), 1u);
  auto* card = view->mouseCard(1);
  ASSERT_TRUE(card);
  EXPECT_FALSE(named<BatteryIcon>(card, "battery")) << "a level of 0 shows no gauge";
  // Set up: the card fills.
  devices::sharedMiceUI().m.modify([](auto& m) { m[1] = fullMouse(); });
  settle();
  card = view->mouseCard(1);
  ASSERT_TRUE(card);
  for (const char* name : {"battery", "dpiSlider", "reportRateSlider", "quirk195", "Ratchet mode",
                           "torqueSlider", "thumbWheelGain", "pressureSlider", "hapticSlider", "pattern1"})
    EXPECT_TRUE(card->findChild<QWidget*>(name)) << name;
  EXPECT_FALSE(card->findChild<QWidget*>("quirk80")) << "a control without a button number has no switch";
  for (const char* bar : {"Bar Report rate", "Bar Main wheel", "Bar Action ring button"}) {
    auto* w = card->findChild<QWidget*>(bar);
    ASSERT_TRUE(w) << bar;
    EXPECT_GT(w->height(), 20) << bar;
  }
  // A person's click on the DPI switch saves it; the device layer's change shows and is saved
  // too, so the stored record agrees with the device.
  auto* dpi = named<ToggleCombo>(card, "Toggle enable DPI Control");
  click(dpi);
  EXPECT_FALSE(slotAt(1).dpiEn);
  EXPECT_FALSE(settings::sharedMiceOpt().m.get()[0].dpiEn);
  editSlot(1, [](MouseUI& m) { m.dpiEn = true; });
  settle();
  EXPECT_TRUE(dpi->model().value());
  EXPECT_TRUE(settings::sharedMiceOpt().m.get()[0].dpiEn);
  // Onboard profile on (by the device layer): the report-rate slider is disabled, the record
  // follows; and off again.
  ASSERT_FALSE(settings::sharedMiceOpt().m.get()[0].OnboardProfileEn);
  editSlot(1, [](MouseUI& m) { m.OnboardProfileEn = true; });
  settle();
  EXPECT_FALSE(named<SliderBar>(card, "reportRateSlider")->model().enabled());
  EXPECT_TRUE(settings::sharedMiceOpt().m.get()[0].OnboardProfileEn);
  editSlot(1, [](MouseUI& m) { m.OnboardProfileEn = false; });
  settle();
  EXPECT_FALSE(settings::sharedMiceOpt().m.get()[0].OnboardProfileEn);
  editSlot(1, [](MouseUI& m) { m.OnboardProfileEn = true; });
  settle();
  // Unplugged: the card goes.
  editSlot(1, [](MouseUI& m) { m.valid = false; });
  settle();
  EXPECT_TRUE(view->mouseCards().empty());
}

// On a screen too short for a full card the page scrolls by the wheel, with no scroll bar shown.
TEST_F(CursorTabTest, ThePageScrollsByTheWheelWithoutAScrollBar) {
  windows.on.screenContainingPoint = [](platform::events::Point) -> std::optional<Rect> {
    return Rect{{0, 0}, 1440, 600};
  };
  devices::sharedMiceUI().m.modify([](auto& m) { m[0] = fullMouse(); });
  auto* view = open();
  ASSERT_TRUE(view);
  auto* tabs = panel.win().findChild<CustomTabView*>();
  ASSERT_TRUE(tabs);
  for (int i = 0; i < 3; ++i) settle();
  QScrollArea* page = tabs->scroller();
  QScrollBar* bar = page->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the card is taller than the tab may be";
  EXPECT_FALSE(bar->isVisible()) << "no scroll indicator";
  EXPECT_EQ(page->viewport()->width(), page->width()) << "no room kept for one";
  ASSERT_TRUE(test::saveShot(panel.win(), "cursor-scrolled-top.png"));
  // A page that filled its background would count as opaque and be scrolled by copying its
  // pixels, the panel's transparent corners with them (the real panel shows it: xvfb_faults_test).
  EXPECT_FALSE(page->widget()->autoFillBackground());
  const QPoint at = page->viewport()->rect().center();
  QWheelEvent wheel(at, page->viewport()->mapToGlobal(at), {}, QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(page->viewport(), &wheel);
  settle();
  EXPECT_GT(bar->value(), 0) << "the wheel scrolled the page";
  ASSERT_TRUE(test::saveShot(panel.win(), "cursor-scrolled-down.png"));
}

TEST_F(CursorTabTest, AFullMouseCardAndAPairingReceiverInEveryLanguage) {
  devices::sharedMiceUI().m.modify([](auto& m) { m[0] = fullMouse(); });
  devices::sharedDongles().d.modify([](auto& d) {
    d[0].valid = true;
    d[0].dongleType = DongleType::Unifying;
    d[0].pairing = 30;
  });
  settings::sharedOptions().optCsr.modify([](settings::OptCsr& c) { c.en = true; });
  for (const std::string language : {"en", "de"}) {
    platform::bundle::setLanguage(language);
    auto* view = open();
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->mouseCard(0));
    ASSERT_TRUE(view->receiverCard(0));
    checkLook("full-mouse-card-" + language);
    panel.hideSettingsPanel();
    loop().advance(1);
  }
  platform::bundle::setLanguage("");
}

// The card's switches line up on its right, whether a row holds the switch alone or after a
// caption ("Direction", "Haptics"), in every language.
TEST_F(CursorTabTest, EverySwitchOfAMouseCardStandsInOneColumn) {
  devices::sharedMiceUI().m.modify([](auto& m) { m[0] = fullMouse(); });
  for (const std::string language : {"en", "de"}) {
    SCOPED_TRACE(language);
    platform::bundle::setLanguage(language);
    auto* view = open();
    ASSERT_TRUE(view);
    QWidget* card = view->mouseCard(0);
    ASSERT_TRUE(card);
    std::map<int, std::vector<std::string>> byLeft;
    for (auto* t : card->findChildren<ToggleCombo*>())
      if (t->isVisibleTo(card)) byLeft[t->mapTo(card, QPoint(0, 0)).x()].push_back(t->objectName().toStdString());
    ASSERT_GE(byLeft.size(), 1u);
    std::string seen;
    for (const auto& [x, names] : byLeft)
      for (const auto& n : names) seen += std::to_string(x) + ":" + n + " ";
    EXPECT_EQ(byLeft.size(), 1u) << "switches at different lefts: " << seen;
    for (const char* name : {"thumbWheelDirection", "Toggle for actions", "Hi-res wheel"})
      EXPECT_NE(seen.find(name), std::string::npos) << name << " is among them";
    panel.hideSettingsPanel();
    loop().advance(1);
  }
  platform::bundle::setLanguage("");
}

TEST_F(CursorTabTest, TheModifierMenuNamesNoModifierInTheInterfaceLanguage) {
  struct Case {
    const char* language;
    QString none;
  } cases[] = {{"en", "None"}, {"de", "Keine"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    platform::bundle::setLanguage(c.language);
    auto* view = open();
    auto* mod = named<ModifierSelectCombo>(view ? view->pointerSection() : nullptr, "cursorMod");
    ASSERT_TRUE(mod);
    EXPECT_EQ(QString::fromStdString(mod->shownName()), c.none) << "the global entry has no combination";
    const auto entries = mod->menu()->actions();
    ASSERT_EQ(entries.size(), 16);
    EXPECT_EQ(entries.front()->text(), c.none);
    EXPECT_EQ(entries[1]->text(), QString::fromUtf8("⇧")) << "the symbols stay as they are";
    entries[1]->trigger();
    entries.front()->trigger();
    EXPECT_EQ(settings::sharedApps().a.get().at("").cursorMod, 0u) << "the localised entry still chooses none";
    panel.hideSettingsPanel();
    loop().advance(1);
  }
  platform::bundle::setLanguage("");
}

TEST_F(CursorTabTest, ReceiverCardOverAPairing) {
  auto* view = open();
  ASSERT_TRUE(view);
  setDongle(2, [](devices::Dongle& d) {
    d.valid = true;
    d.dongleType = DongleType::Bolt;
    d.pairedCount = 1;
    d.paired[0] = d.connected[0] = true;
    d.pairName[0] = "MX Keys";
  });
  auto* card = view->receiverCard(2);
  ASSERT_TRUE(card);
  auto* pair = named<StyledButton>(card, "pairButton");
  ASSERT_TRUE(pair);
  EXPECT_TRUE(card->isEnabled());
  EXPECT_TRUE(pair->isEnabled());
  EXPECT_EQ(pair->text().toStdString(), localized("Button pair"));
  checkLook("receiver-idle");
  // The lightest ink of the unpair mark and of the slot's name, as drawn.
  const auto ink = [&](const char* name) {
    auto* w = view->receiverCard(2) ? view->receiverCard(2)->findChild<QWidget*>(name) : nullptr;
    EXPECT_TRUE(w) << name;
    if (!w) return 0;
    w->window()->layout()->activate();
    EXPECT_FALSE(w->size().isEmpty()) << name;
    return test::lightestPixel(w->grab().toImage());
  };
  const int idleMark = ink("unpair0");

  setDongle(2, [](devices::Dongle& d) {
    d.pairing = 24;
    d.passkeyStr = "123456";
    d.passkeyPos = 3;
  });
  card = view->receiverCard(2);
  ASSERT_TRUE(card);
  EXPECT_FALSE(card->isEnabled());
  EXPECT_EQ(named<StyledButton>(card, "pairButton")->text().toStdString(),
            localized("Button pairing") + "24");
  EXPECT_TRUE(card->findChild<QWidget*>("passkey"));
  checkLook("receiver-pairing-passkey");
  // The unpair mark dims with the rest of the card: no brighter than the dimmed name beside it.
  EXPECT_LT(ink("unpair0"), idleMark - 40);
  EXPECT_LE(ink("unpair0"), ink("receiverSlot0") + 10);

  // The countdown runs out without the receiver closing: the card takes presses again.
  setDongle(2, [](devices::Dongle& d) { d.pairing = 0; });
  EXPECT_TRUE(view->receiverCard(2)->isEnabled());

  setDongle(2, [](devices::Dongle& d) {
    d.pairing = -1;
    d.passkeyStr.reset();
    d.pairedCount = 6;
    for (std::size_t j = 0; j < 6; ++j) {
      d.paired[j] = d.connected[j] = true;
      d.pairName[j] = "Device " + std::to_string(j + 1);
    }
  });
  card = view->receiverCard(2);
  ASSERT_TRUE(card);
  EXPECT_FALSE(card->findChild<QWidget*>("passkey"));
  EXPECT_FALSE(named<StyledButton>(card, "pairButton")->isEnabled()) << "no free slot";
  checkLook("receiver-full");

  setDongle(2, [](devices::Dongle& d) { d.valid = false; });
  EXPECT_TRUE(view->receiverCards().empty());
}

}  // namespace
}  // namespace nv::ui::cursor
