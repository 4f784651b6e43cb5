/*
 * Manages the user's autostart desktop entry. registerItem writes an entry whose Exec line holds
 * the quoted program path, and isRegistered reads the file back and looks for that exact line.
 * unregisterItem deletes the file only when that line names the given program. All three find the
 * file through entryPath, so they agree on its location.
 */
#include "platform/loginitem/login_item.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/defaults/atomic_file.h"

namespace nv::platform::loginitem {

namespace {
// Desktop-entry Exec values quote arguments with double quotes; inside them these are escaped.
std::string quoteExec(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    // Each of these four characters gets a backslash before it, so a path a"b becomes "a\"b" with
    // the quotes around it.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string entryFor(const std::filesystem::path& program) {
  // The Exec line always ends with a newline, and a newline always comes before it; isRegistered
  // depends on both.
  return "[Desktop Entry]\nType=Application\nName=Nimbrevaxon\nExec=" + quoteExec(program.string()) +
         "\nX-GNOME-Autostart-enabled=true\n";
}
}  // namespace

std::filesystem::path entryPath() {
  std::filesystem::path base;
  // XDG_CONFIG_HOME counts only when it is set and non-empty; otherwise HOME/.config is used, or
  // /tmp/.config when HOME is unset.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) base = x;
  else base = std::filesystem::path(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") / ".config";
  return base / "autostart" / "nimbrevaxon.desktop";
}

bool isRegistered(const std::filesystem::path& program) {
  std::string content;
  if (!readWholeFile(entryPath(), content)) return false;
  // Matching the newlines on both sides means the whole Exec value must equal the quoted path, so
  // /bin/ab does not match an entry for /bin/abc.
  return content.find("\nExec=" + quoteExec(program.string()) + "\n") != std::string::npos;
}

void registerItem(const std::filesystem::path& program) {
  auto text = entryFor(program);
  writeFileAtomically(entryPath(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void unregisterItem(const std::filesystem::path& program) {
  // An entry that names another program is left in place; a failed removal is ignored through the
  // error code.
  if (!isRegistered(program)) return;
  std::error_code ec;
  std::filesystem::remove(entryPath(), ec);
}

}  // namespace nv::platform::loginitem
