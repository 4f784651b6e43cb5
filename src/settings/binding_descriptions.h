#pragma once
#include <cstdint>
#include <string>

#include "platform/machine/machine.h"
#include "settings/bindings.h"

namespace nv::settings {

// The kind of the typed target of a "Url" binding, as the action layer resolves it. Kinds above
// kTargetShortcut read as kTargetUrl.
inline constexpr std::uint8_t kTargetNone = 0;
inline constexpr std::uint8_t kTargetUrl = 1;  // a URL or a file
inline constexpr std::uint8_t kTargetShellCommand = 2;
inline constexpr std::uint8_t kTargetAppleScript = 3;
inline constexpr std::uint8_t kTargetShortcut = 4;

// The glyph drawn before AppleScript targets (a private-use code point of the system's symbol
// font, which changed with macOS 12), followed by a blank.
std::string appleScriptPrefixFor(const platform::OsVersion& os);
// The same for the running machine, built once on first use.
const std::string& appleScriptPrefix();

// The glyphs of a modifier byte (event flags >> 16) in the order Fn ⇧ ⌃ ⌥ ⌘, and a blank after
// them when there are any. Fn is left out for keys whose events always carry it.
std::string modifierSymbols(std::uint32_t modifiers, std::uint16_t keyCode);

// The name of a key code: the key table's name; for a key the table lacks, what the selected
// keyboard layout names it; else the code in upper-case hexadecimal. (Hexadecimal alone would
// show the ISO key left of 1, code 10, as "A", the name of code 0.)
std::string keyName(std::uint16_t keyCode);

// The short text of a button binding row. The action title comes from the gesture's menu; the
// empty text when that menu does not offer the action.
std::string bindingDescription(ActGes gesture, const BindAction& binding, std::uint8_t targetKind);

// The short text of a key binding row: titles from the general key menu, or from the Logitech
// special-key menu when general is false.
std::string keyBindingDescription(bool general, const BindAction& binding, std::uint8_t targetKind);

}  // namespace nv::settings
