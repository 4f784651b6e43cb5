/*
 * Builds the short texts shown for binding rows in the settings. bindingDescription and
 * keyBindingDescription first ask sharedDescription, which covers hot keys, "App Launch", "Mod
 * Clicks" and "Url" bindings. Any other action falls back to the localized title of its item in
 * the menu for the gesture or key kind. Url targets get a glyph prefix chosen by target kind, and
 * a target of kind kTargetUrl is shortened to host and path when isUrlText, hostAndPath and
 * readablePath accept it. Hot-key texts join modifierSymbols with keyName.
 */
#include "settings/binding_descriptions.h"

#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "vocabulary/action_menus.h"
#include "vocabulary/action_table.h"
#include "vocabulary/vocabulary_tables.h"
#include "platform/bundle/localization.h"
#include "platform/inputsources/input_sources.h"

namespace nv::settings {

namespace {

// Encodes one code point as UTF-8, choosing one to four bytes by its range. Example: U+00E9 is
// below 0x800, so it becomes 0xC0|(0xE9>>6) = 0xC3 followed by 0x80|0x29 = 0xA9.
std::string utf8(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // Everything from 0x10000 up takes four bytes; the private-use glyphs passed in below land in
    // this branch.
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// Modifier bits of the byte that binding maps are keyed by (event flags >> 16).
constexpr std::uint32_t kShiftBit = 0x02;
constexpr std::uint32_t kControlBit = 0x04;
constexpr std::uint32_t kOptionBit = 0x08;
constexpr std::uint32_t kCommandBit = 0x10;
constexpr std::uint32_t kFnBit = 0x80;
// When any of these bits is set, at least one glyph is written, and modifierSymbols then appends
// the separating blank.
constexpr std::uint32_t kShownBits = kShiftBit | kControlBit | kOptionBit | kCommandBit | kFnBit;

// The glyph and blank drawn before a Url binding's target. kTargetNone gets no prefix at all, and
// the AppleScript glyph comes from the cached, OS-dependent appleScriptPrefix.
std::string targetPrefix(std::uint8_t kind) {
  switch (kind) {
    case kTargetNone: return "";
    case kTargetShellCommand: return utf8(0x100A7C) + " ";
    case kTargetAppleScript: return appleScriptPrefix();
    case kTargetShortcut: return utf8(0x1002E6) + " ";
    default: return utf8(0x100263) + " ";  // URL or file, and kinds this build does not know
  }
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Meant to be called only after isHex accepted c; any other character would fall to the last line.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The characters a URL may hold as typed: unreserved, reserved and percent escapes; anything
// else (blanks, quotes, non-ASCII) means the text is not a URL.
bool isUrlText(std::string_view s) {
  static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=";
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || kAllowed.find(c) != std::string_view::npos) continue;
    // A percent sign is allowed only when two hex digits follow inside the text; i += 2 steps over
    // them, so the loop continues after the escape.
    if (c == '%' && i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2])) {
      i += 2;
      continue;
    }
    return false;
  }
  // An empty text passes the loop without a rejected character, so it is refused here.
  return !s.empty();
}

bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The sequence length comes from the lead byte: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3,
    // 11110xxx 4. A continuation byte or 0xF8 and above gives 0 and fails.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 0x2) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms by the minimum value for each length, values past U+10FFFF, and
    // UTF-16 surrogate halves. Example: C0 80 decodes to 0 with n = 2, which is below kMin[2] =
    // 0x80, so it fails.
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// A URL's path as people read it: escapes decoded (kept as typed when that is no valid text)
// and a trailing slash dropped, except for the root.
std::string readablePath(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size() && isHex(raw[i + 1]) && isHex(raw[i + 2])) {
      out += static_cast<char>(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
      i += 2;
    } else {
      out += raw[i];
    }
  }
  // Decoding can give bytes that are no valid UTF-8 (for instance from %FF); in that case the path
  // is shown still escaped.
  if (!isValidUtf8(out)) out = std::string(raw);
  // Example: "/docs/" becomes "/docs", while "/" keeps its slash because its size is 1.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// "host/path" of a text that is a URL with a host ("scheme://[user@]host[:port]/path?query#frag").
std::optional<std::string> hostAndPath(std::string_view text) {
  if (!isUrlText(text)) return std::nullopt;
  auto colon = text.find(':');
  // A colon is required and cannot be the first character, so the scheme has at least one
  // character.
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!isAlpha(text[0])) return std::nullopt;
  for (char c : text.substr(0, colon))
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
  auto rest = text.substr(colon + 1);
  // Only texts with an authority are shortened. "mailto:a@b" has no "//", so nothing is returned
  // and the caller shows the full text.
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);

  auto authorityEnd = rest.find_first_of("/?#");
  auto authority = rest.substr(0, authorityEnd);
  // The part after the last @ is the host with its port.
  auto at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  // A bracketed host is taken without its brackets. After the ']' only a port part, starting with
  // a colon, may follow. Example: "[::1]:8080" gives "::1".
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    auto after = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
  } else if (auto portColon = host.rfind(':'); portColon != std::string_view::npos) {
    for (char c : host.substr(portColon + 1))
      if (c < '0' || c > '9') return std::nullopt;
    host = host.substr(0, portColon);
  }
  if (host.empty()) return std::nullopt;

  std::string_view path;
  if (authorityEnd != std::string_view::npos) {
    path = rest.substr(authorityEnd);
    path = path.substr(0, path.find_first_of("?#"));
  }
  return std::string(host) + readablePath(path);
}

// The texts every binding row shares; nothing when the binding falls to its menu's title.
std::optional<std::string> sharedDescription(const BindAction& b, std::uint8_t targetKind) {
  if (b.isHotkey) {
    // hotkeyMod stores event flags, so >> 16 gives the modifier byte modifierSymbols expects. The
    // key name follows the glyphs and their blank.
    return modifierSymbols(static_cast<std::uint32_t>(b.hotkeyMod >> 16), b.hotkeyKey) + keyName(b.hotkeyKey);
  }
  // Action ids are looked up once per process. An action the table lacks gives an empty optional,
  // and its branch is then skipped.
  static const auto appLaunch = actions::actionId("App Launch");
  static const auto modClicks = actions::actionId("Mod Clicks");
  static const auto url = actions::actionId("Url");

  if (appLaunch && b.actionSel == *appLaunch) return "\u25B6\uFE0E " + b.appName;

  if (modClicks && b.actionSel == *modClicks) {
    auto mods = actions::modSymbolName(b.hotkeyMod);
    auto click = actions::clickKindName(b.hotkeyKey);
    // A mask or click kind that has no name shows the localized "Binding invalid" text.
    if (!mods || !click) return platform::bundle::localized("Binding invalid");
    // With the mask named "None", only the click kind shows. With "No Click", the text is "Mod "
    // followed by the mask. Otherwise both are shown, separated by a blank.
    if (*mods == "None") return std::string(*click);
    if (*click == "No Click") return "Mod " + std::string(*mods);
    return std::string(*mods) + " " + std::string(*click);
  }

  if (url && b.actionSel == *url) {
    // A non-empty hotkeyName takes precedence over the target text in appName and is shown whole
    // after the prefix.
    if (!b.hotkeyName.empty()) return targetPrefix(targetKind) + b.hotkeyName;
    if (b.appName.empty()) return platform::bundle::localized("Button action Url");
    // Only a target known to be a URL or file is shortened; unknown kinds keep the whole text.
    if (targetKind == kTargetUrl)
      if (auto shown = hostAndPath(b.appName)) return targetPrefix(targetKind) + *shown;
    // Targets of other kinds, and URL texts that hostAndPath declines, keep their whole text.
    return targetPrefix(targetKind) + b.appName;
  }
  // Returning nothing makes the caller look up the action's menu title.
  return std::nullopt;
}

// Gives the empty string when the menu has no item for the action, so such a row shows no text.
std::string menuTitle(std::span<const actions::MenuItem> menu, actions::ActionId act) {
  const auto* item = actions::findMenuItem(menu, act);
  return item ? platform::bundle::localized(item->titleKey) : std::string();
}

}  // namespace

std::string appleScriptPrefixFor(const platform::OsVersion& os) {
  // Takes the version as a parameter, so the glyph can be chosen for any OS version;
  // appleScriptPrefix fixes it to the running machine.
  return utf8(os.major >= 12 ? 0x10090F : 0x100246) + " ";
}

const std::string& appleScriptPrefix() {
  // A function-local static, initialized once even if first called from several threads at once,
  // and kept for the life of the process.
  static const std::string prefix = appleScriptPrefixFor(platform::Machine::current().osVersion());
  return prefix;
}

// The table wins over the layout: a code the table names keeps that name. Example of the last
// fallback: code 0x7F with no name from either source gives "7F".
std::string keyName(std::uint16_t keyCode) {
  const auto& names = actions::keyNames();
  if (auto it = names.find(keyCode); it != names.end()) return it->second;
  if (auto layout = platform::inputsources::layoutKeyName(keyCode)) return *layout;
  // A 16-bit value needs at most four hex digits plus the terminator, so eight bytes suffice.
  char hex[8];
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(keyCode));
  return hex;
}

std::string modifierSymbols(std::uint32_t modifiers, std::uint16_t keyCode) {
  // For keys whose events always carry Fn, the bit says nothing about what was pressed, so it is
  // cleared before any glyph is chosen.
  if (actions::keyCarriesFn(keyCode)) modifiers &= ~kFnBit;
  std::string s;
  if (modifiers & kFnBit) s += "Fn";
  if (modifiers & kShiftBit) s += "\u21E7";
  if (modifiers & kControlBit) s += "\u2303";
  if (modifiers & kOptionBit) s += "\u2325";
  if (modifiers & kCommandBit) s += "\u2318";
  // Example: modifiers 0x12 (Shift and Command bits) give the Shift and Command glyphs followed by
  // a blank, while 0 gives the empty string.
  if (modifiers & kShownBits) s += " ";
  return s;
}

// Scroll and move gestures use their own menus. Click and long press fall through to the click
// menu, which also serves any value outside the enum.
std::string bindingDescription(ActGes gesture, const BindAction& binding, std::uint8_t targetKind) {
  if (auto s = sharedDescription(binding, targetKind)) return *s;
  switch (gesture) {
    case ActGes::Scroll: return menuTitle(actions::btnSclMenu(), binding.actionSel);
    case ActGes::Move: return menuTitle(actions::gesMenu(), binding.actionSel);
    case ActGes::Click:
    case ActGes::LongPress: break;
  }
  return menuTitle(actions::clickMenu(), binding.actionSel);
}

std::string keyBindingDescription(bool general, const BindAction& binding, std::uint8_t targetKind) {
  if (auto s = sharedDescription(binding, targetKind)) return *s;
  return menuTitle(general ? actions::genKeyMenu() : actions::quirkKeyMenu(), binding.actionSel);
}

}  // namespace nv::settings
