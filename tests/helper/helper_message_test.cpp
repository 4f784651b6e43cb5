/*
 * Tests the helper's message handler in-process. Each request goes through handleHelperMessage
 * with a recording peer, and the test then checks the one reply's "ReturnVal", the stored SMC
 * keys, the "SleepDisabled" power setting and what went to standard output. A refused value
 * answers "-2" and a machine without an SMC answers "-1", while an unknown command gets no reply
 * at all. The last test checks which peers acceptHelperConnection lets in, before and after the
 * helper's daemon is registered for an application.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "helper/helper_service.h"
#include "platform/bundle/bundle.h"
#include "platform/daemon/service_management.h"
#include "platform/machine/machine.h"
#include "platform/smc/power_setting.h"
#include "platform/smc/smc_user_client.h"
#include "support/temp_home.h"

namespace nv::helper {
namespace {

namespace smc = platform::smc;
namespace xpc = platform::xpc;

// Every reply is kept, so handle can check that no more than one was sent. The credentials are
// left at their defaults.
class RecordingPeer final : public xpc::PeerConnection {
 public:
  const xpc::PeerCredentials& credentials() const override { return creds_; }
  bool sendReply(const xpc::Dictionary& reply) override {
    replies.push_back(reply);
    return true;
  }
  std::vector<xpc::Dictionary> replies;

 private:
  xpc::PeerCredentials creds_;
};

class HelperMessageTest : public test::HomeTest {
 protected:
  // Privilege is turned on for each test and off again in TearDown, so SMC writes succeed here and
  // do not carry over to other tests.
  void SetUp() override { smc::setProcessPrivileged(true); }
  void TearDown() override { smc::setProcessPrivileged(false); }

  // "ReturnVal" of the one reply, nullopt when there was none.
  std::optional<std::string> handle(const xpc::Dictionary& request) {
    RecordingPeer peer;
    handleHelperMessage(xpc::Event::dictionary(request), peer);
    EXPECT_LE(peer.replies.size(), 1u);
    // Every command must close its SMC connection before it returns.
    EXPECT_EQ(smc::openConnectionCount(), 0) << "a command left its SMC connection open";
    if (peer.replies.empty()) return std::nullopt;
    // A reply carries exactly one entry, "ReturnVal".
    EXPECT_EQ(peer.replies[0].size(), 1u);
    return peer.replies[0].at("ReturnVal");
  }
  static int key(const char* code) {
    auto v = smc::storedKey(code);
    // A key that was never stored reads as -100, a value no byte can take.
    return v ? (*v)[0] : -100;
  }
  // With "SMCPresent" false in the machine description, commands answer -1.
  static void noSmc() { platform::Machine::current().set("SMCPresent", plist_new_bool(0)); }
};

// One sign, digits and leading zeros are accepted up to 255, and "-0" counts as 0. Spaces, hex, an
// empty string, a bare sign, overlong input and non-ASCII digits are all refused.
TEST_F(HelperMessageTest, ByteValuesAcceptASignDigitsAndLeadingZerosUpTo255) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  for (Case c : {Case{"0", 0}, Case{"+5", 5}, Case{"007", 7}, Case{"-0", 0}, Case{"255", 255}, Case{"0255", 255},
                 Case{"-1", std::nullopt}, Case{"256", std::nullopt}, Case{"99999999999", std::nullopt},
                 Case{"", std::nullopt}, Case{"+", std::nullopt}, Case{"-", std::nullopt}, Case{" 5", std::nullopt},
                 Case{"5 ", std::nullopt}, Case{"+-5", std::nullopt}, Case{"5a", std::nullopt},
                 Case{"0x1", std::nullopt}, Case{"\xd9\xa1", std::nullopt}}) {
    auto v = parseByteValue(c.text);
    // The parsed byte is widened to int so that it compares against the expected int or nullopt.
    EXPECT_EQ(v ? std::optional<int>(*v) : std::nullopt, c.value) << '"' << c.text << '"';
  }
}

TEST_F(HelperMessageTest, WriteStoresByteValuesAndRefusesOthers) {
  // A value that is not a byte is refused (the application never sends one) rather than written as 0.
  struct Case {
    const char* value;
    const char* reply;
    int stored;
  };
  for (Case c : {Case{"+5", "0", 5}, Case{"007", "0", 7}, Case{"-0", "0", 0}, Case{"255", "0", 255},
                 Case{"-1", "-2", 99}, Case{"256", "-2", 99}, Case{" 5", "-2", 99}, Case{"5 ", "-2", 99},
                 Case{"", "-2", 99}, Case{"x", "-2", 99}}) {
    // Each case starts the key at 99, so a refused write can be seen to leave it untouched.
    smc::setStoredKey("CHWA", {99});
    EXPECT_EQ(handle({{"Command", "write"}, {"Code", "CHWA"}, {"Value", c.value}}), c.reply) << c.value;
    EXPECT_EQ(key("CHWA"), c.stored) << '"' << c.value << '"';
  }
}

TEST_F(HelperMessageTest, WriteChangesOnlyTheApplicationsTwoKeys) {
  // Only "CHWA" and "ACLC" are accepted. Other keys, a lower-case spelling and a code with a
  // trailing space are all refused.
  for (const char* code : {"CH0C", "CH0I", "BCLM", "B0AC", "chwa", "CHW "}) {
    smc::setStoredKey(code, {9});
    EXPECT_EQ(handle({{"Command", "write"}, {"Code", code}, {"Value", "1"}}), "-2") << code;
    EXPECT_EQ(key(code), 9) << code;
  }
  for (const char* code : {"CHWA", "ACLC"}) {
    EXPECT_EQ(handle({{"Command", "write"}, {"Code", code}, {"Value", "4"}}), "0") << code;
    EXPECT_EQ(key(code), 4) << code;
  }
}

TEST_F(HelperMessageTest, WriteReportsTheSMCsFailures) {
  // A key of two bytes takes no one-byte write; a key the SMC does not know fails too.
  platform::Machine::current().set("SMCKeys", [] {
    plist_t keys = plist_new_dict();
    const char twoBytes[] = {1, 2};
    plist_dict_set_item(keys, "CHWA", plist_new_data(twoBytes, 2));
    return keys;
  }());
  EXPECT_EQ(handle({{"Command", "write"}, {"Code", "CHWA"}, {"Value", "1"}}), "-2");
  EXPECT_EQ(handle({{"Command", "write"}, {"Code", "ACLC"}, {"Value", "1"}}), "-2");
  smc::setStoredKey("CHWA", {0});
  // Without privilege the write answers "-2". Once there is no SMC it answers "-1".
  smc::setProcessPrivileged(false);
  EXPECT_EQ(handle({{"Command", "write"}, {"Code", "CHWA"}, {"Value", "1"}}), "-2");
  noSmc();
  EXPECT_EQ(handle({{"Command", "write"}, {"Code", "CHWA"}, {"Value", "1"}}), "-1");
}

// The value splits into CH0C = value & 15 and CH0I = value >> 4, and sleep is disabled exactly
// when CH0I is non-zero. For example, 17 gives CH0C 1 and CH0I 1 with sleep disabled, while 15
// gives 15, 0 and sleep enabled.
TEST_F(HelperMessageTest, LimiterSplitsTheValueIntoTheTwoChargeKeysAndTheSleepSetting) {
  struct Case {
    const char* value;
    int ch0c, ch0i;
    bool sleepDisabled;
  };
  for (Case c : {Case{"17", 1, 1, true}, Case{"16", 0, 1, true}, Case{"15", 15, 0, false},
                 Case{"255", 15, 15, true}, Case{"1", 1, 0, false}, Case{"0", 0, 0, false},
                 Case{"-0", 0, 0, false}, Case{"+017", 1, 1, true}}) {
    smc::setStoredKey("CH0C", {9});
    smc::setStoredKey("CH0I", {9});
    // The setting starts as the opposite of the expected one, so each case must actually change
    // it.
    smc::setSystemPowerSetting("SleepDisabled", !c.sleepDisabled);
    EXPECT_EQ(handle({{"Command", "limiter147"}, {"Code", ""}, {"Value", c.value}}), "0") << c.value;
    EXPECT_EQ(key("CH0C"), c.ch0c) << c.value;
    EXPECT_EQ(key("CH0I"), c.ch0i) << c.value;
    EXPECT_EQ(smc::systemPowerSetting("SleepDisabled"), c.sleepDisabled) << c.value;
  }
  // "Code" plays no part.
  EXPECT_EQ(handle({{"Command", "limiter147"}, {"Code", "ACLC"}, {"Value", "17"}}), "0");
  // The "ACLC" code sent with the request leaves ACLC at 0.
  EXPECT_EQ(key("ACLC"), 0);
}

TEST_F(HelperMessageTest, LimiterReportsFailuresInsteadOfSuccess) {
  // A key the SMC does not know: the other key is still written.
  platform::Machine::current().set("SMCKeys", [] {
    plist_t keys = plist_new_dict();
    plist_dict_set_item(keys, "CH0C", plist_new_uint(9));
    return keys;
  }());
  EXPECT_EQ(handle({{"Command", "limiter147"}, {"Code", ""}, {"Value", "17"}}), "-2");
  EXPECT_EQ(key("CH0C"), 1);
  EXPECT_EQ(smc::systemPowerSetting("SleepDisabled"), true);

  // Even without an SMC the sleep setting is applied: value 1 has no high bits, so sleep becomes
  // enabled.
  noSmc();
  EXPECT_EQ(handle({{"Command", "limiter147"}, {"Code", ""}, {"Value", "1"}}), "-1");
  EXPECT_EQ(smc::systemPowerSetting("SleepDisabled"), false);
}

// read ignores "Value". It answers -1 for a key the SMC lacks and also when there is no SMC.
TEST_F(HelperMessageTest, ReadAnswersTheKeysByteOrMinusOne) {
  smc::setStoredKey("CHWA", {200});
  EXPECT_EQ(handle({{"Command", "read"}, {"Code", "CHWA"}}), "200");
  EXPECT_EQ(handle({{"Command", "read"}, {"Code", "CHWA"}, {"Value", "junk"}}), "200");
  EXPECT_EQ(handle({{"Command", "read"}, {"Code", "BCLM"}}), "-1");
  noSmc();
  EXPECT_EQ(handle({{"Command", "read"}, {"Code", "CHWA"}}), "-1");
}

// Only a value equal to 1 disables sleep; 2 and 255 enable it. Each call prints exactly one
// "SleepDisable:" line.
TEST_F(HelperMessageTest, SleepSetsTheSettingAndPrintsOneLine) {
  struct Case {
    const char* value;
    bool flag;
  };
  for (Case c : {Case{"1", true}, Case{"+1", true}, Case{"01", true}, Case{"0", false}, Case{"2", false},
                 Case{"255", false}}) {
    testing::internal::CaptureStdout();
    auto reply = handle({{"Command", "sleep"}, {"Code", ""}, {"Value", c.value}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("SleepDisable: ") + (c.flag ? "true" : "false") + "\n")
        << c.value;
    EXPECT_EQ(reply, "0") << c.value;
    EXPECT_EQ(smc::systemPowerSetting("SleepDisabled"), c.flag) << c.value;
  }
}

// Without privilege, the power-setting call's return code becomes the reply, written in decimal.
TEST_F(HelperMessageTest, SleepAnswersTheRefusedSettingsReturnCode) {
  smc::setProcessPrivileged(false);
  testing::internal::CaptureStdout();
  auto reply = handle({{"Command", "sleep"}, {"Code", ""}, {"Value", "1"}});
  // The printed line is captured only to keep it off the test output.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(reply, std::to_string(smc::kIOReturnNotPrivileged));
  // The literal pins the reply's exact decimal text, sign included.
  EXPECT_EQ(reply, "-536870207");
}

// Commands match exactly and by case; none of these is recognised, and none prints anything.
TEST_F(HelperMessageTest, UnknownCommandsGetNoReply) {
  struct Case {
    const char* name;
    xpc::Dictionary request;
  };
  for (const Case& c : std::vector<Case>{
           {"capitalised", {{"Command", "Read"}, {"Code", "CHWA"}}},
           {"upper case", {{"Command", "WRITE"}, {"Code", "CHWA"}, {"Value", "1"}}},
           {"shortened", {{"Command", "limiter"}, {"Code", ""}, {"Value", "1"}}},
           {"empty command", {{"Command", ""}, {"Code", "CHWA"}, {"Value", "1"}}},
           {"no command", {{"Code", "CHWA"}, {"Value", "1"}}},
       }) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(handle(c.request), std::nullopt) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
  }
  // None of them reached the SMC.
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "SMC" / "keys.plist"));
}

TEST_F(HelperMessageTest, EveryCommandRefusesWhatItCannotTakeAlikeAndChangesNothing) {
  // Each of these answers -2 and leaves every key and the sleep setting as they were, prints
  // nothing and makes no driver call: no command guesses a value for what it was given.
  struct Case {
    const char* name;
    xpc::Dictionary request;
  };
  const std::vector<Case> cases{
      {"write, value above a byte", {{"Command", "write"}, {"Code", "CHWA"}, {"Value", "256"}}},
      {"write, negative value", {{"Command", "write"}, {"Code", "ACLC"}, {"Value", "-1"}}},
      {"write, empty value", {{"Command", "write"}, {"Code", "CHWA"}, {"Value", ""}}},
      {"write, letters", {{"Command", "write"}, {"Code", "CHWA"}, {"Value", "x"}}},
      {"write, no value", {{"Command", "write"}, {"Code", "CHWA"}}},
      {"write, no code", {{"Command", "write"}, {"Value", "1"}}},
      {"write, five-letter code", {{"Command", "write"}, {"Code", "CHWAA"}, {"Value", "1"}}},
      {"write, a key the application never writes", {{"Command", "write"}, {"Code", "CH0C"}, {"Value", "1"}}},
      {"limiter147, value above a byte", {{"Command", "limiter147"}, {"Code", ""}, {"Value", "300"}}},
      {"limiter147, negative value", {{"Command", "limiter147"}, {"Code", ""}, {"Value", "-17"}}},
      {"limiter147, empty value", {{"Command", "limiter147"}, {"Code", ""}, {"Value", ""}}},
      {"limiter147, letters", {{"Command", "limiter147"}, {"Code", ""}, {"Value", "x"}}},
      {"limiter147, a space", {{"Command", "limiter147"}, {"Code", ""}, {"Value", " 17"}}},
      {"limiter147, no value", {{"Command", "limiter147"}, {"Code", ""}}},
      {"sleep, value above a byte", {{"Command", "sleep"}, {"Code", ""}, {"Value", "257"}}},
      {"sleep, empty value", {{"Command", "sleep"}, {"Code", ""}, {"Value", ""}}},
      {"sleep, letters", {{"Command", "sleep"}, {"Code", ""}, {"Value", "a"}}},
      {"sleep, no value", {{"Command", "sleep"}, {"Code", ""}}},
      {"read, no code", {{"Command", "read"}}},
      {"read, three-letter code", {{"Command", "read"}, {"Code", "CHW"}}},
  };
  // Both sleep states are run, so a refused sleep command cannot pass by happening to leave a
  // matching value.
  for (bool sleepDisabled : {true, false}) {
    for (const Case& c : cases) {
      for (const char* k : {"CHWA", "ACLC", "CH0C", "CH0I"}) smc::setStoredKey(k, {9});
      smc::setSystemPowerSetting("SleepDisabled", sleepDisabled);
      // lastCallInput is captured before each case, so any driver call would show up as a change.
      const auto callsBefore = smc::lastCallInput();
      testing::internal::CaptureStdout();
      EXPECT_EQ(handle(c.request), "-2") << c.name;
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
      for (const char* k : {"CHWA", "ACLC", "CH0C", "CH0I"}) EXPECT_EQ(key(k), 9) << c.name << ' ' << k;
      EXPECT_EQ(smc::systemPowerSetting("SleepDisabled"), sleepDisabled) << c.name;
      EXPECT_EQ(smc::lastCallInput(), callsBefore) << c.name << ": reached the SMC";
    }
  }
}

// An error event gets no reply and creates no SMC store.
TEST_F(HelperMessageTest, AnErrorEventIsIgnored) {
  RecordingPeer peer;
  handleHelperMessage(xpc::Event::connectionInvalid(), peer);
  EXPECT_TRUE(peer.replies.empty());
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "SMC" / "keys.plist"));
}

TEST_F(HelperMessageTest, OnlyTheRegisteredApplicationOfTheSameUserIsServed) {
  auto self = platform::bundle::executablePath();
  // ASSERT_TRUE inside the lambda only returns from the lambda, not from the test.
  auto registerApp = [&](const std::string& app) {
    platform::daemon::DaemonDefinition d;
    d.label = kHelperLabel;
    d.programArguments = {self.string()};
    d.machServices = {{kHelperMachService, true}};
    d.associatedExecutable = app;
    ASSERT_TRUE(platform::daemon::DaemonService(kHelperDaemonPlist, d).registerService());
  };
  auto peer = [&](uid_t uid, std::filesystem::path exe) {
    xpc::PeerCredentials c;
    c.pid = 1234;
    c.uid = uid;
    c.executable = std::move(exe);
    return c;
  };
  uid_t me = ::geteuid();
  // other differs from both the current user and root: it is 4242 unless the current user is 4242
  // itself.
  uid_t other = me == 0 ? 4242 : (me == 4242 ? 4243 : 4242);

  // Before any registration every peer is refused.
  EXPECT_FALSE(acceptHelperConnection(peer(me, self))) << "nothing registered";
  registerApp(self.string());
  struct Case {
    const char* name;
    xpc::PeerCredentials creds;
    bool accepted;
  };
  for (const Case& c : std::vector<Case>{
           {"the application", peer(me, self), true},
           {"the application as root", peer(0, self), true},
           {"the application as another user", peer(other, self), false},
           {"another program", peer(me, "/usr/bin/env"), false},
           {"an executable that could not be read", peer(me, ""), false},
       })
    EXPECT_EQ(acceptHelperConnection(c.creds), c.accepted) << c.name;

  // Registering with an empty associated executable leaves no application for a peer to match.
  registerApp("");
  EXPECT_FALSE(acceptHelperConnection(peer(me, self))) << "no application recorded";
}

}  // namespace
}  // namespace nv::helper
