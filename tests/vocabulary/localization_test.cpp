/*
 * Tests the localization lookup. localized() reads Localizable.strings from a "<code>.lproj"
 * folder under the resources path. That path comes from an override, else the
 * NIMBREVAXON_RESOURCES variable, else a built-in location. When no table or entry gives text, the
 * key itself is returned. A table that fails to parse, or is too large, is dropped whole.
 * parseStringsTable is also tested directly for escapes, comments, short forms and refusals, and
 * the shipped English table is checked against every menu and alert key.
 */
#include "platform/bundle/localization.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/temp_home.h"
#include "vocabulary/action_menus.h"

namespace nv::platform::bundle {
namespace {

class LocalizationTest : public test::HomeTest {
 protected:
  // Each test gets its own resources folder under the temporary home. The empty language code
  // selects the development language, which language() reports as "en".
  void SetUp() override {
    resources_ = home_.path() / "Resources";
    setResourcesOverride(resources_);
    setLanguage("");
  }
  void TearDown() override {
    // Clearing the override keeps later tests, such as the shipped-table one, from reading this
    // test's folder.
    setResourcesOverride(std::nullopt);
    setLanguage("");
  }
  void writeTable(const std::string& code, const std::string& text) {
    const auto dir = resources_ / (code + ".lproj");
    std::filesystem::create_directories(dir);
    // Binary mode writes the bytes exactly as given, including NULs and invalid UTF-8. Resetting
    // the override afterwards makes the next lookup read the new file.
    std::ofstream(dir / "Localizable.strings", std::ios::binary) << text;
    setResourcesOverride(resources_);  // forget tables read before
  }
  std::filesystem::path resources_;
};

TEST_F(LocalizationTest, KnownKeyGivesItsTextAndAMissingKeyGivesTheKey) {
  // An entry with empty text gives "" rather than its key, and keys are matched case-sensitively.
  writeTable("en", "\"Button ok\" = \"OK\";\n\"Empty\" = \"\";\n");
  EXPECT_EQ(localized("Button ok"), "OK");
  EXPECT_EQ(localized("Empty"), "");
  EXPECT_EQ(localized("No such key"), "No such key");
  EXPECT_EQ(localized("button ok"), "button ok");
}

TEST_F(LocalizationTest, MissingOrDamagedTablesGiveKeysBack) {
  EXPECT_EQ(localized("Button ok"), "Button ok");  // no table at all

  // Each damaged text is appended after a valid "Before" entry. The second check in the loop
  // proves that one bad entry discards the whole table, not just the bad line.
  const std::string damaged[] = {
      "\"Button ok\" = \"OK\"\n",                       // no semicolon
      "\"Button ok\" = \"OK;\n",                        // unterminated text
      "\"A\" = \"1\";\n\"Button ok\" \"OK\";\n",        // no '='
      "Button_ok = \"OK\";\n",                          // unquoted key
      "/* open comment\n\"Button ok\" = \"OK\";\n",     // unterminated comment
      "\"Button ok\" = \"\xC3\x28\";\n",                // invalid UTF-8
      "\"Button ok\" = \"\\UD800\";\n",                  // lone surrogate
      "\"Button ok\" = \"OK\"; garbage",
      std::string("\"Button ok\" = \"OK\";\0\0", 21),  // stray NUL bytes
  };
  for (const auto& text : damaged) {
    writeTable("en", "\"Before\" = \"Yes\";\n" + text);
    EXPECT_EQ(localized("Button ok"), "Button ok") << text;
    EXPECT_EQ(localized("Before"), "Before") << "a damaged table is dropped whole: " << text;
  }
}

TEST_F(LocalizationTest, OversizedTableIsIgnored) {
  // The text stays valid syntax: an open comment padded with 5 MiB of spaces and then closed. Only
  // its size can make the lookup refuse the valid entry before it.
  std::string text = "\"Button ok\" = \"OK\";\n/*";
  text.append(5 * 1024 * 1024, ' ');
  text += "*/\n";
  writeTable("en", text);
  EXPECT_EQ(localized("Button ok"), "Button ok");
}

TEST_F(LocalizationTest, ALanguageWithoutATableUsesTheDevelopmentLanguagesAMissingKeyGivesTheKey) {
  writeTable("en", "\"Button ok\" = \"OK\";\n\"Button quit\" = \"Quit\";\n");
  writeTable("de", "\"Button quit\" = \"Beenden\";\n");
  EXPECT_EQ(language(), "en");
  setLanguage("de");
  EXPECT_EQ(language(), "de");
  // "de" has its own table, so its text is used. A key missing from it gives the key back, never
  // the English text.
  EXPECT_EQ(localized("Button quit"), "Beenden");
  // The German table lacks it: the key itself, not the English text.
  EXPECT_EQ(localized("Button ok"), "Button ok");
  EXPECT_EQ(localized("Missing"), "Missing");

  // A regional code with no folder of its own falls back to the table of its language part.
  setLanguage("de-AT");  // regional code without a table of its own
  EXPECT_EQ(localized("Button quit"), "Beenden");
  EXPECT_EQ(localized("Button ok"), "Button ok");

  setLanguage("fr");  // no table
  // A language with no table at all uses the development language's table.
  EXPECT_EQ(localized("Button quit"), "Quit");

  // A code made of path parts does not reach a folder outside resources. It falls back like an
  // unknown language, so the English text shows.
  setLanguage("../de.lproj/..");  // never leaves the resources folder
  EXPECT_EQ(localized("Button quit"), "Quit");

  setLanguage("");
  EXPECT_EQ(localized("Button quit"), "Quit");
  // localizations() lists the table folders' codes in sorted order.
  EXPECT_EQ(localizations(), (std::vector<std::string>{"de", "en"}));
}

TEST_F(LocalizationTest, EnvironmentNamesTheResourcesWhenNoOverrideIsSet) {
  writeTable("en", "\"Button ok\" = \"From env\";\n");
  setResourcesOverride(std::nullopt);
  ::setenv("NIMBREVAXON_RESOURCES", resources_.c_str(), 1);
  setLanguage("");  // drop cached tables
  EXPECT_EQ(resourcesPath(), resources_);
  EXPECT_EQ(localized("Button ok"), "From env");
  ::unsetenv("NIMBREVAXON_RESOURCES");
  setLanguage("");
  // Once the variable is unset, the path reverts to somewhere other than the test folder.
  EXPECT_NE(resourcesPath(), resources_);
}

TEST(StringsTable, ReadsEscapesCommentsAndShortForms) {
  // The input exercises a leading UTF-8 byte-order mark, both comment kinds, and "\U" escapes read
  // as four hex digits. It also has a surrogate pair joined into one code point, a bare key that
  // maps to itself, a repeated key where the last entry wins, and a key spanning two lines.
  const auto table = parseStringsTable(
      "\xEF\xBB\xBF/* header */\n"
      "// line comment\n"
      "\"quote\" = \"say \\\"hi\\\"\";\n"
      "\"lines\"=\"a\\nb\\tc\\\\\";  // trailing\n"
      "\"bmp\" = \"\\U21E7\\u2318\";\n"
      "\"astral\" = \"\\UD83D\\UDE0D\";\n"
      "\"raw\" = \"⌥ é\";\n"
      "\"self\";\n"
      "\"dup\" = \"first\";\n"
      "\"dup\" = \"second\";\n"
      "\"multi\n"
      "line\" = \"x\";\n");
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->at("quote"), "say \"hi\"");
  EXPECT_EQ(table->at("lines"), "a\nb\tc\\");
  EXPECT_EQ(table->at("bmp"), "⇧⌘");
  EXPECT_EQ(table->at("astral"), "\U0001F60D");
  EXPECT_EQ(table->at("raw"), "⌥ é");
  EXPECT_EQ(table->at("self"), "self");
  EXPECT_EQ(table->at("dup"), "second");
  EXPECT_EQ(table->at("multi\nline"), "x");
  // Nine assignments yield eight entries because "dup" is stored once.
  EXPECT_EQ(table->size(), 8u);
}

TEST(StringsTable, EmptyAndCommentOnlyTablesAreEmpty) {
  for (const char* text : {"", "  \n", "/* nothing */", "// nothing"}) {
    auto t = parseStringsTable(text);
    ASSERT_TRUE(t.has_value()) << text;
    EXPECT_TRUE(t->empty());
  }
}

TEST(StringsTable, DamagedEscapesAreRefused) {
  // The texts refused are: fewer than four hex digits, non-hex digits, \U0000, a lone low
  // surrogate, a high surrogate followed by a plain character, and a backslash ending the input.
  for (const char* text : {"\"k\" = \"\\U12\";", "\"k\" = \"\\UZZZZ\";", "\"k\" = \"\\U0000\";",
                           "\"k\" = \"\\UDC00\";", "\"k\" = \"\\UD83Dx\";", "\"k\" = \"abc\\"}) {
    EXPECT_FALSE(parseStringsTable(text).has_value()) << text;
  }
}

// The shipped English table, found without any override, covers every key the menus and the
// settings alerts ask for.
TEST(ShippedEnglishTable, HasEveryMenuKeyAndTheAlertKeys) {
  test::TempHome home;
  ::unsetenv("NIMBREVAXON_RESOURCES");
  setResourcesOverride(std::nullopt);
  setLanguage("");
  std::vector<std::string> keys = {"Message load fail", "Message save fail", "Button ok", "Button restart",
                                   "Button quit",       "Button action Url"};
  for (auto menu : {actions::clickMenu(), actions::btnSclMenu(), actions::gesMenu(), actions::genKeyMenu(),
                    actions::quirkKeyMenu()}) {
    for (const auto& item : menu) {
      // Separators carry no title or hint keys.
      if (item.isSeparator()) continue;
      keys.emplace_back(item.titleKey);
      keys.emplace_back(item.hintKey);
    }
  }
  for (const auto& key : keys) {
    const auto text = localized(key);
    // A missing key comes back unchanged, so text equal to its key means the English table lacks
    // that key.
    EXPECT_NE(text, key) << "no English text for \"" << key << '"';
    EXPECT_FALSE(text.empty()) << key;
  }
  EXPECT_EQ(localized("Button ok"), "OK");
}

}  // namespace
}  // namespace nv::platform::bundle
