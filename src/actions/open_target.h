#pragma once
#include <cstdint>
#include <string>

// What the text of a "Url" binding names: a URL or file to open, a program or script to run
// (with arguments), an AppleScript file, or one of the user's shortcuts.

namespace nv::actions {

enum class OpenTargetKind : std::uint8_t { none = 0, open = 1, run = 2, appleScript = 3, shortcut = 4 };

// Without newline characters anywhere, and without blanks and newlines at the ends.
std::string trimmedCommandText(const std::string& text);

struct CommandWord {
  std::string word;
  bool hasArguments = false;
  bool operator==(const CommandWord&) const = default;
};
// The program part of a command: a double-quoted path, an existing path (blanks and all), or the
// text up to the first space.
CommandWord firstCommandWord(const std::string& text);

// A file whose first bytes are an interpreter line ("#!") or the magic number of an executable
// (Mach-O, universal, or ELF, the executable format of this platform).
bool isScriptOrBinary(const std::string& path);

// Classifies the text; reads the file system, the application registry and the Shortcuts list.
OpenTargetKind resolveOpenTarget(const std::string& text);

}  // namespace nv::actions
