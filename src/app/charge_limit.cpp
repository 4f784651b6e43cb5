#include "app/charge_limit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/plist_tree.h"
#include "helper/helper_service.h"
#include "helper/smc_kit.h"
#include "platform/bundle/bundle.h"
#include "platform/daemon/service_management.h"
#include "platform/machine/machine.h"
#include "platform/power/power_sources.h"
#include "platform/runloop/main_loop.h"
#include "settings/options.h"

namespace nv::app {
namespace {

namespace daemon = platform::daemon;
namespace xpc = platform::xpc;

constexpr double kRegistrationTimeout = 3.0;
constexpr double kChargeStepDelay = 1.0;

std::mutex gConfigMutex;
std::optional<RegistrationClock> gClock;
HelperExchange gExchange;
std::optional<std::filesystem::path> gProgramPath;
std::function<void(bool)> gHasBattery;

std::atomic<int> gLastChargingState{-1};
// Installed once for the whole run and never torn down at exit, when the main loop may be gone.
std::shared_ptr<platform::power::NotificationSource>* gPowerSource = nullptr;

// One routine's helper exchanges at a time: another routine's unregistration must not stop the
// helper in the middle of this one's requests.
std::mutex gHelperUse;

// Main thread only. The registration wait serves the main loop, so a charge step that comes due
// during it would start inside the running one: it is put off until that one ends instead.
bool gMainHelperBusy = false;
std::vector<void (*)()> gPutOffSteps;

// Holds the helper for one routine. On the main thread, while another routine there holds it,
// nothing is held: the routine named by putOff (if any) runs once the holder is done.
class HelperUse {
 public:
  explicit HelperUse(void (*putOff)()) {
    auto& loop = platform::mainLoop();
    onMain_ = loop.isMainThread();
    if (!onMain_) {
      lock_ = std::unique_lock(gHelperUse);
      return;
    }
    if (gMainHelperBusy) {
      if (putOff && std::find(gPutOffSteps.begin(), gPutOffSteps.end(), putOff) == gPutOffSteps.end())
        gPutOffSteps.push_back(putOff);
      return;
    }
    gMainHelperBusy = true;
    // The launch synchronisation may hold it on a global queue: keep the program answering.
    lock_ = std::unique_lock(gHelperUse, std::defer_lock);
    while (!lock_.try_lock()) {
      loop.runPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ~HelperUse() {
    if (!lock_.owns_lock()) return;
    lock_.unlock();
    if (!onMain_) return;
    gMainHelperBusy = false;
    auto steps = std::exchange(gPutOffSteps, {});
    for (auto step : steps) platform::mainLoop().post(step);
  }
  HelperUse(const HelperUse&) = delete;
  HelperUse& operator=(const HelperUse&) = delete;
  explicit operator bool() const { return lock_.owns_lock(); }

 private:
  bool onMain_ = false;
  std::unique_lock<std::mutex> lock_;
};

bool atLeast(int major, int minor) {
  auto v = platform::Machine::current().osVersion();
  return std::pair(v.major, v.minor) >= std::pair(major, minor);
}
bool atMost(int major, int minor) {
  auto v = platform::Machine::current().osVersion();
  return std::pair(v.major, v.minor) <= std::pair(major, minor);
}

RegistrationClock registrationClock() {
  {
    std::lock_guard lock(gConfigMutex);
    if (gClock) return *gClock;
  }
  return {[] {
            using namespace std::chrono;
            return duration<double>(steady_clock::now().time_since_epoch()).count();
          },
          [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }};
}

daemon::DaemonService helperService() {
  daemon::DaemonDefinition d;
  d.label = helper::kHelperLabel;
  d.programArguments = {helperProgramPath().string()};
  d.machServices = {{helper::kHelperMachService, true}};
  d.associatedBundleIdentifiers = {platform::bundle::identifier()};
  d.associatedExecutable = platform::bundle::executablePath().string();
  return daemon::DaemonService(helper::kHelperDaemonPlist, std::move(d));
}

HelperExchangeResult xpcExchange(const xpc::Dictionary& request) {
  auto session = xpc::Session::create(helper::kHelperMachService);
  if (!session) return {-3, {}};
  auto reply = session->sendSync(request);
  session->cancel();
  if (!reply) return {-4, {}};
  return {0, std::move(*reply)};
}

int exchange(const xpc::Dictionary& request) {
  HelperExchange fn;
  {
    std::lock_guard lock(gConfigMutex);
    fn = gExchange;
  }
  auto result = fn ? fn(request) : xpcExchange(request);
  if (result.failure) return result.failure;
  auto it = result.reply.find("ReturnVal");
  if (it == result.reply.end()) return -6;
  return parseReturnValue(it->second).value_or(-6);
}

// The handler belongs to the windows' state: a routine on the charge queue hands the fact back
// through the main queue.
void reportHasInternalBattery(bool has) {
  auto& loop = platform::mainLoop();
  if (!loop.isMainThread()) {
    loop.post([has] { reportHasInternalBattery(has); });
    return;
  }
  std::function<void(bool)> fn;
  {
    std::lock_guard lock(gConfigMutex);
    fn = gHasBattery;
  }
  if (fn) fn(has);
}

// The charge queue: the charge routines, one at a time and in the order they were asked for, on
// a global queue, so that the main loop never waits for the helper's registration, start or
// replies. Whoever finds the queue idle starts one drain that runs until it is empty.
std::mutex gChargeWorkMutex;
std::deque<std::function<void()>> gChargeWork;
bool gChargeWorkDraining = false;

void drainChargeWork() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(gChargeWorkMutex);
      if (gChargeWork.empty()) {
        gChargeWorkDraining = false;
        return;
      }
      fn = std::move(gChargeWork.front());
      gChargeWork.pop_front();
    }
    fn();
  }
}

// The "chargeLimit" setting; a store without the entry counts as off.
double chargeLimitSetting() {
  const auto& dict = settings::sharedEEOpt().optDict.get();
  auto it = dict.find("chargeLimit");
  return it == dict.end() ? 0.0 : it->second.val;
}
bool chargeLimitOn() { return chargeLimitSetting() != 0; }
std::uint8_t chargeLimitByte() {
  double v = chargeLimitSetting();
  if (!std::isfinite(v) || v <= 0) return 0;
  return v >= 255 ? 255 : static_cast<std::uint8_t>(v);
}

// The internal batteries in the power-source list, in order.
struct Battery {
  plist_t entry;
  std::int64_t charging() const {
    plist_t n = plist_dict_get_item(entry, "Is Charging");
    if (!n) return 0;
    if (plist_get_node_type(n) == PLIST_BOOLEAN) {
      std::uint8_t b = 0;
      plist_get_bool_val(n, &b);
      return b;
    }
    if (plist_get_node_type(n) == PLIST_UINT) {
      std::uint64_t u = 0;
      plist_get_uint_val(n, &u);
      return static_cast<std::int64_t>(u);
    }
    return 0;
  }
  std::string state() const {
    plist_t n = plist_dict_get_item(entry, "Power Source State");
    if (!n || plist_get_node_type(n) != PLIST_STRING) return {};
    std::uint64_t len = 0;
    const char* p = plist_get_string_ptr(n, &len);
    return std::string(p, len);
  }
  // "Current Capacity" when it is a whole number 0-255.
  std::optional<std::uint8_t> capacity() const {
    plist_t n = plist_dict_get_item(entry, "Current Capacity");
    if (!n) return std::nullopt;
    if (plist_get_node_type(n) == PLIST_UINT) {
      std::uint64_t u = 0;
      plist_get_uint_val(n, &u);
      if (u <= 255) return static_cast<std::uint8_t>(u);
    } else if (plist_get_node_type(n) == PLIST_REAL) {
      double d = 0;
      plist_get_real_val(n, &d);
      if (d >= 0 && d <= 255 && std::floor(d) == d) return static_cast<std::uint8_t>(d);
    }
    return std::nullopt;
  }
};

std::vector<Battery> internalBatteries(const plist::Node& list) {
  std::vector<Battery> out;
  if (!list || plist_get_node_type(list.get()) != PLIST_ARRAY) return out;
  plist::forEachElement(list.get(), [&](plist_t e) {
    if (plist_get_node_type(e) != PLIST_DICT) return true;
    plist_t type = plist_dict_get_item(e, "Type");
    if (!type || plist_get_node_type(type) != PLIST_STRING) return true;
    std::uint64_t len = 0;
    const char* p = plist_get_string_ptr(type, &len);
    if (std::string(p, len) == "InternalBattery") out.push_back(Battery{e});
    return true;
  });
  return out;
}

std::uint8_t chargeIndicator(std::int64_t charging) { return charging != 0 ? 4 : 3; }

// The routines with the setting as it was read on the main thread.
void applyChargeLimitWith(bool limitOn);
void updateChargeStateWith(bool limitOn);

}  // namespace

// ---- SMCommands ----

int SMCommands::registerHelper() {
  if (!atLeast(13, 0)) return -2;
  auto service = helperService();
  if (service.status() == daemon::ServiceStatus::Enabled) return 1;

  auto cell = std::make_shared<std::atomic<int>>(0);
  platform::globalQueue().async([service, cell] {
    if (!service.registerService()) cell->store(-1);
  });
  auto clock = registrationClock();
  auto& loop = platform::mainLoop();
  const bool onMain = loop.isMainThread();
  const double start = clock.now();
  for (;;) {
    if (service.status() == daemon::ServiceStatus::Enabled) return 1;
    if (cell->load() == -1) return -1;
    // On the main thread the wait keeps the menu, the panel and the quit signal answering. A
    // quit asked for meanwhile ends it on any thread: the program's end waits for the charge queue.
    if (onMain) loop.runPending();
    if (loop.quitRequested()) return 0;
    clock.pause();
    if (clock.now() >= start + kRegistrationTimeout) return 0;
  }
}

int SMCommands::write(const std::string& code, std::uint8_t value) {
  if (!atLeast(13, 0)) return -5;
  return exchange({{"Command", "write"}, {"Code", code}, {"Value", std::to_string(value)}});
}

int SMCommands::limiter(std::uint8_t value) {
  if (!atLeast(13, 0)) return -5;
  return exchange({{"Command", "limiter147"}, {"Code", ""}, {"Value", std::to_string(value)}});
}

void SMCommands::unregisterHelper() {
  if (!atLeast(13, 0)) return;
  auto service = helperService();
  if (service.status() == daemon::ServiceStatus::Enabled) service.unregisterService();
}

std::optional<int> parseReturnValue(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  long long v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(v);
}

int setChargeLimit(std::uint8_t limit) {
  HelperUse use(nullptr);
  if (!use) return -1024;
  if (SMCommands::registerHelper() != 1) return -1024;
  int r = SMCommands::write("CHWA", limit);
  SMCommands::unregisterHelper();
  if (r < 0) return r;
  auto current = helper::readSMCByte("CHWA");
  if (!current) return -1025;
  return *current == limit ? 0 : -1026;
}

// ---- schedulers and routines ----

void runOnChargeQueue(std::function<void()> routine) {
  {
    std::lock_guard lock(gChargeWorkMutex);
    gChargeWork.push_back(std::move(routine));
    if (gChargeWorkDraining) return;
    gChargeWorkDraining = true;
  }
  platform::globalQueue().async(drainChargeWork);
}

// The setting is read on the main loop when the step comes due; the routine runs on the queue.
void scheduleChargeLimit() {
  platform::mainLoop().postAfter(kChargeStepDelay, [] {
    const bool on = chargeLimitOn();
    runOnChargeQueue([on] { applyChargeLimitWith(on); });
  });
}
void scheduleChargeStateUpdate() {
  platform::mainLoop().postAfter(kChargeStepDelay, [] {
    const bool on = chargeLimitOn();
    runOnChargeQueue([on] { updateChargeStateWith(on); });
  });
}
void scheduleChargeIndicator() {
  platform::mainLoop().postAfter(kChargeStepDelay, [] { runOnChargeQueue(syncChargeIndicator); });
}

namespace {

void updateChargeStateWith(bool limitOn) {
  HelperUse use(updateChargeState);
  if (!use) return;
  bool hasBattery = false;
  auto list = platform::power::copyPowerSourcesInfo();
  auto batteries = internalBatteries(list);
  struct Report {
    bool& has;
    ~Report() { reportHasInternalBattery(has); }
  } report{hasBattery};

  for (const auto& battery : batteries) {
    hasBattery = true;
    const std::int64_t charging = battery.charging();
    if (battery.state().find("AC") == std::string::npos) {
      SMCommands::unregisterHelper();
      return;
    }
    if (!limitOn || charging == gLastChargingState.load()) {
      SMCommands::unregisterHelper();
      return;
    }
    if (SMCommands::registerHelper() == 1) {
      SMCommands::write("ACLC", chargeIndicator(charging));
      gLastChargingState = static_cast<int>(charging);
      break;
    }
  }
  SMCommands::unregisterHelper();
}

void applyChargeLimitWith(bool limitOn) {
  HelperUse use(applyChargeLimit);
  if (!use) return;
  auto list = platform::power::copyPowerSourcesInfo();
  auto batteries = internalBatteries(list);
  reportHasInternalBattery(!batteries.empty());

  if (!limitOn || batteries.empty()) {
    SMCommands::unregisterHelper();
    return;
  }
  const Battery& battery = batteries.front();
  const std::int64_t charging = battery.charging();
  auto capacity = battery.capacity();
  if (!capacity) {
    SMCommands::unregisterHelper();
    return;
  }
  auto ch0c = helper::readSMCByte("CH0C");
  auto ch0i = ch0c ? helper::readSMCByte("CH0I") : std::nullopt;
  if (!ch0c || !ch0i) {
    SMCommands::unregisterHelper();
    return;
  }
  if (SMCommands::registerHelper() != 1) return;

  // Fixed thresholds: the setting only switches the limit on.
  const int full = *capacity >= 80 && *capacity <= 100 ? 1 : 0;
  const int over = *capacity >= 81 && *capacity <= 100 ? 1 : 0;
  if (full != *ch0c || over != *ch0i) SMCommands::limiter(static_cast<std::uint8_t>(over * 16 + full));
  SMCommands::write("ACLC", chargeIndicator(charging));
  gLastChargingState = static_cast<int>(charging);
  SMCommands::unregisterHelper();
}

}  // namespace

void updateChargeState() { updateChargeStateWith(chargeLimitOn()); }
void applyChargeLimit() { applyChargeLimitWith(chargeLimitOn()); }

void syncChargeIndicator() {
  HelperUse use(syncChargeIndicator);
  if (!use) return;
  auto list = platform::power::copyPowerSourcesInfo();
  auto batteries = internalBatteries(list);
  reportHasInternalBattery(!batteries.empty());
  if (batteries.empty()) return;
  const std::int64_t charging = batteries.front().charging();
  if (SMCommands::registerHelper() == 1) {
    SMCommands::write("ACLC", chargeIndicator(charging));
    SMCommands::unregisterHelper();
  }
}

void onPowerSourceChange() {
  if (atLeast(14, 7))
    scheduleChargeLimit();
  else
    scheduleChargeStateUpdate();
}

void onPowerSourceChangeOther() { scheduleChargeIndicator(); }

void syncChargeLimitAtLaunch(std::uint8_t limit) {
  if (atLeast(14, 7)) {
    scheduleChargeLimit();
    return;
  }
  if (auto current = helper::readSMCByte("CHWA"); current && *current != limit) {
    if (setChargeLimit(limit) < 0) {
      const std::uint8_t byte = *current;
      platform::mainLoop().post([byte] {
        settings::sharedEEOpt().optDict.modify([byte](settings::EEOptMap& m) { m["chargeLimit"].val = byte; });
      });
    }
  }
  scheduleChargeStateUpdate();
}

void startChargeLimitObservation() {
  const bool limiterVersions = atLeast(13, 0) && atMost(15, 4);
  if (!gPowerSource)
    gPowerSource = new std::shared_ptr(platform::power::createNotificationRunLoopSource(
        limiterVersions ? onPowerSourceChange : onPowerSourceChangeOther));
  if (!(*gPowerSource)->inMainLoop()) (*gPowerSource)->addToMainLoop();
  if (limiterVersions) {
    const std::uint8_t limit = chargeLimitByte();
    runOnChargeQueue([limit] { syncChargeLimitAtLaunch(limit); });
  } else {
    scheduleChargeIndicator();
  }
}

// ---- configuration ----

void setHasInternalBatteryHandler(std::function<void(bool)> handler) {
  std::lock_guard lock(gConfigMutex);
  gHasBattery = std::move(handler);
}

void setHelperProgramPath(std::optional<std::filesystem::path> path) {
  std::lock_guard lock(gConfigMutex);
  gProgramPath = std::move(path);
}

std::filesystem::path helperProgramPath() {
  {
    std::lock_guard lock(gConfigMutex);
    if (gProgramPath) return *gProgramPath;
  }
  return platform::bundle::bundlePath() / "QVHelper";
}

int lastChargingState() { return gLastChargingState; }

void setRegistrationClockForTesting(std::optional<RegistrationClock> clock) {
  std::lock_guard lock(gConfigMutex);
  gClock = std::move(clock);
}

void setHelperExchangeForTesting(HelperExchange fn) {
  std::lock_guard lock(gConfigMutex);
  gExchange = std::move(fn);
}

void resetChargeLimitStateForTesting() {
  gLastChargingState = -1;
  {
    std::lock_guard lock(gChargeWorkMutex);
    gChargeWork.clear();
    gChargeWorkDraining = false;
  }
  gPutOffSteps.clear();
  delete gPowerSource;
  gPowerSource = nullptr;
}

}  // namespace nv::app
