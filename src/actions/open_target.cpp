/*
 * Classifies the text of a "Url" binding and finds its program part. trimmedCommandText normalizes
 * the text, firstCommandWord takes the program word from it, and resolveOpenTarget uses both. An
 * existing absolute path is sorted by its extension, its execute permission and its first bytes
 * (isScriptOrBinary). Any other text is a URL when an application handles its scheme, else a
 * shortcut when the Shortcuts list has it.
 */
#include "actions/open_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "actions/command_text.h"
#include "actions/shortcut_list.h"
#include "platform/launchservices/launch_services.h"

namespace nv::actions {

namespace fs = std::filesystem;

// The pieces are joined with nothing between them, so "a\nb" becomes "ab" before the ends are
// trimmed.
std::string trimmedCommandText(const std::string& text) {
  std::string joined;
  for (const auto& piece : splitAtNewlines(text)) joined += piece;
  return trimBlanks(joined, true);
}

CommandWord firstCommandWord(const std::string& text) {
  // Example: `"/a b" -x` gives {"/a b", true}. A quote that never closes takes the rest of the
  // text as the word, with no arguments.
  if (!text.empty() && text[0] == '"') {
    std::string rest = text.substr(1);
    if (rest.empty()) return {"", false};
    auto close = rest.find('"');
    if (close == std::string::npos) return {rest, false};
    std::string remainder = trimBlanks(rest.substr(close + 1), false);
    return {rest.substr(0, close), !remainder.empty()};
  }
  std::error_code ec;
  // An existing path keeps its blanks and has no arguments: "/Applications/My App.app" stays
  // whole.
  if (!text.empty() && fs::exists(expandTilde(text), ec)) return {text, false};
  // Otherwise "ls -l" gives {"ls", true}.
  auto space = text.find(' ');
  if (space == std::string::npos) return {text, false};
  return {text.substr(0, space), true};
}

bool isScriptOrBinary(const std::string& path) {
  // Only a regular file is read, and never with a blocking open: a FIFO or a device named by
  // the user's text must not hold the main thread.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  unsigned char b[4] = {};
  std::size_t got = 0;
  bool failed = false;
  // Reads until four bytes arrive, retrying on EINTR; a read of 0 (end of file) stops short.
  while (got < sizeof b) {
    ssize_t n = ::read(fd, b + got, sizeof b - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      failed = n < 0;
      break;
    }
  }
  ::close(fd);
  // An interpreter line needs two bytes, a magic number all four.
  if (failed || got < 2) return false;
  if (b[0] == '#' && b[1] == '!') return true;
  if (got != 4) return false;
  // The bytes are read big-endian, and the table lists both byte orders.
  std::uint32_t magic = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
  static const std::uint32_t kMagics[] = {0xFEEDFACE, 0xFEEDFACF, 0xCEFAEDFE, 0xCFFAEDFE,
                                          0xCAFEBABE, 0xBEBAFECA, 0x7F454C46};
  return std::find(std::begin(kMagics), std::end(kMagics), magic) != std::end(kMagics);
}

OpenTargetKind resolveOpenTarget(const std::string& text) {
  namespace ls = platform::launchservices;
  std::string t = trimmedCommandText(text);
  if (t.empty()) return OpenTargetKind::none;
  std::string path = expandTilde(firstCommandWord(t).word);
  std::error_code ec;
  // Only an existing absolute path counts as a file. Its extension is lower-cased, so ".SCPT"
  // matches too.
  if (!path.empty() && path[0] == '/' && fs::exists(path, ec)) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".scpt" || ext == ".applescript" || ext == ".scptd") return OpenTargetKind::appleScript;
    // An executable document that is neither a script nor a binary falls through to being opened.
    if (!fs::is_directory(path, ec) && ::access(path.c_str(), X_OK) == 0 && isScriptOrBinary(path))
      return OpenTargetKind::run;
    auto url = ls::fileURL(path);
    return url && ls::urlForApplicationToOpenURL(*url) ? OpenTargetKind::open : OpenTargetKind::none;
  }
  if (ls::urlScheme(t) && ls::urlForApplicationToOpenURL(t)) return OpenTargetKind::open;
  if (ShortcutList::shared().contains(t)) return OpenTargetKind::shortcut;
  return OpenTargetKind::none;
}

}  // namespace nv::actions
