/*
 * Tests the texts that settings rows show for a binding, taken from modifierSymbols,
 * bindingDescription and keyBindingDescription. Hot keys show modifier glyphs and a key name. Mod
 * Clicks show modifiers and a click, or "Invalid" in the current language. Url bindings show a
 * label or a shortened target behind the glyph of the target kind. Every other action takes the
 * title of the menu its row offers. The helpers build bindings field by field, and the fixture
 * resets the shared stores before each test.
 */
#include "settings/binding_descriptions.h"

#include <gtest/gtest.h>

#include "vocabulary/action_table.h"
#include "platform/bundle/localization.h"
#include "settings/persistence.h"
#include "settings_fixtures.h"
#include "support/temp_home.h"

namespace nv::settings {
namespace {

using fixtures::action;
using fixtures::modClick;

using platform::bundle::localized;

// The private-use glyphs drawn before Url targets, in UTF-8.
const std::string kUrlGlyph = "\U00100263 ";
// Like kUrlGlyph, each prefix ends in a blank that separates it from the text after it.
const std::string kShellGlyph = "\U00100A7C ";
const std::string kShortcutGlyph = "\U001002E6 ";

// With isHotkey set, the text comes from hotkeyMod and hotkeyKey alone; namedHotkey below shows
// that the label and actionSel are ignored.
BindAction hotkey(std::uint64_t flags, std::uint16_t key) {
  BindAction b;
  b.isHotkey = true;
  b.hotkeyMod = flags;
  b.hotkeyKey = key;
  return b;
}

// The target goes in appName and the label in hotkeyName, which are the fields the description
// reads for Url.
BindAction url(std::string target, std::string label = "") {
  BindAction b = action("Url");
  b.appName = std::move(target);
  b.hotkeyName = std::move(label);
  return b;
}

class BindingDescriptions : public test::HomeTest {
 protected:
  // Resets the shared stores before each test so that stored settings from earlier tests cannot
  // change the texts.
  void SetUp() override { resetSharedStores(); }
};

TEST_F(BindingDescriptions, ModifierGlyphsComeInFixedOrderWithOneTrailingBlank) {
  struct Case {
    std::uint32_t mods;
    std::uint16_t key;
    const char* expected;
  };
  // Going by these cases, 0x10 gives ⌘ and 0x12 gives ⇧⌘, so 0x02 is ⇧; the glyphs always follow
  // the order Fn⇧⌃⌥⌘, whatever the bit order. The key changes the result only where it hides Fn.
  const Case cases[] = {
      {0x12, 8, "⇧⌘ "},
      {0x1E, 0, "⇧⌃⌥⌘ "},
      {0x9E, 0, "Fn⇧⌃⌥⌘ "},
      {0x80, 0, "Fn "},
      {0x0C, 0, "⌃⌥ "},
      {0x00, 0, ""},
      {0x01, 0, ""},       // Caps Lock is no modifier of a binding
      {0x101, 0, ""},      // nor are the bits above the byte
      {0x80, 126, ""},     // the arrows always carry Fn: no glyph and no blank
      {0x90, 126, "⌘ "},   // ... but their other modifiers show
      {0x82, 122, "⇧ "},   // F1 likewise
      {0x80, 69, "Fn "},   // a keypad key carries the numeric-pad flag, not Fn
      {0x80, 0xFFFF, "Fn "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(modifierSymbols(c.mods, c.key), c.expected) << std::hex << c.mods << " key " << std::dec << c.key;
}

TEST_F(BindingDescriptions, SharedRulesGiveTheSameTextOnEveryRow) {
  BindAction namedHotkey = hotkey(0x100000, 8);
  namedHotkey.hotkeyName = "label that is not shown";
  namedHotkey.actionSel = *actions::actionId("Url");
  BindAction launch = action("App Launch");
  launch.appName = "Safari";

  struct Case {
    const char* name;
    BindAction binding;
    std::string expected;
  };
  // The hot-key flags here reach the glyphs as the mods bits above, shifted left by 16: 0x120000
  // gives the same ⇧⌘ as 0x12. A key with no name is shown in hexadecimal, and with no modifiers
  // there is no leading blank.
  const Case cases[] = {
      {"hot key with glyphs", hotkey(0x120000, 8), "⇧⌘ C"},
      {"hot key on an arrow with Fn", hotkey(0x800000, 126), "↑"},
      {"hot key on F5 with Fn and Option", hotkey(0x880000, 96), "⌥ F5"},
      {"hot key without a key name", hotkey(0x100000, 0x7F), "⌘ 7F"},
      {"hot key, hexadecimal in upper case", hotkey(0, 0xAB), "AB"},
      {"hot key on the ISO key left of 1, as the U.S. layout names it", hotkey(0x100000, 10), "⌘ §"},
      {"hot key on the JIS yen key", hotkey(0, 93), "¥"},
      {"hot key ignores its label and action", namedHotkey, "⌘ C"},
      {"App Launch", launch, "\u25B6\uFE0E Safari"},
      {"Mod Clicks without modifiers", modClick(0, 1), "L Click"},
      {"Mod Clicks without a click", modClick(0x120100, 0), "Mod ⇧⌘"},
      {"Mod Clicks with both", modClick(0x880100, 3), "Fn⌥ Middle Click"},
      {"Mod Clicks, neither", modClick(0, 0), "No Click"},
      {"Mod Clicks, flags of no combination", modClick(0x120000, 1), "Invalid"},
      {"Mod Clicks, unknown click", modClick(0x100100, 4), "Invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every gesture row and both key menus must agree, because these kinds do not depend on the
    // row.
    for (auto ges : {ActGes::Click, ActGes::LongPress, ActGes::Move, ActGes::Scroll})
      EXPECT_EQ(bindingDescription(ges, c.binding, kTargetNone), c.expected);
    EXPECT_EQ(keyBindingDescription(true, c.binding, kTargetNone), c.expected);
    EXPECT_EQ(keyBindingDescription(false, c.binding, kTargetNone), c.expected);
  }
}

// A Mod Clicks binding that cannot be read says so in the language in force.
TEST_F(BindingDescriptions, AnUnreadableModClickReadsInTheLanguageInForce) {
  // The language is reset after the checks, and since EXPECT does not return early the reset is
  // always reached, so later tests read the default texts.
  platform::bundle::setLanguage("de");
  EXPECT_EQ(bindingDescription(ActGes::Click, modClick(0x120000, 1), kTargetNone), "Ungültig");
  EXPECT_EQ(keyBindingDescription(true, modClick(0x100100, 4), kTargetNone), "Ungültig");
  platform::bundle::setLanguage("");
}

TEST_F(BindingDescriptions, UrlTextsCarryTheGlyphOfTheirTargetKind) {
  struct Case {
    const char* name;
    BindAction binding;
    std::uint8_t kind;
    std::string expected;
  };
  // Taken together: a label replaces the target, and a web address loses its scheme, user, port,
  // query and fragment. Escapes are decoded and a trailing slash is dropped unless the path is
  // only "/". Text that does not parse as a host-bearing URL is shown whole.
  const Case cases[] = {
      {"label wins over the target", url("https://example.com/a", "Docs"), kTargetUrl, kUrlGlyph + "Docs"},
      {"label of a shell command", url("ls", "List"), kTargetShellCommand, kShellGlyph + "List"},
      {"label of a script", url("beep", "Beep"), kTargetAppleScript, appleScriptPrefix() + "Beep"},
      {"no label, no target", url(""), kTargetUrl, localized("Button action Url")},
      {"no label, no target, any kind", url(""), kTargetShortcut, localized("Button action Url")},
      {"unresolved target", url("something"), kTargetNone, "something"},
      {"web address: host and path", url("https://example.com/docs/guide?x=1#top"), kTargetUrl,
       kUrlGlyph + "example.com/docs/guide"},
      {"web address without a path", url("https://example.com"), kTargetUrl, kUrlGlyph + "example.com"},
      {"user, port and root path", url("http://me@Example.org:8080/"), kTargetUrl, kUrlGlyph + "Example.org/"},
      {"escapes decoded, trailing slash dropped", url("https://example.com/a%20b/"), kTargetUrl,
       kUrlGlyph + "example.com/a b"},
      {"IPv6 host", url("http://[::1]:80/x"), kTargetUrl, kUrlGlyph + "::1/x"},
      {"file path has no host", url("/Users/me/notes.txt"), kTargetUrl, kUrlGlyph + "/Users/me/notes.txt"},
      {"file URL has no host", url("file:///Users/me/a.txt"), kTargetUrl, kUrlGlyph + "file:///Users/me/a.txt"},
      {"mail address has no host", url("mailto:me@example.com"), kTargetUrl, kUrlGlyph + "mailto:me@example.com"},
      {"text with blanks is no URL", url("https://example.com/a b"), kTargetUrl,
       kUrlGlyph + "https://example.com/a b"},
      {"unknown kinds take the URL glyph, not shortened", url("https://example.com/x"), 9,
       kUrlGlyph + "https://example.com/x"},
      {"shell command shown whole", url("open https://example.com/x"), kTargetShellCommand,
       kShellGlyph + "open https://example.com/x"},
      {"a command that looks like a URL stays whole", url("https://example.com/x"), kTargetShellCommand,
       kShellGlyph + "https://example.com/x"},
      {"AppleScript", url("tell application \"Finder\" to activate"), kTargetAppleScript,
       appleScriptPrefix() + "tell application \"Finder\" to activate"},
      {"Shortcut", url("Morning"), kTargetShortcut, kShortcutGlyph + "Morning"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bindingDescription(ActGes::Click, c.binding, c.kind), c.expected);
    EXPECT_EQ(keyBindingDescription(true, c.binding, c.kind), c.expected);
  }
}

TEST_F(BindingDescriptions, AppleScriptGlyphChangedWithMacOS12) {
  struct Case {
    const char* version;
    std::string expected;
  };
  // The expected prefix changes between 11.7.10 and 12.0, and 15.4 keeps the prefix of 12.0.
  const Case cases[] = {
      {"11.7.10", "\U00100246 "},
      {"12.0", "\U0010090F "},
      {"15.4", "\U0010090F "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(appleScriptPrefixFor(*platform::OsVersion::parse(c.version)), c.expected) << c.version;
}

TEST_F(BindingDescriptions, OtherActionsTakeTheTitleOfTheRowsMenu) {
  struct Case {
    const char* action;
    ActGes ges;
    const char* titleKey;  // nullptr: the menu does not offer the action
  };
  // The title depends on the row: Scroll Left on the Scroll row takes the Shift Scroll title, and
  // Trigger Swipe L on the Click row takes the title of the 3 Finger Swipe L entry.
  const Case cases[] = {
      {"Double Click", ActGes::Click, "Button action Double Click"},
      {"Double Click", ActGes::LongPress, "Button action Double Click"},
      {"Scroll Left", ActGes::Click, "Button action Scroll Left"},
      {"Scroll Left", ActGes::Scroll, "Button action Shift Scroll"},
      {"Scroll Left", ActGes::Move, "Button action Scroll Left"},
      {"Pan", ActGes::Move, "Button action Pan"},
      {"Pan", ActGes::Click, nullptr},
      {"3 Finger Swipe L", ActGes::Move, "Button action 3 Finger Swipe L"},
      {"Trigger Swipe L", ActGes::Click, "Button action 3 Finger Swipe L"},
      {"Trigger Swipe L", ActGes::Move, nullptr},
      {"Double Click", ActGes::Scroll, nullptr},
  };
  for (const auto& c : cases) {
    std::string expected = c.titleKey ? localized(c.titleKey) : "";
    EXPECT_EQ(bindingDescription(c.ges, action(c.action), kTargetNone), expected) << c.action;
  }

  BindAction unknown = defaultBindAction();
  // Ids that name no action, whether negative or too large, give empty text on both kinds of row.
  for (std::int64_t id : {-1, 58, 1000}) {
    unknown.actionSel = id;
    EXPECT_EQ(bindingDescription(ActGes::Click, unknown, kTargetNone), "") << id;
    EXPECT_EQ(keyBindingDescription(true, unknown, kTargetNone), "") << id;
  }
}

TEST_F(BindingDescriptions, KeyRowsTakeTitlesFromTheGeneralOrSpecialKeyMenu) {
  struct Case {
    const char* action;
    bool general;
    const char* titleKey;
  };
  // Double Click is offered only in the general key menu; Smart Zoom is offered in both.
  const Case cases[] = {
      {"Double Click", true, "Button action Double Click"},
      {"Double Click", false, nullptr},
      {"Smart Zoom", true, "Button action Smart Zoom"},
      {"Smart Zoom", false, "Button action Smart Zoom"},
      {"Do Nothing", false, "Button action Do Nothing"},
  };
  for (const auto& c : cases) {
    std::string expected = c.titleKey ? localized(c.titleKey) : "";
    EXPECT_EQ(keyBindingDescription(c.general, action(c.action), kTargetNone), expected)
        << c.action << (c.general ? " general" : " special");
  }
}

}  // namespace
}  // namespace nv::settings
