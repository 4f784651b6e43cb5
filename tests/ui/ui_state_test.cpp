// The shared UI state and the highlight objects, and the start-up language.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/defaults/user_defaults.h"
#include "support/temp_home.h"
#include "ui/localization_helpers.h"
#include "ui/ui_state.h"

namespace nv::ui {
namespace {

// Equal fields give equal hashes, and changing dir changes the hash. A default BtnHilited and one
// built from 0 must differ. A fresh BtnHighlighted starts at the default, with Click and None.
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

// currLang keeps the part of the first stored identifier before '-' or '_': "pt-BR" gives "pt" and
// "zh_Hant_TW" gives "zh". An absent or empty list gives "".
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

// Assigning the same value twice notifies twice, so observers see every write, not only changes.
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
