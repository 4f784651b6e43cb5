/*
 * Implements the KeyStreamTest recorder. The constructor wires the fake program's action,
 * notification and tap-switch hooks into log and tapSwitches, and addTap creates session taps
 * served by the main loop. run injects events one at a time. For each event it collects, in order,
 * the handler's log lines, the new HID writes and the events that reached the applications.
 */
#include "key_stream.h"

#include "vocabulary/action_table.h"
#include "platform/hid/event_system.h"

namespace nv::engine::test {

namespace events = platform::events;

KeyStreamTest::KeyStreamTest() {
  auto& h = test::fakeProgram().on;
  h.runAction = [this](std::int64_t id, bool raise, std::uint64_t flags, std::int64_t phase,
                                const std::string& text) {
    log.push_back(at(loop().now(), "action name=" + std::string(actions::actionName(id).value_or("?")) +
                                       " flags=" + hex(flags) + " phase=" + std::to_string(phase) +
                                       " raise=" + std::to_string(raise) + " text=" + text));
  };
  h.showNotification = [this](const std::string& symbol) { log.push_back(at(loop().now(), "notice " + symbol)); };
  h.switchTap = [this](EngineTap tap, bool on) { tapSwitches.push_back({tap, on}); };
  // Starting at the current write count keeps writes made before the fixture out of every run.
  hidSeen_ = platform::hid::EventSystem::shared().writes().size();
}

events::EventTapRef KeyStreamTest::addTap(events::EventMask mask, events::TapCallback handler) {
  auto tap = events::createTap(events::TapLocation::Session, events::TapPlacement::TailAppend,
                               events::TapOptions::Default, mask, std::move(handler));
  if (tap) {
    tap->runLoopSource()->addToMainLoop();
    taps_.push_back(tap);
  }
  return tap;
}

std::vector<std::string> KeyStreamTest::run(const std::vector<TimedEvent>& in) {
  std::vector<std::string> out;
  auto& hid = platform::hid::EventSystem::shared();
  hidSeen_ = hid.writes().size();
  // Drains session events queued before this run so that only this run's events appear.
  events::control::takeSessionEvents();
  for (const auto& step : in) {
    // Time only moves forward: an event dated earlier than the clock is sent at the current time.
    if (step.time > loop().now()) loop().advance(step.time - loop().now());
    auto e = step.event;
    e.setTimestamp(static_cast<std::uint64_t>(loop().now() * 1e9));
    // Clearing log before each event keeps each step's lines next to that step's writes and
    // delivered events.
    log.clear();
    events::control::injectHidEvent(e);
    loop().runUntilIdle();
    out.insert(out.end(), log.begin(), log.end());
    const auto& writes = hid.writes();
    // Reports each write not yet seen and advances hidSeen_ so none repeats. std::get expects an
    // integer value and throws otherwise.
    for (; hidSeen_ < writes.size(); ++hidSeen_) {
      const auto& w = writes[hidSeen_];
      out.push_back(at(loop().now(), "hid " + w.key + "=" + std::to_string(std::get<std::int64_t>(w.value))));
    }
    for (const auto& reached : events::control::takeSessionEvents()) out.push_back(describeKeyEvent(loop().now(), reached));
  }
  log.clear();
  return out;
}

}  // namespace nv::engine::test
