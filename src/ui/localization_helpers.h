#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bundle/localization.h"
#include "platform/runloop/main_loop.h"

// The one text lookup of the program and the small helpers the settings window shares.

namespace nv::ui {

// The text of key in the current interface language; the key itself when untranslated.
inline std::string localized(std::string_view key) { return platform::bundle::localized(key); }

// A two-way reference to a value owned elsewhere (a field of a store, a device table, view state).
template <class T>
struct Binding {
  std::function<T()> get;
  std::function<void(T)> set;
};

// Reads the opposite of b; writing v stores !v into b.
Binding<bool> negatedBinding(Binding<bool> b);

// The language code of a locale identifier ("pt_BR" -> "pt", "zh-Hant" -> "zh"); "" for none.
std::string languageCodeForIdentifier(const std::optional<std::string>& identifier);

// A timer on the main loop, firing every interval seconds (once when repeats is false), also
// while a menu is open or a control is dragged. block receives the timer, and may invalidate it.
platform::TimerRef mainRunLoopTimer(double interval, bool repeats, std::function<void(platform::Timer&)> block);

// One interface language the program offers: its name in its own language, its language code
// and its localisation identifier ("" and "" for the first entry, "System").
struct LanguageEntry {
  std::string displayName;
  std::string languageCode;
  std::string identifier;
  bool operator==(const LanguageEntry&) const = default;
};

// "System", then the bundled localisations (without "Base") sorted by display name.
std::vector<LanguageEntry> localizationList();
// The same from an explicit list of localisation identifiers (the bundle's, in its order).
std::vector<LanguageEntry> localizationList(const std::vector<std::string>& identifiers);

// The language's name in its own language with its first character in upper case; the
// identifier itself (first character upper case) when no name is known.
std::string nativeLanguageName(const std::string& identifier);

// text with the macOS system-symbol marks it may carry (private-use characters: the kind marks
// of "Url" bindings, a few control names) replaced by ordinary symbols that common fonts draw: a
// private-use character has no glyph outside macOS and shows as an empty box. Unknown ones
// become a plain diamond.
std::string withDrawableMarks(std::string text);

// The 49 help topics, looked up once on first use and kept for the run.
enum class HelpTopic {
  scrollSmooth, scrollDuration, scrollDistance, scrollBrake, scrollAcc, scrollToRaise, scrollVertInvert,
  cursorSwitch, cursorHold, hiresWheel, colorScheme, leftClickThrough, rightClickThrough, cmdScroll,
  scrollHoriSpeed, ratchet, shiftScroll, cmdScrollSpeed, bindingClickThrough, hideIcon, pan, tightenIcons,
  chargeLimit, ctrlScrollZoom, chargeLimit147, thumbwheelForShortcuts, unifyingPairing, panMomentum, keysSub,
  onboardProfile, quirkButtons, scrollMoreSmooth, longPressDelay, thumbwheelForHScroll, thumbwheelForVScroll,
  thumbwheelForZoom, thumbwheelDirInv, boltPairing, logiKeyb, generalKeyBind, multishot, longPressInterval,
  logiKeybBrightness, trackpadLeftClickThrough, trackpadRightClickThrough, vScrollSliders, hScrollSliders,
  interferingApps, url,
};
inline constexpr int kHelpTopicCount = 49;
// The topic's localisation key ("Help scroll smooth", ...).
const char* helpTopicKey(HelpTopic topic);
// The topic's text from the table (built on first use).
const std::string& helpText(HelpTopic topic);
// The text of a help topic by its localisation key ("Help pan"), from the same table; a key
// outside the topics is looked up on first use and kept for the run too.
const std::string& helpText(std::string_view key);
// How many times the table has been built (once per run).
int helpTableBuilds();

// The Button tab's description paragraphs: text and the name of their shared colour.
// The last five are the tabs' own names for two of the shared blends: the accent blended toward
// the primary colour (accentText, highlight, hover) and yellow blended toward it (override,
// globalDiff).
enum class ColorRole {
  primary, secondary, tertiary, quaternary, mutedAccent, mutedYellow, paleRed, paleYellow, paleBlue, paleGreen,
  accentText, highlight, hover, override, globalDiff,
};
inline constexpr int kColorRoleCount = 15;
const std::vector<std::pair<std::string, ColorRole>>& buttonTabDescriptions();

}  // namespace nv::ui
