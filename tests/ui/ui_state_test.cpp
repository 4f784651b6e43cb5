// The shared UI state and the highlight objects: which highlight changes switch the key
// monitor's tap, and the start-up language.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/defaults/user_defaults.h"
#include "support/temp_home.h"
#include "ui/localization_helpers.h"
#include "ui/ui_state.h"

namespace nv::ui {
namespace {

class HighlightTest : public test::HomeTest {
 protected:
  void SetUp() override {
    resetSharedUIObjects();
    setKeyMonitorTapSwitch([this](bool on) { switches.push_back(on ? "on" : "off"); });
  }
  void TearDown() override { setKeyMonitorTapSwitch({}); }
  std::vector<std::string> take() { return std::exchange(switches, {}); }
  std::vector<std::string> switches;
};

using V = std::vector<std::string>;

TEST_F(HighlightTest, AButtonHighlightSwitchesTheTapOnlyWhenItAppearsOrGoes) {
  auto& b = sharedBtnHighlighted();
  b.h.set({3});
  EXPECT_EQ(take(), V{"on"});
  b.h.set({4});
  EXPECT_EQ(take(), V{}) << "present to present";
  b.h.modify([](BtnHilited& h) { h.mod = 0x100000; });
  EXPECT_EQ(take(), V{});
  b.h.modify([](BtnHilited& h) { h.btn.reset(); });
  EXPECT_EQ(take(), V{"off"}) << "clearing one member goes through the observer too";
  b.h.set({});
  EXPECT_EQ(take(), V{}) << "absent to absent";
}

TEST_F(HighlightTest, KeyboardHighlightsShareTheTapAndAPhysicalKeyBlocksThem) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::function<void()> change;
    V expected;
  };
  // Each case starts from fresh objects: always reach them through the shared accessors.
  auto key = [] { return &sharedKeyHighlighted(); };
  auto cid = [] { return &sharedLogiKeybHighlighted(); };
  auto phy = [] { return &sharedPhyKeyHighlighted(); };
  const Case cases[] = {
      {"key appears", [] {}, [&] { key()->h.set({12}); }, {"on"}},
      {"cid appears", [] {}, [&] { cid()->h.set({0, 0x52}); }, {"on"}},
      {"cid appears while a key is highlighted", [&] { key()->h.set({12}); }, [&] { cid()->h.set({0, 0x52}); }, {}},
      {"cid goes while a key is highlighted",
       [&] {
         key()->h.set({12});
         cid()->h.set({0, 0x52});
       },
       [&] { cid()->h.set({0, std::nullopt}); },
       {}},
      {"key appears under a physical key", [&] { phy()->usage = 0x700000004ULL; }, [&] { key()->h.set({12}); }, {}},
      {"button appears under a physical key", [&] { phy()->usage = 0x700000004ULL; },
       [&] { sharedBtnHighlighted().h.set({3}); }, {"on"}},
      {"physical key itself", [] {}, [&] { phy()->usage = 0x700000004ULL; }, {}},
      {"src and mod never switch", [&] { key()->h.set({12}); }, [&] { key()->h.modify([](KeyHilited& h) { h.src = true; h.mod = 4; }); }, {}},
  };
  for (const auto& c : cases) {
    resetSharedUIObjects();
    c.setup();
    take();
    c.change();
    EXPECT_EQ(take(), c.expected) << c.name;
  }
}

TEST(HighlightValues, HashesFollowTheFieldsAndStartValuesAreAsDocumented) {
  BtnHilited a{3, 0, settings::ActGes::Click, settings::ActDir::None};
  BtnHilited b = a;
  EXPECT_EQ(a.hash(), b.hash());
  b.dir = settings::ActDir::Up;
  EXPECT_NE(a.hash(), b.hash());
  EXPECT_NE(BtnHilited{}.hash(), (BtnHilited{0}).hash()) << "absent and 0 differ";
  BtnHighlighted fresh;
  EXPECT_EQ(fresh.h.get(), BtnHilited{});
  EXPECT_EQ(fresh.h.get().ges, settings::ActGes::Click);
  EXPECT_EQ(fresh.h.get().dir, settings::ActDir::None);
}

class StartLanguageTest : public test::HomeTest {};

TEST_F(StartLanguageTest, CurrLangIsTheLanguageOfTheFirstStoredIdentifier) {
  struct Case {
    std::optional<std::vector<std::string>> stored;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, ""}, {std::vector<std::string>{}, ""}, {std::vector<std::string>{"de"}, "de"},
      {std::vector<std::string>{"pt-BR", "en"}, "pt"}, {std::vector<std::string>{"zh_Hant_TW"}, "zh"},
  };
  for (const auto& c : cases) {
    auto& d = platform::UserDefaults::standard();
    if (c.stored) d.setStringArray("AppleLanguages", *c.stored);
    else d.remove("AppleLanguages");
    UIState state;
    EXPECT_EQ(state.currLang, c.expected);
  }
}

TEST_F(StartLanguageTest, SystemThemeWritesNotify) {
  UIState state;
  int told = 0;
  state.systemTheme.observe([&] { ++told; });
  state.systemTheme = ColorScheme::Dark;
  state.systemTheme = ColorScheme::Dark;
  EXPECT_EQ(told, 2);
}

}  // namespace
}  // namespace nv::ui
