/*
 * Reads input scripts (property-list arrays of timed device events, system actions and file waits)
 * into ScriptedEvent lists and flags wheel notches that lack a device's delta fields. It plays a
 * script through a chain of main-loop timers that inject HID events, and writes every event
 * reaching the applications as a JSON line to run/session.jsonl through the session observer.
 * startHarness must come first: it bumps the run counter, stores the live time that the record and
 * the script both measure from, opens the record and installs the observer. stopInputScript ends
 * the chain by bumping the counter again, and stopHarness removes the observer and closes the
 * file.
 */
#include "platform/events/harness.h"

#include <plist/plist.h>

#include <charconv>
#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>

#include "base/plist_tree.h"
#include "base/text.h"
#include "platform/events/event_tap.h"
#include "platform/events/plist_read.h"
#include "platform/home/home.h"
#include "platform/machine/machine.h"
#include "platform/runloop/main_loop.h"
#include "platform/workspace/workspace.h"

namespace nv::platform::events {

namespace pr = plist_read;

namespace {

// Checked before each entry is added, so a script longer than this fails as a whole instead of
// being cut short.
constexpr std::size_t kMaxScriptEvents = 1'000'000;
// How often a waiting script looks for its file.
constexpr double kAwaitPoll = 0.05;

// A plain file name: no folders, nothing hidden.
bool plainFileName(const std::string& name) {
  // A leading dot rules out ".", ".." and hidden names, and since '/' is not among the allowed
  // characters no folder part can get in.
  if (name.empty() || name.size() > 255 || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

// Shared by startHarness, stopHarness and the observer; the mutex guards both the file and
// liveTime.
struct Recorder {
  std::mutex mutex;
  struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // Opened close-on-exec ("e"): programs that actions start must not inherit the record.
  std::unique_ptr<std::FILE, CloseFile> out;
  // Main-loop time when startHarness ran; record times are offsets from it, so an event arriving
  // at now 12.5 with liveTime 10.0 is written with time 2.5.
  double liveTime = 0;
};
Recorder& recorder() {
  // Built on first use and never destroyed.
  static Recorder* r = new Recorder();
  return *r;
}

// Accepts a real node or an integer node; any other node type, or a missing one, gives nullopt.
std::optional<double> realNode(plist_t n) {
  if (!n) return std::nullopt;
  if (plist_get_node_type(n) == PLIST_REAL) {
    double d = 0;
    plist_get_real_val(n, &d);
    return d;
  }
  if (plist_get_node_type(n) == PLIST_UINT) {
    std::uint64_t u = 0;
    plist_get_uint_val(n, &u);
    // Going through a signed 64-bit value turns an integer stored as its two's-complement bits
    // back into a negative number, so -1 reads as -1.0 and then fails the range checks.
    return static_cast<double>(static_cast<std::int64_t>(u));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<ScriptedEvent>> readInputScript(const std::filesystem::path& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path.string();
    return std::nullopt;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parseInputScript(bytes, error);
}

// Fails on the first bad entry with its index in error; nothing partial is returned.
std::optional<std::vector<ScriptedEvent>> parseInputScript(const std::string& bytes, std::string& error) {
  auto parsed = plist::parse(bytes);
  if (!parsed.root) {
    error = "not a property list: " + parsed.error;
    return std::nullopt;
  }
  plist_t root = parsed.root.get();
  if (plist_get_node_type(root) != PLIST_ARRAY) {
    error = "the root is not an array";
    return std::nullopt;
  }
  std::vector<ScriptedEvent> out;
  // Room for every entry at once: growing by doubling moved each entry again at every step, into
  // fresh pages each time.
  out.reserve(std::min<std::size_t>(plist_array_get_size(root), kMaxScriptEvents));
  std::size_t index = 0;
  for (plist_t item : pr::elements(root)) {
    auto where = "event " + std::to_string(index++) + ": ";
    if (out.size() >= kMaxScriptEvents) {
      error = "more than " + std::to_string(kMaxScriptEvents) + " events";
      return std::nullopt;
    }
    if (plist_get_node_type(item) != PLIST_DICT) {
      error = where + "not a dictionary";
      return std::nullopt;
    }
    auto time = realNode(pr::item(item, "time"));
    // Times must be finite and between 0 and 1e7 seconds; NaN and infinity are refused.
    if (!time || !std::isfinite(*time) || *time < 0 || *time > 1e7) {
      error = where + "\"time\" is missing or not a time of 0 or more";
      return std::nullopt;
    }
    // A "system" entry wins over "await" and "type", and its other keys are ignored.
    if (auto system = pr::text(item, "system")) {
      if (*system != "sleep" && *system != "wake" && *system != "tapTimeout") {
        error = where + "\"system\" is not sleep, wake or tapTimeout";
        return std::nullopt;
      }
      ScriptedEvent& se = out.emplace_back();
      se.time = *time;
      se.system = *system;
      continue;
    }
    // Tested for presence first, so an "await" that is not a string is reported as such instead of
    // falling through to the "type" check.
    if (pr::item(item, "await")) {
      auto name = pr::text(item, "await");
      if (!name || !plainFileName(*name)) {
        error = where + "\"await\" is not a plain file name";
        return std::nullopt;
      }
      ScriptedEvent& se = out.emplace_back();
      se.time = *time;
      se.await = *name;
      continue;
    }
    auto type = pr::integer(item, "type");
    // The type must fit the 32-bit range of EventType.
    if (!type || *type < 0 || *type > 0xFFFFFFFFLL) {
      error = where + "\"type\" is missing or not an event type";
      return std::nullopt;
    }
    // Made where it stays: an entry is a few hundred bytes, and a script may hold a million.
    ScriptedEvent& se = out.emplace_back();
    se.time = *time;
    se.event.setType(static_cast<EventType>(*type));
    // Every scripted event is marked as coming from the HID system, as a device's would be.
    se.event.setSource(SourceState::HidSystem);
    if (plist_t loc = pr::item(item, "location")) {
      auto xy = pr::elements(loc);
      // Needs exactly two numeric elements: [10, 20.5] becomes (10.0, 20.5), while [1, 2, 3] or a
      // string element is refused.
      auto x = xy.size() == 2 ? realNode(xy[0]) : std::nullopt;
      auto y = xy.size() == 2 ? realNode(xy[1]) : std::nullopt;
      if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) {
        error = where + "\"location\" is not two numbers";
        return std::nullopt;
      }
      se.event.setLocation({*x, *y});
    }
    if (plist_t f = pr::item(item, "flags")) {
      // Only an integer node is taken; a real given as flags fails.
      if (plist_get_node_type(f) != PLIST_UINT) {
        error = where + "\"flags\" is not an integer";
        return std::nullopt;
      }
      std::uint64_t v = 0;
      plist_get_uint_val(f, &v);
      se.event.setFlags(v);
    }
    if (plist_t fields = pr::item(item, "fields")) {
      if (plist_get_node_type(fields) != PLIST_DICT) {
        error = where + "\"fields\" is not a dictionary";
        return std::nullopt;
      }
      bool ok = plist::forEachEntry(fields, [&](const std::string& key, plist_t value) {
        std::uint32_t number = 0;
        auto [p, ec] = std::from_chars(key.data(), key.data() + key.size(), number);
        // The key must be a whole decimal number: "11" is taken, while "11a", "+11" and "-1" are
        // not. The event-type field is refused because the type comes from "type".
        if (key.empty() || ec != std::errc() || p != key.data() + key.size() || number == field::kEventType) {
          error = where + "field \"" + key + "\" is not a field number";
          return false;
        }
        if (plist_get_node_type(value) == PLIST_UINT) {
          std::uint64_t u = 0;
          plist_get_uint_val(value, &u);
          se.event.setIntegerValueField(number, static_cast<std::int64_t>(u));
        } else if (plist_get_node_type(value) == PLIST_REAL) {
          double d = 0;
          plist_get_real_val(value, &d);
          if (!std::isfinite(d)) {
            error = where + "field " + key + " is not a finite number";
            return false;
          }
          se.event.setDoubleValueField(number, d);
        } else {
          error = where + "field " + key + " is not a number";
          return false;
        }
        return true;
      });
      // The walk gives false when a callback refused an entry, and error already holds the reason.
      if (!ok) return std::nullopt;
    }
  }
  return out;
}

// Builds its lines in one pass that counts each kind of fault; a line names the first entry of its
// kind and how many others share it.
std::vector<std::string> undeliverableEntries(const std::vector<ScriptedEvent>& script) {
  // A kind of fault: the first entry that has it, and how many have it.
  struct Kind {
    const char* what;
    std::size_t first = 0, count = 0;
  };
  Kind partial{"is a wheel notch without all of the fields a device's notch carries for the axis it moves "
               "(lines, fixed-point and point delta: 11, 93 and 96 vertically, 12, 94 and 97 horizontally; "
               "none of them 0); the program takes the distance from the fixed-point delta and the direction "
               "from the point delta, so it may scroll nothing"};
  Kind still{"is a wheel notch that moves no axis (fields 11, 93, 96, 12, 94 and 97 all 0 or absent): it scrolls nothing"};
  auto note = [](Kind& k, std::size_t index) {
    // Only the first occurrence sets first; count keeps rising.
    if (k.count++ == 0) k.first = index;
  };
  for (std::size_t i = 0; i < script.size(); ++i) {
    const auto& entry = script[i];
    // System actions and awaits carry no event to check.
    if (!entry.system.empty() || !entry.await.empty()) continue;
    const Event& e = entry.event;
    // Only notches are checked: scroll-wheel events with no phase, no momentum phase and not
    // continuous.
    if (e.type() != type::kScrollWheel || e.integerValueField(field::kScrollPhase) != 0 ||
        e.integerValueField(field::kScrollMomentumPhase) != 0 || e.integerValueField(field::kScrollIsContinuous) != 0)
      continue;
    bool moves = false, whole = true;
    for (EventField axis = 0; axis < 2; ++axis) {
      const bool lines = e.integerValueField(field::kScrollDeltaAxis1 + axis) != 0;
      const bool fixed = e.doubleValueField(field::kScrollFixedPtDeltaAxis1 + axis) != 0;
      const bool points = e.integerValueField(field::kScrollPointDeltaAxis1 + axis) != 0;
      if (!lines && !fixed && !points) continue;
      moves = true;
      whole = whole && lines && fixed && points;
    }
    // An entry moving nothing counts only as still, never also as partial.
    if (!moves) note(still, i);
    else if (!whole) note(partial, i);
  }
  std::vector<std::string> out;
  // Partial faults are reported before still ones, whatever order they appear in.
  for (const Kind* k : {&partial, &still}) {
    if (k->count == 0) continue;
    std::string line = "entry " + std::to_string(k->first) + " " + k->what;
    if (k->count > 1) line += " (and " + std::to_string(k->count - 1) + " more entries like it)";
    out.push_back(std::move(line));
  }
  return out;
}

std::string sessionLine(const Event& e, double time) {
  // Rounded to microseconds, so 1.23456789 is written as 1.234568.
  std::string s = "{\"time\":" + text::jsonNumber(std::round(time * 1e6) / 1e6);
  s += ",\"type\":" + std::to_string(e.type());
  s += ",\"location\":[" + text::jsonNumber(e.location().x) + "," + text::jsonNumber(e.location().y) + "]";
  s += ",\"flags\":" + std::to_string(e.flags());
  s += ",\"fields\":{";
  bool first = true;
  for (const auto& [f, v] : e.fields()) {
    if (!first) s += ",";
    first = false;
    s += "\"" + std::to_string(f) + "\":";
    // Each field holds either an int64 or a double; integers are written with std::to_string and
    // doubles through jsonNumber.
    if (auto* i = std::get_if<std::int64_t>(&v))
      s += std::to_string(*i);
    else
      s += text::jsonNumber(std::get<double>(v));
  }
  s += "}}";
  return s;
}

namespace {
// The script playing now; a chain from an earlier start or one stopped finds it changed and ends.
std::uint64_t gScriptRun = 0;
}  // namespace

// Any timer chain holding the old run number returns at its next step.
void stopInputScript() { ++gScriptRun; }

void startHarness() {
  // This start's run number; chains from earlier starts see a different value and end.
  const std::uint64_t run = ++gScriptRun;
  auto& r = recorder();
  double live = mainLoop().now();
  {
    std::lock_guard lock(r.mutex);
    r.liveTime = live;
    auto path = homeSubdir("run") / "session.jsonl";
    // Mode "w" truncates, so each start begins the record afresh.
    r.out.reset(std::fopen(path.c_str(), "we"));
    if (!r.out) {
      std::cerr << "nimbrevaxon: cannot write the session record " << path << "\n";
      r.out.reset();
    }
  }
  setSessionObserver([](const Event& e) {
    auto& rec = recorder();
    std::lock_guard lock(rec.mutex);
    if (!rec.out) return;
    std::string line = sessionLine(e, mainLoop().now() - rec.liveTime) + "\n";
    const bool written = std::fwrite(line.data(), 1, line.size(), rec.out.get()) == line.size();
    // Flushing after every line leaves the file holding only whole lines up to the last event
    // written.
    if (!written || std::fflush(rec.out.get()) != 0) {
      // A full disk: the record ends at the last line that fitted, said once.
      std::cerr << "nimbrevaxon: cannot write the session record any further; it ends here\n";
      rec.out.reset();
    }
  });

  auto script = Machine::current().text("InputScript");
  if (!script || script->empty()) return;
  std::filesystem::path path(*script);
  // A relative path is taken from the platform home.
  if (path.is_relative()) path = home() / path;
  std::string error;
  auto events = readInputScript(path, error);
  if (!events) {
    std::cerr << "nimbrevaxon: input script " << path << " ignored: " << error << "\n";
    return;
  }
  // Faults are only reported; the script is still played as read.
  for (const auto& fault : undeliverableEntries(*events))
    std::cerr << "nimbrevaxon: input script " << path << ": " << fault << "\n";
  // One chain of timers in script order: each step posts what is due by then and waits for the
  // next, so that events keep their order however late a timer fires.
  auto queue = std::make_shared<std::vector<ScriptedEvent>>(std::move(*events));
  // The stable sort keeps file order among entries with equal times, so two entries at 1.0 are
  // posted in the order written.
  std::stable_sort(queue->begin(), queue->end(),
                   [](const ScriptedEvent& a, const ScriptedEvent& b) { return a.time < b.time; });
  // The step refers to itself only weakly; its pending timer closures hold the strong reference,
  // so the chain is freed once nothing more is scheduled.
  auto step = std::make_shared<std::function<void(std::size_t)>>();
  // The time spent waiting for awaited files: later entries are timed from the last one found.
  auto waited = std::make_shared<double>(0);
  *step = [queue, live, waited, run, weakStep = std::weak_ptr<std::function<void(std::size_t)>>(step)](std::size_t next) {
    if (run != gScriptRun) return;
    // Script time now: seconds since live, less the time spent waiting for awaited files.
    double elapsed = mainLoop().now() - live - *waited;
    // The 1e-9 margin lets an entry due exactly now be posted at once instead of after a timer of
    // almost zero.
    while (next < queue->size() && (*queue)[next].time <= elapsed + 1e-9) {
      if (const auto& await = (*queue)[next].await; !await.empty()) {
        std::error_code ec;
        // While the file is missing, the same index is retried every kAwaitPoll seconds.
        if (!std::filesystem::exists(homeSubdir("run") / await, ec)) {
          auto self = weakStep.lock();
          if (!self) return;
          mainLoop().postInputAfter(kAwaitPoll, [self, next] { (*self)(next); });
          return;
        }
        elapsed = (*queue)[next].time;
        *waited = mainLoop().now() - live - elapsed;
        ++next;
        continue;
      }
      if (const auto& system = (*queue)[next].system; !system.empty()) {
        // Injected events only queue: the system's step waits its turn behind them, and the
        // script goes on behind what the step queued (a time-out's notices), so that a release
        // just before a time-out is not let past taps already switched off.
        auto self = weakStep.lock();
        if (!self) return;
        mainLoop().post([self, system, after = next + 1] {
          if (system == "sleep") workspace::control::postWillSleep();
          else if (system == "wake") workspace::control::postDidWake();
          else control::timeOutEnabledTaps();
          // Posted from inside the system step, so the script resumes behind anything that step
          // queued.
          mainLoop().post([self, after] { (*self)(after); });
        });
        return;
      }
      auto e = (*queue)[next++].event;
      // Timestamp in nanoseconds from the main loop's clock, clamped at 0.
      e.setTimestamp(static_cast<std::uint64_t>(std::llround(std::max(0.0, mainLoop().now()) * 1e9)));
      control::injectHidEvent(e);
    }
    if (next >= queue->size()) return;
    auto self = weakStep.lock();
    if (!self) return;
    // Waits only until the next entry is due in script time; an await's delay is already removed
    // from elapsed.
    mainLoop().postInputAfter((*queue)[next].time - elapsed, [self, next] { (*self)(next); });
  };
  // The chain holds itself through its pending timer only.
  if (queue->empty()) return;
  // Timed from the harness's start like every later entry, not from the end of reading the script:
  // a long script takes tens of milliseconds to read, and its first entries came that much late.
  mainLoop().postInputAfter(std::max(0.0, queue->front().time - (mainLoop().now() - live)), [step] { (*step)(0); });
}

void stopHarness() {
  // Removed before the file is closed, so the observer stops writing first; the file itself is
  // kept.
  setSessionObserver(nullptr);
  auto& r = recorder();
  std::lock_guard lock(r.mutex);
  r.out.reset();
}

}  // namespace nv::platform::events
