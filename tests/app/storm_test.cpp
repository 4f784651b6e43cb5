// The whole program under a seeded storm of mixed input, driven by its input script with stored
// bindings of every action family, interrupted by a tap time-out and by a sleep and wake, and
// ended by a quit: the session record holds nothing left down or open, nothing arrives after the
// input stopped, and the program is idle afterwards.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "platform/defaults/user_defaults.h"
#include "settings/apps.h"
#include "settings/persistence.h"
#include "support/binding_builders.h"
#include "support/process.h"
#include "support/session_checker.h"
#include "support/temp_home.h"
#include "vocabulary/action_table.h"

namespace nv::test {
namespace {

using namespace std::chrono_literals;
using settings::ActDir;
using settings::ActGes;
using settings::BindAction;

constexpr std::uint64_t kCmd = 0x100000, kAlt = 0x80000, kShift = 0x20000, kCtrl = 0x40000;


// The binding key of a chord on a button held before.
std::uint64_t chordOn(std::uint64_t base) { return 0x8000 | (base << 8); }

// Bindings of every family on many buttons and keys, stored as the user's settings.
void storeBindings() {
  settings::AnApp a;
  a.panBtn = 9;
  auto& btn = a.btn;
  btn[2][0][ActGes::Click][ActDir::None] = hotkey(kCmd, 8);
  btn[3][0][ActGes::Click][ActDir::None] = action("Volume Up");
  // Each synthetic press on a button of its own: two bindings holding the same synthetic button
  // would release each other's press.
  btn[4][0][ActGes::Click][ActDir::None] = modClick(kAlt, 4);
  btn[5][0][ActGes::Click][ActDir::None] = modClick(kCmd, 2);
  btn[6][0][ActGes::LongPress][ActDir::None] = modClick(0, 7, true);
  btn[7][0][ActGes::LongPress][ActDir::None] = hotkey(kCmd, 33, true);
  btn[8][0][ActGes::LongPress][ActDir::None] = action("Backlight Up");
  for (auto d : {ActDir::Up, ActDir::Down, ActDir::Left, ActDir::Right}) {
    btn[10][0][ActGes::Move][d] = action(d == ActDir::Up ? "3 Finger Swipe U" : d == ActDir::Down ? "3 Finger Swipe D"
                                        : d == ActDir::Left ? "3 Finger Swipe L" : "3 Finger Swipe R");
    btn[11][0][ActGes::Move][d] = action("2 Finger Scroll");
    btn[12][0][ActGes::Move][d] = action("Pan");
    btn[13][0][ActGes::Move][d] = action(d == ActDir::Up || d == ActDir::Right ? "Zoom In" : "Zoom Out");
    btn[14][0][ActGes::Move][d] = action("App Switch");
    btn[15][0][ActGes::Move][d] = hotkey(kCtrl, 123 + static_cast<int>(d) % 4, true);
  }
  for (auto d : {ActDir::Up, ActDir::Down}) {
    btn[16][0][ActGes::Scroll][d] = action(d == ActDir::Up ? "Volume Up" : "Volume Down");
    btn[17][0][ActGes::Scroll][d] = action("App Switch");
    btn[18][0][ActGes::Scroll][d] = action("Zoom In");
    btn[19][0][ActGes::Scroll][d] = action(d == ActDir::Up ? "Scroll Left" : "Scroll Right");
    btn[20][0][ActGes::Scroll][d] = hotkey(kCmd, d == ActDir::Up ? 24 : 27);
  }
  btn[21][0][ActGes::Click][ActDir::None] = action("Cmd Click");
  btn[22][0][ActGes::Click][ActDir::None] = action("Double Click");
  btn[23][0][ActGes::Click][ActDir::None] = action("Middle Click");
  btn[24][0][ActGes::Click][ActDir::None] = action("3 Finger Pinch in");
  btn[25][kShift >> 16][ActGes::Click][ActDir::None] = hotkey(kCmd | kShift, 4);
  // Chords on button 3 held.
  btn[26][chordOn(3)][ActGes::Click][ActDir::None] = action("Volume Down");
  btn[1][chordOn(2)][ActGes::Click][ActDir::None] = hotkey(kCmd, 6);
  // Tilts.
  btn[29][0][ActGes::Click][ActDir::None] = hotkey(kCmd, 30);
  btn[30][0][ActGes::Click][ActDir::None] = action("Swipe Back");
  a.key[0][0] = hotkey(kCmd, 1);
  a.key[1][kCmd >> 16] = hotkey(kCmd | kAlt, 2);
  a.key[2][0] = modClick(kCmd, 5);
  a.key[3][0] = modClick(kShift, 0);
  a.key[4][0] = action("Volume Mute");
  a.key[5][0] = modClick(0, 6);
  settings::sharedApps().a.modify([&](settings::AppMap& m) { m[""] = a; });
  ASSERT_TRUE(settings::saveSettingsToDefaults());
}

struct Storm {
  std::string plist;
  double end = 0;  // the time of the last input
};

// A seeded storm: presses and releases of buttons 0-31 in random order, chords, wheel notches,
// tilts, moves and drags, keys and modifier changes; everything the user pressed is released by
// the end. A tap time-out comes a third of the way in, a sleep and wake two thirds.
Storm makeStorm(unsigned seed, int count) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::ostringstream out;
  out << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array>)" << "\n";
  std::set<int> buttons, keys;
  std::uint64_t flags = 0;
  double t = 0.2;
  double x = 400, y = 300;
  auto event = [&](int type, std::initializer_list<std::pair<int, std::string>> fields) {
    out << "<dict><key>time</key><real>" << t << "</real><key>type</key><integer>" << type
        << "</integer><key>location</key><array><real>" << x << "</real><real>" << y
        << "</real></array><key>flags</key><integer>" << flags << "</integer><key>fields</key><dict>";
    for (const auto& [f, v] : fields) out << "<key>" << f << "</key>" << v;
    out << "</dict></dict>\n";
  };
  auto integer = [](long long v) { return "<integer>" + std::to_string(v) + "</integer>"; };
  auto down = [&](int b) { event(b == 0 ? 1 : b == 1 ? 3 : 25, {{3, integer(b)}}); buttons.insert(b); };
  auto up = [&](int b) { event(b == 0 ? 2 : b == 1 ? 4 : 26, {{3, integer(b)}}); buttons.erase(b); };
  auto keyDown = [&](int k) { event(10, {{9, integer(k)}}); keys.insert(k); };
  auto keyUp = [&](int k) { event(11, {{9, integer(k)}}); keys.erase(k); };
  auto setFlags = [&](std::uint64_t f) {
    flags = f;
    event(12, {{9, integer(f & kCmd ? 55 : f & kShift ? 56 : f & kAlt ? 58 : 55)}});
  };
  auto system = [&](const char* what) {
    out << "<dict><key>time</key><real>" << t << "</real><key>system</key><string>" << what << "</string></dict>\n";
  };
  for (int i = 0; i < count; ++i) {
    t += 0.002 + 0.001 * pick(3);
    // The system switches the taps off for being slow, with buttons and keys held.
    if (i == count / 3) system("tapTimeout");
    // A sleeping machine gets no input: the storm pauses.
    if (i == 2 * count / 3) {
      system("sleep");
      t += 0.2;
      system("wake");
      t += 0.05;
    }
    switch (pick(10)) {
      case 0: case 1: {
        int b = pick(32);
        if (buttons.count(b)) up(b);
        else down(b);
        break;
      }
      case 2:
        if (!buttons.empty()) up(*std::next(buttons.begin(), pick(static_cast<int>(buttons.size()))));
        break;
      case 3: case 4: {
        int dx = pick(41) - 20, dy = pick(41) - 20;
        x = std::clamp(x + dx, 0.0, 1439.0);
        y = std::clamp(y + dy, 0.0, 899.0);
        int type = buttons.count(0) ? 6 : buttons.count(1) ? 7 : buttons.empty() ? 5 : 27;
        event(type, {{4, integer(dx)}, {5, integer(dy)}, {3, integer(buttons.empty() ? 0 : *buttons.begin())}});
        break;
      }
      case 5: {
        int n = pick(2) ? 1 : -1;
        event(22, {{11, integer(n)}, {93, "<real>" + std::to_string(n) + "</real>"}, {96, integer(10 * n)},
                   {87, integer(4242)}});
        break;
      }
      case 6: {
        int n = pick(2) ? 1 : -1;
        event(22, {{12, integer(n)}, {94, "<real>" + std::to_string(n) + "</real>"}, {97, integer(10 * n)},
                   {87, integer(4242)}});
        break;
      }
      case 7: {
        int k = pick(8);
        if (keys.count(k)) keyUp(k);
        else keyDown(k);
        break;
      }
      case 8: {
        const std::uint64_t choices[] = {0, kShift, kCmd, kAlt, kCmd | kShift};
        setFlags(choices[pick(5)]);
        break;
      }
      default:
        break;
    }
  }
  t += 0.01;
  while (!buttons.empty()) up(*buttons.begin());
  while (!keys.empty()) keyUp(*keys.begin());
  if (flags != 0) setFlags(0);
  Storm s;
  s.end = t;
  // A marker after everything has settled: a plain move to a spot the storm never visits.
  t += 3.0;
  x = y = 1;
  flags = 0;
  event(5, {});
  out << "</array></plist>\n";
  s.plist = out.str();
  return s;
}

long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

TEST(Storm, ASeededStormLeavesNothingHeldOpenOrRunning) {
  TempHome home;
  platform::UserDefaults::resetShared();
  storeBindings();
  const Storm storm = makeStorm(20261214, 3000);
  {
    std::ofstream(home.path() / "script.plist") << storm.plist;
    std::ofstream(home.path() / "machine.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
        << "<key>InputScript</key><string>script.plist</string></dict></plist>";
  }
  pid_t pid = spawn({(binaryDir() / "bin/nimbrevaxon").string()},
                    {{"NIMBREVAXON_HOME", home.path().string()}, {"QT_QPA_PLATFORM", "offscreen"}});
  ASSERT_GT(pid, 0);
  const auto record = home.path() / "run/session.jsonl";
  auto markerArrived = [&] {
    for (const auto& e : readSession(record))
      if (e.type == 5 && e.time > storm.end + 2.0) return true;
    return false;
  };
  const bool arrived = waitFor(markerArrived, 120s);
  EXPECT_TRUE(arrived) << "the storm did not run to its end";
  // Idle: over the next second (a measuring window, not a wait for something) the program takes
  // (almost) no processor time.
  const long before = cpuTicks(pid);
  waitFor([] { return false; }, 1s);
  const long idle = cpuTicks(pid) - before;
  ::kill(pid, SIGTERM);
  auto status = waitExit(pid, 60s);
  if (!status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_LE(idle, 3) << "processor ticks in a second after the storm";

  auto events = readSession(record);
  std::erase_if(events, [&](const SessionEvent& e) { return e.type == 5 && e.time > storm.end + 2.0; });
  EXPECT_GT(events.size(), 1000u);
  CheckOptions options;
  options.quietAfter = storm.end + 2.0;
  auto faults = checkSession(events, options);

  for (std::size_t i = 0; i < faults.size() && i < 100; ++i) ADD_FAILURE() << faults[i];
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults";
}

}  // namespace
}  // namespace nv::test
