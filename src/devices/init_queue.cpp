/*
 * Runs device set-up steps one at a time from a 16-slot queue driven by the main loop.
 * enqueueDeviceInit fills a free slot and starts the queue if it is idle. runInitQueue picks the
 * waiting slot with the fewest retries and hands its routine to startStep, which waits 0.2 s, runs
 * it on the global queue and brings the result back through followUp. A zero result drops the
 * slot; a nonzero one retries it 0.2 s later. Each posted callback carries its generation and does
 * nothing once a reset has moved past it.
 */
#include "devices/init_queue.h"

#include "devices/device_hooks.h"
#include "devices/keyboard_setup.h"
#include "devices/mouse_init.h"
#include "devices/receiver.h"

namespace nv::devices {

namespace {
struct QueueState {
  std::array<InitQueue, 16> slots{};
  bool running = false;
  int current = 0;
  bool stepInFlight = false;
  std::uint64_t generation = 0;
};
QueueState& q() {
  static QueueState* s = new QueueState();
  return *s;
}

bool anyWaiting() {
  for (const auto& s : q().slots)
    if (s.waiting) return true;
  return false;
}

void followUp(std::uint64_t generation, int result);

// Example: a slot that keeps failing runs with retryCount 0, 1, 2, 3 and 4. After the fifth
// failure the count reaches 5 and the slot is dropped. Between runs, runInitQueue prefers slots
// with fewer retries, so other waiting devices go first.
void scheduleInitQueueStep(int result) {
  auto& st = q();
  if (result != 0) {
    const auto gen = st.generation;
    platform::mainLoop().postAfter(0.2, [gen] {
      auto& st = q();
      if (gen != st.generation) return;
      int c = st.current;
      if (c < 0 || c > 15) return;
      st.slots[c].retryCount += 1;
      if (st.slots[c].retryCount < 5) {
        st.running = true;
      } else {
        st.slots[c].waiting = false;
        st.running = anyWaiting();
      }
      runInitQueue();
    });
    return;
  }
  // A zero result drops the current slot; this includes the zeros used to skip a slot that cannot
  // be set up. running then stays true only while another slot waits, and that is how the queue
  // stops.
  if (st.current >= 0 && st.current <= 15) st.slots[st.current].waiting = false;
  const auto gen = st.generation;
  platform::mainLoop().post([gen] {
    auto& st = q();
    if (gen != st.generation) return;
    st.running = anyWaiting();
    runInitQueue();
  });
}

// The step's result, back on the main loop. A step of an older generation ends here: its slot
// and the tables it knew are gone.
void followUp(std::uint64_t generation, int result) {
  auto& st = q();
  st.stepInFlight = false;
  if (generation != st.generation) {
    runInitQueue();
    return;
  }
  scheduleInitQueueStep(result);
}

// stepInFlight keeps runInitQueue from starting anything until followUp clears it. resetInitQueue
// leaves the flag set, so even across a reset no second step overlaps one still running.
void startStep(std::function<int()> routine) {
  auto& st = q();
  st.stepInFlight = true;
  const auto gen = st.generation;
  platform::mainLoop().postAfter(0.2, [gen, routine = std::move(routine)] {
    platform::globalQueue().async([gen, routine] {
      int result = routine();
      platform::mainLoop().post([gen, result] { followUp(gen, result); });
    });
  });
}

}  // namespace

std::array<InitQueue, 16>& initQueueSlots() { return q().slots; }
bool initQueueRunning() { return q().running; }
bool initStepInFlight() { return q().stepInFlight; }
std::uint64_t tablesGeneration() { return q().generation; }

std::function<int(int)>& keyboardInitRoutine() {
  static std::function<int(int)> routine = keyboardInitStep;
  return routine;
}

void enqueueDeviceInit(DeviceKind kind, int i) {
  auto& st = q();
  const bool dongle = kind == DeviceKind::Receiver, mouse = kind == DeviceKind::Mouse;
  // Already waiting and not yet started: it will be set up with what the tables hold then.
  for (int k = 0; k < 16; ++k) {
    const auto& s = st.slots[k];
    // The device whose step is in flight is not merged: a new request takes a fresh slot, so that
    // device is set up again afterwards with the tables as they are then. When all 16 slots are
    // waiting, the request is dropped.
    if (s.waiting && s.i == i && s.isDongle == dongle && s.isMouse == mouse && !(st.stepInFlight && k == st.current))
      return;
  }
  for (auto& s : st.slots) {
    if (s.waiting) continue;
    s = InitQueue{i, true, 0, kind == DeviceKind::Receiver, kind == DeviceKind::Mouse};
    if (!st.running) {
      st.running = true;
      runInitQueue();
    }
    return;
  }
}

void runInitQueue() {
  auto& st = q();
  if (!st.running || st.stepInFlight) return;
  st.current = -1;
  int pick = -1;
  for (int k = 0; k < 16; ++k)
    if (st.slots[k].waiting && (pick < 0 || st.slots[k].retryCount < st.slots[pick].retryCount)) pick = k;
  if (pick < 0) {
    st.current = 0;
    scheduleInitQueueStep(0);
    return;
  }
  st.current = pick;
  const InitQueue slot = st.slots[pick];
  const int i = slot.i;
  if (i < 0 || i > 3) {
    scheduleInitQueueStep(0);
    return;
  }
  if (slot.isDongle) {
    if (!sharedDongles().d.get()[i].valid) {
      scheduleInitQueueStep(0);
      return;
    }
    const auto gen = st.generation;
    startStep([i, gen] {
      auto target = onMain([i, gen]() -> std::pair<DeviceHandle, DongleType> {
        const auto& e = sharedDongles().d.get()[i];
        // Re-read on the main loop when the step actually runs. A reset, or a receiver gone since
        // it was queued, makes the step return -1, which the queue retries.
        if (gen != tablesGeneration() || !e.valid) return {nullptr, DongleType::Unifying};
        return {e.dev, e.dongleType};
      });
      if (!target.first) return -1;
      return initReceiver(target.first, target.second);
    });
  } else if (slot.isMouse) {
    // Settings are saved under the device's name: one not named yet waits for its name answer,
    // which queues it again.
    if (!sharedMiceUI().m.get()[i].valid || sharedMiceUI().m.get()[i].name.product == kUnknownPairName) {
      scheduleInitQueueStep(0);
      return;
    }
    const int o = static_cast<int>(settings::savedMouseIndex(settings::sharedMiceOpt(), sharedMiceUI().m.get()[i].name));
    // The step starts from cleared learned fields, so values from an earlier set-up of this slot
    // do not carry into this one.
    sharedMiceUI().m.modify([&](auto& m) {
      auto& e = m[i];
      e.optIndex = o;
      e.dpiIndex = -1;
      e.dpiList.clear();
      e.dpiRange.clear();
      e.battery = -1;
      e.smartShiftSupported = false;
      e.torqueSupported = false;
      e.hasThumbWheel = false;
      e.hasHiresWheel = false;
      e.OnboardProfileValid = false;
      e.quirks.clear();
    });
    startStep([i] { return applyDeviceFeatures(i); });
  } else {
    if (!sharedLogiKeybsNoUI().k.get()[i].valid || sharedLogiKeybsUI().k.get()[i].name.product == kUnknownPairName) {
      scheduleInitQueueStep(0);
      return;
    }
    const int o =
        static_cast<int>(settings::savedLogiKeyIndex(settings::sharedLogiKeysOpt(), sharedLogiKeybsUI().k.get()[i].name));
    sharedLogiKeybsUI().k.modify([&](auto& k) {
      k[i].optIndex = o;
      k[i].battery = -1;
    });
    // Copied when the step is queued, so a routine replaced later does not change a step already
    // scheduled; an empty routine counts as success.
    auto routine = keyboardInitRoutine();
    startStep([i, routine] { return routine ? routine(i) : 0; });
  }
}

void resetInitQueue() {
  auto& st = q();
  for (auto& s : st.slots) s.waiting = false;
  st.running = false;
  ++st.generation;
}

// The generation moves past the old one instead of going back to 0, so follow-ups of steps started
// earlier still see a stale generation.
void forgetInitQueue() {
  auto gen = q().generation + 1;
  q() = QueueState{};
  q().generation = gen;
}

}  // namespace nv::devices
