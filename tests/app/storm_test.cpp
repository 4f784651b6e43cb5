// The whole program under seeded storms of mixed input, driven by its input script with stored
// bindings of every action family on every trigger, interrupted by tap time-outs and by sleeps
// and wakes, and ended by a quit: the session record holds nothing left down or open, nothing
// arrives after the input stopped (but the quit's releases), and the program is idle afterwards.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <vector>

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
    btn[27][0][ActGes::Scroll][d] = action("Backlight Up");
    // Wheel bindings beside a click binding and beside move gestures.
    btn[3][0][ActGes::Scroll][d] = action("App Switch");
    btn[11][0][ActGes::Scroll][d] = hotkey(kAlt, d == ActDir::Up ? 126 : 125);
    btn[13][0][ActGes::Scroll][d] = action("Volume Up");
  }
  btn[21][0][ActGes::Click][ActDir::None] = action("Cmd Click");
  btn[22][0][ActGes::Click][ActDir::None] = action("Double Click");
  btn[23][0][ActGes::Click][ActDir::None] = action("Middle Click");
  btn[24][0][ActGes::Click][ActDir::None] = action("3 Finger Pinch in");
  btn[25][kShift >> 16][ActGes::Click][ActDir::None] = hotkey(kCmd | kShift, 4);
  // A modifier-only "Mod Clicks": Command held at the applications while the button is.
  btn[28][0][ActGes::Click][ActDir::None] = modClick(kCmd, 0);
  // The left and right buttons' own click bindings, which apply while another button is held
  // (the left) or under a modifier (the right).
  btn[0][0][ActGes::Click][ActDir::None] = hotkey(kCmd, 9);
  btn[0][kAlt >> 16][ActGes::Click][ActDir::None] = modClick(kShift, 3);
  btn[1][kShift >> 16][ActGes::Click][ActDir::None] = hotkey(kCtrl, 11);
  btn[1][kCmd >> 16][ActGes::Click][ActDir::None] = action("Volume Down");
  // Chords on button 3 held.
  btn[26][chordOn(3)][ActGes::Click][ActDir::None] = action("Volume Down");
  btn[1][chordOn(2)][ActGes::Click][ActDir::None] = hotkey(kCmd, 6);
  btn[0][chordOn(16)][ActGes::Click][ActDir::None] = hotkey(kCmd, 7);
  // Tilts, also chorded on held buttons.
  btn[29][0][ActGes::Click][ActDir::None] = hotkey(kCmd, 30);
  btn[30][0][ActGes::Click][ActDir::None] = action("Swipe Back");
  btn[29][chordOn(16)][ActGes::Click][ActDir::None] = action("Volume Up");
  btn[30][chordOn(28)][ActGes::Click][ActDir::None] = hotkey(kCtrl, 31);
  a.key[0][0] = hotkey(kCmd, 1);
  a.key[1][kCmd >> 16] = hotkey(kCmd | kAlt, 2);
  a.key[2][0] = modClick(kCmd, 5);
  a.key[3][0] = modClick(kShift, 0);
  a.key[4][0] = action("Volume Mute");
  a.key[5][0] = modClick(0, 6);
  settings::sharedApps().a.modify([&](settings::AppMap& m) { m[""] = a; });
  ASSERT_TRUE(settings::saveSettingsToDefaults());
}

// An input script under construction.
class Script {
 public:
  double t = 0.2;
  double x = 400, y = 300;
  std::uint64_t flags = 0;
  std::set<int> buttons, keys;
  // Releases of buttons whose press a wheel binding used: no click of that press may reach the
  // applications. Each button event carries a tag of its own in field 1 (the click state, which
  // no other button's event reads), kept by a click replayed from it, so that a click is told by
  // the press or release it came from, not by when it arrived (a loaded machine delays it).
  struct Used {
    int button;
    long pressTag, releaseTag;
  };
  std::vector<Used> usedByTheWheel;
  long lastTag = 1000;
  std::map<int, long> pressTag;
  long releaseTag = 0;

  void event(int type, std::initializer_list<std::pair<int, std::string>> fields) {
    out_ << "<dict><key>time</key><real>" << t << "</real><key>type</key><integer>" << type
         << "</integer><key>location</key><array><real>" << x << "</real><real>" << y
         << "</real></array><key>flags</key><integer>" << flags << "</integer><key>fields</key><dict>";
    for (const auto& [f, v] : fields) out_ << "<key>" << f << "</key>" << v;
    out_ << "</dict></dict>\n";
  }
  static std::string integer(long long v) { return "<integer>" + std::to_string(v) + "</integer>"; }
  void down(int b) {
    pressTag[b] = ++lastTag;
    event(b == 0 ? 1 : b == 1 ? 3 : 25, {{1, integer(lastTag)}, {3, integer(b)}});
    buttons.insert(b);
  }
  void up(int b) {
    releaseTag = ++lastTag;
    event(b == 0 ? 2 : b == 1 ? 4 : 26, {{1, integer(lastTag)}, {3, integer(b)}});
    buttons.erase(b);
  }
  void keyDown(int k) {
    event(10, {{9, integer(k)}});
    keys.insert(k);
  }
  void keyUp(int k) {
    event(11, {{9, integer(k)}});
    keys.erase(k);
  }
  void setFlags(std::uint64_t f) {
    flags = f;
    event(12, {{9, integer(f & kCmd ? 55 : f & kShift ? 56 : f & kAlt ? 58 : 55)}});
  }
  // A wheel notch from a device, vertical or tilted.
  void notch(int n, long long sender = 4242) {
    event(22, {{11, integer(n)}, {93, "<real>" + std::to_string(n) + "</real>"}, {96, integer(10 * n)},
               {87, integer(sender)}});
  }
  void tilt(int n) {
    event(22, {{12, integer(n)}, {94, "<real>" + std::to_string(n) + "</real>"}, {97, integer(10 * n)},
               {87, integer(4242)}});
  }
  void move(int dx, int dy) {
    x = std::clamp(x + dx, 0.0, 1439.0);
    y = std::clamp(y + dy, 0.0, 899.0);
    int type = buttons.count(0) ? 6 : buttons.count(1) ? 7 : buttons.empty() ? 5 : 27;
    event(type, {{4, integer(dx)}, {5, integer(dy)}, {3, integer(buttons.empty() ? 0 : *buttons.begin())}});
  }
  void system(const char* what) {
    out_ << "<dict><key>time</key><real>" << t << "</real><key>system</key><string>" << what << "</string></dict>\n";
  }
  // Closes the script with a marker: a plain move to a spot nothing else visits, `after` seconds
  // past the last input. Returns the plist; `end` is the time of the last input.
  std::string finish(double after) {
    end = t;
    t += after;
    x = y = 1;
    flags = 0;
    event(5, {});
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array>)") + "\n" + out_.str() +
           "</array></plist>\n";
  }
  double end = 0;

 private:
  std::ostringstream out_;
};

struct StormKind {
  unsigned seed;
  int count;
  // Seconds a tap callback may take (machine.plist); 0: the default.
  double tapTimeout = 0;
  // Keys, modifiers and buttons the user still holds when the program quits.
  bool heldAtQuit = false;
};

// A seeded storm: presses and releases of buttons 0-31 in random order, chords, wheel notches,
// tilts, moves and drags, keys and modifier changes, and short shapes that use a held button's
// bindings (the wheel, a tilt, a left or right click, a drag), then presses of buttons whose
// release was lost; everything the user pressed is released by the end unless the kind holds it
// at the quit (with a modifier-only binding's button among them). Tap time-outs and a sleep and wake
// come in the middle of it, with buttons and keys held.
std::string makeStorm(const StormKind& kind, double& end, std::vector<Script::Used>* usedByTheWheel = nullptr) {
  std::mt19937 rng(kind.seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  Script s;
  const int count = kind.count;
  // Buttons whose bindings the shapes use.
  const int shaped[] = {2, 3, 4, 5, 6, 11, 13, 16, 17, 18, 19, 20, 27, 28, 9, 10, 14};
  for (int i = 0; i < count; ++i) {
    s.t += 0.002 + 0.001 * pick(3);
    // The system switches the taps off for being slow, with buttons and keys held.
    if (i == count / 3 || i == count / 2) s.system("tapTimeout");
    // A sleeping machine gets no input: the storm pauses.
    if (i == 2 * count / 3) {
      s.system("sleep");
      s.t += 0.2;
      s.system("wake");
      s.t += 0.05;
    }
    switch (pick(11)) {
      case 0: case 1: {
        int b = pick(32);
        if (s.buttons.count(b)) s.up(b);
        else s.down(b);
        break;
      }
      case 2:
        if (!s.buttons.empty()) s.up(*std::next(s.buttons.begin(), pick(static_cast<int>(s.buttons.size()))));
        break;
      case 3: case 4:
        s.move(pick(41) - 20, pick(41) - 20);
        break;
      case 5:
        s.notch(pick(2) ? 1 : -1);
        break;
      case 6:
        s.tilt(pick(2) ? 1 : -1);
        break;
      case 7: {
        int k = pick(8);
        if (s.keys.count(k)) s.keyUp(k);
        else s.keyDown(k);
        break;
      }
      case 8: {
        const std::uint64_t choices[] = {0, kShift, kCmd, kAlt, kCmd | kShift};
        s.setFlags(choices[pick(5)]);
        break;
      }
      case 9: {
        // A shape: a button pressed, used by the wheel, a tilt, a left or right click or a drag,
        // and released (or left held).
        int b = shaped[pick(static_cast<int>(std::size(shaped)))];
        if (s.buttons.count(b)) break;
        // Bound on both wheel directions: a notch from the device uses it. (Buttons 2 to 6 are
        // left out: "Mod Clicks" bindings click them.)
        const bool wheelBound = std::set<int>{11, 13, 16, 17, 18, 19, 20, 27}.count(b) != 0;
        bool notched = false;
        s.down(b);
        for (int n = 1 + pick(3); n > 0; --n) {
          s.t += 0.002 + 0.001 * pick(5);
          switch (pick(5)) {
            case 0:
              s.notch(pick(2) ? 1 : -1);
              notched = true;
              break;
            case 1: s.tilt(pick(2) ? 1 : -1); break;
            case 2: {
              int c = pick(2);
              if (s.buttons.count(c)) break;
              s.down(c);
              s.t += 0.002 + 0.001 * pick(5);
              if (pick(4)) s.up(c);
              break;
            }
            case 3:
              for (int m = 0; m < 4; ++m) s.move(pick(2) ? 15 : -15, pick(21) - 10);
              break;
            default: break;
          }
        }
        s.t += 0.002 + 0.001 * pick(5);
        if (pick(4)) {
          s.up(b);
          if (wheelBound && notched) s.usedByTheWheel.push_back({b, s.pressTag[b], s.releaseTag});
        }
        break;
      }
      default:
        break;
    }
  }
  // Lost releases: a button pressed again while the script holds it (its release never came),
  // then let go; bound buttons and unbound ones, the left button inside a chord. Not with every
  // callback past the time-out: the system then lets the second press and its release go on as
  // they came, besides what the program makes of them, which it cannot know.
  std::mt19937 tail(kind.seed ^ 0x5eedu);
  for (int n = 0; n < (kind.tapTimeout > 0 ? 0 : 6); ++n) {
    const int choices[] = {4, 10, 12, 28, 31, 2};
    const int b = choices[tail() % std::size(choices)];
    if (s.buttons.count(b)) continue;
    s.t += 0.01;
    if (b == 31 && !s.buttons.count(6)) {
      s.down(6);
      s.t += 0.005;
      s.down(0);
      s.t += 0.005;
      s.down(0);
      s.t += 0.005;
      s.up(0);
      s.t += 0.005;
      s.up(6);
      continue;
    }
    s.down(b);
    s.t += 0.005;
    s.down(b);
    s.t += 0.005;
    s.up(b);
  }
  s.t += 0.01;
  if (kind.heldAtQuit) {
    // Keys (bound and not), a modifier and a button (bound to nothing) stay held; buttons that
    // may be making a gesture are let go first, since a held gesture goes on after the input.
    while (!s.buttons.empty()) s.up(*s.buttons.begin());
    if (!s.keys.count(7)) s.keyDown(7);
    if (s.flags == 0) s.setFlags(kShift);
    s.down(31);
    // Command held by a modifier-only binding at the quit: released once.
    s.down(28);
  } else {
    while (!s.buttons.empty()) s.up(*s.buttons.begin());
    while (!s.keys.empty()) s.keyUp(*s.keys.begin());
    if (s.flags != 0) s.setFlags(0);
  }
  std::string plist = s.finish(3.0);
  end = s.end;
  if (usedByTheWheel) *usedByTheWheel = s.usedByTheWheel;
  return plist;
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

struct ProgramRun {
  std::vector<SessionEvent> events;  // the marker left out
  long idleTicks = 0;
};

// Runs the real program with the stored bindings and the script, until the marker (after `end`)
// reached the applications, then quits it with SIGTERM as a user would.
ProgramRun runProgram(const TempHome& home, const std::string& script, double end, const std::string& machine = "") {
  {
    std::ofstream(home.path() / "script.plist") << script;
    std::ofstream(home.path() / "machine.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
        << "<key>InputScript</key><string>script.plist</string>" << machine << "</dict></plist>";
  }
  pid_t pid = spawn({(binaryDir() / "bin/nimbrevaxon").string()},
                    {{"NIMBREVAXON_HOME", home.path().string()}, {"QT_QPA_PLATFORM", "offscreen"}});
  ProgramRun out;
  EXPECT_GT(pid, 0);
  if (pid <= 0) return out;
  const auto record = home.path() / "run/session.jsonl";
  auto isMarker = [&](const SessionEvent& e) { return e.type == 5 && e.time > end + 0.5; };
  auto markerArrived = [&] {
    for (const auto& e : readSession(record))
      if (isMarker(e)) return true;
    return false;
  };
  EXPECT_TRUE(waitFor(markerArrived, 120s)) << "the script did not run to its end";
  // Idle: over the next second (a measuring window, not a wait for something) the program takes
  // (almost) no processor time.
  const long before = cpuTicks(pid);
  waitFor([] { return false; }, 1s);
  out.idleTicks = cpuTicks(pid) - before;
  ::kill(pid, SIGTERM);
  auto status = waitExit(pid, 60s);
  if (!status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  out.events = readSession(record);
  std::erase_if(out.events, isMarker);
  return out;
}

void dumpIfAsked(const std::vector<SessionEvent>& events) {
  if (!std::getenv("NV_DUMP_SESSION")) return;
  for (const auto& e : events) {
    std::string f;
    for (const auto& [k, v] : e.fields) f += " " + std::to_string(k) + "=" + std::to_string(v);
    std::fprintf(stderr, "%.3f type=%u flags=0x%llx%s\n", e.time, e.type, static_cast<unsigned long long>(e.flags),
                 f.c_str());
  }
}

// The record is sound; nothing came between `quietAfter` and the marker, and what came after
// the marker (the quit) only releases.
void expectSound(const ProgramRun& run, double quietAfter, double marker, bool slowTaps = false) {
  dumpIfAsked(run.events);
  auto faults = checkSession(run.events);
  if (slowTaps) {
    // A release whose callback runs past the time-out goes on as it came, even when its press
    // was swallowed: with every callback that slow, the user's releases reach the applications
    // without their presses now and then, whatever the program does. Everything else holds, a
    // second release of a press the program released among it.
    std::erase_if(faults, [](const std::string& f) {
      return f.find("up without its down") != std::string::npos && f.find("the program's") == std::string::npos;
    });
  }
  for (const auto& e : run.events) {
    if (e.time > quietAfter && e.time < marker) {
      faults.push_back("at " + std::to_string(e.time) + ": event of type " + std::to_string(e.type) +
                       " after the input stopped");
      break;
    }
  }
  for (const auto& e : run.events) {
    const bool release = e.type == 2 || e.type == 4 || e.type == 26 || e.type == 11 ||
                         (e.type == 12 && (e.flags & 0x9E0000) == 0);
    if (e.time >= marker && !release)
      faults.push_back("at " + std::to_string(e.time) + ": event of type " + std::to_string(e.type) + " at the quit");
  }
  for (std::size_t i = 0; i < faults.size() && i < 100; ++i) ADD_FAILURE() << faults[i];
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults";
}

class StormTest : public testing::TestWithParam<StormKind> {};

TEST_P(StormTest, LeavesNothingHeldOpenOrRunning) {
  const auto& kind = GetParam();
  TempHome home;
  platform::UserDefaults::resetShared();
  storeBindings();
  double end = 0;
  std::vector<Script::Used> usedByTheWheel;
  const std::string script = makeStorm(kind, end, &usedByTheWheel);
  if (const char* keep = std::getenv("NV_KEEP_STORM")) std::ofstream(keep) << script;
  std::string machine;
  if (kind.tapTimeout > 0)
    machine = "<key>EventTapTimeout</key><real>" + std::to_string(kind.tapTimeout) + "</real>";
  auto run = runProgram(home, script, end, machine);
  EXPECT_GT(run.events.size(), 1000u);
  EXPECT_LE(run.idleTicks, 3) << "processor ticks in a second after the storm";
  expectSound(run, end + 2.0, end + 3.0, kind.tapTimeout > 0);
  // A button whose press its wheel binding used does not click at its release. (A time-out or a
  // sleep may have ended the press before; nothing clicks then either.) Not with callbacks past
  // the time-out: the system lets such a press through as it came.
  if (kind.tapTimeout > 0) return;
  EXPECT_GT(usedByTheWheel.size(), 5u);
  for (const auto& used : usedByTheWheel)
    for (const auto& e : run.events) {
      const auto tag = static_cast<long>(e.field(1));
      if (e.type == 25 && e.field(3) == used.button && (tag == used.pressTag || tag == used.releaseTag))
        ADD_FAILURE() << "button " << used.button << " clicked at " << e.time << " after its wheel binding was used";
    }
}

// Seeds, each with its shape of ending: everything released before the quit, things held at the
// quit, and callbacks slower than the system's time-out (every tap switched off again and again).
INSTANTIATE_TEST_SUITE_P(Seeds, StormTest,
                         testing::Values(StormKind{20261214, 3000}, StormKind{7, 3000, 0, true},
                                         StormKind{41, 3000, 0.0001}, StormKind{1234, 3000, 0.0001, true},
                                         StormKind{99, 3000}),
                         [](const testing::TestParamInfo<StormKind>& info) {
                           return "seed" + std::to_string(info.param.seed) +
                                  (info.param.tapTimeout > 0 ? "_slowTaps" : "") +
                                  (info.param.heldAtQuit ? "_heldAtQuit" : "");
                         });

// The paths the storm once missed, each through the real program with its own stored bindings,
// run a few times (their faults depended on timing): nothing stays down, and a button whose press
// a wheel binding used does not click afterwards.
struct Path {
  const char* name;
  std::function<void(settings::AnApp&)> bind;
  std::function<void(Script&)> input;
  const char* machine = "";
};

TEST(StormPaths, WhatTheStormOnceMissedLeavesNothingHeld) {
  const Path paths[] = {
      {"left click binding while another button is held",
       [](settings::AnApp& a) { a.btn[0][0][ActGes::Click][ActDir::None] = hotkey(kCmd, 8); },
       [](Script& s) {
         s.down(6);
         s.t = 0.3;
         s.down(0);
         s.t = 0.4;
         s.up(0);
         s.t = 0.5;
         s.up(6);
       }},
      {"wheel binding of a held button",
       [](settings::AnApp& a) {
         a.btn[3][0][ActGes::Scroll][ActDir::Up] = action("App Switch");
         a.btn[3][0][ActGes::Scroll][ActDir::Down] = action("App Switch");
       },
       [](Script& s) {
         s.down(3);
         s.t = 0.25;
         s.notch(1, std::getenv("NV_SENDER") ? std::atoll(std::getenv("NV_SENDER")) : 4242);
         s.t = 0.3;
         s.up(3);
       }},
      {"click bindings under a short tap time-out",
       [](settings::AnApp& a) {
         a.btn[2][0][ActGes::Click][ActDir::None] = hotkey(kCmd, 8);
         a.btn[4][0][ActGes::Click][ActDir::None] = modClick(kCmd, 1);
       },
       [](Script& s) {
         for (int i = 0; i < 4; ++i) {
           for (int b : {2, 4}) {
             s.down(b);
             s.t += 0.05;
             s.up(b);
             s.t += 0.05;
           }
         }
       },
       "<key>EventTapTimeout</key><real>0.0001</real>"},
      {"a key held at the quit", [](settings::AnApp&) {}, [](Script& s) { s.keyDown(7); }},
      {"a lost release then a new press",
       [](settings::AnApp& a) { a.btn[7][0][ActGes::Move][ActDir::Up] = action("Zoom In"); },
       [](Script& s) {
         for (int b : {4, 7}) {
           s.down(b);
           s.t += 0.1;
           s.down(b);
           s.t += 0.2;
           s.up(b);
           s.t += 0.1;
           s.up(b);
           s.t += 0.1;
         }
         // The left button pressed twice inside a chord.
         s.down(6);
         s.t += 0.1;
         s.down(0);
         s.t += 0.1;
         s.down(0);
         s.t += 0.1;
         s.up(0);
         s.t += 0.1;
         s.up(6);
       }},
      {"a modifier-only binding held at the quit",
       [](settings::AnApp& a) { a.btn[5][0][ActGes::Click][ActDir::None] = modClick(kCmd, 0); },
       [](Script& s) {
         s.setFlags(kShift);
         s.t += 0.1;
         s.down(5);
       }},
  };
  int index = 0;
  for (const auto& p : paths) {
    ++index;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(std::string(p.name) + ", round " + std::to_string(round));
      TempHome home;
      platform::UserDefaults::resetShared();
      settings::AnApp a;
      p.bind(a);
      settings::sharedApps().a.modify([&](settings::AppMap& m) { m[""] = a; });
      ASSERT_TRUE(settings::saveSettingsToDefaults());
      // The stored settings of each path, to run the program by hand with them.
      if (const char* keep = std::getenv("NV_KEEP_PREFS"); keep && round == 0) {
        const auto to = std::filesystem::path(keep) / std::to_string(index);
        std::filesystem::create_directories(to);
        std::filesystem::copy(home.path() / "Preferences", to / "Preferences",
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
      }
      Script s;
      p.input(s);
      const double end = s.t;
      auto run = runProgram(home, s.finish(1.5), end, p.machine);
      expectSound(run, end + 1.0, end + 1.5, p.machine[0] != 0);
      // Each modifier the applications hold at the quit is released once.
      int releases = 0;
      for (const auto& e : run.events)
        if (e.time >= end + 1.5 && e.type == 12 && (e.flags & 0x9E0000) == 0) ++releases;
      EXPECT_LE(releases, 1) << "modifier releases at the quit";
      // No click of a button whose press its wheel binding used.
      for (const auto& e : run.events)
        if (e.type == 25 && e.field(3) == 3) ADD_FAILURE() << "button 3 clicked at " << e.time;
    }
  }
}

}  // namespace
}  // namespace nv::test
