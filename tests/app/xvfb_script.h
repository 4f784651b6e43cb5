#pragma once
// Input scripts and session records of the whole-program window tests: the settings a case
// starts the program with, what it posts as the mouse and keyboard, and what it reads back of what
// reached the applications.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/keyed_coder.h"
#include "platform/defaults/user_defaults.h"
#include "platform/runloop/manual_loop.h"
#include "settings/apps.h"
#include "settings/persistence.h"
#include "support/temp_home.h"

namespace nv::test::script {

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

// The lines of the home's run/<name>.
inline std::vector<std::string> runLines(const TempHome& home, const char* name) {
  std::ifstream in(home.path() / "run" / name);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The number after "key": in a line of the session record (0 when absent).
inline double number(const std::string& line, const std::string& key) {
  const auto at = line.find("\"" + key + "\":");
  return at == std::string::npos ? 0 : std::strtod(line.c_str() + at + key.size() + 3, nullptr);
}
inline int type(const std::string& line) { return static_cast<int>(number(line, "type")); }
inline double locationX(const std::string& line) {
  const auto at = line.find("\"location\":[");
  return at == std::string::npos ? -1 : std::strtod(line.c_str() + at + 12, nullptr);
}

// One entry of an input script.
inline std::string scriptEvent(double time, int type, double x, double y, const std::string& fields = "") {
  return "<dict><key>time</key><real>" + std::to_string(time) + "</real><key>type</key><integer>" +
         std::to_string(type) + "</integer><key>location</key><array><real>" + std::to_string(x) + "</real><real>" +
         std::to_string(y) + "</real></array>" + (fields.empty() ? "" : "<key>fields</key><dict>" + fields + "</dict>") +
         "</dict>\n";
}
// The script holds its input here until a file of that name is in the home's run/.
inline std::string awaitEntry(double time, const std::string& file) {
  return "<dict><key>time</key><real>" + std::to_string(time) + "</real><key>await</key><string>" + file +
         "</string></dict>\n";
}
// A press and release of a mouse button by number.
inline std::string buttonPress(double time, int button) {
  const std::string fields = "<key>3</key><integer>" + std::to_string(button) + "</integer>";
  return scriptEvent(time, 25, 300, 200, fields) + scriptEvent(time + 0.05, 26, 300, 200, fields);
}

// The events as the home's input script, named in a machine description of their own.
inline void writeScript(const TempHome& home, const std::string& events) {
  writeFile(home.path() / "script.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>\n" + events + "</array></plist>");
  writeFile(home.path() / "machine.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>InputScript</key><string>script.plist</string></dict></plist>)");
}

// Lets the input script go on past its await of name.
inline void touch(const TempHome& home, const std::string& name) { writeFile(home.path() / "run" / name, ""); }

// Whether the pointer move to (x, ...) that ends a script is in the session record.
inline bool markerSeen(const TempHome& home, double x) {
  for (const auto& l : runLines(home, "session.jsonl"))
    if (type(l) == 5 && locationX(l) == x) return true;
  return false;
}

// Stores the fresh settings changed by edit, as the program finds them at its start, with the
// interface in language.
inline void storeSettings(const std::function<void(settings::AppMap&)>& edit, const std::string& language = "en") {
  platform::ScopedManualLoop loop;
  settings::resetSharedStores();
  settings::sharedApps().a.modify(edit);
  loop.loop().runUntilIdle();
  ASSERT_TRUE(settings::saveSettingsToDefaults());
  if (language != "en") {
    platform::UserDefaults::resetShared();
    auto& d = platform::UserDefaults::standard();
    d.setStringArray("AppleLanguages", {language});
    ASSERT_TRUE(d.synchronize());
  }
}

// The applications' store as the program saved it.
inline settings::AppMap storedApps() {
  platform::UserDefaults::resetShared();
  settings::Apps stored;
  coding::decodeInto(platform::UserDefaults::standard().value("appitems").data, stored);
  return stored.a.get();
}

}  // namespace nv::test::script
