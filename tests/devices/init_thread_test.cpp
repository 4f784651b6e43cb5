// The initialisation step runs on a worker thread while the main loop keeps changing and saving
// settings: run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "devices/device_hooks.h"
#include "devices/device_tables.h"
#include "devices/diverted_controls.h"
#include "devices/discovery.h"
#include "devices/hidpp_transport.h"
#include "devices/init_queue.h"
#include "platform/hid/hid_device.h"
#include "platform/hid/hidpp_simulator.h"
#include "platform/runloop/real_loop.h"
#include "settings/persistence.h"
#include "support/process.h"
#include "support/temp_home.h"

namespace nv::test {
namespace {

using namespace nv::devices;
namespace hid = platform::hid;

class InitThreads : public ::testing::Test {
 protected:
  // The loop and queue are installed before the loop thread starts, and the resets run through
  // onLoop, which returns only after the loop thread has run the task, so each test starts from
  // empty device tables and fresh mouse options.
  void SetUp() override {
    platform::setMainLoop(&loop_);
    platform::setGlobalQueue(&queue_);
    thread_ = std::thread([this] { loop_.run(); });
    onLoop([] {
      resetDeviceLayer();
      hid::control::reset();
      settings::setSharedMiceOpt(std::make_shared<settings::MiceOpt>());
    });
  }
  // Device state is reset on the loop while it still runs; the thread is joined before the globals
  // are cleared, so the loop thread never sees a null loop or queue.
  void TearDown() override {
    onLoop([] {
      resetDeviceLayer();
      hid::control::reset();
    });
    loop_.quit();
    thread_.join();
    platform::setMainLoop(nullptr);
    platform::setGlobalQueue(nullptr);
  }
  // Wraps f in a packaged_task, posts a call to it, then blocks on its future; the posted lambda
  // may hold the task by reference because get() does not return until the task has run. f's
  // return value, or any exception it throws, comes back to the caller through the future.
  template <class F>
  auto onLoop(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    loop_.post([&task] { task(); });
    return result.get();
  }
  // Declared first, so it is built before and destroyed after the loop, queue and thread members.
  TempHome home_;
  platform::RealLoop loop_;
  platform::ThreadQueue queue_{2};
  // Must be joined in TearDown: destroying a joinable std::thread calls std::terminate.
  std::thread thread_;
};

// The state lists nine feature ids and two control rows. The first test expects eight entries in
// each stored feature map and a quirk only for the control 0x00C3.
hid::HidppDeviceState mouseState() {
  hid::HidppDeviceState s;
  s.features = {0x0000, 0x1000, 0x1B04, 0x2110, 0x2121, 0x2150, 0x2201, 0x8060, 0x19B0};
  s.controls = {{0x0053, 0x3C, 0x31}, {0x00C3, 0xA9, 0x31}};
  s.answerDelay = 0.001;
  return s;
}

// Two simulated mice are set up by the worker-thread step while another thread keeps editing and
// saving mouse options on the loop. Haptic calls also go through the global queue. The test passes
// once both mice are valid with battery 80 and the init queue is idle.
TEST_F(InitThreads, SetUpRunsBesideSettingsChangesAndSaves) {
  std::vector<std::shared_ptr<hid::HidppDevice>> firmware;
  onLoop([&] {
    // The two devices differ only in their Product text, and each is backed by its own firmware
    // object.
    for (int k = 0; k < 2; ++k) {
      auto fw = std::make_shared<hid::HidppDevice>(mouseState());
      auto dev = std::make_shared<hid::Device>(
          std::map<std::string, hid::DeviceProperty>{
              {"VendorID", std::int64_t{1133}},
              {"ProductID", std::int64_t{0xB023}},
              {"Transport", std::string("Bluetooth")},
              {"Product", std::string("Mouse ") + std::to_string(k)},
              {"DeviceUsagePairs", std::vector<hid::UsagePair>{{{"DeviceUsagePage", 0xFF43}, {"DeviceUsage", 1}}}}},
          fw);
      hid::control::attach(dev);
      firmware.push_back(fw);
    }
    startDeviceDiscovery();
  });
  // Meanwhile the main loop edits the saved mice (as the Cursor tab does) and saves them.
  std::atomic<bool> stop{false};
  // Each pass posts one edit through onLoop and waits for it, so the edits interleave with the
  // loop's other tasks but never overlap them. stop is checked between passes, so the join at the
  // end waits for at most one more edit.
  std::thread editor([&] {
    int n = 0;
    while (!stop) {
      onLoop([&] {
        settings::sharedMiceOpt().m.modify([&](auto& m) {
          // The value cycles through 4..13; for example, n = 17 gives 4 + 7 = 11.
          for (auto& o : m) o.disengagePoint = static_cast<std::uint8_t>(4 + n % 10);
        });
        // A save happens on passes 0, 100, 200 and so on, the first one at once.
        if (n % 100 == 0) settings::saveSettingsToDefaults();
      });
      ++n;
    }
  });
  // Haptic feedback from the engine's thread goes through the global queue too.
  for (int k = 0; k < 5; ++k) playHapticFeedback(1);
  // Each look at the tables runs on the loop, which owns them.
  bool done = test::waitFor(
      [&] {
        // The tables belong to the loop, so the predicate reads them inside onLoop; waitFor keeps
        // polling it for up to 30 seconds.
        return onLoop([] {
          const auto& m = sharedMiceUI().m.get();
          bool inited = m[0].valid && m[1].valid && m[0].battery == 80 && m[1].battery == 80;
          // Requiring idle as well as valid tables means the stored options checked below are read
          // after all set-up work has ended.
          bool idle = !initQueueRunning() && !initStepInFlight();
          return inited && idle;
        });
      },
      std::chrono::seconds(30));
  // The editor is stopped and joined whatever the outcome, and EXPECT_TRUE is used so the option
  // checks still run.
  stop = true;
  editor.join();
  EXPECT_TRUE(done);
  // Reads the saved options on the loop, after the editor has stopped writing them.
  onLoop([] {
    for (const auto& o : settings::sharedMiceOpt().m.get()) {
      EXPECT_EQ(o.featureMap.size(), 8u);
      EXPECT_EQ(o.quirks, (std::map<std::uint16_t, bool>{{0x00C3, true}}));
    }
  });
}

// A silent firmware counts requests but never answers, so the set-up step blocks on its first
// reply. Setting the stopping flag and ending transport waits must release it within one second.
TEST_F(InitThreads, AtQuitAStepWaitingOnASilentDeviceEndsAtOnce) {
  std::shared_ptr<hid::HidppDevice> fw;
  onLoop([&] {
    auto state = mouseState();
    // With silent set, requestsSeen still rises, which is what the wait below watches for.
    state.silent = true;
    fw = std::make_shared<hid::HidppDevice>(state);
    hid::control::attach(std::make_shared<hid::Device>(
        std::map<std::string, hid::DeviceProperty>{
            {"VendorID", std::int64_t{1133}},
            {"ProductID", std::int64_t{0xB023}},
            {"Transport", std::string("Bluetooth")},
            {"Product", std::string("Quiet Mouse")},
            {"DeviceUsagePairs", std::vector<hid::UsagePair>{{{"DeviceUsagePage", 0xFF43}, {"DeviceUsage", 1}}}}},
        fw));
    startDeviceDiscovery();
  });
  // The step's first request is out and waits on its worker thread.
  ASSERT_TRUE(test::waitFor([&] { return onLoop([&] { return fw->state().requestsSeen > 0 && initStepInFlight(); }); },
                            std::chrono::seconds(10)));
  onLoop([] {
    // deviceLayerStopping() returns a reference, so this sets the shared flag; it is set in the
    // same loop task that ends the waits.
    deviceLayerStopping() = true;
    endTransportWaits();
  });
  // Well inside the three seconds the wait would otherwise take.
  EXPECT_TRUE(test::waitFor([&] { return onLoop([] { return pendingRequestCount() == 0; }); }, std::chrono::seconds(1)));
}

}  // namespace
}  // namespace nv::test
