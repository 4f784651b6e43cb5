#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <thread>

#include "app/charge_limit.h"
#include "helper/helper_service.h"
#include "platform/bundle/bundle.h"
#include "platform/daemon/service_management.h"
#include "platform/machine/machine.h"
#include "platform/power/power_sources.h"
#include "platform/smc/smc_user_client.h"
#include "settings/options.h"
#include "support/temp_home.h"

namespace nv::app {
namespace {

namespace smc = platform::smc;
namespace xpc = platform::xpc;
namespace daemon = platform::daemon;

// One request as the helper saw it: the Command, Code and Value strings. The defaulted equality
// lets whole vectors of requests be compared, and the stream operator prints them readably in
// gtest failures.
struct Request {
  std::string command, code, value;
  bool operator==(const Request&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Request& r) {
  return os << r.command << "(" << r.code << "," << r.value << ")";
}
// Builders for the expected requests. An ACLC write carries its value in decimal. A limiter
// request has an empty code, so limiter(17) is {"limiter147", "", "17"}.
Request aclc(int v) { return {"write", "ACLC", std::to_string(v)}; }
Request limiter(int v) { return {"limiter147", "", std::to_string(v)}; }

// The client against the helper's own request handler, in this process: a request reaches the
// helper only while it is registered and approved, as through launchd.
class ChargeLimitTest : public test::HomeTest {
 protected:
  // Points the helper program at the test binary, so the program counts as present. Each call of
  // the clock's second function drains the charge queue, then adds 0.25 s. The 3.0 s expected when
  // the helper is not approved is therefore twelve such calls.
  void SetUp() override {
    setHelperProgramPath(platform::bundle::executablePath());
    setRegistrationClockForTesting(RegistrationClock{[this] { return clock_; },
                                                     [this] {
                                                       loop_.queue().drain();
                                                       clock_ += 0.25;
                                                     }});
    // Replaces the transport with exchange() and records what battery presence was last reported.
    // The limit starts off, so no case inherits it.
    setHelperExchangeForTesting([this](const xpc::Dictionary& r) { return exchange(r); });
    setHasInternalBatteryHandler([this](bool has) { hasBattery_ = has; });
    setLimit(0);
  }
  // Each hook set in SetUp is cleared again here, along with the charge-limit state, so the next
  // test starts without this fixture's overrides.
  void TearDown() override {
    setHelperExchangeForTesting({});
    setRegistrationClockForTesting(std::nullopt);
    setHelperProgramPath(std::nullopt);
    setHasInternalBatteryHandler({});
    resetChargeLimitStateForTesting();
    setLimit(0);
  }

  // Every request is recorded before anything else, refused ones included, so a test can see that
  // one was attempted. A forced reply comes next and skips the handler. Without registration and
  // approval the answer is -3, standing for no session.
  HelperExchangeResult exchange(const xpc::Dictionary& request) {
    requests_.push_back({request.at("Command"), request.at("Code"), request.at("Value")});
    if (forcedReply_) return *forcedReply_;
    if (!daemon::registeredDaemon(helper::kHelperDaemonPlist) || !daemon::daemonsApproved()) return {-3, {}};
    struct Peer final : xpc::PeerConnection {
      xpc::PeerCredentials creds;
      std::optional<xpc::Dictionary> reply;
      const xpc::PeerCredentials& credentials() const override { return creds; }
      bool sendReply(const xpc::Dictionary& r) override {
        reply = r;
        return true;
      }
    } peer;
    smc::setProcessPrivileged(true);
    helper::handleHelperMessage(xpc::Event::dictionary(request), peer);
    smc::setProcessPrivileged(false);
    // -4 when the handler sent no reply. Otherwise the status is 0 and the handler's dictionary is
    // returned.
    if (!peer.reply) return {-4, {}};
    return {0, *peer.reply};
  }

  // chargeLimit is written as 1 for on and 0 for off. SetUp writes it first, so the at() in
  // limitSetting always finds the entry.
  static void setLimit(double v) {
    settings::sharedEEOpt().optDict.modify([v](settings::EEOptMap& m) { m["chargeLimit"].val = v; });
  }
  static double limitSetting() { return settings::sharedEEOpt().optDict.get().at("chargeLimit").val; }
  // The simulated machine's DaemonApproved value stands for the user's approval of the helper in
  // these cases.
  static void setApproved(bool approved) {
    platform::Machine::current().set("DaemonApproved", plist_new_bool(approved));
  }
  // Each key is stored as a single byte; values above 255 would wrap when cast. ACLC and CHWA
  // default to 0.
  static void setKeys(int ch0c, int ch0i, int aclc = 0, int chwa = 0) {
    smc::setStoredKey("CH0C", {static_cast<std::uint8_t>(ch0c)});
    smc::setStoredKey("CH0I", {static_cast<std::uint8_t>(ch0i)});
    smc::setStoredKey("ACLC", {static_cast<std::uint8_t>(aclc)});
    smc::setStoredKey("CHWA", {static_cast<std::uint8_t>(chwa)});
  }
  // The key's first byte, or -100 when the key is absent. The read-back table expects -100 for
  // exactly that case.
  static int key(const char* code) {
    auto v = smc::storedKey(code);
    return v ? (*v)[0] : -100;
  }
  // A limiter machine (15.0) with the limit on, at 90 % on AC power; the user has not approved
  // the helper, so every registration waits its whole time.
  static void limitOnButHelperNotApproved() {
    // 15.0 is in the limiter range. At 90 % both thresholds are met (full 1, over 1), which
    // differs from keys 0/0, so the first step is limiter(17) once approval is given.
    platform::Machine::current().setOsVersion("15.0");
    setApproved(false);
    setLimit(1);
    setKeys(0, 0);
    platform::power::setInternalBattery({true, 90, false, "AC Power"});
  }
  // A fresh start for one case of a table.
  void resetCase() {
    // Removing the helper's LaunchDaemons plist makes each case start unregistered. Clearing
    // clock_ makes the time waited per case.
    requests_.clear();
    forcedReply_.reset();
    clock_ = 0;
    resetChargeLimitStateForTesting();
    std::filesystem::remove(home_.path() / "LaunchDaemons" / helper::kHelperDaemonPlist);
  }

  // Seconds, moved only by the registration clock, so it measures time spent waiting for
  // registration.
  double clock_ = 0;
  std::vector<Request> requests_;
  std::optional<HelperExchangeResult> forcedReply_;
  // Empty until the battery handler is called, so a test can tell "not reported" from "reported
  // false".
  std::optional<bool> hasBattery_;
};

TEST_F(ChargeLimitTest, RegistrationWaitsUpToThreeSecondsForTheUsersApproval) {
  struct Case {
    const char* name;
    const char* os;
    bool approved;
    bool programPresent;
    int result;
    double waited;
  };
  for (const Case& c : {
           // Approved: one look (0.25 s) and 1. Not approved: the whole 3 s and 0. Program
           // missing: one look and -1. Before 13: -2 with no look at all.
           Case{"approved", "14.0", true, true, 1, 0.25},
           Case{"not approved", "14.0", false, true, 0, 3.0},
           Case{"program missing", "14.0", true, false, -1, 0.25},
           Case{"before 13", "12.7", true, true, -2, 0.0},
       }) {
    resetCase();
    platform::Machine::current().setOsVersion(c.os);
    setApproved(c.approved);
    setHelperProgramPath(c.programPresent ? platform::bundle::executablePath() : home_.path() / "QVHelper");
    EXPECT_EQ(SMCommands::registerHelper(), c.result) << c.name;
    EXPECT_DOUBLE_EQ(clock_, c.waited) << c.name;
  }
  // Already enabled: no wait at all.
  setHelperProgramPath(platform::bundle::executablePath());
  // A second registerHelper while already registered and approved returns 1 without advancing the
  // clock.
  platform::Machine::current().setOsVersion("14.0");
  setApproved(true);
  ASSERT_EQ(SMCommands::registerHelper(), 1);
  clock_ = 0;
  EXPECT_EQ(SMCommands::registerHelper(), 1);
  EXPECT_DOUBLE_EQ(clock_, 0.0);
  // Registration records this application as the helper's one client.
  auto registered = daemon::registeredDaemon(helper::kHelperDaemonPlist);
  // The record names this executable as the associated one and lists the helper's mach service
  // exactly once.
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->associatedExecutable, platform::bundle::executablePath().string());
  EXPECT_EQ(registered->machServices.count(helper::kHelperMachService), 1u);
}

TEST_F(ChargeLimitTest, RepliesAreReadAsSignedDecimalIntegers) {
  struct Case {
    std::optional<std::string> returnVal;
    int result;
  };
  // ReturnVal must be an entire signed decimal that fits in an int. A leading + and leading zeros
  // are accepted, and -2147483648 is exactly INT_MIN. One past INT_MAX, blanks, hex, a lone sign,
  // an empty string or an absent key all give -6, for both write and limiter.
  for (const Case& c : {Case{"0", 0}, Case{"+5", 5}, Case{"-2", -2}, Case{"255", 255}, Case{"007", 7},
                        Case{"-2147483648", INT_MIN}, Case{"2147483648", -6}, Case{"", -6}, Case{"abc", -6},
                        Case{"1x", -6}, Case{"+", -6}, Case{"-", -6}, Case{" 1", -6}, Case{"1 ", -6},
                        Case{"0x1", -6}, Case{std::nullopt, -6}}) {
    forcedReply_ = HelperExchangeResult{0, {}};
    if (c.returnVal) forcedReply_->reply["ReturnVal"] = *c.returnVal;
    EXPECT_EQ(SMCommands::write("ACLC", 3), c.result) << c.returnVal.value_or("(absent)");
    EXPECT_EQ(SMCommands::limiter(17), c.result) << c.returnVal.value_or("(absent)");
  }
  // A non-zero transport status is returned unchanged, ahead of any reply parsing.
  forcedReply_ = HelperExchangeResult{-3, {}};
  EXPECT_EQ(SMCommands::write("ACLC", 3), -3);
  forcedReply_ = HelperExchangeResult{-4, {}};
  EXPECT_EQ(SMCommands::limiter(1), -4);

  requests_.clear();
  // Below 13 both commands give -5 without reaching the exchange. requests_ is cleared first so
  // its emptiness proves that.
  platform::Machine::current().setOsVersion("12.6");
  EXPECT_EQ(SMCommands::write("ACLC", 3), -5);
  EXPECT_EQ(SMCommands::limiter(1), -5);
  EXPECT_TRUE(requests_.empty());
}

TEST_F(ChargeLimitTest, RequestsCarryTheCommandCodeAndDecimalValue) {
  setApproved(true);
  ASSERT_EQ(SMCommands::registerHelper(), 1);
  setKeys(0, 0);
  EXPECT_EQ(SMCommands::write("CHWA", 1), 0);
  EXPECT_EQ(SMCommands::limiter(17), 0);
  // The limiter value 17 is over*16 + full with both 1, and the handler set CH0C (full) and CH0I
  // (over) to 1 from it.
  EXPECT_EQ(requests_, (std::vector<Request>{{"write", "CHWA", "1"}, limiter(17)}));
  EXPECT_EQ(key("CHWA"), 1);
  EXPECT_EQ(key("CH0C"), 1);
  EXPECT_EQ(key("CH0I"), 1);
  // Unregistering removes the daemon record, after which the exchange answers -3.
  SMCommands::unregisterHelper();
  EXPECT_FALSE(daemon::registeredDaemon(helper::kHelperDaemonPlist));
  // Without the helper there is no session.
  EXPECT_EQ(SMCommands::write("CHWA", 0), -3);
}

// 14.7 to 15.4: capacity thresholds, the keys' current bits, charging, the switch and approval.
TEST_F(ChargeLimitTest, LimiterFollowsTheCapacityThresholdsWhenTheKeysDiffer) {
  struct Capacity {
    int percent;
    int full, over;
  };
  // Below 80 % neither threshold is met. At exactly 80 only full is met, and above 80 both are.
  // The 15/15 key state never matches, so it always forces a limiter request.
  const Capacity capacities[] = {{79, 0, 0}, {80, 1, 0}, {81, 1, 1}, {100, 1, 1}};
  const std::pair<int, int> keyStates[] = {{0, 0}, {1, 0}, {1, 1}, {15, 15}};
  for (const char* os : {"14.7", "15.4"}) {
    for (const auto& cap : capacities) {
      for (auto [ch0c, ch0i] : keyStates) {
        for (bool charging : {false, true}) {
          for (bool limitOn : {false, true}) {
            for (bool approved : {false, true}) {
              resetCase();
              platform::Machine::current().setOsVersion(os);
              setApproved(approved);
              setLimit(limitOn ? 1 : 0);
              setKeys(ch0c, ch0i);
              platform::power::setInternalBattery({true, cap.percent, charging, "AC Power"});
              hasBattery_.reset();

              applyChargeLimit();

              std::vector<Request> expected;
              if (limitOn && approved) {
                // The limiter goes out only when either key bit differs from the capacity. For
                // example, 81 % against keys 1/0 sends limiter(1*16 + 1) = 17. ACLC follows in
                // every case: 4 when charging, 3 when not.
                if (cap.full != ch0c || cap.over != ch0i) expected.push_back(limiter(cap.over * 16 + cap.full));
                expected.push_back(aclc(charging ? 4 : 3));
              }
              auto where = testing::Message() << os << " capacity " << cap.percent << " keys " << ch0c << "/"
                                              << ch0i << " charging " << charging << " limit " << limitOn
                                              << " approved " << approved;
              EXPECT_EQ(requests_, expected) << where;
              // Battery presence is reported in all 256 combinations, even when the limit is off
              // or not approved.
              EXPECT_EQ(hasBattery_, true) << where;
              if (limitOn && approved) {
                EXPECT_EQ(key("CH0C"), cap.full != ch0c || cap.over != ch0i ? cap.full : ch0c) << where;
                EXPECT_EQ(key("CH0I"), cap.full != ch0c || cap.over != ch0i ? cap.over : ch0i) << where;
                EXPECT_EQ(lastChargingState(), charging ? 1 : 0) << where;
              } else {
                // With the limit off or not approved, nothing is written and the remembered
                // charging state stays -1.
                EXPECT_EQ(lastChargingState(), -1) << where;
              }
              // The helper is registered only for the exchange.
              if (approved) {
                // Registration lasts only for the exchange, so none remains afterwards.
                EXPECT_FALSE(daemon::registeredDaemon(helper::kHelperDaemonPlist)) << where;
              }
            }
          }
        }
      }
    }
  }
}

TEST_F(ChargeLimitTest, LimiterStepSkipsWithoutAUsableCapacityOrChargeKeys) {
  platform::Machine::current().setOsVersion("15.0");
  setApproved(true);
  setLimit(1);
  auto withCapacity = [](plist_t capacity) {
    plist_t battery = plist_new_dict();
    plist_dict_set_item(battery, "Current Capacity", capacity);
    plist_dict_set_item(battery, "Power Source State", plist_new_string("AC Power"));
    platform::Machine::current().set("InternalBattery", battery);
  };
  struct Case {
    const char* name;
    plist_t capacity;
  };
  // The capacity must be a whole number within a byte. 300, the text "85" and 80.5 each make the
  // step send nothing.
  for (const Case& c : {Case{"above a byte", plist_new_uint(300)}, Case{"text", plist_new_string("85")},
                        Case{"fraction", plist_new_real(80.5)}}) {
    resetCase();
    setKeys(0, 0);
    withCapacity(c.capacity);
    applyChargeLimit();
    EXPECT_TRUE(requests_.empty()) << c.name;
  }
  // A whole real number is a capacity.
  resetCase();
  // 85.0 counts as 85: both thresholds are met, and not charging gives ACLC 3.
  withCapacity(plist_new_real(85.0));
  applyChargeLimit();
  EXPECT_EQ(requests_, (std::vector<Request>{limiter(17), aclc(3)}));

  // The SMC does not know the charge keys.
  resetCase();
  platform::power::setInternalBattery({true, 90, false, "AC Power"});
  std::filesystem::remove(home_.path() / "SMC" / "keys.plist");
  // With only CH0C known to the SMC, the limiter step sends nothing.
  plist_t keys = plist_new_dict();
  plist_dict_set_item(keys, "CH0C", plist_new_uint(0));
  platform::Machine::current().set("SMCKeys", keys);
  applyChargeLimit();
  EXPECT_TRUE(requests_.empty());

  // No battery at all.
  resetCase();
  // No internal battery: no requests, and false is reported.
  platform::power::setInternalBattery({false, 90, false, "AC Power"});
  applyChargeLimit();
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(hasBattery_, false);
}

// 13.0 to 14.6: "ACLC" follows the charging state on AC power with the limit on.
TEST_F(ChargeLimitTest, ChargeStateIsWrittenOnACPowerWhenItChanges) {
  struct Case {
    const char* name;
    const char* state;
    bool limitOn, approved;
    std::vector<bool> chargingSequence;
    std::vector<Request> expected;
  };
  // ACLC is written only on AC power with the limit on and approved, and only when the charging
  // state differs from the last one written. So true, true, false gives 4 and then 3.
  for (const Case& c : std::vector<Case>{
           {"first change on AC", "AC Power", true, true, {true}, {aclc(4)}},
           {"not charging", "AC Power", true, true, {false}, {aclc(3)}},
           {"unchanged state is not written again", "AC Power", true, true, {true, true, false}, {aclc(4), aclc(3)}},
           {"on battery", "Battery Power", true, true, {true}, {}},
           {"limit off", "AC Power", false, true, {true}, {}},
           {"not approved", "AC Power", true, false, {true, true}, {}},
       }) {
    // 13.0 and 14.6 are the two ends of this step's range.
    for (const char* os : {"13.0", "14.6"}) {
      resetCase();
      platform::Machine::current().setOsVersion(os);
      setApproved(c.approved);
      setLimit(c.limitOn ? 1 : 0);
      setKeys(0, 0);
      for (bool charging : c.chargingSequence) {
        platform::power::setInternalBattery({true, 90, charging, c.state});
        updateChargeState();
      }
      EXPECT_EQ(requests_, c.expected) << c.name << " on " << os;
      EXPECT_EQ(hasBattery_, true);
      if (!c.expected.empty()) {
        // The stored ACLC ends as the last value written.
        EXPECT_EQ(key("ACLC"), c.expected.back().value == "4" ? 4 : 3) << c.name;
      }
    }
  }
  // No internal battery.
  resetCase();
  // No internal battery: no requests, and false is reported.
  platform::power::setInternalBattery({false, 90, true, "AC Power"});
  updateChargeState();
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(hasBattery_, false);
}

// Other versions: only the charge indicator, whatever the switch says.
TEST_F(ChargeLimitTest, OtherVersionsOnlyFollowTheChargingState) {
  struct Case {
    const char* os;
    bool charging, limitOn, present;
    std::vector<Request> expected;
  };
  // 15.5 and 26.0 write ACLC from the charging state even with the limit off. 12.6 is below 13, so
  // the command refuses. No battery means nothing is sent.
  for (const Case& c : std::vector<Case>{
           {"15.5", true, false, true, {aclc(4)}},
           {"26.0", false, true, true, {aclc(3)}},
           {"12.6", true, true, true, {}},
           {"15.5", true, true, false, {}},
       }) {
    resetCase();
    platform::Machine::current().setOsVersion(c.os);
    setApproved(true);
    setLimit(c.limitOn ? 1 : 0);
    platform::power::setInternalBattery({c.present, 90, c.charging, "AC Power"});
    syncChargeIndicator();
    EXPECT_EQ(requests_, c.expected) << c.os;
    EXPECT_EQ(hasBattery_, c.present) << c.os;
    // This path leaves the remembered charging state at -1.
    EXPECT_EQ(lastChargingState(), -1) << c.os;
  }
}

TEST_F(ChargeLimitTest, SetChargeLimitReadsTheKeyBack) {
  platform::Machine::current().setOsVersion("14.0");
  struct Case {
    const char* name;
    bool approved;
    std::optional<HelperExchangeResult> reply;
    bool smcKnowsCHWA;
    int result;
    int chwa;
  };
  // The helper reports success without touching CHWA, so the read-back finds 0 instead of 1.
  const HelperExchangeResult saysDoneWithoutWriting{0, {{"ReturnVal", "0"}}};
  for (const Case& c : {
           // Results by case: 0 when CHWA reads back 1, and -1024 when not approved. The helper's
           // own -2 and the -3 of no session pass through. A value read back that differs gives
           // -1026, and a key the SMC lacks gives -1025.
           Case{"written", true, std::nullopt, true, 0, 1},
           Case{"not approved", false, std::nullopt, true, -1024, 0},
           Case{"helper failed", true, HelperExchangeResult{0, {{"ReturnVal", "-2"}}}, true, -2, 0},
           Case{"no session", true, HelperExchangeResult{-3, {}}, true, -3, 0},
           Case{"reads back different", true, saysDoneWithoutWriting, true, -1026, 0},
           Case{"read back fails", true, saysDoneWithoutWriting, false, -1025, -100},
       }) {
    resetCase();
    std::filesystem::remove(home_.path() / "SMC" / "keys.plist");
    // The SMCKeys dictionary decides whether CHWA exists. Without it, key() reports -100.
    plist_t keys = plist_new_dict();
    if (c.smcKnowsCHWA) plist_dict_set_item(keys, "CHWA", plist_new_uint(0));
    platform::Machine::current().set("SMCKeys", keys);
    setApproved(c.approved);
    forcedReply_ = c.reply;
    EXPECT_EQ(setChargeLimit(1), c.result) << c.name;
    EXPECT_EQ(key("CHWA"), c.chwa) << c.name;
  }
}

TEST_F(ChargeLimitTest, LaunchSyncWritesTheStoredLimitOrTakesTheSMCsValue) {
  platform::Machine::current().setOsVersion("14.0");
  platform::power::setInternalBattery({true, 90, true, "AC Power"});
  struct Case {
    const char* name;
    int chwa;
    bool approved;
    std::vector<Request> expected;
    double settingAfter;
  };
  // When the stored limit differs from CHWA, an approved helper gets CHWA written to 1. Without
  // approval nothing is sent, and the setting takes the SMC's 0 instead. Equal values send
  // nothing.
  for (const Case& c : std::vector<Case>{
           {"differs, helper approved", 0, true, {{"write", "CHWA", "1"}}, 1},
           {"differs, not approved", 0, false, {}, 0},
           {"already equal", 1, true, {}, 1},
       }) {
    resetCase();
    setApproved(c.approved);
    setKeys(0, 0, 0, c.chwa);
    setLimit(1);
    syncChargeLimitAtLaunch(1);
    EXPECT_EQ(requests_, c.expected) << c.name;
    // The setting changes on the main loop, so the loop is run before it is read.
    loop().runUntilIdle();
    EXPECT_EQ(limitSetting(), c.settingAfter) << c.name;
    // The charge-state step follows one second later, on the charge queue.
    requests_.clear();
    // One second later the queued ACLC step runs on the charge queue, charging on AC in 14.0's
    // range. It writes 4 only when approved and the limit is still on.
    loop().advance(1.0);
    loop_.queue().drain();
    std::vector<Request> step;
    if (c.approved && limitSetting() != 0) step.push_back(aclc(4));
    EXPECT_EQ(requests_, step) << c.name;
  }
}

TEST_F(ChargeLimitTest, PowerSourceChangesRunTheVersionsStepOneSecondLater) {
  struct Case {
    const char* os;
    std::vector<Request> atStart;
    std::vector<Request> afterChange;
  };
  // At 15.0, 90 % against keys 0/0 first sends limiter(17), then ACLC 3 (not charging). After the
  // change only ACLC 4 is sent, because the keys now agree. 14.0 and 15.5 send only ACLC.
  for (const Case& c : std::vector<Case>{
           {"15.0", {limiter(17), aclc(3)}, {aclc(4)}},
           {"14.0", {aclc(3)}, {aclc(4)}},
           {"15.5", {aclc(3)}, {aclc(4)}},
       }) {
    resetCase();
    platform::Machine::current().setOsVersion(c.os);
    setApproved(true);
    setLimit(1);
    setKeys(0, 0, 0, 1);
    platform::power::setInternalBattery({true, 90, false, "AC Power"});

    startChargeLimitObservation();
    loop_.queue().drain();
    loop().runUntilIdle();
    EXPECT_TRUE(requests_.empty()) << c.os << ": nothing before the delay";
    // The delay falls due on the main loop, but the step itself waits on the charge queue until
    // that is drained.
    loop().advance(1.0);
    EXPECT_TRUE(requests_.empty()) << c.os << ": nothing on the main loop";
    loop_.queue().drain();
    EXPECT_EQ(requests_, c.atStart) << c.os;

    requests_.clear();
    platform::power::setInternalBattery({true, 90, true, "AC Power"});
    loop().runUntilIdle();
    // At 0.9 s the step is not yet due. The extra 0.1 s makes the full second.
    loop().advance(0.9);
    loop_.queue().drain();
    EXPECT_TRUE(requests_.empty()) << c.os;
    loop().advance(0.1);
    EXPECT_TRUE(requests_.empty()) << c.os << ": nothing on the main loop";
    loop_.queue().drain();
    EXPECT_EQ(requests_, c.afterChange) << c.os;
  }
}

TEST_F(ChargeLimitTest, TheRegistrationWaitKeepsTheMainLoopAnsweringAndNestsNoSecondStep) {
  limitOnButHelperNotApproved();
  startChargeLimitObservation();
  loop_.queue().drain();
  loop().advance(1.0);  // the start-up step: not approved, it waits and gives up
  loop_.queue().drain();
  ASSERT_TRUE(requests_.empty());

  // Each look at the registration moves both clocks, so that work falls due during the wait.
  int depth = 0, deepest = 0;
  bool answered = false, secondChangeSent = false;
  // Each look drains the charge queue. The first look also posts a menu task and changes the power
  // source. Every look then moves both clock_ and the main loop by 0.25 s, so work falls due while
  // the wait goes on.
  setRegistrationClockForTesting(RegistrationClock{[this] { return clock_; }, [&] {
                                                     ++depth;
                                                     deepest = std::max(deepest, depth);
                                                     loop_.queue().drain();
                                                     if (!secondChangeSent) {
                                                       secondChangeSent = true;
                                                       // A menu click, and another power change.
                                                       loop().post([&] { answered = true; });
                                                       platform::power::setInternalBattery(
                                                           {true, 90, true, "AC Power"});
                                                     }
                                                     clock_ += 0.25;
                                                     loop().advance(0.25);
                                                     --depth;
                                                   }});
  clock_ = 0;
  applyChargeLimit();
  EXPECT_TRUE(answered) << "the main loop was served during the wait";
  EXPECT_EQ(deepest, 1) << "the second change's step did not start inside the first";
  // The first step still waited its full 3 s (twelve looks) and sent nothing.
  EXPECT_DOUBLE_EQ(clock_, 3.0);
  EXPECT_TRUE(requests_.empty());

  // The put-off step runs once the first has ended; meanwhile the user has approved the helper.
  setApproved(true);
  clock_ = 0;
  loop().runUntilIdle();
  loop_.queue().drain();
  // The put-off step reads the battery as charging now: limiter(17) for 90 %, then ACLC 4.
  EXPECT_EQ(requests_, (std::vector<Request>{limiter(17), aclc(4)}));
  requests_.clear();
  loop().advance(5.0);
  loop_.queue().drain();
  EXPECT_TRUE(requests_.empty()) << "the put-off step ran once";
}

TEST_F(ChargeLimitTest, AQuitDuringTheRegistrationWaitEndsIt) {
  limitOnButHelperNotApproved();
  // A quit posted before registration makes registerHelper return 0 without a single look at the
  // clock.
  loop().post([this] { loop().quit(); });
  EXPECT_EQ(SMCommands::registerHelper(), 0);
  EXPECT_DOUBLE_EQ(clock_, 0.0) << "no wait once the quit was asked for";
  // On the charge queue as well: the program's end waits for it.
  int result = -9;
  // A separate thread stands for the charge queue here. It also returns 0 at once.
  std::thread([&] { result = SMCommands::registerHelper(); }).join();
  EXPECT_EQ(result, 0);
  EXPECT_DOUBLE_EQ(clock_, 0.0) << "no wait off the main loop either";
}

TEST_F(ChargeLimitTest, TheMainLoopNeverWaitsForTheHelper) {
  // The helper is not approved, so every registration would wait its whole 3 s: none of that
  // may happen on the main loop, whatever the battery does.
  limitOnButHelperNotApproved();
  int reported = 0;
  setHasInternalBatteryHandler([&](bool) { ++reported; });
  startChargeLimitObservation();
  for (int change = 0; change < 10; ++change) {
    // Capacity cycles 79, 80, 81 and charging alternates. The last change (the tenth) gives 79 %
    // and charging, where full 0 and over 0 agree with keys 0/0.
    platform::power::setInternalBattery({true, 79 + change % 3, change % 2 == 1, "AC Power"});
    clock_ = 0;
    loop().runUntilIdle();
    loop().advance(1.0);
    // Each change's one-second delay passed on the main loop without any look at the registration
    // clock.
    EXPECT_DOUBLE_EQ(clock_, 0.0) << "change " << change << ": the main loop waited for the registration";
    EXPECT_TRUE(requests_.empty()) << "change " << change;
  }
  EXPECT_EQ(reported, 0) << "no charge routine ran on the main loop";

  // The queue runs each step in order, once the user has approved the helper.
  setApproved(true);
  // After approval, draining the queue runs every put-off step in order, each reporting the
  // battery, so at least ten reports.
  loop_.queue().drain();
  loop().runUntilIdle();
  EXPECT_GE(reported, 10);
  // The ten changes' steps, each reading the battery as it is when it runs (79 %, charging after
  // the last change: the charge keys already agree, so only "ACLC").
  EXPECT_EQ(requests_, std::vector<Request>(10, aclc(4)));
}

}  // namespace
}  // namespace nv::app
