/*
 * These tests drive the notification centre: permission comes from the machine description, each
 * delivery is written as one JSON line to the delivered log, and anything shown on screen goes
 * through a presenter that the fixture installs. A test first asks for authorization, then
 * delivers through add and runs the main loop so the completion and the presenter both run. While
 * the program is active, a delegate, if one is set, decides whether a delivered notification is
 * shown. Before each test the workspace is reset, so the program's active state starts the same
 * every time.
 */
#include "platform/notifications/user_notifications.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/workspace/workspace.h"
#include "support/temp_home.h"

namespace nv::platform::notifications {
namespace {

namespace ws = platform::workspace;

// Reads the delivered log back one line at a time. If the file does not exist, the stream fails
// and the result is empty.
std::vector<std::string> deliveredLines() {
  std::vector<std::string> lines;
  std::ifstream in(deliveredLogPath());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Answers with fixed presentation options and counts what it was asked.
class FixedDelegate final : public CenterDelegate {
 public:
  explicit FixedDelegate(unsigned options) : options_(options) {}
  // Counts the call and then answers at once, so the centre gets its options before willPresent
  // returns.
  void willPresent(const Notification&, std::function<void(unsigned)> completion) override {
    ++asked;
    completion(options_);
  }
  int asked = 0;

 private:
  unsigned options_;
};

class UserNotificationsTest : public test::HomeTest {
 protected:
  void SetUp() override {
    ws::control::reset();
    // Records the title of every notification that is shown, so tests can tell "shown" apart from
    // "logged".
    setPresenter([this](const Notification& n) { shown.push_back(n.title); });
  }
  // Clears the presenter because its lambda captures this and must not outlive the fixture.
  void TearDown() override { setPresenter({}); }

  // Asks for permission and returns the answer the completion got.
  std::optional<bool> authorize() {
    std::optional<bool> granted;
    requestAuthorization(kAuthorizationAlert, [&](bool g) { granted = g; });
    // granted stays empty if draining the queue did not run the completion.
    loop_.queue().drain();
    return granted;
  }
  std::optional<bool> deliver(Notification n) {
    std::optional<bool> delivered;
    add(std::move(n), [&](bool d) { delivered = d; });
    // delivered stays empty if the completion did not run once the loop went idle.
    loop().runUntilIdle();
    return delivered;
  }
  void makeProgramActive(bool active) {
    // Activating this program's own pid makes it active and resigning makes it inactive. The loop
    // then runs so the activity notices land before the next delivery.
    if (active) ws::activate(ws::currentApplication().processIdentifier);
    else ws::resignCurrentApplication();
    loop().runUntilIdle();
  }

  std::vector<std::string> shown;
};

TEST_F(UserNotificationsTest, NothingIsDeliveredBeforeTheUserAllowsIt) {
  EXPECT_EQ(authorizationStatus(), AuthorizationStatus::NotDetermined);
  // With no answer yet, add reports false, and neither the log nor the presenter sees the
  // notification.
  EXPECT_EQ(deliver({"", "Battery low", "", "MX Master 3: 5%"}), false);
  EXPECT_TRUE(deliveredLines().empty());
  EXPECT_TRUE(shown.empty());
}

TEST_F(UserNotificationsTest, TheMachineDescriptionHoldsTheUsersAnswer) {
  struct Case {
    const char* name;
    std::optional<bool> allowed;  // the machine key; absent takes the default
    bool granted;
  };
  // Each case gets a fresh home, so a machine key set in one case is not read by the next. When
  // the key is absent, permission is granted.
  for (const auto& c : std::vector<Case>{{"default", std::nullopt, true}, {"allowed", true, true}, {"denied", false, false}}) {
    test::TempHome home;
    if (c.allowed) Machine::current().set("UserNotificationsAllowed", plist_new_bool(*c.allowed));
    EXPECT_EQ(authorize(), c.granted) << c.name;
    EXPECT_EQ(authorizationStatus(), c.granted ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied)
        << c.name;
    // The answer stands for the rest of the run.
    Machine::current().set("UserNotificationsAllowed", plist_new_bool(!c.granted));
    EXPECT_EQ(authorize(), c.granted) << c.name;
    shown.clear();
    EXPECT_EQ(deliver({"", "Battery low", "", ""}), c.granted) << c.name;
    // A line is written, and the notification shown, only when permission was granted.
    EXPECT_EQ(deliveredLines().size(), c.granted ? 1u : 0u) << c.name;
    EXPECT_EQ(shown.size(), c.granted ? 1u : 0u) << c.name;
  }
}

TEST_F(UserNotificationsTest, WhileTheProgramIsActiveItsDelegateDecidesWhetherItShows) {
  ASSERT_EQ(authorize(), true);
  struct Case {
    const char* name;
    bool active;
    std::optional<unsigned> delegateAnswer;  // no delegate when absent
    bool presented;
  };
  const std::vector<Case> cases = {
      {"inactive, no delegate", false, std::nullopt, true},
      {"inactive, delegate says nothing", false, 0u, true},
      {"active, no delegate", true, std::nullopt, false},
      {"active, banner", true, kPresentationBanner, true},
      {"active, alert", true, kPresentationAlert, true},
      {"active, list and sound only", true, kPresentationList | kPresentationSound, false},
      {"active, nothing", true, 0u, false},
  };
  // The log is never cleared between cases, so each delivery adds one line: after the seventh case
  // there are seven lines.
  std::size_t lines = 0;
  for (const auto& c : cases) {
    makeProgramActive(c.active);
    std::shared_ptr<FixedDelegate> delegate;
    if (c.delegateAnswer) delegate = std::make_shared<FixedDelegate>(*c.delegateAnswer);
    setDelegate(delegate);
    shown.clear();
    // add reports true in every case, even when nothing is shown: logging and showing are decided
    // separately.
    EXPECT_EQ(deliver({"", c.name, "", ""}), true) << c.name;
    auto all = deliveredLines();
    ASSERT_EQ(all.size(), ++lines) << c.name;
    EXPECT_NE(all.back().find(c.presented ? "\"presented\":true" : "\"presented\":false"), std::string::npos)
        << c.name << ": " << all.back();
    EXPECT_EQ(shown, c.presented ? std::vector<std::string>{c.name} : std::vector<std::string>{}) << c.name;
    if (delegate) {
      // The delegate is asked only while the program is active. In the inactive case whose
      // delegate answers 0, it is not asked and the notification is still shown.
      EXPECT_EQ(delegate->asked, c.active ? 1 : 0) << c.name;
    }
  }
  // The centre keeps its delegate weakly: once the owner lets go, an active program shows nothing.
  makeProgramActive(true);
  auto delegate = std::make_shared<FixedDelegate>(kPresentationBanner);
  setDelegate(delegate);
  // Drops the only strong reference, so the centre's weak one can no longer reach the delegate.
  delegate.reset();
  shown.clear();
  EXPECT_EQ(deliver({"", "gone", "", ""}), true);
  EXPECT_TRUE(shown.empty());
}

TEST_F(UserNotificationsTest, EachDeliveredNotificationIsOneLineOfJson) {
  ASSERT_EQ(authorize(), true);
  // The fields carry a quote, a backslash, a newline, a tab, the invalid byte 0xFF and the control
  // byte 0x01, to exercise escaping.
  EXPECT_EQ(deliver({"battery-1", "Say \"hi\"\\", "Two\nlines\t", std::string("bad \xff byte") + '\x01'}), true);
  EXPECT_EQ(deliver({"", "second", "", ""}), true);
  auto lines = deliveredLines();
  ASSERT_EQ(lines.size(), 2u);
  const auto& l = lines[0];
  // Checks that the line starts with the time field, which is the first key of the object.
  EXPECT_EQ(l.rfind("{\"time\":", 0), 0u) << l;
  EXPECT_NE(l.find("\"identifier\":\"battery-1\""), std::string::npos) << l;
  // Checks that quotes and backslashes are escaped with a backslash.
  EXPECT_NE(l.find("\"title\":\"Say \\\"hi\\\"\\\\\""), std::string::npos) << l;
  EXPECT_NE(l.find("\"subtitle\":\"Two\\nlines\\t\""), std::string::npos) << l;
  EXPECT_NE(l.find("\"body\":\"bad \xEF\xBF\xBD byte\\u0001\""), std::string::npos) << l;
  EXPECT_EQ(l.back(), '}');
  // A notification without an identifier gets one of its own.
  EXPECT_NE(lines[1].find("\"identifier\":\"notification-1\""), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace nv::platform::notifications
