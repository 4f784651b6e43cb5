// Golden event streams of the held-button engine. Each file under golden/ sets up bindings and
// options, lists input events with their times, and ends with what reached the applications and
// what the engine asked of the executor, gestures and taps, each stamped with its time.
// NV_UPDATE_GOLDEN=1 rewrites the expectations from the run (review the diff before committing).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "actions/shell_state.h"
#include "actions/tables/action_table.h"
#include "held_harness.h"
#include "settings/apps.h"
#include "settings/options.h"
#include "support/temp_home.h"

namespace nv::test {
namespace {

namespace fs = std::filesystem;
using settings::ActDir;
using settings::ActGes;

// Compiled-in directory holding the golden scripts, taken from the `NV_HELD_GOLDEN_DIR` macro.
fs::path goldenDir() { return fs::path(NV_HELD_GOLDEN_DIR); }

// Only `.txt` files directly in the directory are collected, since the iterator does not recurse.
// They are sorted so that test order and names do not depend on the order the filesystem lists
// them.
std::vector<std::string> goldenFiles() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(goldenDir())) {
    if (e.path().extension() == ".txt") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Any unrecognised word, a misspelling included, becomes Click rather than failing the script.
ActGes gesFrom(const std::string& s) {
  if (s == "LongPress") return ActGes::LongPress;
  if (s == "Move") return ActGes::Move;
  if (s == "Scroll") return ActGes::Scroll;
  return ActGes::Click;
}
// Any unrecognised word becomes None.
ActDir dirFrom(const std::string& s) {
  if (s == "Up") return ActDir::Up;
  if (s == "Left") return ActDir::Left;
  if (s == "Right") return ActDir::Right;
  if (s == "Down") return ActDir::Down;
  if (s == "SclL") return ActDir::SclL;
  if (s == "SclR") return ActDir::SclR;
  return ActDir::None;
}
// Base 0 accepts "0x100000" as hex, a leading 0 as octal and anything else as decimal. Text that
// is not a number throws, which fails the test.
std::uint64_t num(const std::string& s) { return std::stoull(s, nullptr, 0); }

// Unrecognised names fall back to otherBtnTap, and the monitor taps cannot be named here.
engine::EngineTap tapFrom(const std::string& s) {
  using engine::EngineTap;
  if (s == "leftTap") return EngineTap::leftTap;
  if (s == "rightTap") return EngineTap::rightTap;
  if (s == "leftDragTap") return EngineTap::leftDragTap;
  if (s == "rightDragTap") return EngineTap::rightDragTap;
  if (s == "otherDragTap") return EngineTap::otherDragTap;
  if (s == "moveTap") return EngineTap::moveTap;
  return EngineTap::otherBtnTap;
}

// The three parts of a golden file, each kept as raw lines in file order.
struct Script {
  std::vector<std::string> setup;
  std::vector<std::string> inputs;
  std::vector<std::string> expected;
};

// Before the "--- expect" line, blank lines and lines starting with '#' are dropped, lines
// starting with '@' become inputs and the rest become setup. After the marker every non-empty line
// is expected output, '#' lines included. An unreadable file yields an empty script.
Script readScript(const fs::path& p) {
  Script s;
  std::ifstream in(p);
  std::string line;
  bool expect = false;
  while (std::getline(in, line)) {
    if (line == "--- expect") {
      expect = true;
      continue;
    }
    if (expect) {
      if (!line.empty()) s.expected.push_back(line);
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    (line[0] == '@' ? s.inputs : s.setup).push_back(line);
  }
  return s;
}

// Words are space-separated and a leading "set" is optional. `target` carries over between lines
// and starts as "", so bindings and per-app settings go to the most recent target, the global
// entry by default. A bind line reads "bind button mods gesture dir", followed by option tokens in
// any order.
void applySetup(const std::vector<std::string>& lines, HeldHarness& h) {
  std::string target;
  for (const auto& line : lines) {
    std::istringstream is(line);
    std::string word;
    is >> word;
    if (word == "set") is >> word;
    auto& apps = settings::sharedApps();
    if (word == "bind") {
      std::string b, m, g, d;
      is >> b >> m >> g >> d;
      settings::BindAction a;
      std::string tok;
      while (is >> tok) {
        if (tok.rfind("action=", 0) == 0) {
          // Underscores stand for spaces, so action=Volume_Mute looks up "Volume Mute". An unknown
          // name makes `value()` throw and the test fails.
          std::string name = tok.substr(7);
          std::replace(name.begin(), name.end(), '_', ' ');
          a.actionSel = actions::actionId(name).value();
        } else if (tok.rfind("hotkey=", 0) == 0) {
          // The form is hotkey=mod:key, so hotkey=0x100000:48 gives modifier 0x100000 and key 48.
          auto colon = tok.find(':');
          a.isHotkey = true;
          a.hotkeyMod = num(tok.substr(7, colon - 7));
          a.hotkeyKey = static_cast<std::uint16_t>(num(tok.substr(colon + 1)));
        } else if (tok.rfind("modclick=", 0) == 0) {
          auto colon = tok.find(':');
          // Reuses the hotkey fields for the modifier and key but leaves `isHotkey` false.
          a.actionSel = actions::actionId("Mod Clicks").value();
          a.hotkeyMod = num(tok.substr(9, colon - 9));
          a.hotkeyKey = static_cast<std::uint16_t>(num(tok.substr(colon + 1)));
        } else if (tok == "multishot") {
          a.multiShot = true;
        } else if (tok == "clickth") {
          a.clickTh = true;
        } else if (tok.rfind("app=", 0) == 0) {
          a.appName = tok.substr(4);
        }
      }
      // `map[target]` creates the app entry if needed, and a later bind for the same button, mods,
      // gesture and direction replaces the earlier one.
      apps.a.modify([&](settings::AppMap& map) { map[target].btn[num(b)][num(m)][gesFrom(g)][dirFrom(d)] = a; });
      continue;
    }
    std::string value;
    is >> value;
    if (word == "target") {
      target = value;
      // Naming a target also switches that app entry on.
      apps.a.modify([&](settings::AppMap& map) { map[target].enabled = true; });
    } else if (word == "appId") {
      h.appId = value;
    } else if (word == "monitor") {
      // Only "1" turns a flag on; any other value turns it off.
      h.monitorShowing = value == "1";
    } else if (word == "hiRes") {
      h.hiRes = std::stod(value);
    } else if (word == "cursorHold") {
      // These three live in the shared options rather than in an app entry, so they ignore the
      // current target.
      settings::sharedOptions().cursorHold.set(value == "1");
    } else if (word == "longPressPeriod") {
      settings::sharedOptions().longPressPeriod.set(std::stod(value));
    } else if (word == "longPressRepeatInterval") {
      settings::sharedOptions().longPressRepeatInterval.set(std::stod(value));
    } else {
      apps.a.modify([&](settings::AppMap& map) {
        auto& e = map[target];
        // The remaining words set fields of the current target's entry. An unknown word is
        // reported as a failure, but setup continues.
        if (word == "panBtn") e.panBtn = num(value);
        else if (word == "panInertia") e.panInertia = value == "1";
        else if (word == "panCT") e.panCT = value == "1";
        else if (word == "panInvert") e.panInvert = value == "1";
        else if (word == "rightCTEn") e.rightCTEn = value == "1";
        else if (word == "leftCTEn") e.leftCTEn = value == "1";
        else ADD_FAILURE() << "unknown setting " << word;
      });
    }
  }
}

// An input line reads "@time kind args", e.g. "@1.25 drag 0 5 -3 flags=0x100000" runs the clock to
// 1.25 and then drags button 0 by (5, -3) with those flags. A flags= token may sit anywhere among
// the arguments.
void runInput(const std::string& line, HeldHarness& h, platform::ManualLoop& loop) {
  std::istringstream is(line.substr(1));
  double t = 0;
  std::string what;
  is >> t >> what;
  // The clock moves first, so anything its timers emit is logged before this input's effects.
  h.runUntil(t);
  std::vector<std::string> args;
  std::uint64_t flags = 0;
  std::string tok;
  while (is >> tok) {
    if (tok.rfind("flags=", 0) == 0) flags = num(tok.substr(6));
    else args.push_back(tok);
  }
  // `at` throws when a line has too few arguments, which fails the test.
  auto arg = [&](std::size_t i) { return static_cast<std::int64_t>(std::stoll(args.at(i))); };
  if (what == "down") h.press(static_cast<std::uint64_t>(arg(0)), flags);
  else if (what == "up") h.release(static_cast<std::uint64_t>(arg(0)), flags);
  else if (what == "move") h.motion(-1, arg(0), arg(1), flags);
  else if (what == "drag") h.motion(arg(0), arg(1), arg(2), flags);
  else if (what == "timeout") h.timeout(tapFrom(args.at(0)));
  else if (what == "sleep") {
    // These calls bypass the harness helpers, so the loop is drained and the session collected
    // here.
    engine::releaseHeldButtons();
    loop.runUntilIdle();
    h.collectSession();
  } else if (what == "gone") {
    engine::releaseButtonOfGoneDevice(static_cast<std::uint64_t>(arg(0)));
    loop.runUntilIdle();
    h.collectSession();
  } else if (what == "wheel") {
    bool horizontal = false;
    // Wheel and tilt go straight to the engine instead of through a tap, so its choice to swallow
    // or pass is written to the log directly.
    bool swallow = engine::runScrollDirectionAction(arg(0), true, horizontal);
    h.note(std::string("wheel ") + (swallow ? "swallowed" : "passes") + (horizontal ? " horizontal" : ""));
  } else if (what == "tilt") {
    bool swallow = engine::scrollWithHeldButton(arg(0), arg(1), flags);
    h.note(std::string("tilt ") + (swallow ? "swallowed" : "passes"));
  } else if (what == "quickclick") {
    // Both halves queued together: the release arrives while the press waits.
    auto down = platform::events::Event::mouse(platform::events::SourceState::HidSystem,
                                               platform::events::type::kLeftMouseDown, h.pointer, 0);
    // The release is a copy of the press, so it has the same location and button.
    auto up = down;
    up.setType(platform::events::type::kLeftMouseUp);
    // Both are queued before the loop runs, unlike `h.inject`, which drains after each event.
    platform::events::control::injectHidEvent(down);
    platform::events::control::injectHidEvent(up);
    loop.runUntilIdle();
    h.collectSession();
  } else if (what != "end") {
    ADD_FAILURE() << "unknown input " << line;
  }
}

class HeldGolden : public ::testing::TestWithParam<std::string> {};

// A fresh home, virtual clock, stores and shell state per file keep each golden stream independent
// of test order.
TEST_P(HeldGolden, StreamMatches) {
  TempHome home;
  platform::ScopedManualLoop scoped;
  auto& loop = scoped.loop();
  auto apps = std::make_shared<settings::Apps>();
  // An empty global entry so that lookups for "" find defaults.
  apps->a.modify([](settings::AppMap& m) { m[""] = settings::AnApp{}; });
  settings::setSharedApps(apps);
  settings::setSharedOptions(std::make_shared<settings::Options>());
  actions::resetShellState();
  const fs::path path = goldenDir() / GetParam();
  Script script = readScript(path);
  std::string actual;
  {
    // The harness lives in its own scope, so its destructor resets the engine and taps before the
    // comparison. The held-record check runs before that reset.
    HeldHarness h(loop);
    applySetup(script.setup, h);
    for (const auto& line : script.inputs) runInput(line, h, loop);
    // Afterwards nothing may be left held or switched on.
    EXPECT_TRUE(engine::heldButtons().empty()) << "a record stayed held";
    actual = h.joined();
  }
  std::string expected;
  // Expected lines are rejoined with newlines; blank lines were dropped when reading, so they
  // never affect the comparison.
  for (const auto& l : script.expected) expected += l + "\n";
  // Only the variable's presence is tested, so even "0" switches to update mode. Everything from
  // the first "--- expect" line on is replaced by the actual stream, or the section is appended if
  // the marker is missing. The test then returns without comparing.
  if (std::getenv("NV_UPDATE_GOLDEN")) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    auto cut = text.find("--- expect\n");
    if (cut != std::string::npos) text.resize(cut);
    std::ofstream out(path);
    out << text << "--- expect\n" << actual;
    return;
  }
  EXPECT_EQ(actual, expected) << "stream of " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Streams, HeldGolden, ::testing::ValuesIn(goldenFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // Drops the ".txt" suffix and turns every non-alphanumeric character
                           // into '_', so "pan-inertia.txt" becomes the test name "pan_inertia".
                           std::string n = info.param.substr(0, info.param.size() - 4);
                           std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return n;
                         });

}  // namespace
}  // namespace nv::test
