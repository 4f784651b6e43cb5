/*
 * Maps URLs and files to handler applications using per-home tables built from the machine
 * description, and records open and launch requests. urlForApplicationToOpenURL takes the scheme
 * from urlScheme, then chooses between the document table, keyed by extension or "/" for folders,
 * and the URL table, and turns the application path into a file URL with fileURL. openURL and
 * openApplicationAtURL append to State's logs under its mutex and return the workspace's result.
 */
#include "platform/launchservices/launch_services.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <mutex>

#include "base/plist_tree.h"
#include "platform/events/per_home.h"
#include "platform/machine/machine.h"
#include "platform/workspace/open_url.h"

namespace nv::platform::launchservices {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::map<std::string, std::string> readTable(const char* key, std::map<std::string, std::string> defaults) {
  auto machine = Machine::current();  // owns the node read below
  plist_t dict = machine.node(key);
  // A dictionary present in the description replaces the defaults entirely; an absent key, or a
  // value of another type, keeps them.
  if (!dict || plist_get_node_type(dict) != PLIST_DICT) return defaults;
  std::map<std::string, std::string> out;
  plist::forEachEntry(dict, [&](const std::string& name, plist_t value) {
    // Values that are not strings are skipped, and names are lowercased, so "HTTP" and "http"
    // share one entry.
    if (plist_get_node_type(value) == PLIST_STRING) {
      std::uint64_t len = 0;
      const char* p = plist_get_string_ptr(value, &len);
      out[lower(name)] = std::string(p, len);
    }
    return true;
  });
  return out;
}

struct State {
  State()
      : urlHandlers(readTable("URLHandlers", {{"http", "/Applications/Safari.app"},
                                              {"https", "/Applications/Safari.app"},
                                              {"mailto", "/System/Applications/Mail.app"}})),
        documentHandlers(readTable("DocumentHandlers", {{"txt", "/System/Applications/TextEdit.app"},
                                                        {"md", "/System/Applications/TextEdit.app"},
                                                        {"rtf", "/System/Applications/TextEdit.app"},
                                                        {"pdf", "/System/Applications/Preview.app"},
                                                        {"png", "/System/Applications/Preview.app"},
                                                        {"jpg", "/System/Applications/Preview.app"},
                                                        {"jpeg", "/System/Applications/Preview.app"},
                                                        {"gif", "/System/Applications/Preview.app"},
                                                        {"html", "/Applications/Safari.app"},
                                                        {"/", "/System/Library/CoreServices/Finder.app"}})) {}
  std::mutex mutex;
  std::map<std::string, std::string> urlHandlers;
  std::map<std::string, std::string> documentHandlers;
  std::vector<std::string> opened;
  std::vector<std::string> launched;
};

PerHome<State>& states() {
  static auto* s = new PerHome<State>();
  return *s;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percentDecode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Needs two characters after '%': "a%20b" decodes to "a b", while "%zz" or a trailing "%2" is
    // copied as written.
    if (s[i] == '%' && i + 2 < s.size()) {
      int h = hexValue(s[i + 1]), l = hexValue(s[i + 2]);
      if (h >= 0 && l >= 0) {
        out.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

std::optional<std::string> urlScheme(const std::string& text) {
  auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  // The whole text is checked, not just the scheme: a space anywhere, as in "mailto:a b", rejects
  // it, while bytes of 0x80 and above pass.
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' ||
        c == '|' || c == '}')
      return std::nullopt;
  return lower(text.substr(0, colon));
}

std::optional<std::string> fileURL(const std::string& absolutePath) {
  if (absolutePath.empty() || absolutePath[0] != '/') return std::nullopt;
  static const char* kHex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : absolutePath) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::optional<std::string> filePath(const std::string& url) {
  if (url.rfind("file://", 0) != 0) return std::nullopt;
  const std::string rest = url.substr(7);
  const auto slash = rest.find('/');
  if (slash == std::string::npos || (slash > 0 && rest.compare(0, slash, "localhost") != 0)) return std::nullopt;
  std::string path = percentDecode(rest.substr(slash));
  // A decoded %00 would put NUL in the path, so such a URL is refused.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

std::optional<std::string> urlForApplicationToOpenURL(const std::string& url) {
  auto scheme = urlScheme(url);
  if (!scheme) return std::nullopt;
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  std::optional<std::string> app;
  if (*scheme == "file") {
    std::string path = percentDecode(url.substr(url.rfind("file://", 0) == 0 ? 7 : 5));
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    // A missing file, or any error while reading its status, means no handler.
    if (ec || !std::filesystem::exists(status)) return std::nullopt;
    // Folders use the "/" key; files use the lowercased extension without its dot, so "Notes.MD"
    // looks up "md".
    std::string key = std::filesystem::is_directory(status) ? "/" : lower(std::filesystem::path(path).extension().string());
    if (!key.empty() && key[0] == '.') key.erase(0, 1);
    auto it = s->documentHandlers.find(key);
    // A file with no extension gives an empty key, which never selects a handler.
    if (it != s->documentHandlers.end() && !key.empty()) app = it->second;
  } else {
    auto it = s->urlHandlers.find(*scheme);
    if (it != s->urlHandlers.end()) app = it->second;
  }
  if (!app) return std::nullopt;
  return fileURL(*app);
}

bool openURL(const std::string& url) {
  // The lookup takes and releases the lock itself, so the lock is taken again afterwards for
  // recording.
  if (!urlForApplicationToOpenURL(url)) return false;
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  // Recorded before forwarding, so the URL appears in openedURLs whatever the workspace returns.
  s->opened.push_back(url);
  return workspace::recordOpenedURL(url);
}

bool openApplicationAtURL(const std::string& applicationURL) {
  if (applicationURL.rfind("file://", 0) != 0) return false;
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  s->launched.push_back(applicationURL);
  return workspace::recordLaunchedApplication(applicationURL);
}

namespace control {
std::vector<std::string> openedURLs() {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  return s->opened;
}
std::vector<std::string> launchedApplications() {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  return s->launched;
}
void reset() { states().reset(); }
}  // namespace control

}  // namespace nv::platform::launchservices
