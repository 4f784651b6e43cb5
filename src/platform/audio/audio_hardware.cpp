/*
 * Simulates one audio input device and its boolean controls for the current home, read from the
 * description's "AudioInputDevice" when the home's State is made. The device has a fixed id, and
 * controls are numbered from a fixed first id in declaration order. Every query locks the State
 * and maps an id back to its control through find, which answers null while there is no device. A
 * control marked to fail still reports its class but fails reads of scope and value, and writes;
 * the control functions replace the device, read the values back and count successful writes.
 */
#include "platform/audio/audio_hardware.h"

#include <map>
#include <mutex>

#include "platform/events/per_home.h"
#include "platform/events/plist_read.h"
#include "platform/machine/machine.h"

namespace nv::platform::audio {

namespace {

struct Control {
  FourCharCode classId = kMuteClass;
  FourCharCode scope = kInputScope;
  bool value = false;
  // Makes scope, booleanValue and setBooleanValue fail for this control; classId still answers.
  bool fails = false;
};

// The single device's id; control i answers to kFirstControl + i.
constexpr ObjectId kDevice = 40;
constexpr ObjectId kFirstControl = 100;

struct State {
  State();
  void load(const std::vector<control::ControlSetup>& setups) {
    controls.clear();
    for (const auto& c : setups)
      controls.push_back({fourCharCode(c.classId), fourCharCode(c.scope), c.value, c.fails});
  }
  std::mutex mutex;
  bool hasDevice = true;
  std::vector<Control> controls;
  // Successful setBooleanValue calls only, read by writeCount.
  int writes = 0;

  Control* find(ObjectId id) {
    // Example: with two controls, ids 100 and 101 resolve, while 99, 102 or any id without a
    // device give null.
    if (!hasDevice || id < kFirstControl || id - kFirstControl >= controls.size()) return nullptr;
    return &controls[id - kFirstControl];
  }
};

State::State() {
  auto machine = Machine::current();
  // An explicit false means no device; any other non-dictionary value, or none, gives one control
  // with ControlSetup's defaults.
  if (machine.boolean("AudioInputDevice") == false) {
    hasDevice = false;
    return;
  }
  plist_t dict = machine.node("AudioInputDevice");
  if (!dict || plist_get_node_type(dict) != PLIST_DICT) {
    load({control::ControlSetup{}});
    return;
  }
  std::vector<control::ControlSetup> setups;
  for (plist_t entry : plist_read::elements(plist_read::item(dict, "controls"))) {
    control::ControlSetup c;
    // Missing keys default to class "mute", scope "inpt", value false and fails false; texts go
    // through fourCharCode, so one not four characters long becomes 0.
    c.classId = plist_read::text(entry, "class").value_or("mute");
    c.scope = plist_read::text(entry, "scope").value_or("inpt");
    c.value = plist_read::boolean(entry, "value").value_or(false);
    c.fails = plist_read::boolean(entry, "fails").value_or(false);
    setups.push_back(c);
  }
  load(setups);
}

PerHome<State>& states() {
  static auto* s = new PerHome<State>();
  return *s;
}

}  // namespace

FourCharCode fourCharCode(const std::string& text) {
  if (text.size() != 4) return 0;
  FourCharCode v = 0;
  // Packs the bytes first-to-last from the top byte down: "abcd" gives 0x61626364; any other
  // length gives 0.
  for (unsigned char c : text) v = (v << 8) | c;
  return v;
}

std::optional<ObjectId> defaultInputDevice() {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  if (!s->hasDevice) return std::nullopt;
  return kDevice;
}

std::vector<ObjectId> controls(ObjectId device) {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  std::vector<ObjectId> out;
  if (!s->hasDevice || device != kDevice) return out;
  for (std::size_t i = 0; i < s->controls.size(); ++i) out.push_back(kFirstControl + static_cast<ObjectId>(i));
  return out;
}

std::optional<FourCharCode> classId(ObjectId id) {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  auto* c = s->find(id);
  if (!c) return std::nullopt;
  return c->classId;
}

std::optional<FourCharCode> scope(ObjectId id) {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  auto* c = s->find(id);
  if (!c || c->fails) return std::nullopt;
  return c->scope;
}

std::optional<bool> booleanValue(ObjectId id) {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  auto* c = s->find(id);
  if (!c || c->fails) return std::nullopt;
  return c->value;
}

bool setBooleanValue(ObjectId id, bool value) {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  auto* c = s->find(id);
  if (!c || c->fails) return false;
  c->value = value;
  ++s->writes;
  return true;
}

namespace control {
void setInputDevice(std::optional<std::vector<ControlSetup>> setups) {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  // nullopt hides the device while keeping its old controls, which a later setup replaces.
  s->hasDevice = setups.has_value();
  if (setups) s->load(*setups);
}
std::vector<bool> controlValues() {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  std::vector<bool> out;
  if (s->hasDevice)
    for (const auto& c : s->controls) out.push_back(c.value);
  return out;
}
int writeCount() {
  auto s = states().get();
  std::lock_guard lock(s->mutex);
  return s->writes;
}
// Drops this home's state; a new State reads the description again.
void reset() { states().reset(); }
}  // namespace control

}  // namespace nv::platform::audio
