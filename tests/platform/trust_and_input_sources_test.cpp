/*
 * Checks accessibility trust and input sources, both driven by the machine description and by
 * control hooks that tests call directly. Trust tests set the trusted state and the answer a
 * prompt would get, then count the prompts each query shows. Input source tests check list
 * filtering, the current keyboard source and the distributed notices posted when the enabled set
 * or the selection changes. Those notices are gathered by InputSourcesTest::watch and are checked
 * only after the loop runs until idle.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine_file.h"
#include "platform/accessibility/trust.h"
#include "platform/inputsources/input_sources.h"
#include "platform/workspace/workspace.h"
#include "support/temp_home.h"

namespace nv::platform {
namespace {

class TrustTest : public test::HomeTest {};

// Cases run one after another in the same process, so each sets both controls first. The prompt
// count is cumulative, which is why the difference is taken. The last case also shows that a grant
// given at the prompt sticks: the plain query then answers true.
TEST_F(TrustTest, ThePromptShowsOnlyWhenUntrustedAndTrustFollowsTheUsersAnswer) {
  struct Case {
    bool trusted;
    bool grantAtPrompt;
    bool prompt;
    bool result;
    int prompts;
  };
  const Case cases[] = {
      {true, false, true, true, 0},    // trusted: no prompt
      {false, false, false, false, 0}, // asking without prompting shows nothing
      {false, false, true, false, 1},  // the user declines
      {false, true, true, true, 1},    // the user grants at the prompt
  };
  for (const auto& c : cases) {
    // The three bools print run together, so the declining case shows as "001".
    SCOPED_TRACE(testing::Message() << c.trusted << c.grantAtPrompt << c.prompt);
    accessibility::control::setTrusted(c.trusted);
    accessibility::control::setGrantOnPrompt(c.grantAtPrompt);
    const int before = accessibility::control::promptCount();
    EXPECT_EQ(accessibility::isProcessTrustedWithOptions(c.prompt), c.result);
    EXPECT_EQ(accessibility::control::promptCount() - before, c.prompts);
    EXPECT_EQ(accessibility::isProcessTrusted(), c.result);
  }
}

// Without an AccessibilityTrusted key the process is trusted; writing the key as false turns trust
// off.
TEST_F(TrustTest, TrustComesFromTheMachineDescription) {
  EXPECT_TRUE(accessibility::isProcessTrusted()) << "trusted unless the machine says otherwise";
  test::writeMachineDescription("<key>AccessibilityTrusted</key><false/>");
  EXPECT_FALSE(accessibility::isProcessTrusted());
}

using inputsources::InputSource;

// Keeps the list order, so every comparison below checks the order as well as the members.
std::vector<std::string> ids(const std::vector<InputSource>& sources) {
  std::vector<std::string> out;
  for (const auto& s : sources) out.push_back(s.id);
  return out;
}

class InputSourcesTest : public test::HomeTest {
 protected:
  // The empty name is relied on to catch both the enabled and the selected notices, as the later
  // tests expect both.
  void watch() {
    workspace::distributedNotificationCenter().addObserver(
        "", [this](const workspace::Notification& n) { notices.push_back(n.name); });
  }
  std::vector<std::string> notices;
};

// With select-capable sources only, the default machine lists US English first, then the character
// palette, named "Emoji & Symbols", then press-and-hold; US English is the current source.
TEST_F(InputSourcesTest, TheDefaultMachineHasUsEnglishAndTheTwoPaletteSources) {
  auto all = inputsources::createInputSourceList({.selectCapable = true}, false);
  EXPECT_EQ(ids(all), (std::vector<std::string>{"com.apple.keylayout.US", "com.apple.CharacterPaletteIM",
                                                 "com.apple.PressAndHold"}));
  EXPECT_EQ(all[1].localizedName, "Emoji & Symbols");
  EXPECT_EQ(inputsources::currentKeyboardInputSource()->id, "com.apple.keylayout.US");
}

// The description holds a disabled French, an unnamed source, a dictation source that is not
// select-capable, an entry without an id and a second German. The entry without an id never
// appears, and German appears once. An empty filter keeps only enabled sources, so French is out;
// selectCapable drops dictation; passing true as the second argument brings French back in list
// order; an id filter picks French alone.
TEST_F(InputSourcesTest, ListsFilterOnTheGivenPropertiesAndOnEnabledUnlessAllAreAsked) {
  test::writeMachineDescription(R"(
    <key>InputSources</key><array>
      <dict><key>id</key><string>com.apple.keylayout.German</string><key>name</key><string>German</string></dict>
      <dict><key>id</key><string>com.apple.keylayout.French</string><key>name</key><string>French</string>
            <key>enabled</key><false/></dict>
      <dict><key>id</key><string>com.example.unnamed</string></dict>
      <dict><key>id</key><string>com.example.dictation</string><key>name</key><string>Dictation</string>
            <key>selectCapable</key><false/><key>category</key><string>TISCategoryOther</string></dict>
      <dict><key>name</key><string>no id</string></dict>
      <dict><key>id</key><string>com.apple.keylayout.German</string><key>name</key><string>duplicate</string></dict>
    </array>
    <key>CurrentInputSource</key><string>com.example.unnamed</string>)");
  using inputsources::createInputSourceList;
  EXPECT_EQ(ids(createInputSourceList({}, false)),
            (std::vector<std::string>{"com.apple.keylayout.German", "com.example.unnamed", "com.example.dictation"}));
  EXPECT_EQ(ids(createInputSourceList({.selectCapable = true}, false)),
            (std::vector<std::string>{"com.apple.keylayout.German", "com.example.unnamed"}));
  EXPECT_EQ(ids(createInputSourceList({.selectCapable = true}, true)),
            (std::vector<std::string>{"com.apple.keylayout.German", "com.apple.keylayout.French",
                                      "com.example.unnamed"}));
  EXPECT_EQ(ids(createInputSourceList({.id = "com.apple.keylayout.French"}, true)),
            (std::vector<std::string>{"com.apple.keylayout.French"}));
  auto current = inputsources::currentKeyboardInputSource();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->id, "com.example.unnamed");
  EXPECT_FALSE(current->localizedName) << "a source may lack a name";
}

// Selecting the palette posts one selected notice. Switching to the source already selected
// returns true but posts nothing more, and a missing source returns false without a notice, so
// exactly one notice is seen.
TEST_F(InputSourcesTest, SelectingASourcePostsTheSelectionNoticeWhenTheSelectionChanges) {
  watch();
  EXPECT_TRUE(inputsources::selectInputSource("com.apple.CharacterPaletteIM"));
  EXPECT_TRUE(inputsources::control::switchTo("com.apple.CharacterPaletteIM"));  // no change
  EXPECT_FALSE(inputsources::selectInputSource("com.example.missing"));
  loop().runUntilIdle();
  EXPECT_EQ(notices, (std::vector<std::string>{inputsources::kNotifySelectedKeyboardInputSourceChanged}));
  EXPECT_EQ(inputsources::currentKeyboardInputSource()->id, "com.apple.CharacterPaletteIM");
}

// Disabling the selected US source posts the enabled notice and then the selected notice, in that
// order, and moves the selection to the palette. A disabled source cannot be selected, and
// enabling an unknown id fails.
TEST_F(InputSourcesTest, DisablingTheSelectedSourceMovesTheSelectionWithBothNotices) {
  watch();
  EXPECT_TRUE(inputsources::control::setEnabled("com.apple.keylayout.US", false));
  loop().runUntilIdle();
  EXPECT_EQ(notices, (std::vector<std::string>{inputsources::kNotifyEnabledKeyboardInputSourcesChanged,
                                               inputsources::kNotifySelectedKeyboardInputSourceChanged}));
  EXPECT_EQ(inputsources::currentKeyboardInputSource()->id, "com.apple.CharacterPaletteIM");
  EXPECT_FALSE(inputsources::selectInputSource("com.apple.keylayout.US")) << "a disabled source is not selectable";
  EXPECT_FALSE(inputsources::control::setEnabled("com.example.missing", true));

  notices.clear();
  // Only id and name are set; every other field keeps its default.
  InputSource dvorak;
  dvorak.id = "com.apple.keylayout.Dvorak";
  dvorak.localizedName = "Dvorak";
  // Replacing the whole list with Dvorak alone changes both the enabled set and the selection, so
  // both notices follow and Dvorak becomes current.
  inputsources::control::setInputSources({dvorak});
  loop().runUntilIdle();
  EXPECT_EQ(notices, (std::vector<std::string>{inputsources::kNotifyEnabledKeyboardInputSourcesChanged,
                                               inputsources::kNotifySelectedKeyboardInputSourceChanged}));
  EXPECT_EQ(inputsources::currentKeyboardInputSource()->id, "com.apple.keylayout.Dvorak");

  notices.clear();
  // With an empty list there is no current source at all.
  inputsources::control::setInputSources({});
  loop().runUntilIdle();
  EXPECT_FALSE(inputsources::currentKeyboardInputSource());
}

}  // namespace
}  // namespace nv::platform
