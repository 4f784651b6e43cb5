// The pieces the per-entry tabs share, offscreen: the chip's name and press, the header's image
// buttons following the entry, and the section outline opening over its title.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "settings/persistence.h"
#include "windows/framework/style.h"
#include "windows/framework/tab_widgets.h"
#include "windows/widget_support.h"

namespace nv::ui {
namespace {

// Fixture whose shared apps store holds three entries: the empty key, one whose url names an
// application bundle, and one whose url is only the root. Each test starts from a reset store.
class TabPartsTest : public test::HomeTest {
 protected:
  void SetUp() override {
    // Reset first so entries left by an earlier test cannot leak into the map modified next.
    settings::resetSharedStores();
    settings::sharedApps().a.modify([](settings::AppMap& m) {
      m[""] = settings::AnApp{};
      settings::AnApp mail;
      mail.url = {"file:///Applications/Mail.app/", std::nullopt};
      m["com.apple.mail"] = mail;
      settings::AnApp bare;
      // With a url that is only the root, appChipName returns the key itself, as the second name
      // check below expects.
      bare.url = {"file:///", std::nullopt};
      m["org.example.bare"] = bare;
    });
  }
  // Casts away the const of the store's get() result. The tests below only read through it.
  settings::AnApp& entry(const std::string& key) {
    return const_cast<settings::AnApp&>(settings::sharedApps().a.get().at(key));
  }
};

// The chip's action turns the entry off through the store, so the test sees both the press count
// and the check box re-reading the store.
TEST_F(TabPartsTest, TheChipNamesTheEntryAndAPressRunsItsAction) {
  EXPECT_EQ(appChipName("com.apple.mail", entry("com.apple.mail")), "Mail");
  EXPECT_EQ(appChipName("org.example.bare", entry("org.example.bare")), "org.example.bare");

  int presses = 0;
  AppChip chip("com.apple.mail", [&] {
    ++presses;
    settings::sharedApps().a.modify([](settings::AppMap& m) { m.at("com.apple.mail").enabled = false; });
  });
  test::styleWindow(chip, ColorScheme::Dark);
  chip.resize(chip.sizeHint());
  chip.show();
  EXPECT_EQ(chip.name(), "Mail");
  EXPECT_TRUE(chip.checked());
  // Pressed 12 px in from the right edge and halfway down, before any release, to show the press
  // alone runs the action.
  QTest::mousePress(&chip, Qt::LeftButton, {}, QPoint(chip.width() - 12, chip.height() / 2));
  EXPECT_EQ(presses, 1) << "the press acts as it goes down, anywhere on the chip";
  EXPECT_FALSE(chip.checked()) << "the box follows the store";
  // The release must not run the action a second time.
  QTest::mouseRelease(&chip, Qt::LeftButton, {}, QPoint(chip.width() - 12, chip.height() / 2));
  EXPECT_EQ(presses, 1);
}

// One button's enabled state and the other's icon are read from the mail entry. The test edits the
// store and checks that each button follows without any call on the row.
TEST_F(TabPartsTest, HeaderButtonsFollowTheEntryAndKeepTheirOrder) {
  int loads = 0;
  HeaderImageButton::Setup loadSetup, switchSetup;
  // The name checked below for the load button is arrow.uturn.down.square.
  loadSetup.icon = [] { return std::string(loadGlobalIcon()); };
  loadSetup.hintKey = "Exception hint load global";
  // Re-read when the store changes, so turning the entry off below disables the button.
  loadSetup.enabled = [this] { return entry("com.apple.mail").enabled; };
  loadSetup.action = [&] { ++loads; };
  switchSetup.icon = [this] {
    return std::string(entry("com.apple.mail").sclEn ? "lightswitch.on.square" : "lightswitch.off.square");
  };
  switchSetup.bigHint = true;
  switchSetup.trailingPadding = 0;
  // Buttons keep the order of the setup list: buttons()[0] is the load button and [1] the switch.
  ExceptionHeaderRow row("com.apple.mail", [] {}, {loadSetup, switchSetup});
  test::styleWindow(row, ColorScheme::Dark);
  row.resize(380, row.sizeHint().height());
  row.show();
  ASSERT_EQ(row.buttons().size(), 2u);
  auto* load = row.buttons()[0];
  EXPECT_EQ(load->iconName(), "arrow.uturn.down.square");
  // At width 380 the chip must end wholly left of the first button.
  EXPECT_LT(row.chip()->geometry().right(), load->geometry().left());
  QTest::mouseClick(load, Qt::LeftButton);
  EXPECT_EQ(loads, 1);
  settings::sharedApps().a.modify([](settings::AppMap& m) { m.at("com.apple.mail").enabled = false; });
  EXPECT_FALSE(load->isEnabled());
  // A disabled button draws in the tertiary colour resolved for its own palette.
  EXPECT_EQ(load->currentColor(), uiColor(ColorRole::tertiary, load));
  QTest::mouseClick(load, Qt::LeftButton);
  EXPECT_EQ(loads, 1) << "a disabled button takes no clicks";
  // Only the switch's icon depends on sclEn, and the new name appears with no explicit refresh.
  settings::sharedApps().a.modify([](settings::AppMap& m) { m.at("com.apple.mail").sclEn = false; });
  EXPECT_EQ(row.buttons()[1]->iconName(), "lightswitch.off.square");
}

// Checks the frame computation on its own first, then a real SectionFrame whose outline leaves a
// gap as wide as its title.
TEST_F(TabPartsTest, TheSectionOutlineOpensOverItsTitle) {
  // Without an anchor rect there is nothing to open the outline over, so no frame is returned.
  EXPECT_FALSE(outterFrameFromAnchor(std::nullopt)) << "no title, no frame";
  const auto f = outterFrameFromAnchor(FrameRect{10, 0, 80, 16});
  ASSERT_TRUE(f);
  // The anchor {10, 0, 80, 16} comes back unchanged as the frame's second field.
  EXPECT_EQ(*f, (OutterFrame{2.0, {10, 0, 80, 16}, 10.0, 10.0}));

  auto* content = new QWidget;
  // Fixed at 300x120 so the outline's bottom can be compared with a known content edge.
  content->setFixedSize(300, 120);
  SectionFrame section("Scroll tab Physical V Scroll", content);
  test::styleWindow(section, ColorScheme::Dark);
  section.resize(section.sizeHint());
  section.show();
  const auto geo = section.frameGeometry();
  const QRect title = section.title()->geometry();
  EXPECT_EQ(geo.outline.x, 0) << "10 outside the group, inside the widget";
  // gapStart is relative to the outline's x, so their sum is in widget coordinates and must equal
  // the title label's left edge.
  EXPECT_DOUBLE_EQ(geo.outline.x + geo.gapStart, title.x()) << "the gap starts at the title";
  EXPECT_EQ(geo.gapWidth, title.width());
  EXPECT_EQ(geo.outline.y, 8) << "the top edge runs 2 above the title's middle line of 10";
  // The outline stays inside the widget yet reaches at least the content's bottom.
  EXPECT_LE(geo.outline.y + geo.outline.h, section.height());
  EXPECT_GE(geo.outline.y + geo.outline.h, content->geometry().bottom());
}

}  // namespace
}  // namespace nv::ui
