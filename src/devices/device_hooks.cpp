/*
 * Keeps the installed Program pointer with a do-nothing fallback, the stopping flag that onMain
 * polls, and the full reset for tests. program() never yields null: before any install, and after
 * installProgram(nullptr), calls land on the static NoProgram.
 */
#include "devices/device_hooks.h"

#include "devices/bluetooth_manager.h"
#include "devices/device_tables.h"
#include "devices/discovery.h"
#include "devices/diverted_controls.h"
#include "devices/hidpp_transport.h"
#include "devices/init_queue.h"
#include "devices/keyboards.h"
#include "devices/receiver.h"

namespace nv::devices {

std::atomic<bool>& deviceLayerStopping() {
  static std::atomic<bool> stopping{false};
  return stopping;
}

namespace {

class NoProgram final : public Program {
 public:
  // Neutral answers: factor 1, no flags, an empty key and no Keys tab; setters and posters drop
  // their input.
  double hiResFactor() override { return 1.0; }
  void setHiResFactor(double) override {}
  void setQuirkThreshold(double) override {}
  void saveCursorPoint(platform::events::Point) override {}
  std::uint64_t curModFlags() override { return 0; }
  std::string sclKey() override { return {}; }
  void updateAppUnderCursor(platform::events::Point) override {}
  void postMagnifyGesture(double) override {}
  void postMagnifyEnd() override {}
  void runKeyBinding(const settings::BindAction&, std::uint64_t) override {}
  bool keyboardTabShowing() override { return false; }
};

NoProgram gNoProgram;
Program* gProgram = nullptr;

}  // namespace

Program& program() { return gProgram ? *gProgram : gNoProgram; }
void installProgram(Program* p) { gProgram = p; }

void resetDeviceLayer() {
  // Cleared first so onMain waits again after the reset. The Bluetooth manager is destroyed, so
  // the next sharedBluetoothManager call builds a fresh one.
  deviceLayerStopping() = false;
  installProgram(nullptr);
  stopDeviceDiscovery();
  resetKeyboards();
  resetBluetoothManager();
  for (int i = 0; i < 4; ++i) {
    resetDongleSlot(i);
    resetKeyboardSlot(i);
    resetMouseSlot(i);
  }
  forgetInitQueue();
  resetTransport();
  resetReceivers();
  resetDivertedControls();
}

}  // namespace nv::devices
