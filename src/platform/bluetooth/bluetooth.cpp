/*
 * Tracks, for each home, the Bluetooth power flag and weak references to the central managers.
 * create registers a manager and posts the current state to it, and setPoweredOn posts the new
 * state to every live manager when the flag actually changes. Each notice runs on the main loop,
 * where deliver stores the state and then calls the delegate, so state() stays kStateUnknown until
 * the first posted task has run.
 */
#include "platform/bluetooth/bluetooth.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/events/per_home.h"
#include "platform/machine/machine.h"
#include "platform/runloop/main_loop.h"

namespace nv::platform::bluetooth {

namespace {
struct Controller {
  // Evaluated when the home's Controller is first made, so the machine description is read then;
  // an absent key means powered on.
  bool on = Machine::current().boolean("BluetoothPowered").value_or(true);
  std::vector<std::weak_ptr<CentralManager>> managers;
};
PerHome<Controller>& controllers() {
  static PerHome<Controller>* c = new PerHome<Controller>();
  return *c;
}
int stateOf(bool on) { return on ? kStatePoweredOn : kStatePoweredOff; }

// Holds only a weak reference: a manager released before the loop runs the task gets nothing and
// is not kept alive.
void notifyLater(const std::weak_ptr<CentralManager>& weak, int state) {
  mainLoop().post([weak, state] {
    if (auto m = weak.lock()) m->deliver(state);
  });
}
}  // namespace

std::shared_ptr<CentralManager> CentralManager::create(std::function<void(int)> didUpdateState) {
  auto m = std::make_shared<CentralManager>();
  m->delegate_ = std::move(didUpdateState);
  auto c = controllers().get();
  c->managers.push_back(m);
  // The state is captured now; if power changes before the loop runs, the manager also gets a
  // second notice for the change.
  notifyLater(m, stateOf(c->on));
  return m;
}

void CentralManager::deliver(int state) {
  state_ = state;
  if (delegate_) delegate_(state);
}

namespace control {
void setPoweredOn(bool on) {
  auto c = controllers().get();
  // Setting the same value twice posts nothing, so managers never hear a repeated state.
  if (c->on == on) return;
  c->on = on;
  // Managers that have been released are pruned before the new state is posted.
  c->managers.erase(std::remove_if(c->managers.begin(), c->managers.end(), [](auto& w) { return w.expired(); }),
                    c->managers.end());
  for (auto& w : c->managers) notifyLater(w, stateOf(on));
}
bool poweredOn() { return controllers().get()->on; }
void reset() { controllers().reset(); }
}  // namespace control

}  // namespace nv::platform::bluetooth
