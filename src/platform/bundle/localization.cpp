/*
 * Loads string tables from "<code>.lproj/Localizable.strings" under a resources folder and answers
 * localized lookups. One process-wide State, guarded by its mutex, holds the resources override,
 * the chosen language and the cached Tables pair (current and development). currentTables builds
 * that pair on the first lookup, and setLanguage or setResourcesOverride drops it so that the next
 * lookup reloads from disk. parseStringsTable strips a byte-order mark, rejects the whole text
 * unless it is valid UTF-8, and then runs StringsParser, where any syntax error yields nothing.
 * Key recording for tests uses a separate mutex and set.
 */
#include "platform/bundle/localization.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/bundle/bundle.h"

#ifndef NV_SOURCE_RESOURCES
#error "NV_SOURCE_RESOURCES must be defined by the build"
#endif

namespace nv::platform::bundle {
namespace {

using Table = std::map<std::string, std::string, std::less<>>;

constexpr const char* kTableFile = "Localizable.strings";
// Far above any real table; a bigger file is treated as damaged rather than read into memory.
constexpr std::uintmax_t kMaxTableBytes = 4 * 1024 * 1024;

// Rejects stray continuation bytes and invalid lead bytes, truncated sequences, overlong forms,
// surrogates and code points above 0x10FFFF; e.g. C0 80 decodes to 0, below the two-byte minimum
// 0x80, and ED A0 80 decodes to the surrogate 0xD800.
bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The per-length minimum catches overlong encodings: a three-byte form must be at least 0x800,
    // and a four-byte form at least 0x10000.
    const char32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// Callers pass at most 0x10FFFF, the largest value unicodeEscape can form; e.g. U+00E9 becomes C3
// A9 (0xE9>>6 = 3, 0xE9&0x3F = 0x29).
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

class StringsParser {
 public:
  explicit StringsParser(std::string_view text) : s_(text) {}

  // Each loop takes one entry; reaching the end of the text just after blanks or a ';' is the only
  // way to succeed, so a trailing key without its ';' fails the whole table.
  std::optional<Table> parse() {
    Table table;
    for (;;) {
      if (!skipBlanks()) return std::nullopt;
      if (pos_ == s_.size()) return table;
      auto key = quoted();
      if (!key || !skipBlanks() || pos_ == s_.size()) return std::nullopt;
      std::string value;
      if (s_[pos_] == ';') {
        value = *key;  // "key"; stands for "key" = "key";
      } else {
        if (s_[pos_] != '=') return std::nullopt;
        ++pos_;
        if (!skipBlanks()) return std::nullopt;
        auto v = quoted();
        if (!v || !skipBlanks() || pos_ == s_.size() || s_[pos_] != ';') return std::nullopt;
        value = std::move(*v);
      }
      // Consumes the ';' in both the short form and the full form.
      ++pos_;
      // A key that appears twice keeps its last value.
      table.insert_or_assign(std::move(*key), std::move(value));
    }
  }

 private:
  // Skips white space and comments; false on an unterminated block comment.
  bool skipBlanks() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (s_.substr(pos_, 2) == "/*") {
        auto end = s_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return false;
        pos_ = end + 2;
      } else if (s_.substr(pos_, 2) == "//") {
        auto end = s_.find('\n', pos_);
        // A line comment on the last line, with no newline, runs to the end of the text.
        pos_ = end == std::string_view::npos ? s_.size() : end + 1;
      } else {
        break;
      }
    }
    return true;
  }

  // Advances pos_ even when it fails, but any failure aborts the whole parse, so the position no
  // longer matters.
  std::optional<char32_t> hex4() {
    if (pos_ + 4 > s_.size()) return std::nullopt;
    char32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<char32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<char32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<char32_t>(c - 'A' + 10);
      else return std::nullopt;
    }
    return v;
  }

  // A UTF-16 unit escape, joined with a following low surrogate; nothing for a lone surrogate.
  std::optional<char32_t> unicodeEscape() {
    auto unit = hex4();
    // \U0000 is refused, so no table text can contain a NUL.
    if (!unit || *unit == 0) return std::nullopt;
    if (*unit >= 0xDC00 && *unit <= 0xDFFF) return std::nullopt;
    if (*unit < 0xD800 || *unit > 0xDBFF) return unit;
    if (s_.substr(pos_, 2) != "\\U" && s_.substr(pos_, 2) != "\\u") return std::nullopt;
    pos_ += 2;
    auto low = hex4();
    if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
    // Joins a surrogate pair; e.g. \UD83D\UDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
  }

  std::optional<std::string> quoted() {
    if (pos_ >= s_.size() || s_[pos_] != '"') return std::nullopt;
    ++pos_;
    std::string out;
    while (pos_ < s_.size()) {
      const char c = s_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        // Raw bytes, newlines included, are copied unchanged; the whole text was validated as
        // UTF-8 beforehand, so the result stays valid.
        out += c;
        continue;
      }
      // A backslash as the last character of the text leaves the string unterminated.
      if (pos_ >= s_.size()) return std::nullopt;
      const char e = s_[pos_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'U':
        case 'u': {
          auto cp = unicodeEscape();
          if (!cp) return std::nullopt;
          appendUtf8(out, *cp);
          break;
        }
        default: out += e; break;  // \" \\ \' and any other character stand for themselves
      }
    }
    return std::nullopt;  // unterminated
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// Gives null for a missing file, one over the size cap, a read error or a damaged table, so the
// caller falls back exactly as for an absent language.
std::shared_ptr<const Table> loadTable(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxTableBytes) return nullptr;
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return nullptr;
  auto table = parseStringsTable(text);
  if (!table) return nullptr;
  return std::make_shared<const Table>(std::move(*table));
}

struct Tables {
  std::shared_ptr<const Table> current;  // the selected language (may be the development one)
  std::shared_ptr<const Table> development;
};

struct State {
  std::mutex mutex;
  std::optional<std::filesystem::path> resourcesOverride;
  std::string language;
  std::shared_ptr<const Tables> tables;  // loaded on first lookup, dropped when a choice changes
};

State& state() {
  static State s;
  return s;
}

// The caller must hold s.mutex. An empty environment variable is skipped, and the folder beside
// the executable counts only when it exists as a directory.
std::filesystem::path resourcesPathLocked(const State& s) {
  if (s.resourcesOverride) return *s.resourcesOverride;
  if (const char* env = std::getenv("NIMBREVAXON_RESOURCES"); env && *env) return env;
  std::error_code ec;
  if (auto beside = bundlePath() / "Resources"; !bundlePath().empty() && std::filesystem::is_directory(beside, ec)) {
    return beside;
  }
  return NV_SOURCE_RESOURCES;
}

// Language codes come from stored preferences; anything but letters, digits, '-' and '_' could
// name a path outside the resources.
bool plainCode(std::string_view code) {
  // "pt-BR" passes, while "../de" fails on '.' and '/'; the 32-character cap bounds the length of
  // the built path.
  return !code.empty() && code.size() <= 32 && std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::shared_ptr<const Table> tableFor(const std::filesystem::path& dir, const std::string& code) {
  if (!plainCode(code)) return nullptr;
  return loadTable(dir / (code + ".lproj") / kTableFile);
}

// Runs under the state mutex from currentTables, so concurrent lookups wait while the files are
// read.
std::shared_ptr<const Tables> loadTables(const State& s) {
  const auto dir = resourcesPathLocked(s);
  auto t = std::make_shared<Tables>();
  t->development = tableFor(dir, std::string(kDevelopmentLanguage));
  if (s.language.empty() || s.language == kDevelopmentLanguage) {
    t->current = t->development;
  } else {
    t->current = tableFor(dir, s.language);
    if (!t->current) {
      // "pt-BR" and "zh_Hant" fall back to "pt" and "zh"; a code without '-' or '_' gives itself,
      // and that second load is skipped.
      const auto base = s.language.substr(0, s.language.find_first_of("-_"));
      if (base != s.language) t->current = tableFor(dir, base);
    }
    // A language the program is not translated into shows the development language.
    if (!t->current) t->current = t->development;
  }
  return t;
}

std::shared_ptr<const Tables> currentTables() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // Callers get a shared_ptr to const tables, so a lookup that is still running keeps its snapshot
  // even if setLanguage drops the cache meanwhile.
  if (!s.tables) s.tables = loadTables(s);
  return s.tables;
}

}  // namespace

std::optional<Table> parseStringsTable(std::string_view text) {
  // The byte-order mark is removed before validation, so a table saved with one still parses.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (!validUtf8(text)) return std::nullopt;
  return StringsParser(text).parse();
}

namespace {
std::mutex gKeysMutex;
// Null while recording is off; when non-null it is owned here and guarded by gKeysMutex.
std::set<std::string, std::less<>>* gKeysLookedUp = nullptr;
}  // namespace

void recordLookedUpKeys(bool on) {
  std::lock_guard lock(gKeysMutex);
  // Turning recording on again starts a fresh set, discarding earlier keys; deleting null is
  // harmless.
  delete gKeysLookedUp;
  gKeysLookedUp = on ? new std::set<std::string, std::less<>>() : nullptr;
}

std::set<std::string, std::less<>> lookedUpKeys() {
  std::lock_guard lock(gKeysMutex);
  return gKeysLookedUp ? *gKeysLookedUp : std::set<std::string, std::less<>>{};
}

std::string localized(std::string_view key) {
  {
    std::lock_guard lock(gKeysMutex);
    // Every key is recorded, including ones no table holds.
    if (gKeysLookedUp) gKeysLookedUp->emplace(key);
  }
  // A key the language's table lacks gives the key itself, as the platform's lookup does; it
  // is not looked up in another language's table.
  const auto tables = currentTables();
  // current is null only when even the development table failed to load; the key itself is
  // returned then.
  if (tables->current)
    if (auto it = tables->current->find(key); it != tables->current->end()) return it->second;
  return std::string(key);
}

void setLanguage(std::string code) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.language = std::move(code);
  // The code is not checked here; one that fails plainCode simply finds no table and falls back to
  // the development language.
  s.tables.reset();
}

std::string language() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.language.empty() ? std::string(kDevelopmentLanguage) : s.language;
}

std::vector<std::string> localizations() {
  std::filesystem::path dir;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Only the path is read under the lock; the folder scan runs without it.
    dir = resourcesPathLocked(s);
  }
  std::vector<std::string> codes;
  std::error_code ec;
  // A missing or unreadable folder ends the loop at once and gives an empty list.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& p = it->path();
    if (p.extension() != ".lproj") continue;
    std::error_code fec;
    // A code is listed when its folder holds a regular table file; the table is not parsed here,
    // so a damaged one is still listed.
    if (std::filesystem::is_regular_file(p / kTableFile, fec)) codes.push_back(p.stem().string());
  }
  std::sort(codes.begin(), codes.end());
  return codes;
}

std::filesystem::path resourcesPath() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return resourcesPathLocked(s);
}

void setResourcesOverride(std::optional<std::filesystem::path> path) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.resourcesOverride = std::move(path);
  s.tables.reset();
}

}  // namespace nv::platform::bundle
