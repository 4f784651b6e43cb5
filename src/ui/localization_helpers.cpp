/*
 * Supplies localized text and language data to the interface: language codes and native names for
 * the bundle's localizations, help texts by topic or key, and the button tab descriptions, plus
 * small helpers for bindings, main-loop timers and display text. Help texts and descriptions are
 * looked up once through localized and cached in heap objects kept for the program's life, so
 * returned references stay valid. Language names come from QLocale, with the identifier itself as
 * fallback when QLocale resolves no language.
 */
#include "ui/localization_helpers.h"

#include <map>

#include <QLocale>
#include <QString>
#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace nv::ui {

Binding<bool> negatedBinding(Binding<bool> b) {
  // Each lambda copies its function, so the result still works after b is gone; a set of v writes
  // !v, so a later get reads v back.
  return {[get = b.get] { return !get(); }, [set = b.set](bool v) { set(!v); }};
}

namespace {

bool plainLanguageCode(const std::string& s) {
  // Accepts two or three lowercase ASCII letters, such as pt or fil, and nothing with digits,
  // capitals or separators.
  if (s.size() < 2 || s.size() > 3) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The leading subtag of an identifier, lower-cased ("pt_BR" -> "pt").
std::string leadingSubtag(const std::string& id) {
  std::string head = id.substr(0, id.find_first_of("-_@."));
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return head;
}

std::string upperFirst(const QString& text) {
  if (text.isEmpty()) return {};
  // One user-perceived character: a base and the marks that follow it.
  qsizetype n = 1;
  // A surrogate pair is one code point, so both halves are taken.
  if (text[0].isHighSurrogate() && text.size() > 1) n = 2;
  while (n < text.size() && text[n].isMark()) ++n;
  return (text.left(n).toUpper() + text.mid(n)).toStdString();
}

}  // namespace

std::string languageCodeForIdentifier(const std::optional<std::string>& identifier) {
  if (!identifier || identifier->empty()) return {};
  QLocale locale(QString::fromStdString(*identifier));
  if (locale.language() != QLocale::C && locale.language() != QLocale::AnyLanguage) {
    auto code = QLocale::languageToCode(locale.language()).toStdString();
    if (!code.empty()) return code;
  }
  // A language the locale data does not know keeps the code the identifier spells.
  auto head = leadingSubtag(*identifier);
  // Example: a head of en passes, while a head like xyz1 or an empty head gives the empty string.
  return plainLanguageCode(head) ? head : std::string();
}

platform::TimerRef mainRunLoopTimer(double interval, bool repeats, std::function<void(platform::Timer&)> block) {
  // The callback holds only a weak reference, so it never keeps its own timer alive; until self is
  // filled after schedule returns, or once the timer is gone, lock fails and block is skipped.
  auto self = std::make_shared<std::weak_ptr<platform::Timer>>();
  auto timer = platform::mainLoop().schedule(interval, repeats, [self, block = std::move(block)] {
    if (auto t = self->lock()) block(*t);
  });
  *self = timer;
  return timer;
}

std::string nativeLanguageName(const std::string& identifier) {
  QLocale locale(QString::fromStdString(identifier));
  QString name;
  // Only a bare English identifier gets this name; en_GB and similar go through
  // nativeLanguageName.
  if (locale.language() == QLocale::English && identifier.find_first_of("-_") == std::string::npos)
    name = QStringLiteral("English");  // the locale data names plain "en" by its American variant
  else if (locale.language() != QLocale::C && locale.language() != QLocale::AnyLanguage)
    name = locale.nativeLanguageName();
  if (name.isEmpty()) name = QString::fromStdString(identifier);
  return upperFirst(name);
}

std::vector<LanguageEntry> localizationList(const std::vector<std::string>& identifiers) {
  std::vector<LanguageEntry> found;
  for (const auto& id : identifiers) {
    if (id == "Base") continue;
    found.push_back({nativeLanguageName(id), languageCodeForIdentifier(id), id});
  }
  // Plain code-point order of the UTF-8 names, not a collation.
  std::stable_sort(found.begin(), found.end(),
                   [](const LanguageEntry& a, const LanguageEntry& b) { return a.displayName < b.displayName; });
  // The System entry always leads, with an empty code and identifier, whatever order the sort
  // gives.
  std::vector<LanguageEntry> list{{"System", "", ""}};
  list.insert(list.end(), found.begin(), found.end());
  return list;
}

std::vector<LanguageEntry> localizationList() { return localizationList(platform::bundle::localizations()); }

namespace {

constexpr std::array<const char*, kHelpTopicCount> kHelpKeys = {
    "Help scroll smooth", "Help scroll duration", "Help scroll distance", "Help scroll brake", "Help scroll acc",
    "Help scroll to raise", "Help scroll vert invert", "Help cursor switch", "Help cursor hold", "Help hires wheel",
    "Help color scheme", "Help left click through", "Help right click through", "Help cmd scroll",
    "Help scroll hori speed", "Help ratchet", "Help shift scroll", "Help cmd scroll speed",
    "Help binding click through", "Help hide icon", "Help pan", "Help tighten icons", "Help charge limit",
    "Help ctrl scroll zoom", "Help charge limit 147+", "Help thumbwheel for shortcuts", "Help unifying pairing",
    "Help pan momentum", "Help keys sub", "Help Onboard profile", "Help quirk buttons", "Help scroll more smooth",
    "Help long press delay", "Help thumbwheel for hscroll", "Help thumbwheel for vscroll",
    "Help thumbwheel for zoom", "Help thumbwheel dir inv", "Help bolt pairing", "Help logi keyb",
    "Help general key bind", "Help multishot", "Help long press interval", "Help logi keyb brightness",
    "Help trackpad left click through", "Help trackpad right click through", "Help v scroll sliders",
    "Help h scroll sliders", "Help interfering apps", "Help url"};

int gHelpBuilds = 0;

const std::vector<std::string>& helpTable() {
  static const std::vector<std::string>* table = [] {
    // Counts builds, so helpTableBuilds can show that the table was built only once.
    ++gHelpBuilds;
    auto* t = new std::vector<std::string>();
    // Entries follow kHelpKeys order, so a topic's enum value indexes both its key and its text.
    for (const char* key : kHelpKeys) t->push_back(localized(key));
    return t;
  }();
  return *table;
}

}  // namespace

const char* helpTopicKey(HelpTopic topic) { return kHelpKeys.at(static_cast<std::size_t>(topic)); }
const std::string& helpText(HelpTopic topic) { return helpTable().at(static_cast<std::size_t>(topic)); }
int helpTableBuilds() { return gHelpBuilds; }

const std::string& helpText(std::string_view key) {
  // Keys outside the topic list are looked up once too and kept, like the table.
  static auto* extra = new std::map<std::string, std::string, std::less<>>();
  const auto& table = helpTable();
  for (std::size_t i = 0; i < kHelpKeys.size(); ++i)
    if (key == kHelpKeys[i]) return table[i];
  auto it = extra->find(key);
  if (it == extra->end()) it = extra->emplace(std::string(key), localized(key)).first;
  return it->second;
}

const std::vector<std::pair<std::string, ColorRole>>& buttonTabDescriptions() {
  // Built once per interface language (the program runs in one; tests switch between them).
  using Table = std::vector<std::pair<std::string, ColorRole>>;
  static auto* tables = new std::map<std::string, Table>();
  // try_emplace inserts an empty table only on the first call for a language, and fresh tells this
  // call to fill it.
  auto [it, fresh] = tables->try_emplace(platform::bundle::language());
  if (fresh)
    it->second = {{localized("Button tab description 1"), ColorRole::mutedAccent},
                  {localized("Button tab description 2"), ColorRole::primary},
                  {localized("Button tab description 3"), ColorRole::primary},
                  {localized("Button tab description 4"), ColorRole::primary},
                  {localized("Button tab description 5"), ColorRole::tertiary}};
  // A table built for an earlier language stays in the map, so references handed out before a
  // switch stay valid.
  return it->second;
}

}  // namespace nv::ui

namespace nv::ui {

std::string withDrawableMarks(std::string text) {
  // Private use: U+E000-U+F8FF, and planes 15 and 16 (four-byte UTF-8 starting F3 B0 or F4).
  auto isPrivate = [](char32_t c) { return (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000; };
  auto mark = [](char32_t c) -> const char* {
    switch (c) {
      case 0x100263: return "\u2197";           // a web address or file: the "open" arrow
      case 0x100A7C: return "\u276F";           // a shell command: the prompt
      case 0x10090F: case 0x100246: return "\u270E";  // a script: the pencil
      case 0x1002E6: return "\u26A1";           // a Shortcut: the bolt
      default: return "\u25C7";
    }
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Lead byte length: 0xxxxxxx is one, 110xxxxx two, 1110xxxx three, 11110xxx four; a stray
    // continuation or invalid byte counts as one and is copied unchanged.
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text is not decoded, and its remaining bytes are copied
    // as they are.
    if (n > 1 && i + n <= text.size()) {
      char32_t c = n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
      // Only the low six bits of each following byte are used. Example: EE 80 81 gives 0xE001, a
      // private code point, which becomes the default mark.
      for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      if (isPrivate(c)) {
        out += mark(c);
        i += n;
        continue;
      }
    }
    out.append(text, i, std::min(n, text.size() - i));
    i += n;
  }
  return out;
}

}  // namespace nv::ui
