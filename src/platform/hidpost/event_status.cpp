/*
 * Simulates event status connections per home. Connections are numbered from a counter starting at
 * 0x1000 and tracked in a mutex-guarded set. postEvent turns a flags-changed request on an open
 * connection into an event posted at the HID tap location, and can record the global modifier
 * flags that control code reads back.
 */
#include "platform/hidpost/event_status.h"

#include <mutex>
#include <set>

#include "platform/events/event_tap.h"
#include "platform/events/per_home.h"
#include "platform/machine/machine.h"

namespace nv::platform::hidpost {

namespace {
struct State {
  std::mutex mutex;
  std::set<Connection> open;
  Connection next = 0x1000;
  std::uint32_t globalFlags = 0;
};
PerHome<State>& states() {
  static auto* s = new PerHome<State>();
  return *s;
}
}  // namespace

Connection openEventStatus() {
  // When the machine declares the service unavailable, 0 is returned; it never collides with a
  // real connection, since numbering starts at 0x1000.
  if (!Machine::current().boolean("HIDEventStatusAvailable").value_or(true)) return 0;
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  Connection c = s->next++;
  s->open.insert(c);
  return c;
}

void closeConnection(Connection c) {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  s->open.erase(c);
}

int postEvent(Connection c, std::uint32_t type, events::Point location, const EventData& data, std::uint32_t version,
              std::uint32_t flags, std::uint32_t options) {
  // Any other type or version fails with -1 without touching the state.
  if (type != events::type::kFlagsChanged || version != kEventDataVersion) return -1;
  auto s = states().get();
  {
    std::lock_guard lock(s->mutex);
    if (!s->open.count(c)) return -1;
    if (options & kSetGlobalEventFlags) s->globalFlags = flags;
  }
  events::Event e(events::type::kFlagsChanged);
  e.setSource(events::SourceState::HidSystem);
  e.setLocation(location);
  e.setFlags(flags);
  // The key code is read as two little-endian bytes; for example, 0x3A, 0x00 gives 58.
  auto keyCode = static_cast<std::uint16_t>(data[kKeyCodeOffset] | (data[kKeyCodeOffset + 1] << 8));
  e.setIntegerValueField(events::field::kKeyboardKeycode, keyCode);
  events::post(events::TapLocation::Hid, e);
  return 0;
}

namespace control {
std::uint32_t globalModifierFlags() {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  return s->globalFlags;
}
int openConnectionCount() {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  return static_cast<int>(s->open.size());
}
// Drops this home's state, forgetting its open connections and global flags.
void reset() { states().reset(); }
}  // namespace control

}  // namespace nv::platform::hidpost
