// The real program follows the simulated machine's windows and applications as machine.plist is
// rewritten while it runs: each wheel notch under a still pointer scrolls with the settings of the
// application whose window is under the pointer at that moment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/runloop/manual_loop.h"
#include "settings/apps.h"
#include "settings/persistence.h"
#include "support/process.h"
#include "support/temp_home.h"
#include "xvfb_script.h"

namespace nv::app {
namespace {

using namespace std::chrono_literals;
namespace script = test::script;

constexpr double kX = 500, kY = 400;

// Each entry scrolls without smoothing, so that one notch gives one event whose distance tells
// whose settings it took: the global entry +270, alpha reversed -270, beta faster +310.
void storeSettings() {
  platform::ScopedManualLoop loop;
  settings::resetSharedStores();
  settings::sharedApps().a.modify([](settings::AppMap& m) {
    const auto plain = [](settings::AnApp& a) {
      a.scl.smoothEn = false;
      a.scl.sclThrough = false;
      a.scl.vertInvEn = false;
    };
    plain(m[""]);
    plain(m["com.example.alpha"]);
    m["com.example.alpha"].scl.vertInvEn = true;
    plain(m["com.example.beta"]);
    m["com.example.beta"].scl.speed = {20, 25};
  });
  ASSERT_TRUE(settings::saveSettingsToDefaults());
  settings::resetSharedStores();
}

std::string window(int number, int pid, double x, double y) {
  return "<dict><key>number</key><integer>" + std::to_string(number) + "</integer><key>pid</key><integer>" +
         std::to_string(pid) + "</integer><key>x</key><real>" + std::to_string(x) + "</real><key>y</key><real>" +
         std::to_string(y) + "</real><key>width</key><real>300</real><key>height</key><real>300</real></dict>";
}
const std::string kAlpha =
    "<dict><key>pid</key><integer>501</integer><key>bundleIdentifier</key><string>com.example.alpha</string></dict>";
const std::string kBeta =
    "<dict><key>pid</key><integer>502</integer><key>bundleIdentifier</key><string>com.example.beta</string></dict>";

void writeMachine(const test::TempHome& home, const std::string& apps, const std::string& windows) {
  const auto tmp = home.path() / ".machine.plist.new";
  script::writeFile(tmp, R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>InputScript</key><string>script.plist</string>
<key>RunningApplications</key><array>)" + apps + R"(</array>
<key>Windows</key><array>)" + windows + "</array></dict></plist>");
  std::filesystem::rename(tmp, home.path() / "machine.plist");
}

// The vertical distances of the scroll events that reached the applications, in order.
std::vector<long> scrolled(const test::TempHome& home) {
  std::vector<long> out;
  for (const auto& l : script::runLines(home, "session.jsonl"))
    if (script::type(l) == 22) out.push_back(std::lround(script::number(l, "96")));
  return out;
}

TEST(ProgramWindows, EachNotchUnderAStillPointerTakesTheSettingsOfTheApplicationUnderItThen) {
  test::TempHome home;
  storeSettings();
  const std::string notchFields =
      "<key>11</key><integer>1</integer><key>93</key><real>1.0</real><key>96</key><integer>10</integer>";
  std::string events = script::scriptEvent(0.0, 5, kX, kY);
  // A notch, then the script waits for the test's rewrite of machine.plist, six times.
  for (int i = 0; i < 6; ++i) {
    const double t = 1.0 * i;
    if (i > 0) events += script::awaitEntry(t, "step" + std::to_string(i));
    events += script::scriptEvent(t + 0.3, 22, kX, kY, notchFields);
  }
  script::writeFile(home.path() / "script.plist",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>\n" + events +
                        "</array></plist>");
  const std::string both = kAlpha + kBeta;
  // What machine.plist says before each notch, and whose settings the notch takes.
  struct Step {
    const char* what;
    std::string apps, windows;
    long distance;
  };
  const std::vector<Step> steps{
      {"no window under the pointer", both, window(10, 501, 900, 0), 270},
      {"alpha's window moved under it", both, window(10, 501, 400, 300), -270},
      {"alpha's window moved away again", both, window(10, 501, 900, 0), 270},
      {"beta's window opened in front, alpha's back behind it", both,
       window(20, 502, 450, 350) + window(10, 501, 400, 300), 310},
      {"beta's window closed", both, window(10, 501, 400, 300), -270},
      {"alpha quit (its window goes with it)", kBeta, window(10, 501, 400, 300), 270},
  };
  writeMachine(home, steps[0].apps, steps[0].windows);

  const pid_t pid = test::spawn({(test::binaryDir() / "bin/nimbrevaxon").string()},
                                {{"NIMBREVAXON_HOME", home.path().string()}, {"QT_QPA_PLATFORM", "offscreen"}});
  ASSERT_GT(pid, 0);
  std::vector<long> expected;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) {
      writeMachine(home, steps[i].apps, steps[i].windows);
      script::touch(home, "step" + std::to_string(i));
    }
    expected.push_back(steps[i].distance);
    EXPECT_TRUE(test::waitFor([&] { return scrolled(home).size() >= expected.size(); }, 30s)) << steps[i].what;
    const auto seen = scrolled(home);
    ASSERT_EQ(seen.size(), expected.size()) << steps[i].what;
    EXPECT_EQ(seen.back(), steps[i].distance) << steps[i].what;
  }

  ::kill(pid, SIGTERM);
  auto status = test::waitExit(pid, 30s);
  if (!status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
}  // namespace nv::app
