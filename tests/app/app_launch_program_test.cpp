// The real program fills its application lists after start, so a button bound to "App Launch"
// launches an installed application, and a running one of a name no installed application has.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/defaults/user_defaults.h"
#include "settings/apps.h"
#include "settings/persistence.h"
#include "support/process.h"
#include "support/temp_home.h"
#include "vocabulary/action_table.h"

namespace nv::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using settings::ActDir;
using settings::ActGes;

settings::BindAction launch(const char* name) {
  settings::BindAction b;
  b.actionSel = actions::actionId("App Launch").value();
  b.appName = name;
  return b;
}

std::vector<std::string> launched(const test::TempHome& home) {
  std::ifstream in(home.path() / "run/launched-applications.txt");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(AppLaunchProgram, ButtonBoundToAppLaunchLaunchesTheApplicationFoundAfterStart) {
  test::TempHome home;
  platform::UserDefaults::resetShared();
  settings::AnApp global;
  global.btn[2][0][ActGes::Click][ActDir::None] = launch("Notes");
  global.btn[3][0][ActGes::Click][ActDir::None] = launch("Editor");
  global.btn[4][0][ActGes::Click][ActDir::None] = launch("Nowhere");
  settings::sharedApps().a.modify([&](settings::AppMap& m) { m[""] = global; });
  ASSERT_TRUE(settings::saveSettingsToDefaults());

  // Notes is installed in the local domain; Editor only runs.
  const fs::path notes = home.path() / "Root/Applications/Productivity/Notes.app";
  fs::create_directories(notes / "Contents");
  std::ofstream(notes / "Contents/Info.plist")
      << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
      << "<key>CFBundleIdentifier</key><string>com.example.Notes</string></dict></plist>";

  // The lists fill on a background queue after the taps are live, so the clicks come again
  // until the launches show; each round presses buttons 3, 4 and 5.
  std::ostringstream script;
  script << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array>)";
  for (double t : {0.5, 1.5, 3.0, 6.0, 12.0}) {
    for (int button : {2, 3, 4})
      for (int type : {25, 26})
        script << "<dict><key>time</key><real>" << t + 0.1 * button + (type == 26 ? 0.05 : 0)
               << "</real><key>type</key><integer>" << type
               << R"(</integer><key>location</key><array><real>300</real><real>200</real></array>)"
               << "<key>fields</key><dict><key>3</key><integer>" << button << "</integer></dict></dict>";
    // A move that reaches the applications marks the end of the round.
    script << "<dict><key>time</key><real>" << t + 0.6
           << R"(</real><key>type</key><integer>5</integer><key>location</key><array><real>1</real><real>1</real></array></dict>)";
  }
  script << "</array></plist>";
  std::ofstream(home.path() / "script.plist") << script.str();
  std::ofstream(home.path() / "machine.plist")
      << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
      << "<key>InputScript</key><string>script.plist</string>"
      << "<key>RunningApplications</key><array>"
      << "<dict><key>pid</key><integer>4001</integer><key>bundleIdentifier</key><string>org.example.editor</string>"
      << "<key>bundlePath</key><string>/Opt/Editor.app</string></dict>"
      << "<dict><key>pid</key><integer>4002</integer><key>bundleIdentifier</key><string>org.example.hidden</string>"
      << "<key>bundlePath</key><string>/Opt/Nowhere.app</string><key>activationPolicy</key><string>accessory</string></dict>"
      << "</array></dict></plist>";

  pid_t pid = test::spawn({(test::binaryDir() / "bin/nimbrevaxon").string()},
                          {{"NIMBREVAXON_HOME", home.path().string()}, {"QT_QPA_PLATFORM", "offscreen"}});
  ASSERT_GT(pid, 0);
  const std::string notesURL = "file://" + notes.string();
  EXPECT_TRUE(test::waitFor(
      [&] {
        auto l = launched(home);
        return contains(l, notesURL) && contains(l, "file:///Opt/Editor.app");
      },
      60s));
  // The round that launched them ends before the program quits, so its "Nowhere" press is in.
  auto markers = [&] {
    std::ifstream in(home.path() / "run/session.jsonl");
    int n = 0;
    for (std::string line; std::getline(in, line);)
      if (line.find("\"type\":5,\"location\":[1.0,1.0]") != std::string::npos) ++n;
    return n;
  };
  const int seen = markers();
  EXPECT_TRUE(test::waitFor([&] { return markers() > seen; }, 30s));
  ::kill(pid, SIGTERM);
  auto status = test::waitExit(pid, 30s);
  if (!status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  // Only the two known applications were launched; the accessory one is not offered.
  for (const auto& url : launched(home)) EXPECT_TRUE(url == notesURL || url == "file:///Opt/Editor.app") << url;
}

}  // namespace
}  // namespace nv::app
