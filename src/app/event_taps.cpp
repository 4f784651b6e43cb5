#include "app/event_taps.h"

#include <array>
#include <optional>

namespace nv::app {

namespace events = platform::events;

namespace {
struct TapInfo {
  const char* name;
  events::EventMask mask;
  bool live;  // on at launch; re-enabled by its handler after a time-out
};

// Entries are read by the id cast to int, so their order must follow TapId's enumerators; the
// masks go to the system unchanged.
constexpr std::array<TapInfo, kTapCount> kTaps{{
    {"scrollTap", 0x400000, true},
    {"keyTap", 0x1C00, true},
    {"keyMonitorTap", 0x1C00, false},
    {"otherBtnMonitorTap", 0x6000000, false},
    {"moveMonitorTap", 0x8000020, false},
    {"leftDragMonitorTap", 0x40, false},
    {"rightBtnMonitorTap", 0x18, false},
    {"rightDragMonitorTap", 0x80, false},
    {"leftTap", 0x6, true},
    {"leftDragTap", 0x40, false},
    {"rightTap", 0x18, true},
    {"rightDragTap", 0x80, false},
    {"otherBtnTap", 0x6000000, true},
    {"otherDragTap", 0x8000000, false},
    {"moveTap", 0x20, false},
}};

struct Registry {
  std::array<std::optional<TapPair>, kTapCount> pairs;
  std::array<TapHandler, kTapCount> handlers;
};
Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

int indexOf(TapId id) { return static_cast<int>(id); }

// After a time-out the system has switched the tap off; only live taps are switched back on, and
// the event passes unchanged.
events::TapResult standIn(TapId id, events::EventType type) {
  if (type == events::type::kTapDisabledByTimeout && kTaps[indexOf(id)].live) updateEventTap(id);
  return events::TapResult::pass();
}
}  // namespace

events::EventMask tapMask(TapId id) { return kTaps[indexOf(id)].mask; }
const char* tapName(TapId id) { return kTaps[indexOf(id)].name; }

TapPair createEventTap(events::EventMask mask, events::TapCallback callback) {
  auto tap = events::createTap(events::TapLocation::Session, events::TapPlacement::TailAppend,
                               events::TapOptions::Default, mask, std::move(callback));
  if (!tap) return {};
  auto source = tap->runLoopSource();
  tap->enable(false);
  return {tap, source};
}

TapPair& tapPair(TapId id) {
  auto& slot = registry().pairs[indexOf(id)];
  if (!slot) {
    slot = createEventTap(tapMask(id), [id](events::TapProxy proxy, events::EventType type, events::Event& event) {
      auto& handler = registry().handlers[indexOf(id)];
      return handler ? handler(proxy, type, event) : standIn(id, type);
    });
  }
  return *slot;
}

void updateEventTap(TapPair& pair) {
  if (!pair.tap || !pair.source) return;
  pair.tap->enable(true);
  if (!pair.source->isInMainLoop()) pair.source->addToMainLoop();
}

void disableEventTap(TapPair& pair) {
  if (!pair.tap || !pair.source) return;
  if (pair.source->isInMainLoop()) pair.source->removeFromMainLoop();
  pair.tap->enable(false);
}

void setTapHandler(TapId id, TapHandler handler) { registry().handlers[indexOf(id)] = std::move(handler); }

void resetEventTaps() { registry() = Registry{}; }

}  // namespace nv::app
